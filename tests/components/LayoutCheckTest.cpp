/*
 * Tests checkLayout, which walks a window's widgets and returns a report of layout problems, each
 * with a kind, a widget name and a rectangle. The first test builds small widget trees in a fresh
 * 200 x 300 window and compares the whole list of problems, so a surplus finding fails it as much
 * as a missed one. The second pins the wording of the report's long and short lines. The later
 * tests run the check on the real screen through ScreenHarness: they plant one fault in a new
 * screen and look for it in the report, or expect no problem at all. Widgets must be laid out and
 * shown before they are checked, so the tests wait for exposure or call settle first.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/Card.h"
#include "components/CustomButton.h"
#include "components/CustomScrollView.h"
#include "components/ExpandArrow.h"
#include "components/LayoutCheck.h"
#include "components/TabRow.h"
#include "components/TapGestureRecognizer.h"
#include "components/WrapLabel.h"
#include "containers/BottomBar.h"
#include "containers/Header.h"
#include "controllers/MainViewController.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/containers/ScreenStates.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::components {
namespace {

using Kind = LayoutProblem::Kind;

// Its many short words can be broken at the spaces, so the same text serves the labels too narrow
// for one line and the wrapping ones.
const QString longText = QStringLiteral("A caption far too long for the small widget it has to live in");
// One word, as a real controller id or address is.
const QString unbrokenId = QStringLiteral("9f3c1e7a52b84d06a1e9c37f5b2d8e4a0c6f19b3d7e25a8c4f0b6e1d39a7c52e");

// The geometry is in the parent's coordinates and the parent owns the label. The object name
// matters because the report identifies a widget by it, and the expected lists compare that name.
QLabel* label(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* made = new QLabel(text, parent);
    made->setObjectName(name);
    made->setGeometry(geometry);
    return made;
}

// The same for a wrapping label; a geometry of no height makes it as high
// as its text needs at that width.
WrapLabel* wrapLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* made = new WrapLabel(text, parent);
    made->setObjectName(name);
    // The height can be asked for because the text was passed to the constructor. With {10, 10,
    // 100, 0} the label gets whatever height its text needs at 100 px; with {10, 10, 120, 30} the
    // given 30 stays, even if the text needs more.
    if (geometry.height() == 0) geometry.setHeight(made->heightForWidth(geometry.width()));
    made->setGeometry(geometry);
    return made;
}

// A scroll area named "scroll" at the top of the window, `height` high,
// with no scroll bar (as the screen's panes have none); answers its
// content, 180 x 300.
QWidget* scrollingContent(QWidget& window, int height)
{
    auto* area = new QScrollArea(&window);
    area->setObjectName("scroll");
    // Without a frame the viewport is exactly as high as the area, so a height of 62 means 62
    // visible rows. The scroll cases depend on that to the pixel.
    area->setFrameShape(QFrame::NoFrame);
    area->setGeometry(0, 0, 200, height);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    // 300 px is more than the heights the cases pass (62 and 76), so there is always something to
    // scroll to, while 180 px stays inside the 200 px width and adds no sideways fault.
    content->resize(180, 300);
    // The scroll area takes ownership of the content here. Callers still add labels to it
    // afterwards, which works because the window has not been shown yet and will show them all
    // together.
    area->setWidget(content);
    return content;
}

// One row of the table: build fills a window that is shown right after it returns, so children
// need no show() of their own. An empty expected list means the report must be ok.
struct Case {
    const char* name;
    // Builds the widgets inside a shown 200 x 300 window.
    std::function<void(QWidget&)> build;
    // The problems expected, as kind and widget name, in the check's order.
    std::vector<std::pair<Kind, QString>> expected;
};

// Each case is compared as a whole ordered list. Many cases come in pairs that differ in one
// detail, one a fault and one not, so a change to a threshold in the check shows up on one side or
// the other.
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
             // The right edge is at 10 + 250 = 260, which is 60 px past the window's 200.
             label(&w, "wide", "Short", {10, 10, 250, 30});
         },
         {{Kind::PastWindowEdge, "wide"}}},
        {"a widget past the left edge",
         [](QWidget& w) {
             label(&w, "left", "Short", {-5, 10, 50, 30});
         },
         {{Kind::PastWindowEdge, "left"}}},
        {"a widget past the bottom edge",
         [](QWidget& w) {
             // Starts inside the window but ends at 280 + 30 = 310, past the height of 300.
             label(&w, "low", "Short", {10, 280, 50, 30});
         },
         {{Kind::PastWindowEdge, "low"}}},
        {"a widget wholly below the window",
         [](QWidget& w) {
             auto* bar = new QWidget(&w);
             bar->setObjectName("bar");
             // The top at 320 is already below the 300 px window, so no part of the bar can be
             // seen. The label inside it is just as far out, yet the bar alone is expected in the
             // report.
             bar->setGeometry(0, 320, 200, 60);
             label(bar, "inside", "Short", {10, 10, 50, 30});
         },
         {{Kind::PastWindowEdge, "bar"}}},
        {"a widget past the top edge",
         [](QWidget& w) {
             label(&w, "high", "Short", {10, -8, 50, 30});
         },
         {{Kind::PastWindowEdge, "high"}}},
        {"a widget in a scroll area runs past its side",
         [](QWidget& w) {
             auto* area = new QScrollArea(&w);
             area->setGeometry(0, 0, 200, 100);
             area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             auto* content = new QWidget;
             content->resize(180, 600);
             // Two things are out of sight here. The y of 500 can be reached by scrolling down and
             // is no fault; the right edge at 100 + 150 = 250 lies past the content's 180 and the
             // area's 200, and with the horizontal bar off that is one.
             label(content, "sideways", "Short", {100, 500, 150, 30});
             area->setWidget(content);
         },
         {{Kind::PastWindowEdge, "sideways"}}},
        {"only the outermost of a run-off family is named",
         [](QWidget& w) {
             auto* card = new QWidget(&w);
             card->setObjectName("card");
             card->setGeometry(0, 0, 400, 100);
             // The label would also end past the window, at 390 of 200 px, but it does so as part
             // of its card, so naming it too would report one fault twice.
             label(card, "inside", "Short", {0, 0, 390, 30});
         },
         {{Kind::PastWindowEdge, "card"}}},
        {"a one-line text wider than its label",
         [](QWidget& w) {
             label(&w, "cut", longText, {10, 10, 100, 30});
         },
         {{Kind::TextDoesNotFit, "cut"}}},
        {"a one-line text in a label too low for it",
         [](QWidget& w) {
             // The text has width to spare. The 6 px height is less than a line, so the check has
             // to measure both directions.
             label(&w, "low", "Short", {10, 10, 150, 6});
         },
         {{Kind::TextDoesNotFit, "low"}}},
        {"a wrapped text taller than its label",
         [](QWidget& w) {
             // With wrapping on, the 100 px width is no longer the trouble; the wrapped lines need
             // more than 20 px of height. The next case differs in height alone, 200 px, and is
             // clean.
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
             // A plain QLabel wraps between words, so one long word runs past the 100 px however
             // high the label is. The height of 200 rules out the other cause.
             QLabel* wrapped = label(&w, "word", unbrokenId, {10, 10, 100, 200});
             wrapped->setWordWrap(true);
         },
         {{Kind::TextDoesNotFit, "word"}}},
        {"a wrapping label breaks a long word inside it",
         [](QWidget& w) {
             // The same id at the same width as in the case before, but WrapLabel can break it
             // inside. An id broken this way is accepted, unlike the ordinary word further down.
             wrapLabel(&w, "broken", unbrokenId, {10, 10, 100, 0});
         },
         {}},
        {"a wrapping label one line too low for its broken word",
         [](QWidget& w) {
             WrapLabel* wrapped = wrapLabel(&w, "short", unbrokenId, {10, 10, 100, 0});
             // The label first got the height its broken lines need, so taking off one line height
             // leaves room for all but one of them, whatever font the platform uses.
             wrapped->resize(100, wrapped->height() - QFontMetrics(wrapped->font()).height());
         },
         {{Kind::TextDoesNotFit, "short"}}},
        {"a one-line title that ends in an ellipsis",
         [](QWidget& w) {
             // This widget shortens its text itself, so nothing runs over its edge. The loss is
             // expected as TextCut, not as TextDoesNotFit.
             auto* title = new ElidedLabel(longText, &w);
             title->setObjectName("elided");
             title->setGeometry(10, 10, 100, 30);
         },
         {{Kind::TextCut, "elided"}}},
        {"a one-line title with room for its text",
         [](QWidget& w) {
             auto* title = new ElidedLabel("Short", &w);
             title->setObjectName("whole");
             title->setGeometry(10, 10, 100, 30);
         },
         {}},
        {"an ordinary word broken inside",
         [](QWidget& w) {
             // The label is as high as its lines need, so everything is drawn, but 40 px cannot
             // hold the twelve letters on one line. An everyday word split in the middle counts as
             // cut, while the long id was allowed to break.
             wrapLabel(&w, "cell", "Entscheidung", {10, 10, 40, 0});
         },
         {{Kind::TextCut, "cell"}}},
        {"a framed label cut at its foot by its parent",
         [](QWidget& w) {
             auto* row = new QWidget(&w);
             row->setGeometry(10, 10, 150, 30);
             // The label is 37 px high in a row of 30, so its last 7 px are lost. The text is
             // centred vertically by default and stays readable; what goes missing is the lower
             // border set on the next line, hence Clipped and not a text fault.
             QLabel* tag = label(row, "tag", "Tag", {0, 0, 60, 37});
             tag->setStyleSheet("QLabel { border: 1px solid black; }");
         },
         {{Kind::Clipped, "tag"}}},
        {"a label below the fold over another",
         [](QWidget& w) {
             auto* area = new QScrollArea(&w);
             area->setGeometry(0, 0, 200, 100);
             auto* content = new QWidget;
             content->resize(180, 600);
             // Both labels sit around y 500 in a viewport 100 px high, so neither is on view until
             // scrolled to. They share the area from 20,505 to 120,530, and the report is expected
             // to name the lower one in the stack, which was created first.
             label(content, "under", "Under", {10, 500, 150, 30});
             label(content, "over", "Over", {20, 505, 100, 30});
             area->setWidget(content);
         },
         {{Kind::Overlap, "under"}}},
        {"a label over a title",
         [](QWidget& w) {
             label(&w, "title", "Title", {10, 10, 150, 30});
             // Created after the title, so it is painted over it; the two share x 40 to 140 and y
             // 15 to 40. The name expected is that of the covered label.
             label(&w, "stray", "Stray", {40, 15, 100, 30});
         },
         {{Kind::Overlap, "title"}}},
        {"a fading label under an opaque pane sliding over it is hidden, not overlapped",
         [](QWidget& w) {
             auto* header = new QWidget(&w);
             header->setGeometry(0, 0, 200, 100);
             QLabel* link = label(header, "link", "Link", {10, 10, 80, 30});
             // Makes the label a control as well as a text, so the case shows that neither an
             // overlap nor a hidden control is reported while its pane fades.
             addTapAction(*link, &w, [] {});
             auto* fading = new QGraphicsOpacityEffect(header);
             fading->setOpacity(0.4);
             header->setGraphicsEffect(fading);
             auto* fade = new QPropertyAnimation(fading, "opacity", fading);
             // A minute is far longer than the check takes, so the animation is still running when
             // the report is made. A pane that merely stands at 0.4 would be a different case.
             fade->setDuration(60000);
             fade->setStartValue(0.4);
             fade->setEndValue(0.0);
             fade->start();
             auto* card = new QWidget(&w);
             // Without this the widget paints no background of its own and the link would show
             // through. The filled background is what makes the card an opaque cover.
             card->setAutoFillBackground(true);
             card->setGeometry(0, 0, 200, 100);
             // Starts at y 40, just where the link ends (10 + 30), so the two texts do not meet.
             // What covers the link is the card's background alone.
             label(card, "title", "Title", {10, 40, 150, 30});
         },
         {}},
        {"an opaque card painted over the text of the card before it",
         [](QWidget& w) {
             auto* first = new Card(&w);
             first->setBackground(Qt::white);
             first->setGeometry(0, 0, 200, 80);
             label(first, "firstTitle", "First card", {10, 10, 150, 30});
             auto* second = new Card(&w);
             second->setObjectName("secondCard");
             second->setBackground(Qt::white);
             // The second card starts at y 20 and, being created later, is painted on top. It
             // hides the title of the first from y 20 to 40 of its 10 to 40. Nothing fades here,
             // so the cover is a fault, unlike in the case before.
             second->setGeometry(0, 20, 200, 80);
         },
         {{Kind::Overlap, "firstTitle"}}},
        {"an arrow cut in half by its parent",
         [](QWidget& w) {
             auto* row = new QWidget(&w);
             row->setGeometry(10, 10, 150, 30);
             QPixmap picture(20, 20);
             picture.fill(Qt::black);
             auto* arrow = new ExpandArrow(picture, row);
             arrow->setObjectName("arrow");
             // 140 + 20 = 160 in a row 150 px wide: 10 of the arrow's 20 px are lost. The arrow
             // has no text, so this is found as Clipped.
             arrow->setGeometry(140, 5, 20, 20);
         },
         {{Kind::Clipped, "arrow"}}},
        {"only the outermost view a parent cuts is named",
         [](QWidget& w) {
             auto* row = new QWidget(&w);
             row->setGeometry(10, 10, 150, 30);
             auto* chip = new QWidget(row);
             chip->setObjectName("chip");
             // The chip ends at 10 + 40 = 50 in a row 30 px high, so it is cut.
             chip->setGeometry(0, 10, 100, 40);
             auto* icon = new QLabel(chip);
             QPixmap picture(14, 14);
             picture.fill(Qt::black);
             icon->setPixmap(picture);
             // Lies at y 10 + 12 = 22 to 36 in the row, so the row's edge at 30 cuts it as well.
             // It is expected to stay out of the report because its parent, the chip, is already
             // named.
             icon->setGeometry(0, 12, 14, 14);
         },
         {{Kind::Clipped, "chip"}}},
        {"a list label given a text cut with an ellipsis",
         [](QWidget& w) {
             QLabel* row = label(&w, "row", QString(), {10, 10, 120, 30});
             // The shortened text fits its 120 px, so measuring finds nothing wrong; the ellipsis
             // has to give it away. The accessible name set next still holds the whole text.
             row->setText(QFontMetrics(row->font()).elidedText(longText, Qt::ElideRight, 120));
             row->setAccessibleName(longText);
         },
         {{Kind::TextCut, "row"}}},
        {"a wrapping list label given a text cut with an ellipsis",
         [](QWidget& w) {
             WrapLabel* row = wrapLabel(&w, "row", QString(), {10, 10, 120, 30});
             // Here no accessible name is set, so the ellipsis in the text must be enough. The
             // text goes in after the label is built because it is measured with the label's own
             // font.
             row->setText(QFontMetrics(row->font()).elidedText(longText, Qt::ElideRight, 120));
         },
         {{Kind::TextCut, "row"}}},
        {"a title cut in the middle",
         [](QWidget& w) {
             WrapLabel* title = wrapLabel(&w, "title", QString(), {10, 10, 150, 30});
             // The ellipsis ends up inside the text with words on both sides, so looking at the
             // last character would miss it.
             title->setText(QFontMetrics(title->font()).elidedText(longText, Qt::ElideMiddle, 150));
         },
         {{Kind::TextCut, "title"}}},
        {"a paragraph with an ellipsis of its own inside a line",
         [](QWidget& w) {
             // The counterpart of the cut texts: an ellipsis after a whole word, in a text that
             // wraps over several lines, is the writer's punctuation. A check that took every
             // ellipsis for a cut would fail here.
             wrapLabel(&w, "paragraph",
                       QStringLiteral("We keep\u2026 some of it, and this paragraph goes on a "
                                      "while so that it wraps over several lines."),
                       {10, 10, 180, 0});
         },
         {}},
        {"a label whose own text, its accessible name, ends in an ellipsis with room to spare",
         [](QWidget& w) {
             QLabel* more = label(&w, "more", QStringLiteral("Read more\u2026"), {10, 10, 180, 30});
             // Text and accessible name are the same, so no longer text stands behind the
             // ellipsis, and the short caption has room to spare in 180 px.
             more->setAccessibleName(more->text());
         },
         {}},
        // A text cut once at a narrower width keeps its ellipsis in a wider
        // label: it is cut however much room is left beside it.
        {"a label given a text cut to a third of its room",
         [](QWidget& w) {
             // Cut for 60 px and shown in 180. The window's font is used because the label does
             // not exist yet when its text is made.
             label(&w, "third", QFontMetrics(w.font()).elidedText(longText, Qt::ElideRight, 60), {10, 10, 180, 30});
         },
         {{Kind::TextCut, "third"}}},
        {"a wrapping label given a text cut in the middle to a third of its room",
         [](QWidget& w) {
             wrapLabel(&w, "middle", QFontMetrics(w.font()).elidedText(longText, Qt::ElideMiddle, 60),
                       {10, 10, 180, 0});
         },
         {{Kind::TextCut, "middle"}}},
        {"a wrapping label given a text cut at its start, with its whole text as its name",
         [](QWidget& w) {
             // ElideLeft puts the ellipsis first. The text takes at most 90 of the 180 px, and the
             // accessible name with the whole caption shows what was lost.
             WrapLabel* start = wrapLabel(&w, "start", QFontMetrics(w.font()).elidedText(longText, Qt::ElideLeft, 90),
                                          {10, 10, 180, 0});
             start->setAccessibleName(longText);
         },
         {{Kind::TextCut, "start"}}},
        {"a one-line text cut in the middle where a space follows the ellipsis",
         [](QWidget& w) {
             // Written out instead of elided so that the place of the ellipsis does not depend on
             // the font: always after "se" and before a space. On one line that counts as cut,
             // although the paragraph above also has a space after its ellipsis.
             label(&w, "spaced", QStringLiteral("Essential se\u2026 other service"), {10, 10, 180, 30});
         },
         {{Kind::TextCut, "spaced"}}},
        {"a list row wider than its list",
         [](QWidget& w) {
             auto* list = new QListWidget(&w);
             list->setObjectName("list");
             list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             // Rows are items, not widgets, so they have no object name; the report is expected to
             // call this one by the list's name and its index, "list row 0".
             list->addItem(longText);
             list->setGeometry(10, 10, 120, 80);
         },
         {{Kind::TextDoesNotFit, "list row 0"}}},
        {"a list row cut with an ellipsis",
         [](QWidget& w) {
             auto* list = new QListWidget(&w);
             list->setObjectName("list");
             list->setViewMode(QListView::IconMode);
             // The grid confines the row to 100 px, so the list draws the text with an ellipsis.
             // In the case before, the row is as wide as its text and runs past the list, which is
             // why the two kinds differ.
             list->setGridSize(QSize(100, 40));
             list->setTextElideMode(Qt::ElideRight);
             list->addItem(longText);
             list->setGeometry(10, 10, 160, 80);
         },
         {{Kind::TextCut, "list row 0"}}},
        {"a text drawn at 6 px",
         [](QWidget& w) {
             QLabel* tiny = label(&w, "tiny", "Accept all", {10, 10, 150, 30});
             QFont font = tiny->font();
             // The smaller text fits the 150 x 30 label easily, so size is the one thing left to
             // find. The font is changed on a copy and set back because font() gives no way to
             // edit it in place.
             font.setPixelSize(6);
             tiny->setFont(font);
         },
         {{Kind::TextTooSmall, "tiny"}}},
        {"a button title drawn at 6 px",
         [](QWidget& w) {
             auto* button = new QPushButton("Accept all", &w);
             button->setObjectName("tinyButton");
             QFont font = button->font();
             font.setPixelSize(6);
             // The same limit for a control, whose title is not drawn by a QLabel and so has to be
             // measured in its own way.
             button->setFont(font);
             button->setGeometry(10, 10, 150, 40);
         },
         {{Kind::TextTooSmall, "tinyButton"}}},
        {"white text on white",
         [](QWidget& w) {
             auto* panel = new QWidget(&w);
             panel->setGeometry(0, 0, 200, 100);
             QPalette background = panel->palette();
             background.setColor(QPalette::Window, Qt::white);
             panel->setPalette(background);
             // The palette colour is painted only with this switched on; without it the label
             // would stand on the window's own background and the contrast would depend on the
             // platform's style.
             panel->setAutoFillBackground(true);
             QLabel* ghost = label(panel, "ghost", "Invisible", {10, 10, 150, 30});
             QPalette ink = ghost->palette();
             // F4F4F4 on white has a contrast of about 1.1:1, so the text is as good as invisible
             // although it fits and nothing covers it.
             ink.setColor(QPalette::WindowText, QColor(0xF4, 0xF4, 0xF4));
             ghost->setPalette(ink);
         },
         {{Kind::LowContrast, "ghost"}}},
        {"grey text on white at 3:1 and more",
         [](QWidget& w) {
             auto* panel = new QWidget(&w);
             panel->setGeometry(0, 0, 200, 100);
             QPalette background = panel->palette();
             background.setColor(QPalette::Window, Qt::white);
             panel->setPalette(background);
             panel->setAutoFillBackground(true);
             QLabel* grey = label(panel, "grey", "Readable", {10, 10, 150, 30});
             QPalette ink = grey->palette();
             // 767676 on white comes to about 4.5:1, clear of the 3:1 in the case's name, so grey
             // text as such must not be reported.
             ink.setColor(QPalette::WindowText, QColor(0x76, 0x76, 0x76));
             grey->setPalette(ink);
         },
         {}},
        {"a text on a translucent white over black",
         [](QWidget& w) {
             auto* dark = new QWidget(&w);
             dark->setGeometry(0, 0, 200, 100);
             QPalette black = dark->palette();
             black.setColor(QPalette::Window, Qt::black);
             dark->setPalette(black);
             dark->setAutoFillBackground(true);
             auto* veil = new QWidget(dark);
             veil->setGeometry(0, 0, 200, 100);
             QPalette translucent = veil->palette();
             // The alpha of 60 in 255 lets most of the black through: 255 x 60 / 255 gives a grey
             // of about 60 per channel.
             translucent.setColor(QPalette::Window, QColor(255, 255, 255, 60));
             veil->setPalette(translucent);
             veil->setAutoFillBackground(true);
             QLabel* text = label(veil, "onVeil", "Dark on dark", {10, 10, 150, 30});
             QPalette ink = text->palette();
             // Dark ink at 32 per channel on that grey of 60 has a contrast of about 1.5:1. Taken
             // against opaque white it would be about 16:1, so the check must blend the layers
             // behind a text and not read the nearest palette colour alone.
             ink.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
             text->setPalette(ink);
         },
         {{Kind::LowContrast, "onVeil"}}},
        {"a label cut by a parent smaller than it",
         [](QWidget& w) {
             auto* row = new QWidget(&w);
             row->setGeometry(10, 10, 150, 8);
             // The label itself has room for its text; its parent shows 8 of the 30 px. Because
             // text is lost, the kind is TextDoesNotFit and not Clipped.
             label(row, "clipped", "Short", {0, 0, 150, 30});
         },
         {{Kind::TextDoesNotFit, "clipped"}}},
        {"a label scrolled out of view is only further down",
         [](QWidget& w) {
             auto* area = new QScrollArea(&w);
             area->setGeometry(0, 0, 200, 100);
             auto* content = new QWidget;
             content->resize(180, 600);
             // At y 500 in a view 100 px high, but inside the 180 px content width, so scrolling
             // down brings it up whole.
             label(content, "below", "Short", {10, 500, 150, 30});
             area->setWidget(content);
         },
         {}},
        {"a plain button whose title does not fit",
         [](QWidget& w) {
             auto* button = new QPushButton(longText, &w);
             button->setObjectName("plain");
             // A QPushButton keeps its title on one line, so the 40 px height is no help and the
             // width of 120 decides.
             button->setGeometry(10, 10, 120, 40);
         },
         {{Kind::TextDoesNotFit, "plain"}}},
        {"a decision button whose title wraps onto more lines than its height holds",
         [](QWidget& w) {
             auto* button = new CustomButton(&w);
             button->setText(longText);
             // Set in place of an object name: this is the name the report is expected to use for
             // a CustomButton.
             button->setAccessibilityIdentifier("wraps");
             button->setGeometry(10, 10, 120, 40);
         },
         {{Kind::TextDoesNotFit, "wraps"}}},
        {"a decision button grown to its wrapped title",
         [](QWidget& w) {
             auto* button = new CustomButton(&w);
             button->setText(longText);
             button->setAccessibilityIdentifier("grown");
             button->setGeometry(10, 10, 120, 40);
             // The geometry is set first so the button already has its 120 px width when the
             // height for the wrapped title is asked. The case before leaves it at 40 and fails.
             button->resize(120, button->heightFor(40));
         },
         {}},
        {"two buttons on top of each other",
         [](QWidget& w) {
             auto* first = new QPushButton("A", &w);
             first->setObjectName("first");
             first->setGeometry(10, 10, 80, 40);
             auto* second = new QPushButton("B", &w);
             second->setObjectName("second");
             // The first button covers 10 to 90 across and 10 to 50 down, the second 60 to 140 and
             // 30 to 70, so they share 30 x 20 px. A single entry is expected, under the name of
             // the button beneath.
             second->setGeometry(60, 30, 80, 40);
         },
         {{Kind::Overlap, "first"}}},
        {"a tappable label under a button",
         [](QWidget& w) {
             QLabel* link = label(&w, "link", "Link", {10, 10, 80, 30});
             // The tap action makes this label a control, so a button over it would take some of
             // its taps.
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
             // The button is a child of the tappable card and lies wholly on it. A parent and what
             // it holds must not be counted as two controls in each other's way.
             auto* button = new QPushButton("B", card);
             button->setGeometry(10, 10, 80, 40);
         },
         {}},
        {"side by side, touching, is no overlap",
         [](QWidget& w) {
             auto* first = new QPushButton("A", &w);
             first->setGeometry(10, 10, 80, 40);
             auto* second = new QPushButton("B", &w);
             // The first button ends where this one begins: 10 + 80 = 90. They share an edge and
             // no pixel, so an off-by-one in the intersection would show here.
             second->setGeometry(90, 10, 80, 40);
         },
         {}},
        {"a decision button of no width",
         [](QWidget& w) {
             auto* button = new CustomButton(&w);
             button->setText(QStringLiteral("Deny"));
             button->setAccessibilityIdentifier("deny");
             // A control with no width cannot be pressed, so the fault is the hidden control and
             // not the title that has no room.
             button->setGeometry(10, 10, 0, 40);
         },
         {{Kind::HiddenControl, "deny"}}},
        {"a title squeezed to no height",
         [](QWidget& w) {
             // The same squeeze on a label without a tap action: there is nothing to press, so it
             // is reported as a text that does not fit.
             label(&w, "squeezed", "Privacy Settings", {10, 10, 150, 0});
         },
         {{Kind::TextDoesNotFit, "squeezed"}}},
        {"a link in a row of no height",
         [](QWidget& w) {
             auto* row = new QWidget(&w);
             row->setGeometry(10, 10, 150, 0);
             // The link itself is 80 x 30; its row has no height and shows none of it. Looking at
             // the link's own size would miss this, so the visible part has to be worked out
             // through its parents.
             QLabel* link = label(row, "link", "Imprint", {0, 0, 80, 30});
             addTapAction(*link, &w, [] {});
         },
         {{Kind::HiddenControl, "link"}}},
        {"a switch on a pane that is not painted",
         [](QWidget& w) {
             auto* pane = new QWidget(&w);
             pane->setGeometry(0, 0, 200, 100);
             auto* effect = new QGraphicsOpacityEffect(pane);
             // The effect sits on the pane, not on the button, which still counts as visible to
             // Qt. A control that is laid out but not painted is a fault, while the transparent
             // plain label at the end of the table is passed over.
             effect->setOpacity(0.0);
             pane->setGraphicsEffect(effect);
             auto* toggle = new QPushButton("On", pane);
             toggle->setObjectName("toggle");
             toggle->setGeometry(10, 10, 60, 30);
         },
         {{Kind::HiddenControl, "toggle"}}},
        {"a pane left at 30 % opacity",
         [](QWidget& w) {
             auto* pane = new QWidget(&w);
             pane->setGeometry(0, 0, 200, 100);
             auto* effect = new QGraphicsOpacityEffect(pane);
             // Nothing animates this effect, so the text would stay pale. The next case has the
             // same 0.3 with an animation under way and is expected to be clean.
             effect->setOpacity(0.3);
             pane->setGraphicsEffect(effect);
             label(pane, "pale", "Pale", {10, 10, 150, 30});
         },
         {{Kind::LowContrast, "pale"}}},
        {"a pane fading in",
         [](QWidget& w) {
             auto* pane = new QWidget(&w);
             pane->setGeometry(0, 0, 200, 100);
             auto* effect = new QGraphicsOpacityEffect(pane);
             effect->setOpacity(0.3);
             pane->setGraphicsEffect(effect);
             auto* fade = new QPropertyAnimation(effect, "opacity", effect);
             // Long enough that the fade is still near its start during the check: the text is as
             // pale as before, but on its way to full opacity.
             fade->setDuration(60000);
             fade->setStartValue(0.3);
             fade->setEndValue(1.0);
             fade->start();
             label(pane, "fadingIn", "Fading in", {10, 10, 150, 30});
         },
         {}},
        {"more text below a view without a scroll bar that ends between two lines",
         [](QWidget& w) {
             // The second label ends at 31 + 30 = 61 and the third starts at 62, so the view stops
             // in the gap. No half line and no scroll bar hint at the third, and the scroll area
             // itself is reported.
             QWidget* content = scrollingContent(w, 62);
             label(content, "first", "First", {10, 0, 150, 30});
             label(content, "second", "Second", {10, 31, 150, 30});
             label(content, "third", "Third", {10, 62, 150, 30});
         },
         {{Kind::NoScrollCue, "scroll"}}},
        {"more text below a view without a scroll bar that cuts the next one",
         [](QWidget& w) {
             // 14 px more height than before: the third label, from 62 to 92, is cut at 76. In a
             // plain scroll view that cut line is the hint that more follows, so it is not a
             // fault.
             QWidget* content = scrollingContent(w, 76);
             label(content, "first", "First", {10, 0, 150, 30});
             label(content, "second", "Second", {10, 31, 150, 30});
             label(content, "third", "Third", {10, 62, 150, 30});
         },
         {}},
        {"more text below a view that shows its scroll bar",
         [](QWidget& w) {
             QWidget* content = scrollingContent(w, 62);
             // Back to 62, where nothing is cut, but now the scroll bar itself tells that there is
             // more.
             w.findChild<QScrollArea*>()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
             label(content, "first", "First", {10, 0, 150, 30});
             label(content, "second", "Second", {10, 31, 150, 30});
             label(content, "third", "Third", {10, 62, 150, 30});
         },
         {}},
        {"a line cut at the foot of a view meant to end on whole lines",
         [](QWidget& w) {
             QWidget* content = scrollingContent(w, 76);
             auto* area = w.findChild<QScrollArea*>();
             area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
             // Turns the rule round for this view: the line cut at 76, welcome as a hint two cases
             // above, is now a text that does not fit. The bar is on, so no missing cue is
             // reported beside it.
             markWholeLines(*area);
             label(content, "first", "First", {10, 0, 150, 30});
             label(content, "second", "Second", {10, 31, 150, 30});
             label(content, "third", "Third", {10, 62, 150, 30});
         },
         {{Kind::TextDoesNotFit, "third"}}},
        {"hidden and fully transparent widgets are not looked at",
         [](QWidget& w) {
             // At 400 px wide and 10 px high this label would be past the edge and too small for
             // its text. An explicit hide() before the window is shown keeps it hidden when the
             // window appears.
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
        // A new window for each case, so nothing carries over; it takes its widgets, effects and
        // animations with it when it goes out of scope.
        QWidget window;
        window.resize(200, 300);
        c.build(window);
        window.show();
        // Child widgets become visible with their window, and the check passes over hidden ones,
        // so checking before this could let a faulty case go unnoticed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const LayoutReport report = checkLayout(window);
        std::vector<std::pair<Kind, QString>> found;
        for (const LayoutProblem& problem : report.problems) found.emplace_back(problem.kind, problem.widget);
        // Compares order and count as well as content. On failure the report's own line is
        // printed, which carries the rectangles the pairs leave out.
        EXPECT_EQ(found, c.expected) << report.line();
        // Ties ok() to the list: it must be true exactly when no problem is expected.
        EXPECT_EQ(report.ok(), c.expected.empty());
    }
}

// The strings are compared whole, so separators, order and the wording of each kind are fixed
// here; a change to the report's format has to be made in this test too.
TEST(LayoutCheckTest, TheLineNamesEachProblemWithItsRectangleInTheWindow)
{
    QWidget window;
    window.resize(200, 300);
    // An empty window that has not been shown yet gives the text for no problems.
    EXPECT_EQ(checkLayout(window).line(), "layout: ok");

    auto* row = new QWidget(&window);
    row->setGeometry(0, 100, 200, 50);
    // The label is at 20,5 in a row that starts at 0,100, so the line must say 20,105. This
    // catches a rectangle given in the parent's coordinates. 20 + 250 = 270 is past the right edge
    // at 200.
    label(row, "wide", "Short", {20, 5, 250, 30});
    auto* first = new QPushButton("A", &window);
    first->setObjectName("first");
    first->setGeometry(10, 10, 80, 40);
    auto* second = new QPushButton("B", &window);
    // Left without an object name on purpose of the expected line, where it appears under its
    // class name, QPushButton.
    second->setGeometry(60, 30, 80, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const LayoutReport report = checkLayout(window);
    EXPECT_EQ(report.line(),
              "layout: 2 problems: past-edge wide 20,105 250x30 (past the right edge); "
              "overlap first 10,10 80x40 with QPushButton 60,30 80x40");
    // The demo's short line: how many, and the first one found.
    EXPECT_EQ(report.summary(), "layout: 2 problems, first: past-edge wide 20,105 250x30 (past the right edge)");
}

// ---- Faults planted in a live screen -------------------------------------

using screentest::ScreenHarness;

// The widget of the shown screen with that object name.
template <class T = QWidget>
T* named(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    // Recorded without stopping, since a function that returns a value cannot use a fatal
    // assertion. The null pointer still goes back to the caller, which can assert on it to stop.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The first shown label with text inside `area`'s content that lies wholly
// below the area's viewport.
QLabel* labelBelowTheFold(QScrollArea& area)
{
    for (QLabel* label : area.widget()->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        // Mapping to the viewport takes the current scroll position into account. A label at y 450
        // of the content, scrolled by 30, gives 420, which is below a viewport 400 px high and
        // inside one of 500.
        const int top = label->mapTo(area.viewport(), QPoint(0, 0)).y();
        if (top >= area.viewport()->height()) return label;
    }
    return nullptr;
}

// A stray text laid over `target`, as a layout fault puts one there.
QLabel* strayOver(QWidget& target, const char* name)
{
    // Made a sibling of the target, so that the target's position can be used as it is and the
    // later-created label is painted on top.
    auto* stray = new QLabel(QStringLiteral("Stray text"), target.parentWidget());
    stray->setObjectName(QString::fromLatin1(name));
    // Shifted by 4,2 and at most 90 x 20. Over a target at 16,100 and 200 px wide it lies at
    // 20,102 and is 90 wide; over one 50 px wide it is 50 wide.
    stray->setGeometry(QRect(target.pos() + QPoint(4, 2), QSize(std::min(target.width(), 90), 20)));
    // A child added to a parent that is already on screen stays hidden until it is shown, and the
    // check does not look at hidden widgets.
    stray->show();
    return stray;
}

// The first shown wrapping label with text inside the scroll area named
// `area`.
WrapLabel* firstShownLabelIn(QWidget& window, const char* area)
{
    auto* scroll = window.findChild<QScrollArea*>(QString::fromLatin1(area));
    // A missing area or one without content gives null, as does a search that finds no label, so
    // callers need a single test.
    if (!scroll || !scroll->widget()) return nullptr;
    for (WrapLabel* label : scroll->widget()->findChildren<WrapLabel*>()) {
        // A label that holds a picture is skipped, and one that starts below the viewport too, so
        // a fault planted in the result starts above the foot of the view.
        if (label->isVisible() && !label->text().isEmpty() && label->pixmap().isNull() &&
            label->mapTo(scroll->viewport(), QPoint(0, 0)).y() < scroll->viewport()->height())
            return label;
    }
    return nullptr;
}

// One fault for the live screen. The data is a function, so the view data is built anew for each
// run, and plant works on the screen after it has been shown.
struct PlantedFault {
    const char* name;
    // Plants the fault in the shown screen.
    std::function<void(ScreenHarness&, QWidget&)> plant;
    // The kind reported and a widget the report names ("name?": a name that
    // begins so; "?": any widget).
    Kind kind;
    QString widget;
    // The screen it is planted in: by default the sample publisher with its
    // Deny button shown.
    std::function<models::ViewData()> data = [] {
        models::ViewData data = screentest::gdprViewData();
        // One of the faults squeezes the Deny button, which has to be on the screen for that.
        data.gdprUI->buttons.denyAll.isEnabled = true;
        return data;
    };
};

// A header taller than its half of the screen (the sample publisher in a
// large font with long texts): its links scroll with its column, which
// shows its scroll bar.
models::ViewData tallHeader()
{
    return screentest::stress({"gdpr-sample", screentest::sampleGdpr}, 22).data("en");
}

// Each fault a person met on the real screen that the check once let pass
// (or might), planted in the sample screen: each is reported, and the
// untouched screen is not.
TEST(LayoutCheckTest, ReportsEachFaultPlantedInALiveScreen)
{
    // Declared before the table because several plant functions capture it by reference and run
    // later, in the loop below.
    const auto barOf = [](ScreenHarness& s) -> containers::BottomBar& { return *s.controller().bottomBar(); };
    const PlantedFault faults[] = {
        {"the whole bottom bar moved below the window",
         [&](ScreenHarness& s, QWidget& w) {
             QWidget* bar = barOf(s).container();
             bar->move(0, w.height() + 10);
         },
         Kind::PastWindowEdge, "bottomBar"},
        {"a button below the window",
         [&](ScreenHarness& s, QWidget& w) {
             QWidget* accept = barOf(s).acceptButton();
             // The y counts from the top of the button's parent, so the window's full height puts
             // it below the window wherever in the window that parent starts.
             accept->move(accept->x(), w.height());
         },
         Kind::PastWindowEdge, "acceptAllButton"},
        {"a label over Accept All",
         [&](ScreenHarness& s, QWidget&) { strayOver(*barOf(s).acceptButton(), "strayOnButton"); }, Kind::Overlap,
         "strayOnButton"},
        {"a label over a title",
         [](ScreenHarness& s, QWidget&) { strayOver(*s.controller().header()->label(), "strayOnTitle"); },
         Kind::Overlap, "strayOnTitle"},
        {"a title cut to its first line",
         [](ScreenHarness& s, QWidget&) {
             // The label gets no object name here, so the report is expected to describe it by its
             // class and what it sits in, which is why the expected name is just the beginning
             // "WrapLabel in ".
             QLabel* title = s.controller().header()->label();
             title->setText(QStringLiteral("A title of many words that takes two lines or more on this screen"));
             // Fixed at one line height after a text that needs two or more has been set, so the
             // lines after the first have no room.
             title->setFixedHeight(QFontMetrics(title->font()).height());
         },
         Kind::TextDoesNotFit, "WrapLabel in ?"},
        {"a word of a history broken inside",
         [](ScreenHarness& s, QWidget&) {
             // Too narrow for the word, and as high as its broken lines need. It is added to a
             // screen already on show, hence the show() that follows.
             wrapLabel(s.controller().header()->body(), "historyCell", QStringLiteral("Entscheidung"), {16, 30, 40, 0})
                 ->show();
         },
         Kind::TextCut, "historyCell"},
        {"a list label cut with an ellipsis",
         [](ScreenHarness&, QWidget& w) {
             WrapLabel* row = firstShownLabelIn(w, "switchScrollView");
             ASSERT_NE(row, nullptr);
             row->setObjectName("cutRow");
             // The added tail makes the text longer than the row, so that eliding it to the row's
             // width leaves an ellipsis even where the row's own text is short.
             const QString whole = row->text() + QStringLiteral(" and a long tail that no row has room for");
             row->setText(QFontMetrics(row->font()).elidedText(whole, Qt::ElideRight, row->width()));
         },
         Kind::TextCut, "cutRow"},
        {"a list label cut once at a third of its width",
         [](ScreenHarness&, QWidget& w) {
             WrapLabel* row = firstShownLabelIn(w, "switchScrollView");
             ASSERT_NE(row, nullptr);
             row->setObjectName("narrowCutRow");
             // Cut for a third of the width, then shown in the full row: a row 300 px wide holds a
             // text of at most 100, so the room beside it must not pass for a good fit.
             row->setText(
                 QFontMetrics(row->font())
                     .elidedText(row->text() + QStringLiteral(" and a tail"), Qt::ElideRight, row->width() / 3));
         },
         Kind::TextCut, "narrowCutRow"},
        {"a title cut in the middle",
         [](ScreenHarness& s, QWidget&) {
             QLabel* title = s.controller().header()->label();
             title->setObjectName("middleCutTitle");
             const QString whole = QStringLiteral("Essential services and the settings of every other service");
             // Measured with the title's own font at its present width, so the result fits the
             // title and the ellipsis in its middle is all there is to find.
             title->setText(QFontMetrics(title->font()).elidedText(whole, Qt::ElideMiddle, title->width()));
         },
         Kind::TextCut, "middleCutTitle"},
        {"a title cut at its start to a third of its width",
         [](ScreenHarness& s, QWidget&) {
             QLabel* title = s.controller().header()->label();
             title->setObjectName("startCutTitle");
             const QString whole = QStringLiteral("Essential services and the settings of every other service");
             title->setText(QFontMetrics(title->font()).elidedText(whole, Qt::ElideLeft, title->width() / 3));
         },
         Kind::TextCut, "startCutTitle"},
        {"a Deny button of no width", [&](ScreenHarness& s, QWidget&) { barOf(s).denyButton()->setMaximumWidth(0); },
         Kind::HiddenControl, "denyAllButton"},
        {"a pane left at 30 % opacity",
         [](ScreenHarness&, QWidget& w) {
             auto* pane = named<QScrollArea>(w, "switchScrollView");
             ASSERT_NE(pane, nullptr);
             // Set at once and with no animation, so the pane is at rest half faded. Any text on
             // it may be the one reported, which is why the expected name is "?".
             utils::setAlpha(*pane, 0.3);
         },
         Kind::LowContrast, "?"},
        {"header links moved back into the scrolling column with no scroll bar",
         [](ScreenHarness& s, QWidget&) {
             containers::Header& header = *s.controller().header();
             // Makes sure the link really is in the scrolling column of this tall header; if it
             // were not, the fault below would not be the one its name describes.
             ASSERT_TRUE(header.body()->isAncestorOf(header.imprintLink()));
             header.scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         },
         Kind::NoScrollCue, "headerScroll", tallHeader},
        {"a half line at the foot of the header's view",
         [](ScreenHarness& s, QWidget&) {
             QScrollArea& scroll = *s.controller().header()->scrollArea();
             // Half a line, so the foot of the view falls inside a line: with lines of 28 px the
             // content moves up by 14.
             const int line = QFontMetrics(s.controller().header()->descriptionLabel()->font()).height();
             // The content moved as a scroll would that stops off a line
             // (the header's own scrolls snap to whole lines).
             scroll.widget()->move(scroll.widget()->x(), scroll.widget()->y() - line / 2);
         },
         Kind::TextDoesNotFit, "?", tallHeader},
        {"a first layer whose view of its column ends where the description starts",
         [](ScreenHarness& s, QWidget&) {
             containers::Header& header = *s.controller().header();
             QLabel* description = header.descriptionLabel();
             description->setObjectName("descriptionOutOfSight");
             // Long enough to scroll; the view then ends on the edge of the
             // description's first line, cutting nothing.
             description->setText(description->text().repeated(6));
             // The repeated text changes the layout, so it has to settle before the description's
             // position is read for the new height. Read earlier, the position could be out of
             // date.
             ScreenHarness::settle();
             QScrollArea& scroll = *header.scrollArea();
             // The view is exactly as high as what stands above the description, so none of the
             // description is visible before scrolling.
             scroll.setFixedHeight(description->mapTo(scroll.widget(), QPoint(0, 0)).y());
             ScreenHarness::settle();
         },
         Kind::TextDoesNotFit, "descriptionOutOfSight"},
        {"a link moved to the end of the first layer's scrolling column",
         [](ScreenHarness& s, QWidget&) {
             containers::Header& header = *s.controller().header();
             QLabel* link = header.privacyPolicyLink();
             ASSERT_NE(link, nullptr);
             link->setObjectName("linkOutOfSight");
             // Twenty copies make the column long enough that what is appended to its end lies far
             // below the view.
             header.descriptionLabel()->setText(header.descriptionLabel()->text().repeated(20));
             QWidget* row = link->parentWidget();
             row->setParent(header.body());
             header.body()->layout()->addWidget(row);
             // Giving a widget a new parent hides it, so without this the row would be passed over
             // as hidden and the fault not found.
             row->show();
             ScreenHarness::settle();
         },
         Kind::HiddenControl, "linkOutOfSight"},
        {"an arrow cut in half by its parent",
         [](ScreenHarness&, QWidget& w) {
             components::ExpandArrow* arrow = nullptr;
             for (auto* shown : w.findChildren<components::ExpandArrow*>()) {
                 if (shown->isVisible()) arrow = shown;
                 if (arrow) break;
             }
             ASSERT_NE(arrow, nullptr);
             arrow->setObjectName("halfArrow");
             // Half the arrow is left outside its parent: with a parent 300 px wide and an arrow
             // of 20 it goes to x 290 and ends at 310.
             arrow->move(arrow->parentWidget()->width() - arrow->width() / 2, arrow->y());
         },
         Kind::Clipped, "halfArrow"},
        {"cards painted over each other's text",
         [](ScreenHarness&, QWidget& w) {
             std::vector<Card*> cards;
             for (Card* card : w.findChildren<Card*>()) {
                 // The first visible card sets the parent and later ones must share it. Their y
                 // values are then in the same coordinates and the cards can be compared and moved
                 // against each other.
                 if (card->isVisible() && (cards.empty() || card->parentWidget() == cards.front()->parentWidget()))
                     cards.push_back(card);
             }
             ASSERT_GE(cards.size(), 2U);
             // findChildren returns the cards in the order of the widget tree, so they are sorted
             // by height on the screen to get two neighbours.
             std::sort(cards.begin(), cards.end(), [](Card* a, Card* b) { return a->y() < b->y(); });
             cards[1]->setObjectName("cardOverCard");
             cards[1]->move(cards[1]->x(), cards[0]->y() + 8);
             // The move leaves just 8 px of the first card free; raising the second makes sure it
             // is painted over the first card's text and not under it.
             cards[1]->raise();
         },
         Kind::Overlap, "cardOverCard"},
        {"a button title drawn at 6 px",
         [&](ScreenHarness& s, QWidget&) {
             CustomButton* accept = barOf(s).acceptButton();
             QFont tiny = accept->font();
             tiny.setPixelSize(6);
             accept->setFont(tiny);
         },
         Kind::TextTooSmall, "acceptAllButton"},
        {"white text on white",
         [](ScreenHarness& s, QWidget&) {
             QLabel* description = s.controller().header()->descriptionLabel();
             description->setObjectName("paleDescription");
             QPalette ink = description->palette();
             // Ink in the theme's own background colour, so the fault holds for whichever theme
             // the sample data carries.
             ink.setColor(QPalette::WindowText, s.controller().screenState().theme().backgroundColor);
             description->setPalette(ink);
         },
         Kind::LowContrast, "paleDescription"},
        {"a tab title with more lines than its tab",
         [](ScreenHarness&, QWidget& w) {
             // Past the row, which would make the tabs as tall as the title.
             auto* row = named<TabRow>(w, "segmentedControlContainer");
             // The tab bar belongs to a row and its tabs are not widgets, so the report names this
             // one by the bar and the tab's index.
             row->tabBar()->setTabText(0, QStringLiteral("Kategorien und Einstellungen aller Dienste dieser App"));
         },
         Kind::TextDoesNotFit, "segmentedControl tab 0"},
        {"a tab title with an ordinary word broken inside",
         [](ScreenHarness&, QWidget& w) {
             // A font just large enough that the word no longer fits its tab.
             auto* row = named<TabRow>(w, "segmentedControlContainer");
             const QString word = QStringLiteral("Einstellungen");
             QFont large = row->tabBar()->font();
             // Grows the font a pixel at a time and stops at the first size where the word is more
             // than 2 px too wide. With a title 100 px wide that is a word of 103 or more. Sizes
             // are tried on a copy, so the tab's rectangle stays the same while the loop compares
             // against it.
             while (QFontMetrics(large).horizontalAdvance(word) <= row->tabBar()->titleRect(0).width() + 2) {
                 large.setPixelSize(large.pixelSize() + 1);
             }
             row->tabBar()->setFont(large);
             row->tabBar()->setTabText(0, word);
         },
         Kind::TextCut, "segmentedControl tab 0"},
        {"a label over a text below the fold",
         [](ScreenHarness&, QWidget& w) {
             for (components::ExpandArrow* arrow : w.findChildren<components::ExpandArrow*>()) {
                 // Opens what the visible arrows fold away, so that a view grows longer than it
                 // can show and has a text below its fold.
                 if (arrow->isVisible()) QTest::mouseClick(arrow, Qt::LeftButton);
             }
             // The opened parts need their places before the search; label positions read straight
             // after the clicks could still be the old ones.
             ScreenHarness::settle();
             QLabel* below = nullptr;
             for (QScrollArea* area : w.findChildren<QScrollArea*>()) {
                 if (area->isVisible() && area->objectName() != QString()) below = labelBelowTheFold(*area);
                 if (below) break;
             }
             ASSERT_NE(below, nullptr);
             // Placed over a text that has not been scrolled to, so the overlap has to be found
             // without being on view.
             strayOver(*below, "strayBelowTheFold");
         },
         Kind::Overlap, "strayBelowTheFold"},
    };

    // Settles the screen first, so that the check sees the planted fault after layouts and pending
    // events have had their turn with it.
    const auto reportOf = [](QWidget& window) {
        ScreenHarness::settle();
        return checkLayout(window);
    };
    {
        SCOPED_TRACE("the untouched screen");
        ScreenHarness screen(screentest::gdprViewData());
        QWidget& window = screen.show();
        const LayoutReport report = reportOf(window);
        // The control for the table: if the plain screen already had problems, finding one after
        // planting would prove little.
        EXPECT_TRUE(report.ok()) << report.line();
    }
    {
        SCOPED_TRACE("the untouched tall header");
        ScreenHarness screen(tallHeader());
        QWidget& window = screen.show();
        const LayoutReport report = reportOf(window);
        // The same control for the data with the tall header, which several of the faults start
        // from.
        EXPECT_TRUE(report.ok()) << report.line();
    }
    for (const PlantedFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // A new screen for each fault, so one planted earlier cannot be what the report finds.
        ScreenHarness screen(fault.data());
        QWidget& window = screen.show();
        fault.plant(screen, window);
        // A fatal assertion inside plant leaves that function alone, not this test. Without this
        // the check would go on with a fault that was never fully planted.
        if (::testing::Test::HasFatalFailure()) return;
        const LayoutReport report = reportOf(window);
        // One matching problem is enough: a planted fault may well cause others, so unlike the
        // small cases this test does not compare the whole list.
        const bool found = std::any_of(report.problems.begin(), report.problems.end(), [&](const LayoutProblem& p) {
            // "?" matches any widget, "WrapLabel in ?" matches names that begin with the part
            // before the mark, and a plain name may be either side of the problem. The last
            // matters for overlaps, where the planted widget can be the one on top and stand in
            // the report as the other.
            const bool named = fault.widget == QStringLiteral("?") ? true
                               : fault.widget.endsWith(QLatin1Char('?'))
                                   ? p.widget.startsWith(fault.widget.chopped(1))
                                   : (p.widget == fault.widget || p.other == fault.widget);
            return p.kind == fault.kind && named;
        });
        EXPECT_TRUE(found) << report.line();
    }
}

// The pane slides over the header while the header fades out under it (a
// person's scroll half way): what fades out under an opaque view painted
// above it is not an overlap, nor a text too pale.
TEST(LayoutCheckTest, ThePaneSlidOverTheFadingHeaderIsNoFault)
{
    ScreenHarness screen(screentest::gdprViewData());
    QWidget& window = screen.show();
    QLabel* link = screen.controller().header()->privacyPolicyLink();
    ASSERT_NE(link, nullptr);
    auto* pane = named<CustomScrollView>(window, "switchScrollView");
    ASSERT_NE(pane, nullptr);
    // The height is read on the next step to work out the scroll distance, so it must be known by
    // now.
    ASSERT_TRUE(pane->collapse().headerHeight());
    // A gesture under way: the header half faded, the pane half over it.
    pane->scrollContentTo(*pane->collapse().headerHeight() / 2);
    ScreenHarness::settle();
    // Together with the intersection below this proves that the screen really is half way: the
    // header is fading and the pane lies over the link. Without both, a clean report would say
    // nothing about this case.
    ASSERT_LT(utils::alpha(*screen.controller().header()->container()), 1.0);
    // Link and pane have different parents, so both rectangles are mapped to the window before
    // they are compared.
    const QRect linkRect(link->mapTo(&window, QPoint(0, 0)), link->size());
    const QRect paneRect(pane->mapTo(&window, QPoint(0, 0)), pane->size());
    ASSERT_TRUE(linkRect.intersects(paneRect));
    const LayoutReport report = checkLayout(window);
    EXPECT_TRUE(report.ok()) << report.line();
}

}  // namespace
}  // namespace vardenix::components
