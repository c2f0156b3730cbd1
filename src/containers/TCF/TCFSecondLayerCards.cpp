/*
 * Builds the expandable cards of the TCF second layer and handles the taps that open and close
 * them. IAB cards get a stored function that makes their details later, while category and service
 * cards get theirs built at once and hidden. The builders return cards without a parent, so the
 * caller takes them over. Switch and link taps are passed on through this object, and expand taps
 * come back to the handlers at the end. These report the tap to the screen, flip the hidden state
 * and arrow, and, for cards that can stand in the vendors table, have it remeasured last.
 */
#include "containers/TCF/TCFSecondLayerCards.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

#include "components/Accessibility.h"
#include "components/Card.h"
#include "components/CustomSwitch.h"
#include "components/HistoryTable.h"
#include "components/HistoryView.h"
#include "components/LinkGestureRecognizer.h"
#include "components/ServiceSectionContainer.h"
#include "components/TapGestureRecognizer.h"
#include "containers/TCF/SwitchPairsLayout.h"
#include "containers/TCF/TCFPaneSupport.h"
#include "containers/TCF/VendorsTableView.h"
#include "controllers/TagLabelsViewController.h"
#include "models/TCFGlobalState.h"
#include "modules/helpers/Text.h"
#include "services/settings/TCFUISettings.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

namespace {

using components::CustomSwitch;
using components::SwitchKind;
using services::settings::Category;
using services::settings::Service;
using services::settings::TCFUISettings;

// A press and release of the left button, both inside `view`, calls `onTap`
// with the view. Child of the view, so it goes with it.

// The expand arrow's distance from the top of an IAB card's switch row.
constexpr int arrowTop = 15;

// Gives the view its vertical layout and returns it for adding rows. A widget holds one layout at
// a time, so this is called once per view, and before any code that reaches the layout through
// view->layout(). The widths run left, top, right, bottom.
QVBoxLayout* column(QWidget* view, int left, int top, int right, int bottom, int spacing)
{
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
    return layout;
}

// A line inside a card stops short of the card's edges (by the cards' side
// margin), so that it never reads as the outline between two cards.
constexpr int innerLineInset = 10;

// The inset is a layout of its own because a side margin on the stack would narrow the title and
// switch rows too. The stack takes over the inset; the line must already have its parent.
void addInnerLine(QBoxLayout& stack, QWidget* line)
{
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(innerLineInset, 0, innerLineInset, 0);
    inset->addWidget(line);
    stack.addLayout(inset);
}

// Tests hasLocalizedSettings() before it reads the settings, and gives null when there are none.
// Callers check for null and go on with default-made headings or labels, so a card is still built
// then.
const TCFUISettings* localizedTCF(const utils::ScreenState& state)
{
    return state.hasLocalizedSettings() ? state.localizedSettings().tcfUISettings() : nullptr;
}

}  // namespace

// The environment holds pointers to the screen's state, not copies, so what they point to must
// outlive this object. The state pointer is read without a null check by every builder; the global
// state, the service sections and the flags may be null.
TCFSecondLayerCards::TCFSecondLayerCards(TCFCardsEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
}

// Takes the addresses of the screen's own members and a callback that refers to the screen, so the
// screen must outlive this object. Changes the screen makes to these lists are seen here without
// another call.
TCFSecondLayerCards::TCFSecondLayerCards(ScreenEnvironment& screen, QObject* parent)
    : TCFSecondLayerCards(
          TCFCardsEnvironment{&screen.screenState(), &screen.tcfGlobalState(), &screen.toggledServices(),
                              &screen.expandedServicesInfo(), [&screen] { screen.viewTapped(); }},
          parent)
{
}

TCFSecondLayerCards::~TCFSecondLayerCards() = default;

VendorsTableView* TCFSecondLayerCards::vendorsTableView() const
{
    return vendorsTableView_;
}

void TCFSecondLayerCards::setVendorsTableView(VendorsTableView* table)
{
    vendorsTableView_ = table;
}

// Every expand handler calls this first, even when the tap then turns out to have no card. An
// empty callback is skipped rather than called.
void TCFSecondLayerCards::viewTapped() const
{
    if (environment_.viewTapped) environment_.viewTapped();
}

// Must run after a card has changed its height, since measuring earlier would take the old one.
// Without a table it does nothing, which lets the same cards work outside the vendors table.
void TCFSecondLayerCards::remeasureTable() const
{
    if (vendorsTableView_) vendorsTableView_->remeasure();
}

// The image is loaded on the first call and shared by the arrows made here. If loading gives a
// null pixmap, the next call tries again. The reference is to the member, so it is good for as
// long as this object lives.
const QPixmap& TCFSecondLayerCards::expandIcon()
{
    if (expandIcon_.isNull()) expandIcon_ = utils::getPDFAssetImage(*environment_.state, "expand");
    return expandIcon_;
}

// The switch comes styled and connected but without type, id or state, which the caller must set.
// Its userToggled goes to switchToggled of this object, so a pane can listen in one place instead
// of at each switch.
CustomSwitch* TCFSecondLayerCards::newSwitch(QWidget* parent, double scale)
{
    auto* made = new CustomSwitch(parent);
    components::styleSwitch(*made, environment_.state->theme());
    made->setScale(scale);
    connect(made, &CustomSwitch::userToggled, this, &TCFSecondLayerCards::switchToggled);
    return made;
}

// The item is captured by value, so the details can be made after the caller's list has changed or
// gone. The card is captured by reference, which holds because the function is stored in that same
// card. Calling this again replaces the earlier function, as reuseIABCardView needs.
void TCFSecondLayerCards::setDetailMaker(SecondLayerCard& card, const utils::StackViewItem& item)
{
    // The card may outlive these builders (a pane going away): it then
    // stays without details.
    card.makeDetail_ = [cards = QPointer<TCFSecondLayerCards>(this), item, &card]() -> CollapsedContainer* {
        if (!cards) return nullptr;
        CollapsedContainer* detail = cards->getCollapsedContainer(item);
        detail->setParent(&card);
        // The details go in last and so stand under the title and switch rows. The container
        // arrives already hidden, so adding it to a card on screen does not show it; toggle does
        // that.
        if (auto* stack = qobject_cast<QBoxLayout*>(card.layout())) stack->addWidget(detail);
        return detail;
    };
}

// The card must already have its layout, as the finished row is added to it in the last step. The
// title is made before the arrow because the arrow takes its accessible name from it.
void TCFSecondLayerCards::addTitleWithArrow(SecondLayerCard& card, const utils::StackViewItem& item)
{
    const auto& theme = environment_.state->theme();
    const auto& fonts = environment_.state->fontTheme();
    card.titleRow_ = new QWidget(&card);
    card.titleRow_->setMinimumHeight(41);
    card.titleLabel_ =
        components::makeCardTitle(utils::getStackViewItemTitle(item), fonts.boldSmall, theme.fontColor, card.titleRow_);
    card.arrow_ = new components::ExpandArrow(expandIcon(), card.titleRow_);
    components::nameFrom(*card.arrow_, {card.titleLabel_});
    // Beside the title, which wraps before it rather than running under it.
    components::layOutCardHeader(*card.titleRow_,
                                 {.title = card.titleLabel_, .arrow = card.arrow_, .margins = {10, 5, 10, 5}});
    card.layout()->addWidget(card.titleRow_);
}

// The card is built in one of two shapes. Purposes, special features and vendors with at least one
// switch get a title row, a line and a row of switches that ends in the arrow; other items get a
// title with the arrow beside it. The index becomes the card's tag.
SecondLayerCard* TCFSecondLayerCards::getIABCardView(const utils::StackViewItem& item, int index)
{
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();
    // Null when there is no global state or it holds no TCF settings. The switches are then still
    // made, with empty captions.
    const TCFUISettings* tcfUI =
        environment_.global && environment_.global->tcfUI ? &*environment_.global->tcfUI : nullptr;
    // The item is a variant, so at most one of these three pointers is set. When none is, the item
    // is of another kind and takes the path without switches below.
    const auto* purpose = std::get_if<models::PurposeProps>(&item);
    const auto* vendor = std::get_if<models::VendorProps>(&item);
    const auto* feature = std::get_if<models::SpecialFeatureProps>(&item);

    auto* card = new SecondLayerCard(SecondLayerCard::Kind::IAB);
    card->tag_ = index;
    // Remembered so that reuseIABCardView can turn down a purpose or feature card, which has the
    // same Kind::IAB.
    card->vendor_ = vendor != nullptr;
    card->setMinimumHeight(40);
    components::styleListCard(*card, theme);
    auto* stack = column(card, 0, 0, 0, 0, 0);

    // A card that offers no choice (a vendor declaring no purpose on either
    // legal basis) has no row of switches: an empty row under a line would
    // read as switches that failed to show. Its arrow stands beside the
    // title, as on a card without switches by kind.
    if (!purpose && !feature && (!vendor || SecondLayerCard::switchesOf(vendor->vendor) == SecondLayerCard::NoSwitch)) {
        addTitleWithArrow(*card, item);
        setDetailMaker(*card, item);
        connect(card, &SecondLayerCard::tapped, this, &TCFSecondLayerCards::handleClickExpand);
        return card;
    }

    card->titleRow_ = new QWidget(card);
    card->titleRow_->setMinimumHeight(41);
    column(card->titleRow_, 10, 5, 10, 5, 0);
    card->titleLabel_ = components::makeCardTitle(utils::getStackViewItemTitle(item), fonts.boldSmall, theme.fontColor,
                                                  card->titleRow_);
    card->titleRow_->layout()->addWidget(card->titleLabel_);
    stack->addWidget(card->titleRow_);

    card->separator_ = utils::makeLine(theme.fontTertiaryColor, card);
    addInnerLine(*stack, card->separator_);

    card->switchRow_ = new QWidget(card);
    card->switchRow_->setMinimumHeight(44);
    auto* row = new QHBoxLayout(card->switchRow_);
    // The switches clear of the card's outline, as far in as the title.
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(4);
    stack->addWidget(card->switchRow_);
    // Each switch with its caption; the pairs go on one line each when
    // their captions cannot keep their words whole side by side.
    auto* pairs = new SwitchPairsLayout;
    row->addLayout(pairs, 1);

    // Sets everything that newSwitch leaves open. The switch is not in a layout yet: addLabel must
    // follow with it, or it has no place in the row.
    auto addSwitch = [&](SwitchKind kind, const std::string& id, bool on, bool enabled) {
        auto* made = newSwitch(card->switchRow_, 0.7);
        made->setType(kind);
        made->setSwitchId(id);
        made->setOn(on);
        made->setEnabled(enabled);
        return made;
    };
    auto addLabel = [&](CustomSwitch* beside, const std::string& text) {
        // A long toggle text wraps beside its switch rather than widening the card.
        auto* label = utils::makeLabel(text, fonts.regularSmall, theme.fontColor, true, card->switchRow_);
        pairs->addPair(beside, label);
        return label;
    };
    // The consent and the legitimate interest switch of one item both carry this id. The switch
    // kind alone tells them apart, so a handler must look at both.
    const std::string id = utils::getStackViewItemId(item);
    const bool checked = utils::getStackViewItemCheckedStatus(item);
    const bool enabled = utils::getStackViewItemSwitchEnabled(item);
    if (purpose || vendor) {
        // A vendor that declares no purpose on consent gets no consent
        // switch: the TC string keeps no consent for it, so a switch would
        // show a choice that a save drops.
        if (purpose || vendor->vendor.showConsentToggle) {
            card->consentSwitch_ = addSwitch(purpose ? SwitchKind::Purpose : SwitchKind::Vendor, id, checked, enabled);
            card->consentLabel_ = addLabel(card->consentSwitch_, tcfUI ? tcfUI->toggles.consent.label : std::string());
            components::nameFrom(*card->consentSwitch_, {card->titleLabel_, card->consentLabel_});
        }
        // Decides on the second switch separately from the first. A vendor with showConsentToggle
        // false and this flag true gets just the legitimate interest switch, and consentSwitch_ is
        // left unset, which is why later code tests each switch before using it.
        const bool legInt = purpose ? purpose->purpose.showLegitimateInterestToggle
                                    : vendor->vendor.showLegitimateInterestConsentToggle;
        if (legInt) {
            const bool legIntChecked = purpose ? purpose->legitimateInterestChecked : vendor->legitimateInterestChecked;
            // Passed as enabled in every case, while the consent switch follows the item's own
            // enabled state.
            card->legIntSwitch_ =
                addSwitch(purpose ? SwitchKind::PurposeLegInt : SwitchKind::VendorLegInt, id, legIntChecked, true);
            card->legIntLabel_ =
                addLabel(card->legIntSwitch_, tcfUI ? tcfUI->toggles.legitimateInterest.label : std::string());
            components::nameFrom(*card->legIntSwitch_, {card->titleLabel_, card->legIntLabel_});
        }
    } else if (feature) {
        // The id is written in decimal, the form firstWithId compares with: a feature with id 2
        // gets the switch id "2".
        card->consentSwitch_ = addSwitch(SwitchKind::SpecialFeature, std::to_string(feature->specialFeature.id),
                                         feature->checked, enabled);
        std::string caption;
        // The caption is chosen from the state at build time: a checked feature shows the on
        // label, an unchecked one the off label.
        if (tcfUI) {
            caption = feature->checked ? tcfUI->toggles.specialFeaturesToggle.onLabel
                                       : tcfUI->toggles.specialFeaturesToggle.offLabel;
        }
        card->consentLabel_ = addLabel(card->consentSwitch_, caption);
        // The text beside it tells its state, not what it is for.
        components::nameFrom(*card->consentSwitch_, {card->titleLabel_});
    }
    // On a card with switches the arrow belongs to the switch row, not the title row, so the title
    // has the full width to itself.
    card->arrow_ = new components::ExpandArrow(expandIcon(), card->switchRow_);
    components::nameFrom(*card->arrow_, {card->titleLabel_});
    // 15 under the row's top, where the switches sit 8 under it.
    auto* arrowColumn = new QVBoxLayout;
    // The row's own top margin already puts this column 8 down, so the column adds the rest: 15 -
    // 8 = 7. Changing the row's margin leaves the arrow at 15 as long as that margin is not above
    // 15.
    arrowColumn->setContentsMargins(0, arrowTop - row->contentsMargins().top(), 0, 0);
    arrowColumn->setSpacing(0);
    arrowColumn->addWidget(card->arrow_);
    // Takes up the spare height when wrapped captions make the row taller, so the arrow stays at
    // the top instead of moving to the middle.
    arrowColumn->addStretch(1);
    row->addLayout(arrowColumn);

    setDetailMaker(*card, item);

    connect(card, &SecondLayerCard::tapped, this, &TCFSecondLayerCards::handleClickExpand);
    return card;
}

// Turns an existing vendor card into the card of another vendor without building new widgets. It
// works only when both have the same set of switches: a card with just a consent switch is refused
// for a vendor that also needs legitimate interest. On false the card is untouched and the caller
// must make a new one. The captions stay as they are because they do not depend on the vendor.
bool TCFSecondLayerCards::reuseIABCardView(SecondLayerCard& card, const utils::StackViewItem& item, int index)
{
    const auto* vendor = std::get_if<models::VendorProps>(&item);
    if (!vendor || card.kind() != SecondLayerCard::Kind::IAB || !card.vendor_ ||
        SecondLayerCard::switchesOf(vendor->vendor) != card.switches()) {
        return false;
    }
    card.tag_ = index;
    card.titleLabel_->setText(utils::qtText(utils::getStackViewItemTitle(item)));
    const std::string id = utils::getStackViewItemId(item);
    // A card may have either switch, both or none, so each is tested. The id must change along
    // with the state, or a toggle would be reported for the previous vendor.
    if (card.consentSwitch_) {
        card.consentSwitch_->setSwitchId(id);
        card.consentSwitch_->setOn(utils::getStackViewItemCheckedStatus(item));
        card.consentSwitch_->setEnabled(utils::getStackViewItemSwitchEnabled(item));
    }
    // The enabled state needs no update here, since getIABCardView enables this switch for every
    // vendor.
    if (card.legIntSwitch_) {
        card.legIntSwitch_->setSwitchId(id);
        card.legIntSwitch_->setOn(vendor->legitimateInterestChecked);
    }
    // The last vendor's details must never show under this one's title.
    delete card.detailView_;
    // Cleared at once, since the deleted widget must not be handed out by detailView() on the next
    // tap.
    card.detailView_ = nullptr;
    // With its details gone the card counts as closed, even if it was open for the last vendor,
    // and the arrow has to show that.
    card.arrow_->setTurned(false);
    // The old function still holds a copy of the last vendor's item, so leaving it in place would
    // bring that vendor's details back on the next expand.
    setDetailMaker(card, item);
    return true;
}

// Makes a card with title and arrow whatever the item is, so even a purpose gets no switches here.
// Its taps go to a handler of their own that leaves the vendors table alone, and its kind keeps
// reuseIABCardView from taking it.
SecondLayerCard* TCFSecondLayerCards::getIABHeaderOnlyCardView(const utils::StackViewItem& item, int index)
{
    auto* card = new SecondLayerCard(SecondLayerCard::Kind::HeaderOnly);
    card->tag_ = index;
    card->setMinimumHeight(40);
    components::styleListCard(*card, environment_.state->theme());
    column(card, 0, 0, 0, 0, 0);
    addTitleWithArrow(*card, item);
    setDetailMaker(*card, item);

    connect(card, &SecondLayerCard::tapped, this, &TCFSecondLayerCards::handleClickExpandIABCardHeaderOnly);
    return card;
}

// The line break is put before each entry except the first, so the text does not end in an empty
// line. Two names A and B give "• A", a break, then "• B"; an empty list gives an empty text.
std::string TCFSecondLayerCards::bulletList(const std::vector<services::tcf::interfaces::IdAndName>& list)
{
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) text += '\n';
        text += "\u2022 ";
        text += list[i].name;
    }
    return text;
}

// Makes one heading with its bulleted list. An empty list would still give a block with its
// heading, so the caller leaves such lists out beforehand.
CollapsedContainer::Block TCFSecondLayerCards::getVendorDescription(
    const std::string& title, const std::vector<services::tcf::interfaces::IdAndName>& list)
{
    const auto& theme = environment_.state->theme();
    const auto& fonts = environment_.state->fontTheme();
    CollapsedContainer::Block block;
    // Has no parent yet. The caller must give it one, which then also takes care of the two labels
    // inside it.
    block.view = new QWidget();
    auto* layout = column(block.view, 0, 0, 0, 0, 5);
    block.title = utils::makeLabel(title, fonts.regularSmall, theme.fontColor, true, block.view);
    block.list = utils::makeLabel(bulletList(list), fonts.regularBody, theme.fontColor, true, block.view);
    layout->addWidget(block.title);
    layout->addWidget(block.list);
    return block;
}

// Builds the details for one item: two description texts for anything but a vendor, or up to five
// lists and a policy link for a vendor. The container is returned hidden and without a parent, and
// the function stored by setDetailMaker puts it into its card.
CollapsedContainer* TCFSecondLayerCards::getCollapsedContainer(const utils::StackViewItem& item)
{
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();

    auto* container = new CollapsedContainer();
    auto* outer = column(container, 0, 0, 0, 0, 0);
    container->separator_ = utils::makeLine(theme.fontTertiaryColor, container);
    addInnerLine(*outer, container->separator_);
    // Hidden explicitly and before it enters a card. toggle reads this flag, so the first tap
    // finds the details closed and opens them.
    container->setHidden(true);

    const auto* vendorProps = std::get_if<models::VendorProps>(&item);
    if (!vendorProps) {
        auto* body = new QWidget(container);
        auto* layout = column(body, 10, 10, 10, 10, 10);
        container->descriptionLabel_ =
            utils::makeLabel(utils::getStackViewItemDescription(item), fonts.regularBody, theme.fontColor, true, body);
        container->legalDescriptionLabel_ = utils::makeLabel(utils::getStackViewItemDescriptionLegal(item),
                                                             fonts.regularBody, theme.fontColor, true, body);
        layout->addWidget(container->descriptionLabel_);
        layout->addWidget(container->legalDescriptionLabel_);
        outer->addWidget(body);
        return container;
    }

    const auto& vendor = vendorProps->vendor;
    // Stays default-made when there are no localized TCF settings. The lists are still shown then,
    // under whatever headings a default Vendor holds.
    services::settings::Vendor headings;
    if (const TCFUISettings* tcf = localizedTCF(state)) headings = tcfpane::vendorHeadings(*tcf);

    auto* body = new QWidget(container);
    // Every layout ends pinned above the container's bottom, the one without
    // a policy link too (10 points under the lists), so the card's height
    // always follows its content.
    auto* layout = column(body, 10, 10, 10, vendor.policyUrl.empty() ? 10 : 15, 0);
    outer->addWidget(body);
    container->listStack_ = new QWidget(body);
    auto* lists = column(container->listStack_, 0, 0, 0, 0, 10);
    layout->addWidget(container->listStack_);
    // The order here is the order on screen. Each list is paired with its heading by pointer, so
    // nothing is copied; both the vendor and the headings outlive the loop.
    const std::pair<const std::vector<services::tcf::interfaces::IdAndName>*, const std::string*> blocks[] = {
        {&vendor.purposes, &headings.purposes},
        {&vendor.legitimateInterestPurposes, &headings.legitimateInterest},
        {&vendor.specialPurposes, &headings.specialPurposes},
        {&vendor.features, &headings.features},
        {&vendor.specialFeatures, &headings.specialFeatures},
    };
    for (const auto& [list, heading] : blocks) {
        // A heading with nothing under it is left out. A vendor with purposes and features but
        // nothing else gets two blocks, purposes first.
        if (list->empty()) continue;
        CollapsedContainer::Block block = getVendorDescription(*heading, *list);
        // Gives the parentless block its owner, so it is deleted together with the details.
        block.view->setParent(container->listStack_);
        lists->addWidget(block.view);
        container->blocks_.push_back(block);
    }
    if (vendor.policyUrl.empty()) return container;

    // The body's layout has a spacing of 0, so the gaps around the policy title are added by hand:
    // 15 above it and 10 below. A vendor without a policy address has returned before this and
    // gets neither.
    layout->addSpacing(15);
    container->privacyPolicyTitle_ =
        utils::makeLabel(headings.privacyPolicy, fonts.regularSmall, theme.fontColor, true, body);
    layout->addWidget(container->privacyPolicyTitle_);
    layout->addSpacing(10);

    container->linkRow_ = new QWidget(body);
    container->linkRow_->setMinimumHeight(10);
    auto* linkLayout = new QHBoxLayout(container->linkRow_);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    linkLayout->setSpacing(5);
    container->linkIcon_ = new QLabel(container->linkRow_);
    container->linkIcon_->setPixmap(utils::getPDFAssetImage(state, "link"));
    container->linkIcon_->setAlignment(Qt::AlignCenter);
    // The fixed size works together with the scaled contents below: the image is fitted to 10 by
    // 10 whatever its own size, and the row cannot stretch it.
    container->linkIcon_->setFixedSize(10, 10);
    container->linkIcon_->setScaledContents(true);
    // A long address wraps (anywhere, it has no blanks) inside the card
    // rather than widening it.
    container->linkLabel_ =
        utils::makeLabel(vendor.policyUrl, fonts.regularBody, theme.fontColor, true, container->linkRow_);
    // Kept at the top so that the icon stays beside the first line when the address wraps over
    // several.
    linkLayout->addWidget(container->linkIcon_, 0, Qt::AlignTop);
    linkLayout->addWidget(container->linkLabel_, 1);
    // The row as a whole is the tap target; its icon and text are part of it.
    auto* recognizer = new components::LinkGestureRecognizer(container->linkRow_, vendor.policyUrl);
    connect(recognizer, &components::LinkGestureRecognizer::tapped, this, &TCFSecondLayerCards::linkTapped);
    // The text is the row's keyboard stop: its tap reaches the row.
    components::makeTappable(*container->linkLabel_, QAccessible::Link);
    components::shareControl(*container->linkIcon_, *container->linkLabel_);
    layout->addWidget(container->linkRow_);
    return container;
}

// Builds the header with the category's switch and, under it, a hidden list with one row per
// service. Each switch is also entered in a map by id, so that its state can be set later without
// searching the cards.
CategoryCard* TCFSecondLayerCards::getCategoryCardView(const models::CategoryProps& item, int index)
{
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();
    const Category& category = item.category;

    auto* card = new CategoryCard();
    card->tag_ = index;
    components::styleListCard(*card, theme);
    auto* stack = column(card, 0, 0, 0, 0, 0);

    card->header_ = new components::Card(card);
    card->header_->setMinimumHeight(76);
    card->titleLabel_ =
        components::makeCardTitle(utils::getStackViewItemTitle(item), fonts.boldBody, theme.fontColor, card->header_);
    // At least the 16 points of one line: a larger font keeps its descenders.
    card->titleLabel_->setMinimumHeight(16);
    card->descriptionLabel_ = utils::makeLabel(utils::getStackViewItemDescription(item), fonts.regularBody,
                                               theme.fontColor, true, card->header_);
    card->arrow_ = new components::ExpandArrow(expandIcon(), card->header_);
    components::nameFrom(*card->arrow_, {card->titleLabel_});
    card->categorySwitch_ = newSwitch(card->header_, 0.77);
    card->categorySwitch_->setType(SwitchKind::Category);
    card->categorySwitch_->setSwitchId(utils::getStackViewItemId(item));
    card->categorySwitch_->setOn(utils::getStackViewItemCheckedStatus(item));
    card->categorySwitch_->setEnabled(utils::getStackViewItemSwitchEnabled(item));
    // The identifier is the label with "Radio" appended, so a category labelled Marketing gives
    // MarketingRadio. The spoken name set next is the plain label.
    card->categorySwitch_->setAccessibilityIdentifier(utils::qtText(category.label + "Radio"));
    card->categorySwitch_->setAccessibleName(utils::qtText(category.label));
    components::layOutCardHeader(*card->header_, {.title = card->titleLabel_,
                                                  .toggle = card->categorySwitch_,
                                                  .arrow = card->arrow_,
                                                  .text = card->descriptionLabel_,
                                                  .textGap = 20});
    stack->addWidget(card->header_);

    card->serviceList_ = new QWidget(card);
    auto* list = column(card->serviceList_, 12, 0, 12, 8, 0);
    // The line belongs to the list, not the card, so it hides and shows with the services and a
    // closed card has no line at its bottom.
    card->separator_ = utils::makeLine(theme.fontTertiaryColor, card->serviceList_);
    list->addWidget(card->separator_);
    for (const Service& service : category.services) {
        auto* row = new QWidget(card->serviceList_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);
        rowLayout->setSpacing(4);
        auto* made = newSwitch(row, 0.55);
        // A service is found through its category's slug together with its own id, so both must be
        // set, unlike the category switch, which has a single switch id.
        made->setCategorySlug(category.slug);
        made->setServiceId(service.id);
        made->setIsChildren(true);
        made->setType(SwitchKind::Service);
        made->setOn(service.consent.status);
        // Services of an essential category show their state but cannot be switched.
        made->setEnabled(!category.isEssential);
        rowLayout->addWidget(made, 0, Qt::AlignVCenter);
        // Building a card again for the same service id replaces the entry, so the map leads to
        // the switch made last.
        purposesTabServicesSwitches_[service.id] = made;
        auto* label = utils::makeLabel(service.name, fonts.regularSmall, theme.fontColor, true, row);
        rowLayout->addWidget(label, 1, Qt::AlignVCenter);
        components::nameFrom(*made, {label});
        list->addWidget(row);
        card->serviceRows_.push_back(row);
        card->serviceSwitches_.push_back(made);
    }
    card->serviceList_->setHidden(true);
    stack->addWidget(card->serviceList_);
    // The key is read back from the switch, so this has to come after setSwitchId above.
    purposesTabCategorySwitches_[card->categorySwitch_->switchId()] = card->categorySwitch_;

    // The tap action is put on the header and the arrow, not on the whole card, so a tap between
    // the service rows does not close the list. Each action passes its own widget on, and the
    // handler checks it again.
    for (QWidget* target : {static_cast<QWidget*>(card->header_), static_cast<QWidget*>(card->arrow_)}) {
        components::addTapAction(*target, this, [this, target] { handleClickExpandCategories(target); });
    }
    return card;
}

// Needs the detail view and its layout to be in place. When the section yields no container it
// returns false and leaves the card as it was. Taps on links inside the section are sent on as
// linkTapped.
bool TCFSecondLayerCards::addSection(VendorCard& card, const models::ServiceSection& section)
{
    components::DetailSectionViews views =
        components::makeDetailSection(*environment_.state, section, card.detailView_,
                                      [this](components::LinkGestureRecognizer* link) { emit linkTapped(link); });
    if (!views.container) return false;
    card.detailView_->layout()->addWidget(views.container);
    card.sectionContainers_.push_back(views.container);
    return true;
}

// A service without history gets no table and no heading. Otherwise the view puts its parts
// straight into the layout of the details, and the card keeps pointers to them.
void TCFSecondLayerCards::addHistory(VendorCard& card, const Service& service)
{
    const auto& history = service.consent.history;
    if (history.empty()) return;
    services::settings::Labels labels;
    if (const TCFUISettings* tcf = localizedTCF(*environment_.state)) labels = tcf->labels.nonTCFLabels;
    // The cast relies on getVendorsCardView having given the details a vertical layout through
    // column; another kind of layout there would break it.
    auto* view = new components::HistoryView(*environment_.state, history, labels, card.detailView_,
                                             *static_cast<QBoxLayout*>(card.detailView_->layout()));
    card.historySeparator_ = view->separator();
    card.historyHeading_ = view->heading();
    card.historyTable_ = view->table();
    card.tableFooter_ = view->toggle();
    card.showMoreLabel_ = view->toggleLabel();
    card.historyToggle_ = view->recognizer();
    // The view may come without a recognizer, and then there is nothing to connect.
    if (card.historyToggle_) {
        connect(card.historyToggle_, &components::ToggleHistoryTable::tapped, this,
                &TCFSecondLayerCards::handleClickExpandHistoryTable);
    }
}

// The service index does three jobs: it is the card's tag, picks the detail sections here and
// later picks the open flag in handleClickServiceExpand. It must therefore be the service's
// position in both of those lists, or a card shows another service's details.
VendorCard* TCFSecondLayerCards::getVendorsCardView(const Category& category, const Service& service, int serviceIndex)
{
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();

    auto* card = new VendorCard();
    card->tag_ = serviceIndex;
    card->setMinimumHeight(40);
    components::styleListCard(*card, theme);
    auto* stack = column(card, 0, 0, 0, 0, 0);

    card->header_ = new components::Card(card);
    card->header_->setMinimumHeight(58);
    card->nameLabel_ = components::makeCardTitle(service.name, fonts.boldBody, theme.fontColor, card->header_);
    card->nameLabel_->setMinimumHeight(16);
    card->categoryLabel_ = utils::makeLabel(category.label, fonts.regularSmall, theme.fontColor, true, card->header_);
    card->arrow_ = new components::ExpandArrow(expandIcon(), card->header_);
    components::nameFrom(*card->arrow_, {card->nameLabel_});
    card->vendorSwitch_ = newSwitch(card->header_, 0.77);
    card->vendorSwitch_->setType(SwitchKind::VendorService);
    card->vendorSwitch_->setCategorySlug(category.slug);
    card->vendorSwitch_->setServiceId(service.id);
    card->vendorSwitch_->setOn(service.consent.status);
    card->vendorSwitch_->setEnabled(!category.isEssential);
    card->vendorSwitch_->setAccessibilityIdentifier(utils::qtText(service.name + "Radio"));
    card->vendorSwitch_->setAccessibleName(utils::qtText(service.name));
    components::layOutCardHeader(*card->header_, {.title = card->nameLabel_,
                                                  .subtitle = card->categoryLabel_,
                                                  .toggle = card->vendorSwitch_,
                                                  .arrow = card->arrow_});
    stack->addWidget(card->header_);

    card->detailView_ = new QWidget(card);
    // Made before the sections and the history, since addSection and addHistory both add to this
    // layout.
    column(card->detailView_, 20, 8, 20, 8, 10);
    card->separator_ = utils::makeLine(theme.fontTertiaryColor, card->detailView_);
    card->detailView_->layout()->addWidget(card->separator_);
    // The sections of the service at this row; none when the list is shorter
    // (it was made for other data, as after a language change).
    if (const auto* info = environment_.expandedServicesInfo;
        info && serviceIndex >= 0 && static_cast<std::size_t>(serviceIndex) < info->size()) {
        for (const auto& section : (*info)[static_cast<std::size_t>(serviceIndex)]) addSection(*card, section);
    }
    // Comes after the sections so that the consent history ends the details.
    addHistory(*card, service);
    card->detailView_->setHidden(true);
    stack->addWidget(card->detailView_);

    // Kept apart from the map of the category cards: the same service can have a switch in each
    // tab, and one entry must not push out the other.
    vendorsTabServicesSwitches_[service.id] = card->vendorSwitch_;

    for (QWidget* target : {static_cast<QWidget*>(card->header_), static_cast<QWidget*>(card->arrow_)}) {
        components::addTapAction(*target, this, [this, target] { handleClickServiceExpand(target); });
    }
    return card;
}

namespace {

// Opens a closed detail view or closes an open one, turning the arrow to
// match; answers whether it is open now.
bool toggle(QWidget* detail, components::ExpandArrow* arrow)
{
    // Without details there is nothing to open, so the arrow is left as it is and the answer is
    // closed.
    if (!detail) return false;
    // isHidden() tells the widget's own flag, where isVisible() would also be false when a parent
    // is hidden. An open detail view in a pane that is not on screen is thus still closed by this
    // call, not opened again.
    const bool open = detail->isHidden();
    detail->setHidden(!open);
    if (arrow) arrow->setTurned(open);
    return open;
}

}  // namespace

// The order matters: the tap is reported first, then the details change, and the table is measured
// last with the new height. The switches inside the card are not touched.
void TCFSecondLayerCards::handleClickExpand(SecondLayerCard* card)
{
    viewTapped();
    if (card) toggle(card->detailView(), card->arrow());
    remeasureTable();
}

// Does the same as handleClickExpand but without remeasuring the table.
void TCFSecondLayerCards::handleClickExpandIABCardHeaderOnly(SecondLayerCard* card)
{
    viewTapped();
    if (card) toggle(card->detailView(), card->arrow());
}

void TCFSecondLayerCards::handleClickExpandCategories(QWidget* tapped)
{
    viewTapped();
    auto* card = qobject_cast<CategoryCard*>(tapped ? tapped->parentWidget() : nullptr);
    // The header is a direct child of the card, so the cast above finds the card for it. The arrow
    // was made inside the header, its parent is not a card, and the card has to be looked up this
    // way.
    if (!card && tapped) card = CategoryCard::of(tapped);
    // A tap from any other widget inside the card is dropped here, after it has been reported to
    // the screen.
    if (!card || (tapped != card->header() && tapped != card->arrow())) return;
    toggle(card->serviceList(), card->arrow());
}

// Opens or closes a service card and writes the result to the shared list of open flags, at the
// position given by the card's tag.
void TCFSecondLayerCards::handleClickServiceExpand(QWidget* tapped)
{
    viewTapped();
    VendorCard* card = tapped ? VendorCard::of(tapped) : nullptr;
    if (card && (tapped == card->header() || tapped == card->arrow())) {
        // The flag follows what the card shows, so a card built collapsed
        // after a rebuild never leaves the arrow and the flag disagreeing.
        const bool open = toggle(card->detailView(), card->arrow());
        // The flag is written only when the list is there and long enough: with 5 flags, tags 0 to
        // 4 are stored. A tag outside that range still opens the card, but the state is not kept
        // in the list.
        if (auto* flags = environment_.toggledServices;
            flags && card->tag() >= 0 && static_cast<std::size_t>(card->tag()) < flags->size()) {
            (*flags)[static_cast<std::size_t>(card->tag())] = open;
        }
    }
    remeasureTable();
}

// Reaches the history view through the table the recognizer belongs to, so it needs no card. The
// view itself changes how much is shown; what is left to do here is to report the tap and
// remeasure the table.
void TCFSecondLayerCards::handleClickExpandHistoryTable(components::ToggleHistoryTable* toggleTable)
{
    viewTapped();
    if (!toggleTable) return;
    components::HistoryView* view = components::HistoryView::of(toggleTable->table());
    if (!view) return;
    view->toggleExpanded();
    // The card just changed height inside its row.
    remeasureTable();
}

}  // namespace vardenix::containers
