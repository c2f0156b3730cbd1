#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "components/LayoutCheck.h"
#include "containers/BottomBar.h"
#include "models/TCFGlobalState.h"
#include "platform/ui/UrlOpener.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/ScreenValues.h"

namespace vardenix::containers {
namespace {

using controllers::Layer;
using screentest::ScreenHarness;
using services::settings::Category;
using services::tcf::TCF_DECISION_UI_LAYER;
using namespace services::tcf::interfaces;

// The snapshot with the bar's two switches set as the case needs them.
models::ViewData withBar(models::ViewData data, bool denyAll, bool poweredBy)
{
    if (data.gdprUI) {
        data.gdprUI->buttons.denyAll.isEnabled = denyAll;
        data.gdprUI->poweredBy.isEnabled = poweredBy;
    }
    if (data.tcfUI) {
        data.tcfUI->buttons.denyAll.isEnabled = denyAll;
        data.tcfUI->poweredBy.isEnabled = poweredBy;
    }
    return data;
}

models::ViewData snapshot(sdk::UI_VARIANT variant)
{
    return variant == sdk::UI_VARIANT::TCF ? screentest::tcfViewData() : screentest::gdprViewData();
}

// One decision per service of every category, in category order.
std::vector<sdk::UserDecision> everyService(const std::vector<Category>& categories)
{
    std::vector<sdk::UserDecision> decisions;
    for (const auto& category : categories) {
        for (const auto& service : category.services) decisions.push_back({service.id, service.consent.status});
    }
    return decisions;
}

QPushButton* buttonNamed(QWidget& root, const char* name)
{
    return root.findChild<QPushButton*>(QString::fromLatin1(name));
}

void click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

QRect geometryIn(const QWidget& root, const QWidget& widget)
{
    return QRect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
}

struct ClickCase {
    sdk::UI_VARIANT variant;
    Layer layer;
    const char* button;
    const char* callback;
    std::optional<TCF_DECISION_UI_LAYER> expectedLayer;
};

TEST(BottomBarTest, EachButtonCallsItsCallbackWithTheLayerThenDismissesOnce)
{
    using enum sdk::UI_VARIANT;
    constexpr auto first = TCF_DECISION_UI_LAYER::FIRST_LAYER;
    constexpr auto second = TCF_DECISION_UI_LAYER::SECOND_LAYER;
    const ClickCase cases[] = {
        {DEFAULT, Layer::FIRST, "acceptAllButton", "acceptAll", std::nullopt},
        {DEFAULT, Layer::FIRST, "denyAllButton", "denyAll", std::nullopt},
        {DEFAULT, Layer::FIRST, "saveChangesButton", "updateServices", std::nullopt},
        {TCF, Layer::FIRST, "acceptAllButton", "acceptAll", first},
        {TCF, Layer::FIRST, "denyAllButton", "denyAll", first},
        {TCF, Layer::FIRST, "saveChangesButton", "updateServices", first},
        {TCF, Layer::SECOND_PURPOSE, "acceptAllButton", "acceptAll", second},
        {TCF, Layer::SECOND_PURPOSE, "denyAllButton", "denyAll", second},
        {TCF, Layer::SECOND_PURPOSE, "saveChangesButton", "updateServices", second},
        {TCF, Layer::SECOND_VENDORLIST, "acceptAllButton", "acceptAll", second},
        {TCF, Layer::SECOND_VENDORLIST, "denyAllButton", "denyAll", second},
        {TCF, Layer::SECOND_VENDORLIST, "saveChangesButton", "updateServices", second},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.variant == TCF ? " TCF " : " DEFAULT ") +
                     boost::describe::enum_to_string(c.layer, "?"));
        const models::ViewData data = withBar(snapshot(c.variant), true, true);
        ScreenHarness screen(data);
        QWidget& root = screen.show();
        if (c.layer != Layer::FIRST) screen.controller().setCurrentLayer(c.layer);

        click(buttonNamed(root, c.button));

        ASSERT_EQ(screen.decisions.size(), 1U);
        const screentest::RecordedDecision& sent = screen.decisions.front();
        EXPECT_EQ(sent.callback, c.callback);
        EXPECT_EQ(sent.layer, c.expectedLayer);
        EXPECT_EQ(screen.dismissCount, 1);
        if (sent.callback == "updateServices") {
            // Nothing was touched: every service goes with its status.
            EXPECT_EQ(sent.gdprUserDecisions, everyService(data.categories));
            EXPECT_EQ(sent.tcfUserDecisions.has_value(), c.variant == TCF);
        }
    }
}

TEST(BottomBarTest, TCFSaveSendsTheChangedServiceAndEveryItemOfTheWorkingCopy)
{
    const models::ViewData data = withBar(screentest::tcfViewData(), true, false);
    ScreenHarness screen(data);
    QWidget& root = screen.show();
    models::TCFGlobalState& working = screen.controller().tcfGlobalState();

    // A service of a category card switched, and flags changed on every kind
    // of item, consent and legitimate interest apart.
    ASSERT_TRUE(working.categories.has_value());
    services::settings::Service* switched = nullptr;
    for (auto& category : *working.categories) {
        for (auto& service : category.services) {
            if (!switched && !service.isEssential) switched = &service;
        }
    }
    ASSERT_NE(switched, nullptr) << "the sample needs a non-essential service";
    const bool switchedTo = !switched->consent.status;
    switched->consent.status = switchedTo;
    TCFData& tcf = *working.getGlobalState();
    tcf.purposes[1].legitimateInterestConsent = true;
    tcf.purposes[2].consent = true;
    tcf.specialFeatures[1].consent = true;
    tcf.vendors[0].consent = false;
    tcf.vendors[2].legitimateInterestConsent = true;
    // The TCF save never reads the default variant's pending list.
    screen.controller().servicesUpdated().push_back({"not-sent", true});

    click(buttonNamed(root, "saveChangesButton"));

    ASSERT_EQ(screen.decisions.size(), 1U);
    const screentest::RecordedDecision& sent = screen.decisions.front();
    EXPECT_EQ(sent.layer, TCF_DECISION_UI_LAYER::FIRST_LAYER);
    EXPECT_EQ(sent.gdprUserDecisions, (std::vector<sdk::UserDecision>{{switched->id, switchedTo}}));
    ASSERT_TRUE(sent.tcfUserDecisions.has_value());
    EXPECT_EQ(sent.tcfUserDecisions->purposes,
              (std::vector<TCFUserDecisionOnPurpose>{{1, false, false}, {2, false, true}, {3, true, false}}));
    EXPECT_EQ(sent.tcfUserDecisions->specialFeatures,
              (std::vector<TCFUserDecisionOnSpecialFeature>{{1, false}, {2, true}}));
    EXPECT_EQ(sent.tcfUserDecisions->vendors,
              (std::vector<TCFUserDecisionOnVendor>{{10, false, false}, {11, false, false}, {12, false, true}}));
    EXPECT_EQ(screen.dismissCount, 1);
    // The snapshot keeps what the facade delivered.
    EXPECT_EQ(screen.controller().data().tcfData, data.tcfData);
}

TEST(BottomBarTest, TCFSaveWithoutWorkingTCFDataSendsNoItemLists)
{
    ScreenHarness screen(screentest::tcfViewData());
    QWidget& root = screen.show();
    screen.controller().tcfGlobalState().tcfData.reset();

    click(buttonNamed(root, "saveChangesButton"));

    ASSERT_EQ(screen.decisions.size(), 1U);
    EXPECT_EQ(screen.decisions.front().tcfUserDecisions, TCFUserDecisions{});
}

TEST(BottomBarTest, DefaultSaveSendsThePendingListWhenThePaneKeptOne)
{
    const models::ViewData data = screentest::gdprViewData();
    ScreenHarness screen(data);
    QWidget& root = screen.show();
    const std::vector<sdk::UserDecision> pending = {{data.categories.back().services.front().id, true},
                                                    {data.categories.front().services.front().id, false}};
    screen.controller().servicesUpdated() = pending;
    // A working copy that differs elsewhere does not matter in this variant.
    auto& working = *screen.controller().tcfGlobalState().categories;
    working.back().services.back().consent.status = !working.back().services.back().consent.status;

    click(buttonNamed(root, "saveChangesButton"));

    ASSERT_EQ(screen.decisions.size(), 1U);
    EXPECT_EQ(screen.decisions.front().layer, std::nullopt);
    EXPECT_EQ(screen.decisions.front().gdprUserDecisions, pending);
    EXPECT_EQ(screen.decisions.front().tcfUserDecisions, std::nullopt);
    EXPECT_EQ(screen.dismissCount, 1);
}

struct ComparisonCase {
    const char* name;
    // Changes the snapshot before the screen is built.
    std::function<void(std::vector<Category>&)> prepareSnapshot;
    // Changes the working copy after it was filled from the snapshot.
    std::function<void(std::vector<Category>&)> edit;
    // The answer, from the working copy after the edit.
    std::function<std::vector<sdk::UserDecision>(const std::vector<Category>&)> expected;
};

sdk::UserDecision decisionOf(const services::settings::Service& service)
{
    return {service.id, service.consent.status};
}

void flip(services::settings::Service& service)
{
    service.consent.status = !service.consent.status;
}

TEST(BottomBarTest, GeneratedDecisionsAreTheChangedServicesOrElseEveryService)
{
    const auto nothing = [](std::vector<Category>&) {};
    const ComparisonCase cases[] = {
        {"nothing changed", nothing, nothing, everyService},
        {"one flipped", nothing, [](auto& working) { flip(working[1].services[0]); },
         [](const auto& working) { return std::vector{decisionOf(working[1].services[0])}; }},
        {"flipped and back", nothing,
         [](auto& working) {
             flip(working[1].services[0]);
             flip(working[1].services[0]);
         },
         everyService},
        // Listed twice, judged twice, each time against its first snapshot entry.
        {"a service under two categories",
         [](auto& snapshot) { snapshot[0].services.push_back(snapshot[1].services[0]); },
         [](auto& working) {
             flip(working[0].services.back());
             flip(working[1].services[0]);
         },
         [](const auto& working) {
             return std::vector{decisionOf(working[0].services.back()), decisionOf(working[1].services[0])};
         }},
        {"only one of its two listings flipped",
         [](auto& snapshot) { snapshot[0].services.push_back(snapshot[1].services[0]); },
         [](auto& working) { flip(working[1].services[0]); },
         [](const auto& working) { return std::vector{decisionOf(working[1].services[0])}; }},
        // A service the snapshot lacks is no change; it goes only with everything.
        {"an id missing from the snapshot, nothing else changed", nothing,
         [](auto& working) {
             auto added = working[1].services[0];
             added.id = "not-in-the-snapshot";
             flip(added);
             working[1].services.push_back(added);
         },
         everyService},
        {"an id missing from the snapshot, one flipped", nothing,
         [](auto& working) {
             auto added = working[1].services[0];
             added.id = "not-in-the-snapshot";
             flip(added);
             working[1].services.push_back(added);
             flip(working[0].services[0]);
         },
         [](const auto& working) { return std::vector{decisionOf(working[0].services[0])}; }},
        {"no working categories", nothing, [](auto& working) { working.clear(); },
         [](const auto&) { return std::vector<sdk::UserDecision>{}; }},
    };
    for (const sdk::UI_VARIANT variant : {sdk::UI_VARIANT::DEFAULT, sdk::UI_VARIANT::TCF}) {
        for (const ComparisonCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (variant == sdk::UI_VARIANT::TCF ? " (TCF)" : " (DEFAULT)"));
            models::ViewData data = snapshot(variant);
            ASSERT_GE(data.categories.size(), 2U);
            c.prepareSnapshot(data.categories);
            ScreenHarness screen(data);
            screen.controller().view();
            auto& working = *screen.controller().tcfGlobalState().categories;
            c.edit(working);

            EXPECT_EQ(screen.controller().bottomBar()->generateGDPRUserDecisions(), c.expected(working));
        }
    }
}

struct HeightCase {
    bool denyAll;
    bool poweredBy;
    int height;
};

TEST(BottomBarTest, BarHeightAndButtonGeometryFollowTheShownViews)
{
    constexpr int width = 375;
    const HeightCase cases[] = {{false, false, 60}, {true, false, 111}, {false, true, 85}, {true, true, 136}};
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(c.height);
        ScreenHarness screen(withBar(screentest::gdprViewData(), c.denyAll, c.poweredBy));
        QWidget& root = screen.show();
        ASSERT_EQ(root.width(), width);
        const BottomBar& bar = *screen.controller().bottomBar();
        QWidget& container = *bar.container();

        EXPECT_EQ(bar.barHeight(), c.height);
        // On the bottom of the screen, full width, above everything else.
        EXPECT_EQ(geometryIn(root, container), QRect(0, root.height() - c.height, width, c.height));
        EXPECT_EQ(container.parentWidget()->children().last(), &container);
        EXPECT_EQ(bar.denyButton() != nullptr, c.denyAll);
        EXPECT_EQ(bar.bottomLabel() != nullptr, c.poweredBy);

        int baseLine = c.height;
        if (c.poweredBy) {
            // Inside the screen's margins, where a longer line wraps.
            EXPECT_EQ(bar.bottomLabel()->geometry(), QRect(16, c.height - 25, width - 32, 15));
            EXPECT_EQ(bar.bottomLabel()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
            baseLine = c.height - 25;
        }
        const int lowerRow = baseLine - 10 - 40;
        if (c.denyAll) {
            const int third = static_cast<int>(std::lround(width * 0.44));
            EXPECT_EQ(bar.saveChangesButton()->geometry(), QRect(16, lowerRow, width - 32, 40));
            EXPECT_EQ(bar.acceptButton()->geometry(), QRect(16, lowerRow - 48, third, 40));
            EXPECT_EQ(bar.denyButton()->geometry(), QRect(width - 16 - third, lowerRow - 48, third, 40));
        } else {
            const int half = static_cast<int>(std::lround(width * 0.451));
            EXPECT_EQ(bar.acceptButton()->geometry(), QRect(16, lowerRow, half, 40));
            EXPECT_EQ(bar.saveChangesButton()->geometry(), QRect(width - 16 - half, lowerRow, half, 40));
        }
        // The top row sits inside the bar, below its one-point divider.
        EXPECT_GE(bar.acceptButton()->geometry().top(), 1);

        screentest::saveToGallery(container, QStringLiteral("bottom-bar-%1").arg(c.height));
    }
}

TEST(BottomBarTest, ButtonsCarryTheSettingsCaptionsAndTheirLook)
{
    models::ViewData data = withBar(screentest::gdprViewData(), true, true);
    ScreenHarness screen(data);
    QWidget& root = screen.show();
    const BottomBar& bar = *screen.controller().bottomBar();

    EXPECT_EQ(buttonNamed(root, "acceptAllButton"), bar.acceptButton());
    // A screen reader says the caption; the identifier is for automation.
    for (components::CustomButton* button : {bar.acceptButton(), bar.denyButton(), bar.saveChangesButton()}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), button->text());
    }
    // Accept all is painted in the brand colour, with a light title; save and
    // deny all in the quaternary grey with the font colour.
    const models::Theme& theme = screen.controller().screenState().theme();
    const struct {
        components::CustomButton* button;
        QColor background;
    } paints[] = {{bar.acceptButton(), theme.brandColor},
                  {bar.denyButton(), theme.fontQuaternaryColor},
                  {bar.saveChangesButton(), theme.fontQuaternaryColor}};
    for (const auto& paint : paints) {
        SCOPED_TRACE(paint.button->objectName().toStdString());
        const QImage picture = paint.button->grab().toImage();
        // Above the centred title, clear of the rounded corners.
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, 2).rgb(), paint.background.rgb());
    }
    EXPECT_EQ(bar.denyButton()->text().toStdString(), data.gdprUI->buttons.denyAll.label);
    EXPECT_EQ(bar.bottomLabel()->text().toStdString(),
              data.gdprUI->poweredBy.label + " " + data.gdprUI->poweredBy.urlLabel);
}

// The powered-by line is read whole: a line too long for the bar wraps and
// the bar grows by its lines (it once ended in an ellipsis, at 4 pixels
// with a base size of 8).
TEST(BottomBarTest, ALongPoweredByLineWrapsWholeAndTheBarGrows)
{
    for (const int base : {8, 14, 22}) {
        SCOPED_TRACE(base);
        models::ViewData data = withBar(screentest::gdprViewData(), false, true);
        data.gdprUI->customization.font.size = base;
        ScreenHarness shortLine(data);
        shortLine.show();
        const int oneLineHeight = shortLine.controller().bottomBar()->barHeight();

        data.gdprUI->poweredBy.label = "Consent management powered by a provider with a rather long name,";
        data.gdprUI->poweredBy.urlLabel = "and a link text just as long as the name before it";
        ScreenHarness screen(data);
        QWidget& root = screen.show();
        const BottomBar& bar = *screen.controller().bottomBar();
        QLabel* line = bar.bottomLabel();
        EXPECT_EQ(line->text().toStdString(), data.gdprUI->poweredBy.label + " " + data.gdprUI->poweredBy.urlLabel);
        EXPECT_TRUE(line->wordWrap());
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        EXPECT_GT(line->height(), QFontMetrics(line->font()).height());
        EXPECT_GT(bar.barHeight(), oneLineHeight);
        EXPECT_GE(QFontInfo(line->font()).pixelSize(), 10);
        const components::LayoutReport report = components::checkLayout(root);
        // Whatever the decision buttons show, nothing is wrong with the line.
        for (const auto& problem : report.problems) {
            EXPECT_FALSE(problem.widget.contains(QStringLiteral("QLabel in bottomBar")) ||
                         problem.other.contains(QStringLiteral("QLabel in bottomBar")))
                << problem.widget.toStdString() << ": " << problem.detail.toStdString();
        }
    }
}

// The lines `text` takes in `font` at `width`, broken as a wrapping label
// breaks them; nothing when a word is wider than the line.
std::optional<int> linesWithWholeWords(const QFont& font, const QString& text, int width)
{
    const QFontMetrics metrics(font);
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > width) return std::nullopt;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// The decision is the screen's main choice, so its titles are never its
// smallest text: they keep the design's size and wrap, and shrink only when
// some title would need more than three lines, then to the largest size at
// which every title takes three, never under 11 pixels; the bar's buttons
// share one size. Titles that once shrank to 11 pixels beside a save title
// at 14, and to 11 under a 22-pixel body. At each base size, with the
// sample captions and long English and German ones, in both variants: the
// one size is the largest that holds, every title shows whole with each line
// inside its button, the buttons of a row are as tall as its tallest title
// needs, and the bar grows by as much and stands at the screen's foot.
TEST(BottomBarTest, TitlesWrapAtTheirFullSizeAndShrinkOnlyPastThreeLines)
{
    struct Captions {
        const char* name;
        std::string accept, deny, save;
    };
    const Captions captionSets[] = {
        {"sample", "", "", ""},
        {"English", "Accept all services and partners", "Deny all services and partners", "Save Settings"},
        {"long English", "Accept all services and partners listed on this screen and continue to the app",
         "Deny all services and partners except the strictly necessary ones", "Save"},
        {"German", "Alle Dienste akzeptieren", "Alle ablehnen", "Nur die ausgew\u00e4hlten Einstellungen speichern"},
        {"long German", "Alle Dienste und Partner akzeptieren und mit der Anwendung fortfahren",
         "Alle ablehnen und nur notwendige Dienste zulassen",
         "Nur die ausgew\u00e4hlten Einstellungen speichern und schlie\u00dfen"},
        {"a word longer than a button", "Datenschutzeinstellungsverwaltungsbest\u00e4tigung", "Ablehnen", "OK"},
    };
    constexpr int mostLines = 3;
    for (const sdk::UI_VARIANT variant : {sdk::UI_VARIANT::DEFAULT, sdk::UI_VARIANT::TCF}) {
        for (const int base : {8, 14, 22}) {
            for (const Captions& captions : captionSets) {
                SCOPED_TRACE(std::string(captions.name) + " at " + std::to_string(base) +
                             (variant == sdk::UI_VARIANT::TCF ? " (TCF)" : " (default)"));
                models::ViewData data = withBar(snapshot(variant), true, true);
                if (data.tcfUI) data.tcfUI->customization.font.size = base;
                if (data.gdprUI) data.gdprUI->customization.font.size = base;
                const auto setCaptions = [&](auto& buttons) {
                    if (captions.accept.empty()) return;
                    buttons.acceptAll.label = captions.accept;
                    buttons.denyAll.label = captions.deny;
                    buttons.save.label = captions.save;
                };
                if (data.tcfUI) setCaptions(data.tcfUI->buttons);
                if (data.gdprUI) setCaptions(data.gdprUI->buttons);
                ScreenHarness screen(data);
                QWidget& root = screen.show();
                ScreenHarness::settle();
                const BottomBar& bar = *screen.controller().bottomBar();
                const models::FontTheme& fonts = screen.controller().screenState().fontTheme();
                const int full = fonts.boldBody.pixelSize();
                const std::vector<const components::CustomButton*> buttons = {bar.acceptButton(), bar.denyButton(),
                                                                              bar.saveChangesButton()};

                // The largest size, from the full one down to 11 pixels, at
                // which every title takes three lines at the most, none of
                // its words broken; 11 when none is.
                const auto holds = [&](int pixels) {
                    for (const components::CustomButton* button : buttons) {
                        QFont font = button->titleFont();
                        font.setPixelSize(pixels);
                        const auto lines = linesWithWholeWords(font, button->text(), button->titleRoom().width());
                        if (!lines || *lines > mostLines) return false;
                    }
                    return true;
                };
                const int least = std::min(full, components::CustomButton::minimumTitlePixels);
                int wanted = full;
                while (wanted > least && !holds(wanted)) --wanted;

                for (const components::CustomButton* button : buttons) {
                    SCOPED_TRACE(button->objectName().toStdString());
                    EXPECT_EQ(button->font().pixelSize(), wanted);
                    // The whole title, every line inside the button's room.
                    const QStringList lines = button->titleLines();
                    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), button->text().remove(QLatin1Char(' ')));
                    for (const QString& line : lines) {
                        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(line), button->titleRoom().width())
                            << line.toStdString();
                    }
                    EXPECT_GE(button->height(), button->titleHeight() + 2 * components::CustomButton::titleMargin);
                }
                // At a large base size the choice reads at the body's size,
                // unless three lines cannot hold a title at that size.
                if (base == 22 && holds(full)) {
                    EXPECT_GE(bar.acceptButton()->font().pixelSize(), fonts.regularBody.pixelSize());
                }
                // One row's buttons stand as tall as each other; the bar
                // grows by what the rows grow and the screen gives it that
                // height at its foot, its rows under the divider.
                EXPECT_EQ(bar.denyButton()->height(), bar.acceptButton()->height());
                const int rowHeight = std::max(40, QFontMetrics(fonts.boldBody).height() + 8);
                const int growth = bar.acceptButton()->height() + bar.saveChangesButton()->height() - 2 * rowHeight;
                EXPECT_GE(growth, 0);
                EXPECT_EQ(bar.container()->height(), bar.barHeight());
                EXPECT_EQ(geometryIn(root, *bar.container()),
                          QRect(0, root.height() - bar.barHeight(), root.width(), bar.barHeight()));
                EXPECT_GE(bar.acceptButton()->geometry().top(), 1 + 8);
                EXPECT_EQ(bar.acceptButton()->geometry().bottom() + 1 + 8, bar.saveChangesButton()->geometry().top());
                screentest::saveToGallery(*bar.container(), QStringLiteral("bottom-bar-%1-%2-%3")
                                                                .arg(variant == sdk::UI_VARIANT::TCF ? "tcf" : "gdpr")
                                                                .arg(base)
                                                                .arg(&captions - captionSets));
            }
        }
    }
}

// A hostile caption (the settings' longest text, words without end) cannot
// push the screen out of the window: a title takes six lines at the most,
// the last one ending in an ellipsis, and a screen reader still reads the
// whole caption.
TEST(BottomBarTest, AnEndlessTitleStopsAtSixLines)
{
    std::string endless;
    while (endless.size() < 4000) endless += "Akzeptieren ";
    models::ViewData data = withBar(screentest::gdprViewData(), true, true);
    data.gdprUI->buttons.acceptAll.label = endless;
    ScreenHarness screen(data);
    QWidget& root = screen.show();
    ScreenHarness::settle();
    const BottomBar& bar = *screen.controller().bottomBar();
    const components::CustomButton& accept = *bar.acceptButton();
    const QStringList lines = accept.titleLines();
    ASSERT_EQ(lines.size(), components::CustomButton::maximumTitleLines);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_EQ(accept.font().pixelSize(), components::CustomButton::minimumTitlePixels);
    EXPECT_EQ(accept.height(), accept.titleHeight() + 2 * components::CustomButton::titleMargin);
    EXPECT_EQ(bar.denyButton()->height(), accept.height());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar.acceptButton());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), endless);
    // The bar holds its rows and leaves most of the screen to the rest.
    EXPECT_LT(bar.barHeight(), root.height() / 3);
    EXPECT_GE(bar.acceptButton()->geometry().top(), 1);
}

TEST(BottomBarTest, PoweredByTapOpensTheLinkAndKeepsTheScreen)
{
    const models::ViewData data = withBar(screentest::gdprViewData(), false, true);
    ScreenHarness screen(data);
    QWidget& root = screen.show();
    std::vector<QUrl> opened;
    platform::ui::ScopedUrlHandler handler({QStringLiteral("https"), QStringLiteral("http")},
                                           [&](const QUrl& url) { opened.push_back(url); });

    click(screen.controller().bottomBar()->bottomLabel());

    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened.front(), QUrl(QString::fromStdString(data.gdprUI->poweredBy.url)));
    EXPECT_EQ(screen.dismissCount, 0);
    EXPECT_TRUE(screen.decisions.empty());
    EXPECT_TRUE(root.isVisible());
}

TEST(BottomBarTest, ADismissThatDeletesTheScreenInsideTheClickIsSafe)
{
    for (const char* name : {"acceptAllButton", "denyAllButton", "saveChangesButton"}) {
        SCOPED_TRACE(name);
        ScreenHarness screen(withBar(screentest::tcfViewData(), true, true));
        QWidget& root = screen.show();
        screen.onDismiss = [&screen] { screen.destroyController(); };

        click(buttonNamed(root, name));
        ScreenHarness::settle();

        EXPECT_FALSE(screen.hasController());
        EXPECT_EQ(screen.dismissCount, 1);
        EXPECT_EQ(screen.decisions.size(), 1U);
    }
}

struct RetextCase {
    const char* name;
    bool shownAtFirst;
};

TEST(BottomBarTest, LanguageChangeRetextsOnlyTheViewsThatExist)
{
    for (const RetextCase& c : {RetextCase{"views shown", true}, RetextCase{"views never built", false}}) {
        SCOPED_TRACE(c.name);
        ScreenHarness screen(withBar(screentest::gdprViewData("en"), c.shownAtFirst, c.shownAtFirst));
        screen.show();
        // The new settings enable both, whatever the screen was built with.
        models::ViewData german = withBar(screentest::gdprViewData("de"), true, true);
        german.gdprUI->buttons.acceptAll.label = "Alle Dienste akzeptieren";
        ASSERT_NE(german.gdprUI->buttons.acceptAll.label, screen.controller().data().gdprUI->buttons.acceptAll.label);

        screen.controller().updateUI(german);

        const BottomBar& bar = *screen.controller().bottomBar();
        const auto& buttons = german.gdprUI->buttons;
        EXPECT_EQ(bar.acceptButton()->text().toStdString(), buttons.acceptAll.label);
        // The longer title is fitted again: on two lines at the full size.
        const components::CustomButton& accept = *bar.acceptButton();
        EXPECT_EQ(accept.font().pixelSize(), screen.controller().screenState().fontTheme().boldBody.pixelSize());
        EXPECT_EQ(accept.titleLines(), QStringList({"Alle Dienste", "akzeptieren"}));
        EXPECT_EQ(bar.saveChangesButton()->text().toStdString(), buttons.save.label);
        EXPECT_EQ(bar.denyButton() != nullptr, c.shownAtFirst);
        EXPECT_EQ(bar.bottomLabel() != nullptr, c.shownAtFirst);
        if (c.shownAtFirst) {
            EXPECT_EQ(bar.denyButton()->text().toStdString(), buttons.denyAll.label);
            EXPECT_EQ(bar.bottomLabel()->text().toStdString(),
                      german.gdprUI->poweredBy.label + " " + german.gdprUI->poweredBy.urlLabel);
        }
        // The layout was decided at construction; the rows grow with the
        // wrapped title.
        EXPECT_EQ(bar.container()->height(), bar.barHeight());
        EXPECT_EQ(bar.barHeight(), (c.shownAtFirst ? 136 : 60) + bar.acceptButton()->height() - 40);
    }
}

TEST(BottomBarTest, ADisabledDenyAllInTheNewSettingsKeepsTheOldTitle)
{
    ScreenHarness screen(withBar(screentest::gdprViewData("en"), true, false));
    screen.show();
    const std::string before = screen.controller().bottomBar()->denyButton()->text().toStdString();
    ASSERT_NE(before, screentest::gdprViewData("de").gdprUI->buttons.denyAll.label);

    screen.controller().updateUI(withBar(screentest::gdprViewData("de"), false, false));

    EXPECT_EQ(screen.controller().bottomBar()->denyButton()->text().toStdString(), before);
}

}  // namespace
}  // namespace vardenix::containers
