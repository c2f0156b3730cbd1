// The IAB cards of the TCF second layer: which switches a purpose, special
// feature and vendor card carries, opening and closing by a tap, the
// header-only cards of special purposes and features, and the detail view
// (descriptions, or a vendor's titled lists and policy link).

#include <gtest/gtest.h>

#include <QLabel>
#include <numbers>
#include <optional>

#include "TCFCardsFixture.h"
#include "components/CustomSwitch.h"
#include "components/HistoryTable.h"
#include "components/LayoutCheck.h"
#include "containers/TCF/SecondLayerCard.h"
#include "containers/TCF/TCFPaneSupport.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/ViewStyling.h"

namespace vardenix::tcfcardstest {
namespace {

using components::SwitchKind;
using containers::CollapsedContainer;
using containers::SecondLayerCard;
using models::PurposeProps;
using models::SpecialFeatureProps;
using models::VendorProps;
using services::tcf::interfaces::TCFFeature;
using services::tcf::interfaces::TCFPurpose;
using services::tcf::interfaces::TCFSpecialFeature;
using services::tcf::interfaces::TCFSpecialPurpose;
using services::tcf::interfaces::TCFVendor;

// Small factories build the props of an item, CardsWorld turns them into a card, and the tests
// read the card's widgets back or tap them. Checks that need geometry, visibility or clicks first
// put the card on a Stage; the others keep the card in a unique_ptr and look at it unstaged.
// CardsWorld also records what the cards report: view taps, switch flips and opened links. Fonts,
// labels and settings are changed on the world before a card is asked for, because nothing here
// refreshes a card that is already built.
PurposeProps purpose(int id, bool checked, bool legIntChecked, bool showLegInt)
{
    TCFPurpose item;
    item.description = "Purpose text";
    item.descriptionLegal = "Purpose legal";
    item.id = id;
    item.name = "Purpose " + std::to_string(id);
    item.showLegitimateInterestToggle = showLegInt;
    // The order is consent state, legitimate interest state, item. Both states are plain bools, so
    // swapping them would still compile and only the tests that set them differently would notice.
    return {checked, legIntChecked, item};
}

// The first two flags are the states of the switches, the last two say whether each switch exists
// at all. They are independent: vendor(755, true, false, false, true) has consent given but no
// switch to show it.
VendorProps vendor(int id, bool checked, bool legIntChecked, bool showConsent, bool showLegInt)
{
    TCFVendor item;
    item.id = id;
    item.name = "Vendor " + std::to_string(id);
    item.showConsentToggle = showConsent;
    item.showLegitimateInterestConsentToggle = showLegInt;
    return {checked, legIntChecked, item};
}

// A special feature has a single choice, so there is one state and no legitimate interest flag.
// The descriptions are filled in because this item, unlike a vendor, is described by text and not
// by lists.
SpecialFeatureProps specialFeature(int id, bool checked)
{
    TCFSpecialFeature item;
    item.description = "Feature text";
    item.descriptionLegal = "Feature legal";
    item.id = id;
    item.name = "Special feature " + std::to_string(id);
    return {checked, item};
}

// What one switch must report. The id is text because switchId() is compared as text, so item 2 is
// expected as "2"; the caption is that of the label beside the switch, not of the switch itself.
struct SwitchExpectation {
    SwitchKind kind;
    std::string id;
    bool on;
    std::string caption;
};

// An empty optional demands that the switch is absent, it does not mean "not checked". When both
// are empty the test also expects the other header layout, with the arrow in the title row.
struct SwitchRowCase {
    const char* name;
    utils::StackViewItem item;
    std::optional<SwitchExpectation> consent;
    std::optional<SwitchExpectation> legInt;
};

// Every item is built into a card and checked twice: first unstaged for its switches, captions and
// closed state, then on a stage for where the arrow lands.
TEST(IABCard, SwitchRowsFollowTheItemKind)
{
    // The states are chosen so that a mix-up shows. The first purpose has consent off and
    // legitimate interest on, so crossed switches would fail, and vendor 755 has consent on
    // although its consent switch must be missing.
    const SwitchRowCase cases[] = {
        {"purpose with legitimate interest, only that on", purpose(2, false, true, true),
         SwitchExpectation{SwitchKind::Purpose, "2", false, "Consent"},
         SwitchExpectation{SwitchKind::PurposeLegInt, "2", true, "Legitimate interest"}},
        {"purpose without legitimate interest", purpose(1, true, true, false),
         SwitchExpectation{SwitchKind::Purpose, "1", true, "Consent"}, std::nullopt},
        // A vendor that declares no purpose on consent keeps no consent in
        // the TC string: a switch for it would show a choice a save drops.
        {"vendor without consent purposes has no consent switch", vendor(755, true, false, false, true), std::nullopt,
         SwitchExpectation{SwitchKind::VendorLegInt, "755", false, "Legitimate interest"}},
        {"vendor with neither has no switch", vendor(756, false, false, false, false), std::nullopt, std::nullopt},
        {"vendor without legitimate interest", vendor(8, false, true, true, false),
         SwitchExpectation{SwitchKind::Vendor, "8", false, "Consent"}, std::nullopt},
        {"special feature on shows the on text", specialFeature(1, true),
         SwitchExpectation{SwitchKind::SpecialFeature, "1", true, "On"}, std::nullopt},
        {"special feature off shows the off text", specialFeature(2, false),
         SwitchExpectation{SwitchKind::SpecialFeature, "2", false, "Off"}, std::nullopt},
        {"any other item has no switch", models::StackProps{true, {}}, std::nullopt, std::nullopt},
    };
    CardsWorld world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Held by a unique_ptr so that a failing ASSERT below, which leaves the test at once,
        // still frees the card.
        std::unique_ptr<SecondLayerCard> card(world.cards->getIABCardView(c.item, 4));
        EXPECT_EQ(card->tag(), 4);
        ASSERT_NE(card->arrow(), nullptr);
        EXPECT_FALSE(card->isExpanded());
        EXPECT_EQ(card->arrow()->rotation(), 0.0);
        // The lambda returns nothing because the ASSERT macros need a void function. A fatal
        // failure in it ends only this check, and the test goes on with the other switch.
        const auto check = [](components::CustomSwitch* made, QLabel* label,
                              const std::optional<SwitchExpectation>& expected) {
            // Presence is compared in both directions: a switch that is missing and one that
            // should not exist both fail. Past this line and the next, the switch is known to be
            // non-null and can be read.
            ASSERT_EQ(made != nullptr, expected.has_value());
            if (!expected) return;
            EXPECT_EQ(made->type(), expected->kind);
            EXPECT_EQ(made->switchId(), expected->id);
            EXPECT_EQ(made->isOn(), expected->on);
            EXPECT_TRUE(made->isEnabled());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text().toStdString(), expected->caption);
            // Starting from the switch or from its caption, the lookup must end at the same card.
            EXPECT_EQ(SecondLayerCard::of(made), SecondLayerCard::of(label));
        };
        check(card->consentSwitch(), card->consentLabel(), c.consent);
        check(card->legIntSwitch(), card->legIntLabel(), c.legInt);

        // The unique_ptr gives the card up before the stage gets it, so the card never has two
        // owners that would both delete it.
        SecondLayerCard* shown = card.release();
        Stage stage(shown, 345);
        if (!c.consent && !c.legInt) {
            // No choice to offer: no empty switch row under a line, the
            // arrow beside the title, level with it, 10 in from the edge.
            EXPECT_EQ(shown->switchRow(), nullptr);
            EXPECT_EQ(shown->separator(), nullptr);
            QWidget* row = shown->titleRow();
            ASSERT_EQ(shown->arrow()->parentWidget(), row);
            // QRect::right() is the last pixel inside the rectangle, hence the extra 1. In a row
            // 345 wide the arrow must end at pixel 334, which leaves pixels 335 to 344, ten of
            // them, free.
            EXPECT_EQ(shown->arrow()->geometry().right(), row->width() - 10 - 1);
            // One pixel of tolerance, because centres of whole-pixel rectangles are rounded when a
            // height is even.
            EXPECT_NEAR(shown->arrow()->geometry().center().y(), shown->titleLabel()->geometry().center().y(), 1);
            // The closed card is its title row and nothing else: neither the hidden detail nor a
            // missing switch row may add height.
            EXPECT_EQ(shown->height(), row->height());
            // The checks below read the switch row, which is null for this card.
            continue;
        }
        // The 16-point arrow sits 15 under the switch row's top and 10 in
        // from its right edge, whatever the row holds.
        QWidget* row = shown->switchRow();
        ASSERT_EQ(shown->arrow()->parentWidget(), row);
        EXPECT_EQ(shown->arrow()->geometry(), QRect(row->width() - 10 - 16, 15, 16, 16));
    }
}

// Window coordinates make widgets with different parents comparable, which their own geometry() is
// not. The widget must be non-null and already laid out in its window.
QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Switch captions of every length and font size: each switch keeps its
// caption beside it, the two pairs share a line only while both captions
// keep their words whole, and nothing of the row leaves the card or runs
// into another part of it.
TEST(IABCard, SwitchCaptionsKeepTheirWordsWholeSideBySideOrOnALineEach)
{
    // The tail makes a caption wrap over several lines, and its last long word sets the width
    // below which a word would have to break.
    const std::string longTail =
        " and a rather long continuation that no publisher should write but some do, "
        "Datenverarbeitungsvereinbarungen included";
    struct Case {
        const char* name;
        int pixelSize;
        std::string consent;
        std::string legInt;
        bool withLegInt;
        // Read only when withLegInt is true; a lone caption has no second pair to be placed beside
        // or below it.
        bool stacked;
    };
    // The length of a caption alone does not decide. "Consent to the processing of your data"
    // wraps at 13 pixels and still shares the line, because its longest word is short, while
    // "Einwilligung" beside "Berechtigtes Interesse" at 22 pixels needs a line for each pair.
    const Case cases[] = {
        {"short captions share the line", 13, "Consent", "Legitimate interest", true, false},
        {"German captions at a large size", 22, "Einwilligung", "Berechtigtes Interesse", true, true},
        {"long captions at a large size", 22, "Consent" + longTail, "Legitimate Interest" + longTail, true, true},
        {"wrapping captions share the line", 13, "Consent to the processing of your data",
         "Legitimate interest of the vendor", true, false},
        // Two of its longest words do not fit side by side even at 8 pixels.
        {"long captions at a small size", 8, "Consent" + longTail, "Legitimate Interest" + longTail, true, true},
        {"a lone caption with a word wider than the card", 22, "Consent" + longTail, "", false, false},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        // A new world for each case, so that the font and captions set below do not carry over to
        // the next one.
        CardsWorld world;
        QFont regular("DejaVu Sans");
        // A size in pixels, not points, keeps the text widths independent of the screen's
        // resolution setting.
        regular.setPixelSize(c.pixelSize);
        screentest::setFonts(world.state, regular);
        world.global.tcfUI->toggles.consent.label = c.consent;
        world.global.tcfUI->toggles.legitimateInterest.label = c.legInt;
        auto* card = world.cards->getIABCardView(purpose(2, true, false, c.withLegInt), 0);
        // As wide as a card of the purposes pane.
        Stage stage(card, 345);

        // Only widgets that exist may go in, since inWindow() dereferences them. The legitimate
        // interest pair is therefore added under its own condition.
        std::vector<const QWidget*> parts{card->consentSwitch(), card->consentLabel(), card->arrow()};
        if (c.withLegInt) {
            parts.push_back(card->legIntSwitch());
            parts.push_back(card->legIntLabel());
            const QRect consent = inWindow(card->consentLabel());
            const QRect legInt = inWindow(card->legIntSwitch());
            if (c.stacked) {
                // bottom() is the last pixel row of the caption, so strictly greater means that
                // the second pair shares no pixel row with it.
                EXPECT_GT(legInt.top(), consent.bottom());
            } else {
                // The two switches are compared with each other, not with their captions, whose
                // heights differ when one wraps over more lines.
                EXPECT_EQ(legInt.center().y(), inWindow(card->consentSwitch()).center().y());
                EXPECT_GT(legInt.left(), consent.right());
            }
        }
        const QRect row = inWindow(card->switchRow());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const QRect part = inWindow(parts[i]);
            EXPECT_TRUE(row.contains(part)) << parts[i]->metaObject()->className();
            // Starting at i + 1 compares each pair once and no part with itself: 3 pairs for a
            // lone caption, 10 when all five parts exist.
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                EXPECT_FALSE(part.intersects(inWindow(parts[j])))
                    << parts[i]->metaObject()->className() << " and " << parts[j]->metaObject()->className();
            }
        }
        for (const QLabel* caption : {card->consentLabel(), card->legIntLabel()}) {
            // The legitimate interest label is null when the purpose has no such switch.
            if (!caption) continue;
            // heightForWidth() is the height the wrapped text needs at the width the label really
            // got, so a lower label would cut off its last lines.
            EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
            // A word no wider than the row stays whole.
            if (components::longestWordWidth(caption) <= row.width() / 2) {
                EXPECT_GE(caption->width(), components::longestWordWidth(caption));
            }
        }
        // The second call runs only when the check fails, to put the result's description into the
        // message.
        EXPECT_TRUE(components::checkLayout(stage.window).ok()) << components::checkLayout(stage.window).line();
        screentest::saveToGallery(stage.window, QStringLiteral("tcf-switch-captions-%1").arg(index));
    }
}

// Passing false gives a world without the UI settings the captions come from. The cards must still
// be built with their labels in place, just empty, and the on or off text of a special feature
// falls under the same rule.
TEST(IABCard, CaptionsAreEmptyWithoutTheWorkingCopysUISettings)
{
    CardsWorld world(false);
    std::unique_ptr<SecondLayerCard> card(world.cards->getIABCardView(purpose(2, true, true, true), 0));
    EXPECT_TRUE(card->consentLabel()->text().isEmpty());
    EXPECT_TRUE(card->legIntLabel()->text().isEmpty());
    std::unique_ptr<SecondLayerCard> feature(world.cards->getIABCardView(specialFeature(1, true), 0));
    EXPECT_TRUE(feature->consentLabel()->text().isEmpty());
}

TEST(IABCard, TapOpensAndClosesAndFlipsReachTheHandlerWithoutOpening)
{
    CardsWorld world;
    // Both states start off, so the single click on the legitimate interest switch further down
    // must report on.
    auto* card = world.cards->getIABCardView(purpose(2, false, false, true), 0);
    Stage stage(card);

    tap(card->titleLabel());
    EXPECT_TRUE(card->isExpanded());
    // isVisible() is true only while all parents are shown as well, so this check depends on the
    // stage.
    EXPECT_TRUE(card->detailView()->isVisible());
    // Rotation is in radians: pi is the half turn of an open card, 0 the closed position.
    EXPECT_DOUBLE_EQ(card->arrow()->rotation(), std::numbers::pi);
    EXPECT_EQ(world.viewTaps, 1);

    tap(card->arrow());
    EXPECT_FALSE(card->isExpanded());
    EXPECT_EQ(card->arrow()->rotation(), 0.0);

    // A tap on the open detail view closes the card too.
    tap(card->titleLabel());
    // The title tap just before is needed: the arrow had closed the card, and this label can be
    // tapped only while the detail is open. It leaves the card closed, so the switch click below
    // would be caught if it opened it.
    tap(card->detailView()->descriptionLabel());
    EXPECT_FALSE(card->isExpanded());

    // The flip must arrive once, name the switch that was clicked and carry its new state, while
    // the tap stays with the switch and does not toggle the card.
    QTest::mouseClick(card->legIntSwitch(), Qt::LeftButton);
    ASSERT_EQ(world.flips.size(), 1u);
    EXPECT_EQ(world.flips[0].source, card->legIntSwitch());
    EXPECT_TRUE(world.flips[0].on);
    EXPECT_FALSE(card->isExpanded());
}

TEST(IABHeaderOnlyCard, ShowsTitleAndArrowAndOpensToTheDescriptions)
{
    CardsWorld world;
    // The arguments are description, legal description, id and name. The feature below leaves the
    // legal description and name empty to cover both gaps with one card.
    const TCFSpecialPurpose special("Special text", "Special legal", 1, "Special purpose 1");
    const TCFFeature feature("Feature text", "", 3, "");
    // Both cards get tag 1, as cards of different sections may. The check that only the tapped one
    // opens therefore also shows that an equal tag does not tie them together.
    auto* specialCard = world.cards->getIABHeaderOnlyCardView(special, 1);
    auto* featureCard = world.cards->getIABHeaderOnlyCardView(feature, 1);
    // The stage takes one widget, so the cards share a column; adding them to its layout makes
    // them its children.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(specialCard);
    layout->addWidget(featureCard);
    Stage stage(column);

    EXPECT_EQ(specialCard->kind(), SecondLayerCard::Kind::HeaderOnly);
    EXPECT_EQ(specialCard->consentSwitch(), nullptr);
    EXPECT_EQ(specialCard->tag(), 1);
    EXPECT_EQ(featureCard->tag(), 1);
    EXPECT_EQ(specialCard->titleLabel()->text(), QStringLiteral("Special purpose 1"));
    // An empty name keeps the header's minimum height.
    EXPECT_TRUE(featureCard->titleLabel()->text().isEmpty());
    EXPECT_GE(featureCard->titleRow()->height(), 41);

    // Three taps open, close and open again, so the card must end open. A card that could only
    // open once, or never close, is told apart by the odd count together with the arrow's
    // rotation.
    tap(specialCard->titleLabel());
    tap(specialCard->titleLabel());
    tap(specialCard->titleLabel());
    EXPECT_TRUE(specialCard->isExpanded());
    EXPECT_DOUBLE_EQ(specialCard->arrow()->rotation(), std::numbers::pi);
    EXPECT_FALSE(featureCard->isExpanded());

    CollapsedContainer* detail = specialCard->detailView();
    EXPECT_EQ(detail->descriptionLabel()->text(), QStringLiteral("Special text"));
    EXPECT_EQ(detail->legalDescriptionLabel()->text(), QStringLiteral("Special legal"));
    // The list stack and link row belong to vendors, so a detail made of descriptions has neither.
    EXPECT_EQ(detail->listStack(), nullptr);
    EXPECT_EQ(detail->linkRow(), nullptr);
    // An empty legal description keeps its label and place.
    EXPECT_TRUE(featureCard->detailView()->legalDescriptionLabel()->text().isEmpty());
}

TEST(IABCardDetails, VendorListsInFixedOrderWithBulletsAndAPolicyLink)
{
    CardsWorld world;
    VendorProps props = vendor(10, true, false, true, false);
    // The same name twice must give two bullets: the list is not stripped of duplicates.
    props.vendor.purposes = names({"Store", "Store"});
    props.vendor.legitimateInterestPurposes = {};
    props.vendor.specialPurposes = names({"Security"});
    props.vendor.features = names({"Match", "Link devices"});
    props.vendor.specialFeatures = {};
    props.vendor.policyUrl = "https://vendor.example/privacy";
    auto* card = world.cards->getIABCardView(props, 0);
    Stage stage(card);
    CollapsedContainer* detail = card->detailView();

    // The detail is filled when the card is built, not when it opens, so its texts can be checked
    // while it is still hidden.
    EXPECT_TRUE(detail->isHidden());
    EXPECT_EQ(detail->descriptionLabel(), nullptr);
    // Empty lists get no block and no heading: of the five lists only purposes, special purposes
    // and features have names. The fatal check guards the indexing below.
    ASSERT_EQ(detail->blocks().size(), 3u);
    const std::pair<const char*, const char*> expected[] = {
        {"Purposes heading", "\u2022 Store\n\u2022 Store"},
        {"Special purposes heading", "\u2022 Security"},
        {"Features heading", "\u2022 Match\n\u2022 Link devices"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(detail->blocks()[i].title->text().toStdString(), expected[i].first);
        EXPECT_EQ(detail->blocks()[i].list->text().toStdString(), expected[i].second);
    }
    ASSERT_NE(detail->privacyPolicyTitle(), nullptr);
    EXPECT_EQ(detail->privacyPolicyTitle()->text(), QStringLiteral("Privacy policy heading"));
    EXPECT_EQ(detail->linkLabel()->text(), QStringLiteral("https://vendor.example/privacy"));

    // The card is opened first so that the link's label and icon are on show when they are tapped.
    tap(card->titleLabel());
    ASSERT_TRUE(card->isExpanded());
    tap(detail->linkLabel());
    tap(detail->linkIcon());
    // Label and icon both lead to the policy address, and each tap reports it once, which gives
    // two equal entries.
    EXPECT_EQ(world.links,
              (std::vector<std::string>{"https://vendor.example/privacy", "https://vendor.example/privacy"}));
    // The link tap is the link's, not the card's.
    EXPECT_TRUE(card->isExpanded());
}

TEST(IABCardDetails, BulletListJoinsNamesInListOrder)
{
    EXPECT_EQ(TCFSecondLayerCards::bulletList(names({"a", "b"})), "\u2022 a\n\u2022 b");
    EXPECT_EQ(TCFSecondLayerCards::bulletList(names({"only"})), "\u2022 only");
    // The ids 9 and 1 would come out reversed if the list were sorted; the order given is the
    // order shown.
    EXPECT_EQ(TCFSecondLayerCards::bulletList({{9, "z"}, {1, "a"}}), "\u2022 z\n\u2022 a");
    // Line breaks go between the names only, so no names give an empty text and not a lone bullet.
    EXPECT_EQ(TCFSecondLayerCards::bulletList({}), "");
}

TEST(IABCardDetails, WithoutPolicyUrlTheListsCloseTheDetailAtItsBottom)
{
    CardsWorld world;
    // The policy address is left unset, which is what removes the link row and its title.
    VendorProps props = vendor(10, true, false, true, false);
    props.vendor.purposes = names({"One", "Two", "Three"});
    auto* card = world.cards->getIABCardView(props, 0);
    Stage stage(card);
    // Opened before measuring, because a hidden detail has not been given its open height.
    tap(card->titleLabel());
    CollapsedContainer* detail = card->detailView();
    EXPECT_EQ(detail->linkRow(), nullptr);
    EXPECT_EQ(detail->privacyPolicyTitle(), nullptr);
    // The detail is exactly as tall as its lists plus the margin: nothing
    // is clipped and nothing dangles below.
    const QRect lists(detail->listStack()->mapTo(detail, QPoint(0, 0)), detail->listStack()->size());
    // bottom() is the last pixel row inside the lists, so 1 is added to get their end and 10 for
    // the margin. Lists from 0 that are 60 tall have bottom 59 and need a detail of 70.
    EXPECT_EQ(detail->height(), lists.bottom() + 1 + 10);
    // The stack may be taller than it asks for but not squeezed below it.
    EXPECT_GE(detail->listStack()->height(), detail->listStack()->sizeHint().height());

    // A vendor without any list gets an empty list stack.
    VendorProps bare = vendor(11, false, false, true, false);
    std::unique_ptr<SecondLayerCard> bareCard(world.cards->getIABCardView(bare, 1));
    EXPECT_TRUE(bareCard->detailView()->blocks().empty());
    EXPECT_NE(bareCard->detailView()->listStack(), nullptr);
}

// The settings give a vendor's headings in English in every language; the
// publisher's own labels, where they have the words, speak its language.
TEST(IABCardDetails, VendorHeadingsTakeTheSettingsLanguageWhereItsLabelsHaveTheWords)
{
    using services::settings::TCFUISettings;
    using services::settings::Vendor;
    const Vendor fixed{"Features",         "Purposes processed by Legitimate Interest",
                       "Privacy Policy",   "Purposes processed by Consent",
                       "Special Features", "Special Purposes"};
    // Starts from fresh settings on each call and always puts the English headings in, so a case
    // differs only in its language and in the words the publisher's labels offer.
    const auto settingsIn = [&](const char* language, const char* purposes, const char* features, const char* consent,
                                const char* legitimateInterest, const char* policy) {
        TCFUISettings ui = tcfSettings();
        ui.language.selected = language;
        ui.labels.vendor = fixed;
        ui.labels.general.purposes = purposes;
        ui.labels.general.features = features;
        ui.toggles.consent.label = consent;
        ui.toggles.legitimateInterest.label = legitimateInterest;
        ui.labels.nonTCFLabels.service.urls.privacyPolicyTitle = policy;
        return ui;
    };
    // Expected headings are put together from the labels: "Zwecke" with the consent toggle's
    // "Einwilligung" in brackets, and again with "Berechtigtes Interesse". Special purposes and
    // special features stay English, as settingsIn() supplies no words for them.
    Vendor german = fixed;
    german.purposes = "Zwecke (Einwilligung)";
    german.legitimateInterest = "Zwecke (Berechtigtes Interesse)";
    german.features = "Funktionen";
    german.privacyPolicy = "Datenschutzerklärung des Verarbeiters";
    // A blank word for purposes spoils both headings built from it, and an empty policy title
    // keeps the English one, so only the features heading changes.
    Vendor featuresOnly = fixed;
    featuresOnly.features = "Funktionen";
    struct Case {
        const char* name;
        TCFUISettings settings;
        Vendor expected;
    };
    // The two English cases carry German words on purpose, so the language alone must keep the
    // headings. In the untranslated case " features " still counts as the English word despite its
    // spaces and small letter.
    const Case cases[] = {
        {"German labels",
         settingsIn("de", "Zwecke", "Funktionen", "Einwilligung", "Berechtigtes Interesse",
                    "Datenschutzerklärung des Verarbeiters"),
         german},
        {"English settings keep their headings",
         settingsIn("en", "Zwecke", "Funktionen", "Einwilligung", "Berechtigtes Interesse", "Datenschutz"), fixed},
        {"a regional English too",
         settingsIn("en-GB", "Zwecke", "Funktionen", "Einwilligung", "Berechtigtes Interesse", "Datenschutz"), fixed},
        {"German settings with untranslated labels",
         settingsIn("de", "Purposes", " features ", "Consent", "Legitimate Interest",
                    "Privacy Policy of the Processor"),
         fixed},
        {"blank words leave their headings",
         settingsIn("de", " ", "Funktionen", "Einwilligung", "Berechtigtes Interesse", ""), featuresOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(containers::tcfpane::vendorHeadings(c.settings), c.expected);
    }

    // The vendor's details show them.
    CardsWorld world;
    // The settings must be in the state before the card is asked for, since the headings are
    // written into its detail when it is built.
    world.state.setLocalizedSettings(cases[0].settings);
    VendorProps props = vendor(10, true, true, true, false);
    props.vendor.purposes = names({"Store"});
    props.vendor.legitimateInterestPurposes = names({"Measure"});
    props.vendor.specialPurposes = names({"Security"});
    props.vendor.policyUrl = "https://vendor.example/privacy";
    auto* card = world.cards->getIABCardView(props, 0);
    Stage stage(card);
    CollapsedContainer* detail = card->detailView();
    ASSERT_EQ(detail->blocks().size(), 3u);
    // The first two blocks show the combined headings and the third keeps its English one, so
    // translated and fixed headings can stand in one card.
    EXPECT_EQ(detail->blocks()[0].title->text().toStdString(), "Zwecke (Einwilligung)");
    EXPECT_EQ(detail->blocks()[1].title->text().toStdString(), "Zwecke (Berechtigtes Interesse)");
    EXPECT_EQ(detail->blocks()[2].title->text().toStdString(), "Special Purposes");
    ASSERT_NE(detail->privacyPolicyTitle(), nullptr);
    EXPECT_EQ(detail->privacyPolicyTitle()->text().toStdString(), "Datenschutzerklärung des Verarbeiters");
}

// Makes no checks of its own: it draws the kinds of card together, two of them open, for a look at
// the picture.
TEST(IABCardGallery, RendersEachKind)
{
    CardsWorld world;
    VendorProps props = vendor(10, true, false, true, true);
    props.vendor.purposes = names({"Store and/or access information on a device", "Use limited data"});
    props.vendor.features = names({"Match and combine data"});
    props.vendor.policyUrl = "https://vendor.example/privacy";
    auto* purposeCard = world.cards->getIABCardView(purpose(2, true, false, true), 0);
    auto* featureCard = world.cards->getIABCardView(specialFeature(1, true), 0);
    auto* vendorCard = world.cards->getIABCardView(props, 0);
    // With both toggles off this vendor has no switch row, which puts the arrow beside the title
    // in the picture.
    VendorProps noChoice = vendor(11, false, false, false, false);
    noChoice.vendor.specialPurposes = names({"Ensure security, prevent and detect fraud, and fix errors"});
    auto* noChoiceCard = world.cards->getIABCardView(noChoice, 1);
    auto* headerOnly =
        world.cards->getIABHeaderOnlyCardView(TCFSpecialPurpose("Ensure security", "Legal text", 1, "Security"), 0);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    for (QWidget* card :
         {static_cast<QWidget*>(purposeCard), static_cast<QWidget*>(featureCard), static_cast<QWidget*>(vendorCard),
          static_cast<QWidget*>(noChoiceCard), static_cast<QWidget*>(headerOnly)}) {
        layout->addWidget(card);
    }
    utils::setBackgroundColor(*column, world.state.theme().brandQuaternaryColor);
    Stage stage(column);
    tap(vendorCard->titleLabel());
    tap(headerOnly->titleLabel());
    // The window is sized after the taps because the open details make the column taller; sized
    // earlier, the picture would be cut or the cards squeezed.
    stage.window.resize(375, column->sizeHint().height());
    // Comes between the resize and the picture so that the image shows the cards at their new
    // size.
    Stage::settle();
    screentest::saveToGallery(stage.window, "tcf-iab-cards");
}

}  // namespace
}  // namespace vardenix::tcfcardstest
