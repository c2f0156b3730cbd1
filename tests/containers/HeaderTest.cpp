/*
 * Builds whole screens from prepared settings snapshots and checks the header they show: its
 * geometry, texts, taps, scrolling and re-texting. A case goes through snapshotFor into a
 * ScreenHarness, shownHeader shows it and hands back the controller's header, and the expectations
 * compare rectangles mapped into one root widget. Event handling must settle before geometry is
 * read, because layout and deferred deletion run in the event loop. A layer switch puts a new
 * header in the controller, so tests fetch the header again afterwards and hold widgets that may
 * go away in a QPointer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "containers/Header.h"
#include "containers/TCF/TCFHeaderLinks.h"
#include "controllers/MainViewController.h"
#include "models/TCFGlobalState.h"
#include "platform/ui/UrlOpener.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/ScreenValues.h"

namespace vardenix::containers {
namespace {

using controllers::Layer;
using screentest::ScreenHarness;
using services::settings::Link;
using services::settings::UISettingsInterface;

// `widget`'s rectangle in the coordinates of `root`.
QRect in(const QWidget& root, const QWidget& widget)
{
    // mapTo needs root to be an ancestor of widget, so pass the header's container for views
    // inside the header and the window for anything compared across the scroll area.
    return QRect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
}

// Gives the first x past the rectangle. QRect::right() is one less: for x 16 and width 14 this
// returns 30 while right() returns 29. With this form, touching neighbours compare equal and gaps
// add up without a correction.
int rightOf(const QRect& rect)
{
    return rect.x() + rect.width();
}

// The same past-the-end form for y, so a view that starts directly under another has y equal to
// bottomOf of the upper one.
int bottomOf(const QRect& rect)
{
    return rect.y() + rect.height();
}

// The icon in front of a link's text.
QWidget* iconBefore(QLabel& link)
{
    // Finds the icon by position, since nothing names it: a direct sibling 14 wide, left of the
    // link, with the largest x. For the imprint link both icons lie to the left, and the largest x
    // picks its own over the privacy icon. The x values are real only after layout, and the result
    // is null when no sibling fits.
    QWidget* nearest = nullptr;
    for (QWidget* sibling : link.parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (sibling->x() < link.x() && sibling->width() == 14 && (!nearest || sibling->x() > nearest->x())) {
            nearest = sibling;
        }
    }
    return nearest;
}

// BlankLabelAndNoUrl sets both links but leaves each one half short, one without readable text and
// one without an address. The tests expect it to look the same as None.
enum class Links { Both, PrivacyOnly, ImprintOnly, None, BlankLabelAndNoUrl };
// Blank keeps the short text switched on but fills it with white space, which is expected to show
// the full description just as Off does.
enum class Short { Off, On, Blank };

// Cases are filled by position, so the order of the fields is part of every table row. Title and
// description are both strings, and swapping them would still compile.
struct HeaderCase {
    const char* name;
    sdk::UI_VARIANT variant;
    Layer layer;
    Short shortDescription;
    Links links;
    bool selector;
    // This and the fields below have defaults, so tests that use a case just to build a snapshot
    // can stop after the selector flag.
    std::string appLayerNote = "";
    std::optional<std::string> logoUrl = std::nullopt;

    // Expectations.
    std::string title = "";
    std::string description = "";
};

const Link privacy{"Privacy policy", "https://shop.example/privacy"};
const Link imprint{"Imprint", "https://shop.example/imprint"};

services::settings::Links linksOf(Links links)
{
    services::settings::Links made;
    switch (links) {
    // The comma joins both assignments into one statement, so both links are set before the break.
    case Links::Both: made.privacyPolicy = privacy, made.imprint = imprint; break;
    case Links::PrivacyOnly: made.privacyPolicy = privacy; break;
    case Links::ImprintOnly: made.imprint = imprint; break;
    case Links::None: break;
    case Links::BlankLabelAndNoUrl:
        made.privacyPolicy = {"  ", "https://shop.example/privacy"};
        made.imprint = {"Imprint", std::nullopt};
        break;
    }
    return made;
}

// A snapshot with known header texts and the case's switches.
models::ViewData snapshotFor(const HeaderCase& c)
{
    // The base snapshot fills either the GDPR or the TCF settings, and the blocks below overwrite
    // the parts the expectations name. The rest keeps the values of the test support.
    models::ViewData data = c.variant == sdk::UI_VARIANT::TCF ? screentest::tcfViewData() : screentest::gdprViewData();
    services::settings::Language language;
    language.available = {"en", "de"};
    language.selected = "de";
    // Without a selector the flag is left unset instead of false, so these cases also check that a
    // missing setting counts as off.
    language.isSelectorEnabled = c.selector ? std::optional<bool>(true) : std::nullopt;
    if (data.gdprUI) {
        auto& ui = *data.gdprUI;
        ui.language = language;
        ui.links = linksOf(c.links);
        ui.customization.logoUrl = c.logoUrl;
        ui.firstLayer.title = "Default title";
        auto& description = ui.firstLayer.firstLayerDescription;
        description.defaultDescription = "The full description of what the services do with your data.";
        // The flag and the text vary separately. With Off the text is still "Short description.",
        // so a header that ignored the flag would show it and fail; with Blank the flag is on and
        // the text is " \t ".
        description.isShortEnabled = c.shortDescription != Short::Off;
        description.shortDescription = c.shortDescription == Short::Blank ? " \t " : "Short description.";
        ui.labels.general.readMore = "Read more";
    }
    if (data.tcfUI) {
        auto& tcf = *data.tcfUI;
        tcf.language = language;
        tcf.links = linksOf(c.links);
        tcf.customization.logoUrl = c.logoUrl;
        tcf.firstLayer.title = "TCF first title";
        tcf.firstLayer.tcfFirstLayerDescription.defaultDescription = "TCF first description.";
        // The short-description switch has no counterpart in the TCF settings, so a TCF case with
        // Short::On must still come out without a show-more label.
        tcf.firstLayer.appLayerNoteResurface = c.appLayerNote;
        tcf.secondLayer.title = "TCF second title";
        tcf.secondLayer.TCFSecondLayerDescription = "TCF second description.";
    }
    return data;
}

// Builds the screen, shows it at 375 x 812 and switches it to the case's layer.
Header& shownHeader(ScreenHarness& screen, Layer layer)
{
    screen.show();
    // The screen opens on the first layer, so only other layers need a switch. The switch replaces
    // the header, which is why it is read from the controller last. The returned reference holds
    // until the next switch.
    if (layer != Layer::FIRST) screen.controller().setCurrentLayer(layer);
    ScreenHarness::settle();
    return *screen.controller().header();
}

// Walks down the header from top to bottom, and each part's expected place is computed from the
// measured place of the part above it. Wrapped text may therefore have any height, and a change of
// font does not break the numbers.
TEST(HeaderTest, StructureTextsAndGeometryFollowVariantLayerShortDescriptionLinksAndSelector)
{
    using sdk::UI_VARIANT;
    // Must stay the same as the default description written by snapshotFor.
    const std::string full = "The full description of what the services do with your data.";
    // The last two strings of a row are the expected title and description. For the blank note,
    // the description is followed by one joining space and then the note's own two, which is why
    // the expected text ends in three spaces. The logo addresses are missing, blank or malformed,
    // and in all these cases the logo must stay hidden.
    const HeaderCase cases[] = {
        {"default, short, both links, selector", UI_VARIANT::DEFAULT, Layer::FIRST, Short::On, Links::Both, true, "",
         std::nullopt, "Default title", "Short description."},
        {"default, short off, no links, no selector", UI_VARIANT::DEFAULT, Layer::FIRST, Short::Off, Links::None, false,
         "", std::nullopt, "Default title", full},
        {"default, blank short text, imprint only", UI_VARIANT::DEFAULT, Layer::FIRST, Short::Blank, Links::ImprintOnly,
         true, "", "   ", "Default title", full},
        {"default, short, privacy only, bad logo address", UI_VARIANT::DEFAULT, Layer::FIRST, Short::On,
         Links::PrivacyOnly, false, "", "not an address", "Default title", "Short description."},
        {"default, blank link label and missing url", UI_VARIANT::DEFAULT, Layer::FIRST, Short::Off,
         Links::BlankLabelAndNoUrl, true, "", std::nullopt, "Default title", full},
        {"tcf first, note appended, both links", UI_VARIANT::TCF, Layer::FIRST, Short::On, Links::Both, true, "Note.",
         std::nullopt, "TCF first title", "TCF first description. Note."},
        {"tcf first, blank note still appended, no links", UI_VARIANT::TCF, Layer::FIRST, Short::On, Links::None, false,
         "  ", std::nullopt, "TCF first title", "TCF first description.   "},
        {"tcf purposes, selector, both links", UI_VARIANT::TCF, Layer::SECOND_PURPOSE, Short::On, Links::Both, true,
         "Note.", std::nullopt, "TCF second title", "TCF second description."},
        {"tcf vendors, no selector, no links", UI_VARIANT::TCF, Layer::SECOND_VENDORLIST, Short::Off, Links::None,
         false, "", std::nullopt, "TCF second title", "TCF second description."},
    };

    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own screen, destroyed at the end of the pass, so no state carries
        // over to the next row.
        ScreenHarness screen(snapshotFor(c));
        Header& header = shownHeader(screen, c.layer);
        const utils::ScreenState& state = screen.controller().screenState();
        QWidget& root = *header.container();
        const int width = root.width();
        ASSERT_EQ(width, 375);
        const bool tcfFirst = c.variant == UI_VARIANT::TCF && c.layer == Layer::FIRST;
        const bool tcfSecond = c.variant == UI_VARIANT::TCF && c.layer != Layer::FIRST;
        // Blank is left out on purpose: the short text applies only when it is switched on, has
        // visible characters and the variant is the default one.
        const bool shortApplies = c.variant == UI_VARIANT::DEFAULT && c.shortDescription == Short::On;

        // Band, logo and title: the title starts 41 points down, 16 in, and wraps between the margins.
        EXPECT_TRUE(header.logo()->isHidden());
        // All rectangles in this loop are taken relative to the header's container, so x 0 is the
        // container's left edge and 375 is one past its right edge.
        const QRect title = in(root, *header.label());
        EXPECT_EQ(header.label()->text().toStdString(), c.title);
        EXPECT_EQ(title.topLeft(), QPoint(16, 41));
        EXPECT_EQ(title.width(), width - 32);
        EXPECT_TRUE(header.label()->wordWrap());
        EXPECT_EQ(header.label()->font(), state.fontTheme().boldTitle);

        // Close icon and language button share the band's right end.
        EXPECT_EQ(header.closeIcon()->isVisible(), tcfSecond);
        if (tcfSecond) {
            EXPECT_EQ(in(root, *header.closeIcon()), QRect(width - 16 - 25, 0, 25, 25));
        }
        EXPECT_EQ(header.isLanguageSelectorEnabled(), c.selector);
        // A fatal check, because the block below dereferences the button. A failed ASSERT leaves
        // the whole test function, so the remaining cases do not run either.
        ASSERT_EQ(header.languageButton() != nullptr, c.selector);
        if (c.selector) {
            const QRect button = in(root, *header.languageButton());
            EXPECT_EQ(button.size(), QSize(46, 25));
            EXPECT_EQ(button.y(), 0);
            // On a second layer the button ends where the close icon starts, at 375 - 16 - 25 =
            // 334, so it begins at 288. Without the close icon it moves to the margin and ends at
            // 359, beginning at 313.
            EXPECT_EQ(rightOf(button), tcfSecond ? in(root, *header.closeIcon()).x() : width - 16);
            EXPECT_EQ(header.languageButton()->text(), "DE");
            ASSERT_NE(header.languagePicker(), nullptr);
            EXPECT_EQ(header.languagePicker()->pickerData(), QStringList({"EN", "DE"}));
            // "de" is the second of the available languages, so its row is 1. The codes are stored
            // in lower case and shown in upper case.
            EXPECT_EQ(header.languagePicker()->selectedRow(), 1);
        }

        // Description, with the show-more label under it while the short text applies.
        const QRect description = in(root, *header.descriptionContainer());
        EXPECT_EQ(description.x(), 16);
        EXPECT_EQ(description.width(), width - 32);
        EXPECT_EQ(description.y(), bottomOf(title) + 8);
        EXPECT_EQ(header.descriptionLabel()->text().toStdString(), c.description);
        // The show-more view must be absent, not just hidden, when the short text does not apply.
        ASSERT_EQ(header.showMoreDescription() != nullptr, shortApplies);
        if (shortApplies) {
            const QRect showMore = in(root, *header.showMoreDescription());
            EXPECT_TRUE(header.showMoreDescription()->isVisible());
            EXPECT_EQ(header.showMoreDescription()->text(), "Read more");
            EXPECT_TRUE(header.showMoreDescription()->font().underline());
            EXPECT_EQ(showMore.y(), bottomOf(in(root, *header.descriptionLabel())));
            EXPECT_EQ(bottomOf(showMore), bottomOf(description));
            EXPECT_TRUE(state.showMoreDescriptionTopConstraint()->isActive());
            EXPECT_TRUE(state.showMoreDescriptionBottomConstraint()->isActive());
            // The description's container is closed at the bottom either through the show-more
            // label or directly by the description label. While the first way is in use the
            // constraint of the second has not been set, and reading it throws instead of
            // returning null.
            EXPECT_THROW(state.descriptionLabelBottomConstraint(), utils::ScreenValueUnset);
        } else {
            EXPECT_EQ(bottomOf(in(root, *header.descriptionLabel())), bottomOf(description));
            EXPECT_TRUE(state.descriptionLabelBottomConstraint()->isActive());
        }

        // Links: privacy icon at the row's start, text 4 after it, imprint icon 11 after that text.
        const bool privacyShown = c.links == Links::Both || c.links == Links::PrivacyOnly;
        const bool imprintShown = c.links == Links::Both || c.links == Links::ImprintOnly;
        const QRect links = in(root, *header.linksContainer());
        EXPECT_EQ(links.y(), bottomOf(description));
        EXPECT_EQ(links.x(), 16);
        if (!privacyShown && !imprintShown) {
            EXPECT_EQ(links.height(), 0);
        }
        ASSERT_EQ(header.privacyPolicyLink() != nullptr, privacyShown);
        ASSERT_EQ(header.imprintLink() != nullptr, imprintShown);
        // Stays empty when there is no privacy link, because the imprint icon then has no text to
        // follow.
        std::optional<int> imprintIconX;
        if (privacyShown) {
            const QRect text = in(root, *header.privacyPolicyLink());
            QWidget* icon = iconBefore(*header.privacyPolicyLink());
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(in(root, *icon), QRect(16, links.y() + 10, 14, 14));
            EXPECT_EQ(text.x(), 16 + 14 + 4);
            EXPECT_EQ(header.privacyPolicyLink()->text(), "Privacy policy");
            imprintIconX = rightOf(text) + 11;
        }
        if (imprintShown) {
            QWidget* icon = iconBefore(*header.imprintLink());
            ASSERT_NE(icon, nullptr);
            // With both links the icon starts 11 past the privacy text. Alone it is expected at
            // 32, not at the row's start of 16, which puts its text at 32 + 14 + 4 = 50.
            EXPECT_EQ(in(root, *icon).x(), imprintIconX.value_or(32));
            EXPECT_EQ(in(root, *header.imprintLink()).x(), in(root, *icon).x() + 14 + 4);
        }

        // The header ends with its links, or on the TCF first layer with the TCF header links.
        ASSERT_EQ(header.tcfHeaderLinks() != nullptr, tcfFirst);
        if (tcfFirst) {
            const QRect row = in(root, *header.tcfHeaderLinks()->container());
            QLabel* manage = header.tcfHeaderLinks()->manageSettingsLabel();
            // The row is as tall as the larger of the 14 point icon and the label at its actual
            // width. A label that wraps onto a second line makes the row grow, so the height is
            // asked of the label instead of being fixed.
            const int rowHeight = std::max(14, manage->heightForWidth(manage->width()));
            EXPECT_EQ(row, QRect(16, bottomOf(links) + 15, width - 32, rowHeight));
            EXPECT_EQ(header.tcfHeaderLinks()->manageSettingsIcon()->size(), QSize(14, 14));
            // Equal bottoms show that nothing, not even a margin, follows the last row inside the
            // header.
            EXPECT_EQ(root.height(), bottomOf(row));
        } else {
            EXPECT_EQ(root.height(), bottomOf(links));
        }
    }
}

// Follows the tap in two stages: text, flags and constraints change at once, while the height is
// measured only after the opening has run.
TEST(HeaderTest, ShowMoreOpensTheFullDescriptionAndMeasuresTheHeader)
{
    HeaderCase c{"", sdk::UI_VARIANT::DEFAULT, Layer::FIRST, Short::On, Links::Both, true};
    ScreenHarness screen(snapshotFor(c));
    Header& header = shownHeader(screen, Layer::FIRST);
    utils::ScreenState& state = screen.controller().screenState();
    // No header can be -1 high, so any other value later proves that a measurement was written
    // after this point.
    state.setHeaderOriginalHeight(-1.0);
    // The tap gets rid of this label. The QPointer turns null when the widget is deleted, where a
    // plain pointer would dangle and could not be checked.
    QPointer<QLabel> showMore = header.showMoreDescription();
    // An open picker closes on the tap.
    header.languageButton()->showInputView();
    ASSERT_TRUE(header.languageButton()->isInputViewShown());

    QTest::mouseClick(showMore, Qt::LeftButton);

    EXPECT_FALSE(header.languageButton()->isInputViewShown());
    EXPECT_TRUE(header.isDescriptionExpanded());
    EXPECT_EQ(header.descriptionLabel()->text(), "The full description of what the services do with your data.");
    // The header drops the label from its accessor straight away. The widget itself is checked
    // further down, after events have settled, when its deletion must be done.
    EXPECT_EQ(header.showMoreDescription(), nullptr);
    EXPECT_FALSE(state.showMoreDescriptionTopConstraint()->isActive());
    EXPECT_FALSE(state.showMoreDescriptionBottomConstraint()->isActive());
    EXPECT_TRUE(state.descriptionLabelBottomConstraint()->isActive());

    // Once the 0.3 s opening is over the header is measured again.
    EXPECT_EQ(*state.headerOriginalHeight(), -1.0);
    // Runs the event loop until the value changes and gives up after 3000 ms, ten times the
    // opening, to leave room on a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *state.headerOriginalHeight() != -1.0; }, 3000));
    ScreenHarness::settle();
    EXPECT_TRUE(showMore.isNull());
    EXPECT_EQ(*state.headerOriginalHeight(), header.container()->height());
    QWidget& root = *header.container();
    // With the show-more label gone the description label closes its container, the same geometry
    // as a header built without a short text.
    EXPECT_EQ(bottomOf(in(root, *header.descriptionLabel())), bottomOf(in(root, *header.descriptionContainer())));
}

// Guards the time between the tap and the delayed measurement: if the header is replaced in
// between, the old one's pending work must not overwrite the height recorded for the new one.
TEST(HeaderTest, AHeaderReplacedWhileItsDescriptionOpensLeavesTheMeasurementToTheNewOne)
{
    ScreenHarness screen(snapshotFor({"", sdk::UI_VARIANT::DEFAULT, Layer::FIRST, Short::On, Links::Both, true}));
    Header& old = shownHeader(screen, Layer::FIRST);
    utils::ScreenState& state = screen.controller().screenState();
    old.handleClickShowMoreDescription();
    // Setting the layer that is already current still builds a new header. The reference to the
    // old one must not be used from here on.
    screen.controller().setCurrentLayer(Layer::FIRST);
    const double measured = *state.headerOriginalHeight();

    // Waits longer than the 0.3 s opening, so a measurement still pending from the old header
    // would have fired before the height is compared.
    QTest::qWait(400);
    ScreenHarness::settle();
    EXPECT_EQ(*state.headerOriginalHeight(), measured);
    Header& fresh = *screen.controller().header();
    EXPECT_FALSE(fresh.isDescriptionExpanded());
    ASSERT_NE(fresh.showMoreDescription(), nullptr);
    EXPECT_TRUE(fresh.showMoreDescription()->isVisible());
}

TEST(HeaderTest, LinksOpenTheirAddressFromIconAndText)
{
    HeaderCase c{"", sdk::UI_VARIANT::DEFAULT, Layer::FIRST, Short::Off, Links::Both, false};
    ScreenHarness screen(snapshotFor(c));
    Header& header = shownHeader(screen, Layer::FIRST);
    // Declared before the handler, whose callback writes into it by reference, so that it outlives
    // the handler.
    std::vector<std::string> opened;
    platform::ui::ScopedUrlHandler handler({"https"},
                                           [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); });

    QTest::mouseClick(iconBefore(*header.privacyPolicyLink()), Qt::LeftButton);
    QTest::mouseClick(header.privacyPolicyLink(), Qt::LeftButton);
    QTest::mouseClick(header.imprintLink(), Qt::LeftButton);

    // The privacy address appears twice because the icon and the text are tapped one after the
    // other and both must open it.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://shop.example/privacy", "https://shop.example/privacy",
                                                "https://shop.example/imprint"}));
    EXPECT_EQ(screen.controller().currentLayer(), Layer::FIRST);
}

TEST(HeaderTest, TheTCFLinksAndTheCloseIconSwitchTheLayer)
{
    struct Tap {
        const char* name;
        // Picks the view out of whichever header the pass builds. The lambdas spell out QWidget*
        // as their return type because a function pointer needs an exact match, and the label
        // accessors return QLabel*.
        QWidget* (*view)(TCFHeaderLinks&);
        Layer expected;
    };
    const Tap taps[] = {
        {"manage settings icon", [](TCFHeaderLinks& l) -> QWidget* { return l.manageSettingsIcon(); },
         Layer::SECOND_PURPOSE},
        {"manage settings label", [](TCFHeaderLinks& l) -> QWidget* { return l.manageSettingsLabel(); },
         Layer::SECOND_PURPOSE},
        {"vendor list icon", [](TCFHeaderLinks& l) -> QWidget* { return l.vendorListIcon(); },
         Layer::SECOND_VENDORLIST},
        {"vendor list label", [](TCFHeaderLinks& l) -> QWidget* { return l.vendorListLabel(); },
         Layer::SECOND_VENDORLIST},
    };
    for (const Tap& tap : taps) {
        SCOPED_TRACE(tap.name);
        ScreenHarness screen(screentest::tcfViewData());
        // A pointer, not a reference, because it has to be aimed at the new header after the
        // switch.
        Header* header = &shownHeader(screen, Layer::FIRST);
        ASSERT_NE(header->tcfHeaderLinks(), nullptr);
        QPointer<QWidget> firstRow = header->tcfHeaderLinks()->container();

        // The header, its row and the tapped view go away inside the tap.
        QTest::mouseClick(tap.view(*header->tcfHeaderLinks()), Qt::LeftButton);
        ScreenHarness::settle();

        controllers::MainViewController& controller = screen.controller();
        EXPECT_EQ(controller.currentLayer(), tap.expected);
        // The tap replaced the header, so the old pointer is stale and is read anew before
        // anything else is checked.
        header = controller.header();
        EXPECT_EQ(header->currentLayer(), tap.expected);
        EXPECT_EQ(header->tcfHeaderLinks(), nullptr);
        // The old row must really be deleted, not merely hidden behind the new header.
        EXPECT_TRUE(firstRow.isNull());
        EXPECT_TRUE(header->closeIcon()->isVisible());

        // Closing a second layer leads back to the first, where the TCF links must be built again
        // and the close icon hidden.
        QTest::mouseClick(header->closeIcon(), Qt::LeftButton);
        ScreenHarness::settle();
        EXPECT_EQ(controller.currentLayer(), Layer::FIRST);
        ASSERT_NE(controller.header()->tcfHeaderLinks(), nullptr);
        EXPECT_TRUE(controller.header()->tcfHeaderLinks()->container()->isVisible());
        EXPECT_FALSE(controller.header()->closeIcon()->isVisible());
    }
}

// The height the text engine gives one line of `font`.
double engineLineHeight(const QFont& font)
{
    // Two short letters fit well within the width of 1000, so the layout yields exactly one line.
    // The width must be set before the height is read, because that call is what lays the line
    // out.
    QTextLayout layout(QStringLiteral("Xg"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1000);
    layout.endLayout();
    return line.height();
}

// With a long title and description, the links under the description (the
// privacy policy and the imprint) and the TCF header links (the only way to
// the granular choices) once sat below the fold of the header's scroll
// area, and the view's foot showed a sliver of a cut line: the header
// counted lines by its font's line spacing while its labels paint them a
// pixel taller; and the part it hid had nothing to say it was there, and a
// wheel left half lines at its top and foot. The links stay on screen under
// the scrolling part, which shows its scroll bar and, at rest and after
// every wheel step down and back up, has a line's top at its top and ends
// above a line it would cut, by where each label paints its lines.
TEST(HeaderTest, TheLinksStayOnScreenAndTheScrollingPartShowsWholeLines)
{
    struct LongHeader {
        sdk::UI_VARIANT variant;
        int baseSize;
        const char* tail;
    };
    // The base sizes and the long or short tails change where the lines wrap and how tall they
    // are, so that whole lines are not the result of one lucky combination of heights.
    for (const LongHeader& c : {LongHeader{sdk::UI_VARIANT::TCF, 14, ""}, LongHeader{sdk::UI_VARIANT::TCF, 22, ""},
                                LongHeader{sdk::UI_VARIANT::TCF, 15, " (Datenverarbeitungsvereinbarungen)"},
                                LongHeader{sdk::UI_VARIANT::DEFAULT, 14, " und noch etwas länger"},
                                LongHeader{sdk::UI_VARIANT::DEFAULT, 22, ""}}) {
        const bool tcf = c.variant == sdk::UI_VARIANT::TCF;
        SCOPED_TRACE(std::string(tcf ? "TCF " : "default ") + std::to_string(c.baseSize) + c.tail);
        std::string description;
        for (int i = 0; i < 30; ++i) description += "We and our partners store and read information on your device. ";
        description += c.tail;
        const std::string title =
            std::string("A first layer title of several words that wraps onto further lines") + c.tail;
        models::ViewData data = tcf ? screentest::tcfViewData() : screentest::gdprViewData();
        if (tcf) {
            data.tcfUI->firstLayer.tcfFirstLayerDescription.defaultDescription = description;
            data.tcfUI->firstLayer.title = title;
            data.tcfUI->customization.font.size = c.baseSize;
            data.tcfUI->links = linksOf(Links::Both);
        } else {
            data.gdprUI->firstLayer.firstLayerDescription.defaultDescription = description;
            // With the short text on, the header would show that instead of the long description
            // and might have nothing to scroll.
            data.gdprUI->firstLayer.firstLayerDescription.isShortEnabled = false;
            data.gdprUI->firstLayer.title = title;
            data.gdprUI->customization.font.size = c.baseSize;
            data.gdprUI->links = linksOf(Links::Both);
        }
        ScreenHarness screen(data);
        QWidget& window = screen.show();
        Header& header = *screen.controller().header();
        QScrollArea* scroll = header.scrollArea();
        ASSERT_NE(scroll, nullptr);
        // The header scrolls: its column is taller than its view.
        ASSERT_GT(header.body()->height(), scroll->viewport()->height());
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());

        std::vector<QLabel*> links{header.privacyPolicyLink(), header.imprintLink()};
        if (tcf) {
            ASSERT_NE(header.tcfHeaderLinks(), nullptr);
            links.push_back(header.tcfHeaderLinks()->manageSettingsLabel());
            links.push_back(header.tcfHeaderLinks()->vendorListLabel());
        }
        for (QLabel* link : links) {
            ASSERT_NE(link, nullptr);
            SCOPED_TRACE(link->text().toStdString());
            ASSERT_TRUE(link->isVisible());
            const QRect shown = in(window, *link);
            EXPECT_TRUE(in(window, *header.container()).contains(shown))
                << "link " << shown.y() << "+" << shown.height() << " header " << in(window, *header.container()).y()
                << "+" << header.container()->height();
            EXPECT_TRUE(window.rect().contains(shown));
            // Being outside the scrolled column is what keeps a link in place. A link inside it
            // could be visible at rest and still move away with the wheel.
            EXPECT_FALSE(header.body()->isAncestorOf(link));
        }

        // Every line of text in the column is in the view whole or not at
        // all. A wrapped label paints its lines one under the other, each as
        // tall as the text engine makes a line of its font (a pixel more than
        // the font's line spacing, in DejaVu).
        const auto wholeLines = [&](const std::string& where) {
            SCOPED_TRACE(where);
            const QRect view = in(window, *scroll->viewport());
            int lines = 0;
            for (QLabel* label : header.body()->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty()) continue;
                const double lineHeight = engineLineHeight(label->font());
                const QRect room = in(window, *label).adjusted(0, label->contentsRect().top(), 0, 0);
                // Cut down to whole lines, so spare room under the text is not taken for another
                // line: 60 of room with lines of 17 counts as 3.
                const int count = static_cast<int>(label->contentsRect().height() / lineHeight);
                for (int line = 0; line < count; ++line) {
                    // Rounds outwards, top down and bottom up, so a line that covers part of a
                    // pixel owns all of it. With the room at 100 and lines of 16.5, the second
                    // line runs from 116 to 133.
                    const int top = static_cast<int>(std::floor(room.top() + line * lineHeight));
                    const int bottom = static_cast<int>(std::ceil(room.top() + (line + 1) * lineHeight));
                    // QRect::bottom() is the last pixel inside, hence the added 1. For a view at
                    // 100 with height 170 the limit is 270: a line from 253 to 270 is in, one from
                    // 270 to 287 is out, and one from 260 to 277 is cut and fails. From here to
                    // the end of the loop body the name hides the function in().
                    const bool in = top >= view.top() && bottom <= view.bottom() + 1;
                    const bool out = top >= view.bottom() + 1 || bottom <= view.top();
                    EXPECT_TRUE(in || out) << label->text().left(30).toStdString() << " line " << top << "-" << bottom
                                           << " view " << view.top() << "+" << view.height();
                    lines += in ? 1 : 0;
                }
            }
            // Without this, a view that showed no line at all would satisfy the check above.
            EXPECT_GT(lines, 0);
        };
        wholeLines("at rest");
        QScrollBar* bar = scroll->verticalScrollBar();
        // One notch is 120 units of angle delta. A negative y scrolls down, so positive notches go
        // down and -1 goes up. The pixel delta stays empty, which leaves the angle as the only
        // measure of the movement.
        const auto wheel = [&](int notches) {
            const QPointF at(10, 10);
            QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &event);
            ScreenHarness::settle();
        };
        int steps = 0;
        // Starts from -1, a value the bar does not take, so the first pass runs. The loop ends
        // when a notch no longer moves the bar, and that last pass is counted too: three moves end
        // with steps at 4. The limit of 50 stops a bar that never comes to rest.
        for (int before = -1; bar->value() != before && steps < 50; ++steps) {
            before = bar->value();
            wheel(1);
            wholeLines("down " + std::to_string(steps + 1) + " to " + std::to_string(bar->value()));
        }
        // It got to the foot of the column, a step at a time.
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_GT(steps, 1);
        // The last pixel row of the column. It must be inside the view at the end of the scroll,
        // so that landing on whole lines does not keep the final line out of reach.
        const QRect foot(header.body()->mapTo(&window, QPoint(0, header.body()->height() - 1)), QSize(1, 1));
        EXPECT_TRUE(in(window, *scroll->viewport()).contains(foot.topLeft()));
        wheel(-1);
        EXPECT_LT(bar->value(), bar->maximum());
        wholeLines("back up");

        // A drag of the bar's handle, a pixel at a time, moves the column
        // with the pointer, never back; let go, it lands on whole lines.
        bar->setValue(0);
        ScreenHarness::settle();
        ASSERT_EQ(bar->value(), 0);
        // Filled in by hand because the scroll bar's own method for this is protected. The style
        // needs the range, the position and the page step to work out where the handle lies and
        // how long it is.
        QStyleOptionSlider handleOption;
        handleOption.initFrom(bar);
        handleOption.orientation = Qt::Vertical;
        handleOption.minimum = bar->minimum();
        handleOption.maximum = bar->maximum();
        handleOption.sliderPosition = bar->sliderPosition();
        handleOption.sliderValue = bar->value();
        handleOption.pageStep = bar->pageStep();
        handleOption.singleStep = bar->singleStep();
        const QRect handle =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &handleOption, QStyle::SC_ScrollBarSlider, bar);
        ASSERT_FALSE(handle.isEmpty());
        // The last argument is the set of buttons down after the event, so it is the left button
        // for a press or a move and none for the release.
        const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent event(type, at, bar->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(bar, &event);
        };
        QPoint pointer = handle.center();
        mouse(QEvent::MouseButtonPress, pointer, Qt::LeftButton);
        // A press beside the handle would page the bar instead of dragging it, and the checks
        // below would then measure something else.
        ASSERT_TRUE(bar->isSliderDown());
        std::vector<int> dragged{bar->value()};
        // Goes down by at most the bar's own height and stops early once the end is reached.
        // Events are processed after each move, so anything a move has queued, such as a snap to a
        // line, shows in the recorded value.
        for (int pixel = 0; pixel < bar->height() && bar->value() < bar->maximum(); ++pixel) {
            pointer.ry() += 1;
            mouse(QEvent::MouseMove, pointer, Qt::LeftButton);
            QCoreApplication::processEvents();
            dragged.push_back(bar->value());
        }
        // Repeated values pass, since a pixel of pointer travel need not change the value. Any
        // step back fails, which is how a snap in the middle of a drag would show.
        EXPECT_TRUE(std::is_sorted(dragged.begin(), dragged.end())) << "values " << ::testing::PrintToString(dragged);
        EXPECT_EQ(dragged.back(), bar->maximum());
        mouse(QEvent::MouseButtonRelease, pointer, Qt::NoButton);
        // The handle's rectangle was computed with the bar at 0, so the bar has to return there
        // before the same point is pressed again.
        bar->setValue(0);
        ScreenHarness::settle();
        // Let go midway: one snap, to the nearest line.
        mouse(QEvent::MouseButtonPress, handle.center(), Qt::LeftButton);
        pointer = handle.center() + QPoint(0, 7);
        mouse(QEvent::MouseMove, pointer, Qt::LeftButton);
        const int heldAt = bar->value();
        // Makes sure the 7 pixels did move the column, otherwise the landing check would just
        // repeat the one at rest.
        EXPECT_GT(heldAt, 0);
        mouse(QEvent::MouseButtonRelease, pointer, Qt::NoButton);
        ScreenHarness::settle();
        EXPECT_FALSE(bar->isSliderDown());
        wholeLines("let go at " + std::to_string(heldAt) + ", landed at " + std::to_string(bar->value()));
    }
}

TEST(HeaderTest, TheTCFLinksTakeTheWorkingCopysTextsOrTheirOwn)
{
    ScreenHarness screen(screentest::tcfViewData());
    Header& header = shownHeader(screen, Layer::FIRST);
    const auto& buttons = screen.controller().data().tcfUI->buttons;
    EXPECT_EQ(header.tcfHeaderLinks()->manageSettingsLabel()->text().toStdString(), buttons.manageSettings.label);
    EXPECT_EQ(header.tcfHeaderLinks()->vendorListLabel()->text().toStdString(), buttons.showVendorTab.label);

    // Without TCF UI settings in the working copy the row has its own texts.
    screen.controller().tcfGlobalState().tcfUI.reset();
    // The row takes its texts when it is built, so a new header is needed before the missing
    // settings can show.
    screen.controller().setCurrentLayer(Layer::FIRST);
    TCFHeaderLinks& row = *screen.controller().header()->tcfHeaderLinks();
    EXPECT_EQ(row.manageSettingsLabel()->text(), "Manage Settings");
    EXPECT_EQ(row.vendorListLabel()->text(), "Vendorlist");
    // Icon, label, icon, label.
    const auto children = row.container()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The size is checked first because the indexes below rely on it. The order compared is that
    // of the child list, not of the positions on screen.
    ASSERT_EQ(children.size(), 4);
    EXPECT_EQ(children[0], row.manageSettingsIcon());
    EXPECT_EQ(children[1], row.manageSettingsLabel());
    EXPECT_EQ(children[2], row.vendorListIcon());
    EXPECT_EQ(children[3], row.vendorListLabel());
}

// Re-texting writes only the views the header has; texts that would need a
// view it lacks wait for the next header.
TEST(HeaderTest, ReTextingTouchesOnlyTheViewsTheHeaderHas)
{
    HeaderCase c{"", sdk::UI_VARIANT::DEFAULT, Layer::FIRST, Short::Off, Links::None, false};
    ScreenHarness screen(snapshotFor(c));
    Header& header = shownHeader(screen, Layer::FIRST);
    utils::ScreenState& state = screen.controller().screenState();

    // Asks for everything the shown header was built without: a short text, both links and the
    // language selector.
    models::ViewData next = snapshotFor({"", sdk::UI_VARIANT::DEFAULT, Layer::FIRST, Short::On, Links::Both, true});
    next.gdprUI->firstLayer.title = "Neuer Titel";
    next.gdprUI->firstLayer.firstLayerDescription.defaultDescription = "Die ganze Beschreibung.";
    state.setLocalizedSettings(*next.gdprUI);
    header.updateUI(next, Layer::FIRST);

    EXPECT_EQ(header.label()->text(), "Neuer Titel");
    // No show-more label to go with a short text: the full one.
    EXPECT_EQ(header.descriptionLabel()->text(), "Die ganze Beschreibung.");
    EXPECT_EQ(header.showMoreDescription(), nullptr);
    EXPECT_EQ(header.privacyPolicyLink(), nullptr);
    EXPECT_EQ(header.imprintLink(), nullptr);
    EXPECT_EQ(header.languageButton(), nullptr);
    // Searches the whole subtree, so a link hidden deeper inside the container would be found as
    // well.
    EXPECT_EQ(header.linksContainer()->findChildren<QWidget*>().size(), 0);
}

TEST(HeaderTest, ReTextingKeepsTheDescriptionsStateAndLinkLabels)
{
    const HeaderCase shortCase{"", sdk::UI_VARIANT::DEFAULT, Layer::FIRST, Short::On, Links::Both, true};
    models::ViewData next = snapshotFor(shortCase);
    next.gdprUI->firstLayer.firstLayerDescription.defaultDescription = "Ganze Beschreibung.";
    next.gdprUI->firstLayer.firstLayerDescription.shortDescription = "Kurz.";
    next.gdprUI->labels.general.readMore = "Mehr lesen";
    next.gdprUI->links.privacyPolicy = {"Datenschutz", "https://shop.example/de/privacy"};
    // An empty label hides the link although its address is valid, which sets up the check at the
    // end that the imprint keeps its first label.
    next.gdprUI->links.imprint = {"", "https://shop.example/de/imprint"};

    for (const bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "after show more" : "short");
        ScreenHarness screen(snapshotFor(shortCase));
        Header& header = shownHeader(screen, Layer::FIRST);
        // The handler switches the text and the expanded flag at once, so the new texts can be
        // applied without waiting for the opening to finish.
        if (expanded) header.handleClickShowMoreDescription();

        screen.controller().screenState().setLocalizedSettings(*next.gdprUI);
        header.updateUI(next, Layer::FIRST);

        if (expanded) {
            EXPECT_EQ(header.descriptionLabel()->text(), "Ganze Beschreibung.");
        } else {
            // The collapsed header takes the new short text and the expanded one the new full
            // text: new texts must not open or close the description.
            EXPECT_EQ(header.descriptionLabel()->text(), "Kurz.");
            // The new text is as tappable-looking as the first: underlined.
            EXPECT_EQ(header.showMoreDescription()->text(), "Mehr lesen");
            EXPECT_EQ(header.showMoreDescription()->textFormat(), Qt::PlainText);
            EXPECT_TRUE(header.showMoreDescription()->font().underline());
        }
        EXPECT_EQ(header.privacyPolicyLink()->text(), "Datenschutz");
        // A link the new texts hide keeps its label.
        EXPECT_EQ(header.imprintLink()->text(), "Imprint");
    }
}

TEST(HeaderTest, ReTextingOnTheTCFLayersKeepsEachLayersTexts)
{
    ScreenHarness screen(screentest::tcfViewData());
    Header& first = shownHeader(screen, Layer::FIRST);
    models::ViewData next = screentest::tcfViewData(" [de]");
    next.tcfUI->buttons.manageSettings.label = "Einstellungen";
    next.tcfUI->buttons.showVendorTab.label = "Anbieter";
    screen.controller().screenState().setLocalizedSettings(*next.tcfUI);
    first.updateUI(next, Layer::FIRST);
    EXPECT_EQ(first.label()->text().toStdString(), next.tcfUI->firstLayer.title);
    EXPECT_EQ(first.tcfHeaderLinks()->manageSettingsLabel()->text(), "Einstellungen");
    EXPECT_EQ(first.tcfHeaderLinks()->vendorListLabel()->text(), "Anbieter");

    // A snapshot without TCF UI settings gives the row its own texts.
    models::ViewData bare = next;
    // Works on a copy, because the second layer below is re-texted from the complete snapshot.
    bare.tcfUI.reset();
    first.updateUI(bare, Layer::FIRST);
    EXPECT_EQ(first.tcfHeaderLinks()->manageSettingsLabel()->text(), "Manage Settings");
    EXPECT_EQ(first.tcfHeaderLinks()->vendorListLabel()->text(), "Vendorlist");

    screen.controller().setCurrentLayer(Layer::SECOND_PURPOSE);
    Header& second = *screen.controller().header();
    // The same snapshot holds the texts of both layers, and the layer passed here must match the
    // header's own for the second layer's title and description to be chosen.
    second.updateUI(next, Layer::SECOND_PURPOSE);
    EXPECT_EQ(second.label()->text().toStdString(), next.tcfUI->secondLayer.title);
    EXPECT_EQ(second.descriptionLabel()->text().toStdString(), next.tcfUI->secondLayer.TCFSecondLayerDescription);
    EXPECT_TRUE(second.closeIcon()->isVisible());
}

// Renders the two typical first layers for viewing and holds no expectations of its own. The inner
// blocks destroy the first screen before the second is built.
TEST(HeaderTest, Gallery)
{
    {
        ScreenHarness screen(snapshotFor({"", sdk::UI_VARIANT::DEFAULT, Layer::FIRST, Short::On, Links::Both, true}));
        Header& header = shownHeader(screen, Layer::FIRST);
        screentest::saveToGallery(*header.container(), "header-default-show-more");
    }
    {
        ScreenHarness screen(screentest::tcfViewData());
        Header& header = shownHeader(screen, Layer::FIRST);
        screentest::saveToGallery(*header.container(), "header-tcf-first-layer");
    }
}

}  // namespace
}  // namespace vardenix::containers
