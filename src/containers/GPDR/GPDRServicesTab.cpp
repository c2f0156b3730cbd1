/*
 * Builds one collapsed card per service by walking the snapshot's categories and their services,
 * then a copyable id row when the snapshot has a controller id. Headers are built at once. A
 * card's sections and history are added the first time it opens, whether a tap or a call from the
 * pane opens it. Both ways flip the card's flag in the shared `toggledServices`, turn the arrow
 * and settle the layout. One running service index ties `cards_`, `services_`, `toggledServices`
 * and `expandedServicesInfo` together, so all four must keep the same order. Later text changes
 * are applied in place by that index, without rebuilding a card.
 */
#include "containers/GPDR/GPDRServicesTab.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <string_view>

#include "components/Accessibility.h"
#include "components/LinkGestureRecognizer.h"
#include "components/TapGestureRecognizer.h"
#include "controllers/TagLabelsViewController.h"
#include "models/FontTheme.h"
#include "models/Theme.h"
#include "services/settings/UISettings.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

namespace {

using components::CustomSwitch;
using components::SwitchKind;
using gpdrtab::cardInset;
using gpdrtab::makeIcon;
using models::ServiceSection;
using services::settings::Category;
using services::settings::Service;

// Returns the first section whose category equals `key`, or null when there is none. The pointer
// refers into `sections`, so it is good only as long as that vector is left unchanged.
const ServiceSection* findSection(const std::vector<ServiceSection>& sections, const std::string& key)
{
    const auto found =
        std::find_if(sections.begin(), sections.end(), [&](const ServiceSection& s) { return s.category == key; });
    return found == sections.end() ? nullptr : &*found;
}

}  // namespace

int GPDRServicesTab::collapsedHistoryHeight(std::size_t entries)
{
    return components::HistoryView::collapsedHeight(entries);
}

int GPDRServicesTab::expandedHistoryHeight(std::size_t entries)
{
    return components::HistoryView::expandedHeight(entries);
}

// Keeps references to `environment` and `data`, and `services_` points into `data`, so both must
// outlive the tab.
GPDRServicesTab::GPDRServicesTab(const GPDREnvironment& environment, const models::ViewData& data,
                                 std::shared_ptr<components::TopConstraint> topConstraint, QWidget* container)
    : environment_(environment), data_(data)
{
    const gpdrtab::CardList list =
        gpdrtab::makeCardList(environment_, std::move(topConstraint), container,
                              QStringLiteral("secondSwitchScrollView"), QStringLiteral("secondSwitchStackView"));
    scrollView_ = list.scroll;
    stackView_ = list.stack;
    auto* cards = static_cast<QVBoxLayout*>(list.stack->layout());

    // Runs on across categories and is not reset: with two services in the first category, the
    // second category's first card gets index 2. A service listed under two categories gets two
    // cards, each with its own index.
    std::size_t serviceIndex = 0;
    for (std::size_t categoryIndex = 0; categoryIndex < data_.categories.size(); ++categoryIndex) {
        const Category& category = data_.categories[categoryIndex];
        for (const Service& service : category.services) buildCard(serviceIndex++, categoryIndex, category, service);
    }
    if (!data_.controllerId.empty()) buildControllerIdRow();
    // Added last, after the optional id row, so that spare height collects at the bottom and the
    // cards stay packed at the top.
    cards->addStretch(1);
}

GPDRServicesTab::~GPDRServicesTab() = default;

// Must be called in ascending index order, because the views are appended and later looked up by
// position. `service` has to be an element of the snapshot, not a temporary, since its address is
// kept.
void GPDRServicesTab::buildCard(std::size_t serviceIndex, std::size_t categoryIndex, const Category& category,
                                const Service& service)
{
    const utils::ScreenState& state = *environment_.state;
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();

    CardViews views;
    views.serviceIndex = serviceIndex;
    views.categoryIndex = categoryIndex;
    views.card = gpdrtab::generateCard(state);
    views.card->setObjectName(QStringLiteral("serviceCard%1").arg(serviceIndex));
    // The card is created without a parent; adding it to the stack's layout gives it one, and with
    // it an owner.
    static_cast<QVBoxLayout*>(stackView_->layout())->addWidget(views.card);

    auto* header = new components::Card(views.card);
    views.header = header;
    // Unfilled: the card's fill shows through, and nothing covers its outline.
    header->setMinimumHeight(58);
    views.nameLabel = components::makeCardTitle(service.name, fonts.boldBody, theme.fontColor, header);
    views.nameLabel->setMinimumHeight(16);
    views.categoryLabel = utils::makeLabel(category.label, fonts.regularSmall, theme.fontColor, true, header);

    auto* detail = new QWidget(views.card);
    views.detailView = detail;
    components::fillCardWidth(*detail);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(cardInset, 0, cardInset, 0);
    detailLayout->setSpacing(12);
    views.separator = utils::makeLine(theme.fontTertiaryColor, detail);
    detailLayout->addWidget(views.separator);
    // Hides the part explicitly and its separator with it. Opening and closing later read this
    // hidden state to tell which way to go.
    gpdrtab::setOpen(detail, false);

    views.expandArrow = new components::ExpandArrow(utils::getPDFAssetImage(state, "expand"), header);
    components::nameFrom(*views.expandArrow, {views.nameLabel});
    // A pending decision wins over the snapshot: a stored status of off with a pending on shows
    // the switch on. Without a pending entry for this id the stored status shows. For an essential
    // category the switch is disabled.
    views.serviceSwitch = gpdrtab::makeSwitch(
        state, header, category, gpdrtab::shownStatus(environment_.servicesUpdated, service.id, service.consent.status),
        0.77);
    connect(views.serviceSwitch, &CustomSwitch::userToggled, this,
            [this](CustomSwitch* source, bool) { emit switchToggled(source); });
    views.serviceSwitch->setType(SwitchKind::Service);
    // `showService` finds a card by the id stored here.
    views.serviceSwitch->setServiceId(service.id);
    views.serviceSwitch->setAccessibilityIdentifier(utils::qtText(service.name + "Radio"));
    views.serviceSwitch->setAccessibleName(utils::qtText(service.name));

    components::layOutCardHeader(*header, {.title = views.nameLabel,
                                           .subtitle = views.categoryLabel,
                                           .toggle = views.serviceSwitch,
                                           .arrow = views.expandArrow});

    // The handler captures the index, not a pointer to the card's views: `cards_` is still
    // growing, and a reallocation would leave such a pointer dangling.
    for (QWidget* target : {static_cast<QWidget*>(header), static_cast<QWidget*>(views.expandArrow)}) {
        connect(new components::TapGestureRecognizer(target), &components::TapGestureRecognizer::tapped, this,
                [this, serviceIndex] { handleClickServiceExpand(serviceIndex); });
    }

    auto* cardLayout = static_cast<QVBoxLayout*>(views.card->layout());
    cardLayout->addWidget(header);
    cardLayout->addWidget(detail);
    // Both vectors grow together, so position `serviceIndex` means the same service in each.
    cards_.push_back(std::move(views));
    services_.push_back(&service);
}

// Runs its work once per card; later calls return at the flag. Sections come before the history
// because each appends to the same layout, which fixes their order on screen.
void GPDRServicesTab::buildDetails(CardViews& card)
{
    if (card.detailsBuilt || !card.detailView) return;
    card.detailsBuilt = true;
    buildSections(card);
    if (card.serviceIndex < services_.size()) buildHistory(card, *services_[card.serviceIndex]);
    // Applies the part's present state to the children just added. On a first open the part is
    // still hidden, so they are hidden too, and the caller then shows everything in one step.
    gpdrtab::setOpen(card.detailView, !card.detailView->isHidden());
}

// Details are built before the part is shown, so a first open does not lay out the window again
// for each view added.
void GPDRServicesTab::setCardOpen(CardViews& card, bool open)
{
    if (open) buildDetails(card);
    if (card.detailView) gpdrtab::setOpen(card.detailView, open);
}

// The tap is reported first, even when the index turns out to be out of range. After that, nothing
// changes unless both the flags and the cards cover the index.
void GPDRServicesTab::handleClickServiceExpand(std::size_t serviceIndex)
{
    if (environment_.viewTapped) environment_.viewTapped();
    std::vector<bool>* flags = environment_.toggledServices;
    if (!flags || serviceIndex >= flags->size() || serviceIndex >= cards_.size()) return;
    (*flags)[serviceIndex] = !(*flags)[serviceIndex];
    CardViews& card = cards_[serviceIndex];
    if (card.expandArrow) card.expandArrow->setTurned((*flags)[serviceIndex]);
    // `isHidden` reports the part's own state, whereas `isVisible` would also be false whenever a
    // parent is not on screen.
    if (card.detailView) setCardOpen(card, card.detailView->isHidden());
    // Delivers the pending layout requests now, so the new heights are in place when the handler
    // returns.
    gpdrtab::layoutIfNeeded();
}

// Unlike a tap, this does not call `viewTapped`, and it never closes a card: one already flagged
// open is only scrolled to. When several cards share the id, the first in walk order is used.
QWidget* GPDRServicesTab::showService(const std::string& serviceId)
{
    const auto card = std::find_if(cards_.begin(), cards_.end(), [&](const CardViews& views) {
        return views.serviceSwitch && views.serviceSwitch->serviceId() == serviceId;
    });
    if (card == cards_.end() || !card->card) return nullptr;

    // Opened before the scroll: a scroll range is bounded by the content,
    // and the card's details make the room to bring it to the top.
    std::vector<bool>* flags = environment_.toggledServices;
    if (flags && card->serviceIndex < flags->size() && !(*flags)[card->serviceIndex]) {
        (*flags)[card->serviceIndex] = true;
        if (card->expandArrow) card->expandArrow->setTurned(true);
        setCardOpen(*card, true);
        gpdrtab::layoutIfNeeded();
    }
    // The card's y is relative to the stack, which is the scrolled content. A card at 300 scrolls
    // the content to 294, leaving a gap of 6 above it.
    if (scrollView_) scrollView_->scrollContentTo(card->card->y() - 6.0);
    return card->card;
}

// Matches by position, not by id, so `newData` must list its services in the order the cards were
// built from. Cards beyond its end keep their texts, and surplus services are ignored.
void GPDRServicesTab::retext(const models::ViewData& newData)
{
    // Flattened in the same walk as the constructor's, so that the indexes agree. The pointers are
    // used only within this call.
    std::vector<const Service*> services;
    for (const Category& category : newData.categories) {
        for (const Service& service : category.services) services.push_back(&service);
    }
    for (CardViews& card : cards_) {
        if (card.serviceIndex < services.size() && card.nameLabel) {
            card.nameLabel->setText(utils::qtText(services[card.serviceIndex]->name));
            if (card.serviceSwitch) card.serviceSwitch->setAccessibleName(card.nameLabel->text());
        }
        if (card.categoryIndex < newData.categories.size() && card.categoryLabel) {
            card.categoryLabel->setText(utils::qtText(newData.categories[card.categoryIndex].label));
        }
        // Sections and history exist only on cards that have been opened; for the others these two
        // steps do nothing.
        retextSections(card);
        if (card.history) card.history->retext(gpdrtab::gdprSettings(*environment_.state).labels);
    }
    // Only the caption is translated; the id itself stays as built.
    if (controllerIdRow_ && controllerIdRow_->titleLabel) {
        controllerIdRow_->titleLabel->setText(
            utils::qtText(gpdrtab::gdprSettings(*environment_.state).labels.general.controllerId));
    }
}

void GPDRServicesTab::buildSections(CardViews& card)
{
    if (!environment_.expandedServicesInfo) return;
    const auto& info = *environment_.expandedServicesInfo;
    if (card.serviceIndex >= info.size()) return;
    auto* detailLayout = static_cast<QVBoxLayout*>(card.detailView->layout());
    const auto onLink = [this](components::LinkGestureRecognizer* link) { emit linkTapped(link); };
    for (const ServiceSection& section : info[card.serviceIndex]) {
        SectionViews views = components::makeDetailSection(*environment_.state, section, card.detailView, onLink);
        // A section that yields no container is neither laid out nor remembered, so `sections` can
        // be shorter than the info it came from.
        if (!views.container) continue;
        detailLayout->addWidget(views.container);
        card.sections.push_back(std::move(views));
    }
}

void GPDRServicesTab::buildHistory(CardViews& card, const Service& service)
{
    const auto& entries = service.consent.history;
    if (entries.empty()) return;
    const utils::ScreenState& state = *environment_.state;
    auto* view = new components::HistoryView(state, entries, gpdrtab::gdprSettings(state).labels, card.detailView,
                                             *static_cast<QVBoxLayout*>(card.detailView->layout()));
    // The view may have no toggle, in which case there is nothing to connect.
    if (components::ToggleHistoryTable* recognizer = view->recognizer()) {
        connect(recognizer, &components::ToggleHistoryTable::tapped, this,
                &GPDRServicesTab::handleClickExpandHistoryTable);
    }
    card.history = view;
}

void GPDRServicesTab::buildControllerIdRow()
{
    const utils::ScreenState& state = *environment_.state;
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();

    ControllerIdRowViews views;
    views.row = new QWidget;
    views.row->setObjectName(QStringLiteral("controllerIdRow"));
    // 50 points, or as tall as a long id wrapped over several lines needs.
    views.row->setMinimumHeight(50);
    views.titleLabel = utils::makeLabel(gpdrtab::gdprSettings(state).labels.general.controllerId, fonts.regularSmall,
                                        theme.fontSecondaryColor, false, views.row);
    views.titleLabel->setMinimumHeight(14);
    // A real id is one unbroken word of 64 characters: it wraps anywhere
    // inside its 0.86 of the row and never widens the tab.
    views.valueLabel = utils::makeLabel(data_.controllerId, fonts.regularBody, theme.fontColor, true, views.row);
    views.valueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    views.valueLabel->setObjectName(QStringLiteral("controllerIdValue"));
    views.valueLabel->setMinimumHeight(16);
    views.copyIcon = makeIcon(views.row, state, "copy");
    views.copyIcon->setObjectName(QStringLiteral("copyIcon"));
    // Named after the row's title, the caption a person sees over the id.
    components::makeTappable(*views.copyIcon, QAccessible::Button);
    components::nameFrom(*views.copyIcon, {views.titleLabel});
    connect(new components::TapGestureRecognizer(views.copyIcon), &components::TapGestureRecognizer::tapped, this,
            &GPDRServicesTab::handleCopyToClipboard);

    auto* layout = new QGridLayout(views.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(4);
    layout->addWidget(views.titleLabel, 0, 0, 1, 2);
    layout->addWidget(views.valueLabel, 1, 0);
    layout->addWidget(views.copyIcon, 1, 1, Qt::AlignRight | Qt::AlignTop);
    // The columns share the width 86 to 14: in a row 400 wide, about 344 for the id and 56 for the
    // icon.
    layout->setColumnStretch(0, 86);
    layout->setColumnStretch(1, 14);
    // The empty third row takes the surplus height, which keeps the caption and the id together at
    // the top.
    layout->setRowStretch(2, 1);
    static_cast<QVBoxLayout*>(stackView_->layout())->addWidget(views.row);
    controllerIdRow_ = std::move(views);
}

// One slot serves the histories of all cards: the recognizer leads to its table, and the table to
// the view that owns it.
void GPDRServicesTab::handleClickExpandHistoryTable(components::ToggleHistoryTable* recognizer)
{
    if (environment_.viewTapped) environment_.viewTapped();
    if (!recognizer) return;
    if (components::HistoryView* view = components::HistoryView::of(recognizer->table())) view->toggleExpanded();
    gpdrtab::layoutIfNeeded();
}

void GPDRServicesTab::handleCopyToClipboard()
{
    // The confirmation tells what already happened.
    QGuiApplication::clipboard()->setText(utils::qtText(data_.controllerId));
    auto* alert =
        new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(copyAlertTitle), QString::fromLatin1(copyAlertMessage),
                        QMessageBox::NoButton, environment_.alertParent);
    alert->setObjectName(QStringLiteral("copyAlert"));
    alert->addButton(QString::fromLatin1(copyAlertButton), QMessageBox::RejectRole);
    // The box deletes itself once closed, and `copyAlert_`, a guarded pointer, then reads null. A
    // further tap while one is open makes another box, and `copyAlert_` follows the newer one.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    copyAlert_ = alert;
    alert->open();
}

// Looks sections up by their type, since skipped ones shift the positions. A section without a
// type, or whose type is no longer in the info, keeps its old texts.
void GPDRServicesTab::retextSections(CardViews& card)
{
    if (!environment_.expandedServicesInfo) return;
    const auto& info = *environment_.expandedServicesInfo;
    if (card.serviceIndex >= info.size()) return;
    for (SectionViews& views : card.sections) {
        if (!views.container || !views.container->type()) continue;
        const std::string& key = *views.container->type();
        if (const ServiceSection* section = findSection(info[card.serviceIndex], key)) {
            components::retextDetailSection(views, *section);
        }
    }
}

}  // namespace vardenix::containers
