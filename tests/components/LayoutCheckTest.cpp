#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/CustomButton.h"
#include "components/LayoutCheck.h"
#include "components/TapGestureRecognizer.h"
#include "components/WrapLabel.h"

namespace vardenix::components {
namespace {

using Kind = LayoutProblem::Kind;

const QString longText = QStringLiteral("A caption far too long for the small widget it has to live in");
// One word, as a real controller id or address is.
const QString unbrokenId = QStringLiteral("9f3c1e7a52b84d06a1e9c37f5b2d8e4a0c6f19b3d7e25a8c4f0b6e1d39a7c52e");

QLabel* label(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* made = new QLabel(text, parent);
    made->setObjectName(name);
    made->setGeometry(geometry);
    return made;
}

struct Case {
    const char* name;
    // Builds the widgets inside a shown 200 x 300 window.
    std::function<void(QWidget&)> build;
    // The problems expected, as kind and widget name, in the check's order.
    std::vector<std::pair<Kind, QString>> expected;
};

TEST(LayoutCheckTest, FindsWhatAPersonTripsOverAndNothingElse)
{
    const Case cases[] = {
        {"everything fits",
         [](QWidget& w) {
             label(&w, "fits", "Short", {10, 10, 150, 30});
         },
         {}},
        {"a widget past the right edge",
         [](QWidget& w) {
             label(&w, "wide", "Short", {10, 10, 250, 30});
         },
         {{Kind::PastWindowWidth, "wide"}}},
        {"a widget past the left edge",
         [](QWidget& w) {
             label(&w, "left", "Short", {-5, 10, 50, 30});
         },
         {{Kind::PastWindowWidth, "left"}}},
        {"only the outermost of a run-off family is named",
         [](QWidget& w) {
             auto* card = new QWidget(&w);
             card->setObjectName("card");
             card->setGeometry(0, 0, 400, 100);
             label(card, "inside", "Short", {0, 0, 390, 30});
         },
         {{Kind::PastWindowWidth, "card"}}},
        {"a one-line text wider than its label",
         [](QWidget& w) {
             label(&w, "cut", longText, {10, 10, 100, 30});
         },
         {{Kind::TextDoesNotFit, "cut"}}},
        {"a one-line text in a label too low for it",
         [](QWidget& w) {
             label(&w, "low", "Short", {10, 10, 150, 6});
         },
         {{Kind::TextDoesNotFit, "low"}}},
        {"a wrapped text taller than its label",
         [](QWidget& w) {
             QLabel* wrapped = label(&w, "wrapped", longText, {10, 10, 100, 20});
             wrapped->setWordWrap(true);
         },
         {{Kind::TextDoesNotFit, "wrapped"}}},
        {"a wrapped text with room to wrap",
         [](QWidget& w) {
             QLabel* wrapped = label(&w, "wrapped", longText, {10, 10, 100, 200});
             wrapped->setWordWrap(true);
         },
         {}},
        {"a wrapped text whose one word is wider than its label",
         [](QWidget& w) {
             QLabel* wrapped = label(&w, "word", unbrokenId, {10, 10, 100, 200});
             wrapped->setWordWrap(true);
         },
         {{Kind::TextDoesNotFit, "word"}}},
        {"a wrapping label breaks a long word inside it",
         [](QWidget& w) {
             auto* wrapped = new WrapLabel(unbrokenId, &w);
             wrapped->setObjectName("broken");
             wrapped->setGeometry(10, 10, 100, wrapped->heightForWidth(100));
         },
         {}},
        {"a wrapping label one line too low for its broken word",
         [](QWidget& w) {
             auto* wrapped = new WrapLabel(unbrokenId, &w);
             wrapped->setObjectName("short");
             wrapped->setGeometry(10, 10, 100, wrapped->heightForWidth(100) - QFontMetrics(wrapped->font()).height());
         },
         {{Kind::TextDoesNotFit, "short"}}},
        {"a one-line title that ends in an ellipsis by design",
         [](QWidget& w) {
             auto* title = new ElidedLabel(longText, &w);
             title->setObjectName("elided");
             title->setGeometry(10, 10, 100, 30);
         },
         {}},
        {"a label cut by a parent smaller than it",
         [](QWidget& w) {
             auto* row = new QWidget(&w);
             row->setGeometry(10, 10, 150, 8);
             label(row, "clipped", "Short", {0, 0, 150, 30});
         },
         {{Kind::TextDoesNotFit, "clipped"}}},
        {"a label scrolled out of view is only further down",
         [](QWidget& w) {
             auto* area = new QScrollArea(&w);
             area->setGeometry(0, 0, 200, 100);
             auto* content = new QWidget;
             content->resize(180, 600);
             label(content, "below", "Short", {10, 500, 150, 30});
             area->setWidget(content);
         },
         {}},
        {"a plain button whose title does not fit",
         [](QWidget& w) {
             auto* button = new QPushButton(longText, &w);
             button->setObjectName("plain");
             button->setGeometry(10, 10, 120, 40);
         },
         {{Kind::TextDoesNotFit, "plain"}}},
        {"a button that cuts its title with an ellipsis by design",
         [](QWidget& w) {
             auto* button = new CustomButton(&w);
             button->setText(longText);
             button->setAccessibilityIdentifier("elides");
             button->setGeometry(10, 10, 120, 40);
         },
         {}},
        {"two buttons on top of each other",
         [](QWidget& w) {
             auto* first = new QPushButton("A", &w);
             first->setObjectName("first");
             first->setGeometry(10, 10, 80, 40);
             auto* second = new QPushButton("B", &w);
             second->setObjectName("second");
             second->setGeometry(60, 30, 80, 40);
         },
         {{Kind::Overlap, "first"}}},
        {"a tappable label under a button",
         [](QWidget& w) {
             QLabel* link = label(&w, "link", "Link", {10, 10, 80, 30});
             addTapAction(*link, &w, [] {});
             auto* button = new QPushButton("B", &w);
             button->setObjectName("button");
             button->setGeometry(50, 20, 80, 40);
         },
         {{Kind::Overlap, "link"}}},
        {"a button inside a tappable card is part of it",
         [](QWidget& w) {
             auto* card = new QWidget(&w);
             card->setObjectName("card");
             card->setGeometry(0, 0, 200, 100);
             addTapAction(*card, &w, [] {});
             auto* button = new QPushButton("B", card);
             button->setGeometry(10, 10, 80, 40);
         },
         {}},
        {"side by side, touching, is no overlap",
         [](QWidget& w) {
             auto* first = new QPushButton("A", &w);
             first->setGeometry(10, 10, 80, 40);
             auto* second = new QPushButton("B", &w);
             second->setGeometry(90, 10, 80, 40);
         },
         {}},
        {"hidden and fully transparent widgets are not looked at",
         [](QWidget& w) {
             label(&w, "hidden", longText, {10, 10, 400, 10})->hide();
             QLabel* faded = label(&w, "faded", longText, {10, 40, 400, 10});
             auto* effect = new QGraphicsOpacityEffect(faded);
             effect->setOpacity(0.0);
             faded->setGraphicsEffect(effect);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 300);
        c.build(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const LayoutReport report = checkLayout(window);
        std::vector<std::pair<Kind, QString>> found;
        for (const LayoutProblem& problem : report.problems) found.emplace_back(problem.kind, problem.widget);
        EXPECT_EQ(found, c.expected) << report.line();
        EXPECT_EQ(report.ok(), c.expected.empty());
    }
}

TEST(LayoutCheckTest, TheLineNamesEachProblemWithItsRectangleInTheWindow)
{
    QWidget window;
    window.resize(200, 300);
    EXPECT_EQ(checkLayout(window).line(), "layout: ok");

    auto* row = new QWidget(&window);
    row->setGeometry(0, 100, 200, 50);
    label(row, "wide", "Short", {20, 5, 250, 30});
    auto* first = new QPushButton("A", &window);
    first->setObjectName("first");
    first->setGeometry(10, 10, 80, 40);
    auto* second = new QPushButton("B", &window);
    second->setGeometry(60, 30, 80, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(checkLayout(window).line(),
              "layout: 2 problems: past-width wide 20,105 250x30; "
              "overlap first 10,10 80x40 with QPushButton 60,30 80x40");
}

}  // namespace
}  // namespace vardenix::components
