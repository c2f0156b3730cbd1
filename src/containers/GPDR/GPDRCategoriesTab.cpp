/*
 * Shows the consent categories as a column of cards, each with a switch and a service list that
 * opens on a tap. The constructor builds the cards closed; a tap on a header or its arrow reaches
 * `handleClickExpand`, which flips the category's shared flag, has `buildRows` fill the list the
 * first time and then opens or closes it. Switch positions come from `shownStatus`, which prefers
 * a built row's live switch over the recorded decisions. Flipped switches and tapped help icons
 * leave as signals; this code records no decision itself.
 */
#include "containers/GPDR/GPDRCategoriesTab.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "components/Accessibility.h"
#include "components/TapGestureRecognizer.h"
#include "models/FontTheme.h"
#include "models/Theme.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

using components::CustomSwitch;
using components::SwitchKind;
using services::settings::Category;
using services::settings::Service;

GPDRCategoriesTab::GPDRCategoriesTab(const GPDREnvironment& environment, const models::ViewData& data,
                                     std::shared_ptr<components::TopConstraint> topConstraint, QWidget* container)
    : environment_(environment), data_(data)
{
    const gpdrtab::CardList list =
        gpdrtab::makeCardList(environment_, std::move(topConstraint), container, QStringLiteral("switchScrollView"),
                              QStringLiteral("switchStackView"));
    scrollView_ = list.scroll;
    stackView_ = list.stack;
    auto* cards = static_cast<QVBoxLayout*>(list.stack->layout());

    // Cards are built in category order, so a card's place in `cards_` equals its category index.
    // `shownStatus` and `handleClickExpand` index `cards_` on that basis.
    for (std::size_t index = 0; index < data.categories.size(); ++index) buildCard(index, data.categories[index]);
    // The stretch takes the spare height below the last card, so a short list stays at the top
    // instead of spreading out.
    cards->addStretch(1);
}

GPDRCategoriesTab::~GPDRCategoriesTab() = default;

void GPDRCategoriesTab::buildCard(std::size_t categoryIndex, const Category& category)
{
    const utils::ScreenState& state = *environment_.state;
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();
    using gpdrtab::cardInset;

    CardViews views;
    views.categoryIndex = categoryIndex;
    views.card = gpdrtab::generateCard(state);
    views.card->setObjectName(QStringLiteral("categoryCard%1").arg(categoryIndex));
    static_cast<QVBoxLayout*>(stackView_->layout())->addWidget(views.card);

    auto* header = new components::Card(views.card);
    views.header = header;
    // Unfilled: the card's fill shows through, and nothing covers its outline.
    header->setMinimumHeight(76);
    views.titleLabel = components::makeCardTitle(category.label, fonts.boldBody, theme.fontColor, header);
    views.titleLabel->setMinimumHeight(16);
    views.titleLabel->setContentsMargins(0, 3, 0, 0);
    views.descriptionLabel =
        utils::makeLabel(category.categoryDescription, fonts.regularBody, theme.fontColor, true, header);

    // The hidden service list: a separator line, then the service rows,
    // built when the card first opens.
    auto* list = new QWidget(views.card);
    views.serviceList = list;
    components::fillCardWidth(*list);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(cardInset, 0, cardInset, 0);
    listLayout->setSpacing(6);
    views.separator = utils::makeLine(theme.fontTertiaryColor, list);
    listLayout->addWidget(views.separator);
    gpdrtab::setOpen(list, false);

    views.expandArrow = new components::ExpandArrow(icon("expand"), header);
    components::nameFrom(*views.expandArrow, {views.titleLabel});
    // The category switch starts on when the category is essential or at least one service is on.
    // With services off, on, off the loop stops after the second and the switch starts on; a
    // non-essential category without services starts off. This card is not in `cards_` yet, so the
    // statuses come from the data and the pending decisions.
    bool anyOn = false;
    for (std::size_t index = 0; index < category.services.size() && !anyOn; ++index) {
        anyOn = shownStatus(categoryIndex, index);
    }
    views.categorySwitch = gpdrtab::makeSwitch(state, header, category, category.isEssential || anyOn, 0.77);
    views.categorySwitch->setType(SwitchKind::Category);
    views.categorySwitch->setServiceId(std::string());
    // Made from the label at construction. `retext` renews the accessible name but leaves this
    // identifier as it is.
    views.categorySwitch->setAccessibilityIdentifier(utils::qtText(category.label + "Radio"));
    // A screen reader says the caption beside the switch.
    views.categorySwitch->setAccessibleName(utils::qtText(category.label));
    // Passes on the switch and drops the new position; no other switch is moved here.
    connect(views.categorySwitch, &CustomSwitch::userToggled, this,
            [this](CustomSwitch* source, bool) { emit switchToggled(source); });

    components::layOutCardHeader(*header, {.title = views.titleLabel,
                                           .toggle = views.categorySwitch,
                                           .arrow = views.expandArrow,
                                           .text = views.descriptionLabel,
                                           .textGap = 15});

    // The handler captures the index, not `views`, which is a local that is moved into `cards_` at
    // the end.
    for (QWidget* target : {static_cast<QWidget*>(header), static_cast<QWidget*>(views.expandArrow)}) {
        connect(new components::TapGestureRecognizer(target), &components::TapGestureRecognizer::tapped, this,
                [this, categoryIndex] { handleClickExpand(categoryIndex); });
    }

    auto* cardLayout = static_cast<QVBoxLayout*>(views.card->layout());
    cardLayout->addWidget(header);
    cardLayout->addWidget(list);
    cards_.push_back(std::move(views));
}

// Fills a card's list below its separator, once: a second call, a list that is gone or an index
// past the data returns without effect.
void GPDRCategoriesTab::buildRows(CardViews& views)
{
    if (views.rowsBuilt || !views.serviceList || views.categoryIndex >= data_.categories.size()) return;
    views.rowsBuilt = true;
    const Category& category = data_.categories[views.categoryIndex];
    const utils::ScreenState& state = *environment_.state;
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();
    QWidget* list = views.serviceList;
    auto* listLayout = static_cast<QVBoxLayout*>(list->layout());
    const auto flipped = [this](CustomSwitch* source, bool) { emit switchToggled(source); };

    for (std::size_t index = 0; index < category.services.size(); ++index) {
        const Service& service = category.services[index];
        // `rowsBuilt` is already true, but this row is not in `views.rows` yet. At index 2 the
        // vector holds two rows, so `shownStatus` finds no live switch and falls back to the
        // recorded status. Adding the row before this call would change what is read.
        const bool on = shownStatus(views.categoryIndex, index);
        ServiceRowViews row;
        row.row = new QWidget(list);
        utils::setBackgroundColor(*row.row, theme.backgroundColor);
        row.row->setMinimumHeight(35);
        row.childSwitch = gpdrtab::makeSwitch(state, row.row, category, on, 0.55);
        row.childSwitch->setType(SwitchKind::Service);
        row.childSwitch->setServiceId(service.id);
        row.childSwitch->setIsChildren(true);
        connect(row.childSwitch, &CustomSwitch::userToggled, this, flipped);
        auto* holder = new QWidget(row.row);
        holder->setMinimumHeight(10);
        row.nameLabel = utils::makeLabel(service.name, fonts.regularSmall, theme.fontColor, true, holder);
        // Level with the switch's centre, as the row's other views are.
        row.nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The switch and the help icon are named after the row's caption.
        components::nameFrom(*row.childSwitch, {row.nameLabel});
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->addWidget(row.nameLabel);
        row.helpIcon = gpdrtab::makeIcon(row.row, icon("help"));
        row.helpIcon->setObjectName(QStringLiteral("helpIcon"));
        components::makeTappable(*row.helpIcon, QAccessible::Button);
        components::nameFrom(*row.helpIcon, {row.nameLabel});
        // The id is captured as a copy, so the handler does not depend on the service record
        // later.
        connect(new components::TapGestureRecognizer(row.helpIcon), &components::TapGestureRecognizer::tapped, this,
                [this, id = utils::qtText(service.id)] { emit infoTapped(id); });
        auto* rowLayout = new QHBoxLayout(row.row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        rowLayout->addWidget(row.childSwitch, 0, Qt::AlignVCenter);
        // Fills the switch's column up to 50, so the names line up: a switch 37 wide gets 13 more,
        // one of 50 or wider gets none. The layout's own spacing is 0, so this gap is the whole
        // distance.
        rowLayout->addSpacing(std::max(0, 50 - row.childSwitch->sizeHint().width()));
        // The name's holder alone has a stretch, so it takes the width left over and pushes the
        // help icon to the right edge.
        rowLayout->addWidget(holder, 1);
        rowLayout->addSpacing(12);
        rowLayout->addWidget(row.helpIcon, 0, Qt::AlignVCenter);
        listLayout->addWidget(row.row);
        views.rows.push_back(std::move(row));
    }
    // Applies the list's present state again now that it has rows. Building does not open it;
    // `handleClickExpand` does that afterwards.
    gpdrtab::setOpen(list, !list->isHidden());
}

const QPixmap& GPDRCategoriesTab::icon(const char* name)
{
    // Drawn once per tab: every card shows the same arrow, every row the
    // same help icon.
    const auto found = icons_.find(name);
    // The reference points into `icons_`, on this path and the next, so it is good for as long as
    // the entry stays there.
    if (found != icons_.end()) return found->second;
    return icons_.emplace(name, utils::getPDFAssetImage(*environment_.state, name)).first->second;
}

// Gives the position a service's switch shows or would show. A built row's switch comes first,
// since the user may have flipped it; without one, the status comes from the data, with pending
// decisions consulted for non-essential categories. An index out of range gives false.
bool GPDRCategoriesTab::shownStatus(std::size_t categoryIndex, std::size_t serviceIndex) const
{
    if (categoryIndex < cards_.size()) {
        const CardViews& card = cards_[categoryIndex];
        if (card.rowsBuilt && serviceIndex < card.rows.size() && card.rows[serviceIndex].childSwitch) {
            return card.rows[serviceIndex].childSwitch->isOn();
        }
    }
    if (categoryIndex >= data_.categories.size()) return false;
    const Category& category = data_.categories[categoryIndex];
    if (serviceIndex >= category.services.size()) return false;
    const Service& service = category.services[serviceIndex];
    // A disabled switch never moves: it shows the status it was given.
    if (category.isEssential) return service.consent.status;
    return gpdrtab::shownStatus(environment_.servicesUpdated, service.id, service.consent.status);
}

// Goes through `shownStatus`, so in a card whose rows are built it follows the live switches,
// flips included. A category without services gives false.
bool GPDRCategoriesTab::anyServiceOn(std::size_t categoryIndex) const
{
    if (categoryIndex >= data_.categories.size()) return false;
    for (std::size_t index = 0; index < data_.categories[categoryIndex].services.size(); ++index) {
        if (shownStatus(categoryIndex, index)) return true;
    }
    return false;
}

void GPDRCategoriesTab::handleClickExpand(std::size_t categoryIndex)
{
    // Called ahead of the checks below, so the tap is reported even when no card opens or closes.
    if (environment_.viewTapped) environment_.viewTapped();
    // The flags belong to the environment, not to this tab, and need an entry for the category:
    // with 3 flags, a tap on the card at index 3 changes nothing.
    std::vector<bool>* flags = environment_.toggledCategories;
    if (!flags || categoryIndex >= flags->size() || categoryIndex >= cards_.size()) return;
    (*flags)[categoryIndex] = !(*flags)[categoryIndex];
    CardViews& card = cards_[categoryIndex];
    if (card.expandArrow) card.expandArrow->setTurned((*flags)[categoryIndex]);
    // The list follows its own state, the arrow the flag; both start closed
    // and flip together.
    if (card.serviceList) {
        // `isHidden` tells the list's own state. `isVisible` would also be false for an open list
        // whose parent is hidden.
        const bool open = card.serviceList->isHidden();
        // The rows are built before the list opens, so it opens at its full content. On later
        // openings `buildRows` returns at once, and the switches keep their positions.
        if (open) buildRows(card);
        gpdrtab::setOpen(card.serviceList, open);
    }
    gpdrtab::layoutIfNeeded();
}

// Replaces texts in the existing cards and leaves switch positions, open lists and arrows alone,
// so a language change does not disturb what the user has set.
void GPDRCategoriesTab::retext(const models::ViewData& newData)
{
    for (const CardViews& card : cards_) {
        // A card with no counterpart in the new data keeps its old texts: with five cards and four
        // new categories, the card at index 4 is skipped.
        if (card.categoryIndex >= newData.categories.size()) continue;
        const Category& category = newData.categories[card.categoryIndex];
        if (card.titleLabel) card.titleLabel->setText(utils::qtText(category.label));
        if (card.categorySwitch) card.categorySwitch->setAccessibleName(utils::qtText(category.label));
        if (card.descriptionLabel) card.descriptionLabel->setText(utils::qtText(category.categoryDescription));
    }
}

}  // namespace vardenix::containers
