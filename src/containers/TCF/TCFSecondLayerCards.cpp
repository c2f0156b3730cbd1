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

QVBoxLayout* column(QWidget* view, int left, int top, int right, int bottom, int spacing)
{
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
    return layout;
}

const TCFUISettings* localizedTCF(const utils::ScreenState& state)
{
    return state.hasLocalizedSettings() ? state.localizedSettings().tcfUISettings() : nullptr;
}

// The texts a section shows, per the rule of the service cards' detail
// sections: which content it has, and so whether it is shown at all.
struct SectionFacts {
    bool descriptionEmpty = false;
    bool descriptionContent = false;
    bool listContent = false;
    std::vector<std::string> tagList;
    bool tagContent = false;
    std::optional<std::string> link;
    bool linkUsable = false;

    // A "vertical" or "url" section counts its content only through its own
    // content view: one whose text would give no list or no usable link
    // (a list section holding a text, a blank link) would show a heading
    // with nothing under it, and is left out.
    bool shown(const std::string& type) const
    {
        const bool tags = tagContent && type != "vertical" && type != "url";
        return descriptionContent || listContent || tags || linkUsable;
    }
};

SectionFacts factsOf(const models::ServiceSection& section)
{
    SectionFacts facts;
    facts.descriptionEmpty = section.description && section.description->empty();
    const std::string* text = section.contentText();
    const std::vector<std::string>* list = section.contentList();
    facts.descriptionContent = section.type == "description" && text && !text->empty();
    facts.listContent = section.type == "vertical" && list && !list->empty();
    if (text) facts.tagList = {*text};
    if (list) facts.tagList = *list;
    facts.tagContent = facts.tagList.size() >= 2 || (facts.tagList.size() == 1 && !facts.tagList.front().empty());
    if (section.type == "url" && text) facts.link = *text;
    facts.linkUsable = facts.link && !modules::helpers::isBlank(*facts.link);
    return facts;
}

}  // namespace

TCFSecondLayerCards::TCFSecondLayerCards(TCFCardsEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
}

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

void TCFSecondLayerCards::viewTapped() const
{
    if (environment_.viewTapped) environment_.viewTapped();
}

void TCFSecondLayerCards::remeasureTable() const
{
    if (vendorsTableView_) vendorsTableView_->remeasure();
}

const QPixmap& TCFSecondLayerCards::expandIcon()
{
    if (expandIcon_.isNull()) expandIcon_ = utils::getPDFAssetImage(*environment_.state, "expand");
    return expandIcon_;
}

CustomSwitch* TCFSecondLayerCards::newSwitch(QWidget* parent, double scale, bool essential)
{
    const auto& theme = environment_.state->theme();
    auto* made = new CustomSwitch(parent);
    made->setThumbTintColor(Qt::white);
    made->setOnTintColor(essential ? theme.fontTertiaryColor : theme.brandSecondaryColor);
    made->setOffTintColor(theme.fontSecondaryColor);
    made->setScale(scale);
    connect(made, &CustomSwitch::userToggled, this, &TCFSecondLayerCards::switchToggled);
    return made;
}

SecondLayerCard* TCFSecondLayerCards::getIABCardView(const utils::StackViewItem& item, int index)
{
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();
    const TCFUISettings* tcfUI =
        environment_.global && environment_.global->tcfUI ? &*environment_.global->tcfUI : nullptr;

    auto* card = new SecondLayerCard(SecondLayerCard::Kind::IAB);
    card->tag_ = index;
    card->setMinimumHeight(40);
    card->setBackground(theme.backgroundColor);
    auto* stack = column(card, 0, 0, 0, 0, 0);

    card->titleRow_ = new QWidget(card);
    card->titleRow_->setMinimumHeight(41);
    column(card->titleRow_, 10, 5, 10, 5, 0);
    card->titleLabel_ =
        utils::makeLabel(utils::getStackViewItemTitle(item), fonts.boldSmall, theme.fontColor, true, card->titleRow_);
    card->titleRow_->layout()->addWidget(card->titleLabel_);
    stack->addWidget(card->titleRow_);

    card->separator_ = utils::makeLine(theme.fontTertiaryColor, card);
    stack->addWidget(card->separator_);

    card->switchRow_ = new QWidget(card);
    card->switchRow_->setMinimumHeight(44);
    auto* row = new QHBoxLayout(card->switchRow_);
    row->setContentsMargins(0, 8, 10, 8);
    row->setSpacing(4);
    stack->addWidget(card->switchRow_);

    auto addSwitch = [&](SwitchKind kind, const std::string& id, bool on, bool enabled) {
        auto* made = newSwitch(card->switchRow_, 0.7, false);
        made->setType(kind);
        made->setSwitchId(id);
        made->setOn(on);
        made->setEnabled(enabled);
        row->addWidget(made, 0, Qt::AlignVCenter);
        return made;
    };
    auto addLabel = [&](const std::string& text) {
        // A long toggle text wraps beside its switch rather than widening the card.
        auto* label = utils::makeLabel(text, fonts.regularSmall, theme.fontColor, true, card->switchRow_);
        row->addWidget(label, 0, Qt::AlignVCenter);
        return label;
    };
    const std::string id = utils::getStackViewItemId(item);
    const bool checked = utils::getStackViewItemCheckedStatus(item);
    const bool enabled = utils::getStackViewItemSwitchEnabled(item);
    const auto* purpose = std::get_if<models::PurposeProps>(&item);
    const auto* vendor = std::get_if<models::VendorProps>(&item);
    if (purpose || vendor) {
        card->consentSwitch_ = addSwitch(purpose ? SwitchKind::Purpose : SwitchKind::Vendor, id, checked, enabled);
        card->consentLabel_ = addLabel(tcfUI ? tcfUI->toggles.consent.label : std::string());
        components::nameFrom(*card->consentSwitch_, {card->titleLabel_, card->consentLabel_});
        const bool legInt = purpose ? purpose->purpose.showLegitimateInterestToggle
                                    : vendor->vendor.showLegitimateInterestConsentToggle;
        if (legInt) {
            const bool legIntChecked = purpose ? purpose->legitimateInterestChecked : vendor->legitimateInterestChecked;
            card->legIntSwitch_ =
                addSwitch(purpose ? SwitchKind::PurposeLegInt : SwitchKind::VendorLegInt, id, legIntChecked, true);
            card->legIntLabel_ = addLabel(tcfUI ? tcfUI->toggles.legitimateInterest.label : std::string());
            components::nameFrom(*card->legIntSwitch_, {card->titleLabel_, card->legIntLabel_});
        }
    } else if (const auto* feature = std::get_if<models::SpecialFeatureProps>(&item)) {
        card->consentSwitch_ = addSwitch(SwitchKind::SpecialFeature, std::to_string(feature->specialFeature.id),
                                         feature->checked, enabled);
        std::string caption;
        if (tcfUI) {
            caption = feature->checked ? tcfUI->toggles.specialFeaturesToggle.onLabel
                                       : tcfUI->toggles.specialFeaturesToggle.offLabel;
        }
        card->consentLabel_ = addLabel(caption);
        // The text beside it tells its state, not what it is for.
        components::nameFrom(*card->consentSwitch_, {card->titleLabel_});
    }
    row->addStretch(1);
    card->arrow_ = new components::ExpandArrow(expandIcon(), card->switchRow_);
    components::nameFrom(*card->arrow_, {card->titleLabel_});
    // 15 under the row's top, where the switches sit 8 under it.
    auto* arrowColumn = new QVBoxLayout;
    arrowColumn->setContentsMargins(0, arrowTop - row->contentsMargins().top(), 0, 0);
    arrowColumn->setSpacing(0);
    arrowColumn->addWidget(card->arrow_);
    arrowColumn->addStretch(1);
    row->addLayout(arrowColumn);

    card->detailView_ = getCollapsedContainer(item);
    stack->addWidget(card->detailView_);

    connect(card, &SecondLayerCard::tapped, this, &TCFSecondLayerCards::handleClickExpand);
    return card;
}

SecondLayerCard* TCFSecondLayerCards::getIABHeaderOnlyCardView(const utils::StackViewItem& item, int index)
{
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();

    auto* card = new SecondLayerCard(SecondLayerCard::Kind::HeaderOnly);
    card->tag_ = index;
    card->setMinimumHeight(40);
    card->setBackground(theme.backgroundColor);
    utils::addDropShadow(*card);
    auto* stack = column(card, 0, 0, 0, 0, 0);

    card->titleRow_ = new QWidget(card);
    card->titleRow_->setMinimumHeight(41);
    auto* header = new QGridLayout(card->titleRow_);
    header->setContentsMargins(10, 5, 10, 5);
    card->titleLabel_ =
        utils::makeLabel(utils::getStackViewItemTitle(item), fonts.boldSmall, theme.fontColor, true, card->titleRow_);
    header->addWidget(card->titleLabel_, 0, 0);
    card->arrow_ = new components::ExpandArrow(expandIcon(), card->titleRow_);
    components::nameFrom(*card->arrow_, {card->titleLabel_});
    // Over the title's trailing end, as the title is not shortened for it.
    header->addWidget(card->arrow_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    stack->addWidget(card->titleRow_);

    card->detailView_ = getCollapsedContainer(item);
    stack->addWidget(card->detailView_);

    connect(card, &SecondLayerCard::tapped, this, &TCFSecondLayerCards::handleClickExpandIABCardHeaderOnly);
    return card;
}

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

CollapsedContainer::Block TCFSecondLayerCards::getVendorDescription(
    const std::string& title, const std::vector<services::tcf::interfaces::IdAndName>& list)
{
    const auto& theme = environment_.state->theme();
    const auto& fonts = environment_.state->fontTheme();
    CollapsedContainer::Block block;
    block.view = new QWidget();
    auto* layout = column(block.view, 0, 0, 0, 0, 5);
    block.title = utils::makeLabel(title, fonts.regularSmall, theme.fontColor, true, block.view);
    block.list = utils::makeLabel(bulletList(list), fonts.regularBody, theme.fontColor, true, block.view);
    layout->addWidget(block.title);
    layout->addWidget(block.list);
    return block;
}

CollapsedContainer* TCFSecondLayerCards::getCollapsedContainer(const utils::StackViewItem& item)
{
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();

    auto* container = new CollapsedContainer();
    auto* outer = column(container, 0, 0, 0, 0, 0);
    container->separator_ = utils::makeLine(theme.fontTertiaryColor, container);
    outer->addWidget(container->separator_);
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
    services::settings::Vendor headings;
    if (const TCFUISettings* tcf = localizedTCF(state)) headings = tcf->labels.vendor;

    auto* body = new QWidget(container);
    // Every layout ends pinned above the container's bottom, the one without
    // a policy link too (10 points under the lists), so the card's height
    // always follows its content.
    auto* layout = column(body, 10, 10, 10, vendor.policyUrl.empty() ? 10 : 15, 0);
    outer->addWidget(body);
    container->listStack_ = new QWidget(body);
    auto* lists = column(container->listStack_, 0, 0, 0, 0, 10);
    layout->addWidget(container->listStack_);
    const std::pair<const std::vector<services::tcf::interfaces::IdAndName>*, const std::string*> blocks[] = {
        {&vendor.purposes, &headings.purposes},
        {&vendor.legitimateInterestPurposes, &headings.legitimateInterest},
        {&vendor.specialPurposes, &headings.specialPurposes},
        {&vendor.features, &headings.features},
        {&vendor.specialFeatures, &headings.specialFeatures},
    };
    for (const auto& [list, heading] : blocks) {
        if (list->empty()) continue;
        CollapsedContainer::Block block = getVendorDescription(*heading, *list);
        block.view->setParent(container->listStack_);
        lists->addWidget(block.view);
        container->blocks_.push_back(block);
    }
    if (vendor.policyUrl.empty()) return container;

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
    container->linkIcon_->setFixedSize(10, 10);
    container->linkIcon_->setScaledContents(true);
    // A long address wraps (anywhere, it has no blanks) inside the card
    // rather than widening it.
    container->linkLabel_ =
        utils::makeLabel(vendor.policyUrl, fonts.regularBody, theme.fontColor, true, container->linkRow_);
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

CategoryCard* TCFSecondLayerCards::getCategoryCardView(const models::CategoryProps& item, int index)
{
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();
    const Category& category = item.category;

    auto* card = new CategoryCard();
    card->tag_ = index;
    card->setBackground(theme.backgroundColor);
    utils::addDropShadow(*card);
    auto* stack = column(card, 0, 0, 0, 0, 0);

    card->header_ = new components::Card(card);
    card->header_->setMinimumHeight(76);
    auto* header = new QGridLayout(card->header_);
    header->setContentsMargins(12, 12, 12, 12);
    header->setHorizontalSpacing(8);
    header->setVerticalSpacing(20);
    card->titleLabel_ =
        utils::makeLabel(utils::getStackViewItemTitle(item), fonts.boldBody, theme.fontColor, false, card->header_);
    card->titleLabel_->setMaximumWidth(278);
    // At least the 16 points of one line: a larger font keeps its descenders.
    card->titleLabel_->setMinimumHeight(16);
    card->descriptionLabel_ = utils::makeLabel(utils::getStackViewItemDescription(item), fonts.regularBody,
                                               theme.fontColor, true, card->header_);
    card->arrow_ = new components::ExpandArrow(expandIcon(), card->header_);
    components::nameFrom(*card->arrow_, {card->titleLabel_});
    card->categorySwitch_ = newSwitch(card->header_, 0.77, category.isEssential);
    card->categorySwitch_->setType(SwitchKind::Category);
    card->categorySwitch_->setSwitchId(utils::getStackViewItemId(item));
    card->categorySwitch_->setOn(utils::getStackViewItemCheckedStatus(item));
    card->categorySwitch_->setEnabled(utils::getStackViewItemSwitchEnabled(item));
    card->categorySwitch_->setAccessibilityIdentifier(utils::qtText(category.label + "Radio"));
    card->categorySwitch_->setAccessibleName(utils::qtText(category.label));
    header->addWidget(card->titleLabel_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    header->addWidget(card->categorySwitch_, 0, 1, Qt::AlignTop);
    header->addWidget(card->arrow_, 0, 2, Qt::AlignTop);
    header->addWidget(card->descriptionLabel_, 1, 0, 1, 3);
    header->setColumnStretch(0, 1);
    stack->addWidget(card->header_);

    card->serviceList_ = new QWidget(card);
    auto* list = column(card->serviceList_, 12, 0, 12, 8, 0);
    card->separator_ = utils::makeLine(theme.fontTertiaryColor, card->serviceList_);
    list->addWidget(card->separator_);
    for (const Service& service : category.services) {
        auto* row = new QWidget(card->serviceList_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);
        rowLayout->setSpacing(4);
        auto* made = newSwitch(row, 0.55, category.isEssential);
        made->setCategorySlug(category.slug);
        made->setServiceId(service.id);
        made->setIsChildren(true);
        made->setType(SwitchKind::Service);
        made->setOn(service.consent.status);
        made->setEnabled(!category.isEssential);
        rowLayout->addWidget(made, 0, Qt::AlignVCenter);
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
    purposesTabCategorySwitches_[card->categorySwitch_->switchId()] = card->categorySwitch_;

    for (QWidget* target : {static_cast<QWidget*>(card->header_), static_cast<QWidget*>(card->arrow_)}) {
        components::addTapAction(*target, this, [this, target] { handleClickExpandCategories(target); });
    }
    return card;
}

bool TCFSecondLayerCards::addSection(VendorCard& card, const models::ServiceSection& section)
{
    const SectionFacts facts = factsOf(section);
    if (!facts.shown(section.type)) return false;
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();

    auto* container = new components::ServiceSectionContainer(card.detailView_);
    utils::setBackgroundColor(*container, theme.backgroundColor);
    auto* layout = column(container, 0, 0, 0, 0, 4);
    layout->addWidget(utils::makeLabel(section.title, fonts.regularSmall, theme.fontSecondaryColor, true, container));
    if (!facts.descriptionEmpty || section.type == "description") {
        std::string text;
        if (!facts.descriptionEmpty) {
            text = section.description.value_or(std::string());
        } else if (const auto* list = section.contentList()) {
            text = list->empty() ? std::string() : list->front();
        } else if (const auto* content = section.contentText()) {
            text = *content;
        }
        auto* description = utils::makeLabel(text, fonts.regularBody, theme.fontColor, true, container);
        description->setObjectName(QStringLiteral("expandedServiceDescription"));
        layout->addWidget(description);
        container->setType(section.category);
    }
    if (section.type == "vertical" && facts.listContent) {
        auto* listStack = new QWidget(container);
        auto* lines = column(listStack, 0, 0, 0, 0, 12);
        for (const auto& entry : *section.contentList()) {
            lines->addWidget(utils::makeLabel(entry, fonts.regularBody, theme.fontColor, true, listStack));
        }
        layout->addWidget(listStack);
        container->setType(section.category);
    } else if (section.type == "tags" && facts.tagContent) {
        // The controller becomes the view's child on the first view() call.
        auto* tags = new controllers::TagLabelsViewController(state, facts.tagList);
        layout->addWidget(tags->view());
        container->setType(section.category);
    } else if (section.type == "url" && facts.linkUsable) {
        auto* row = new QWidget(container);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(4);
        auto* icon = new QLabel(row);
        icon->setPixmap(utils::getPDFAssetImage(state, "link"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setFixedSize(16, 16);
        auto* label = utils::makeLabel(*facts.link, fonts.regularSmall, theme.fontColor, false, row);
        label->setMinimumWidth(10);
        for (QWidget* target : {static_cast<QWidget*>(icon), static_cast<QWidget*>(label)}) {
            auto* recognizer = new components::LinkGestureRecognizer(target, *facts.link);
            connect(recognizer, &components::LinkGestureRecognizer::tapped, this, &TCFSecondLayerCards::linkTapped);
        }
        components::makeTappable(*label, QAccessible::Link);
        components::shareControl(*icon, *label);
        rowLayout->addWidget(icon);
        rowLayout->addWidget(label);
        rowLayout->addStretch(1);
        layout->addWidget(row);
        container->setType(section.category);
    }
    card.detailView_->layout()->addWidget(container);
    card.sectionContainers_.push_back(container);
    return true;
}

void TCFSecondLayerCards::addHistory(VendorCard& card, const Service& service)
{
    const auto& history = service.consent.history;
    if (history.empty()) return;
    services::settings::Labels labels;
    if (const TCFUISettings* tcf = localizedTCF(*environment_.state)) labels = tcf->labels.nonTCFLabels;
    auto* view = new components::HistoryView(*environment_.state, history, labels, card.detailView_,
                                             *static_cast<QBoxLayout*>(card.detailView_->layout()));
    card.historySeparator_ = view->separator();
    card.historyHeading_ = view->heading();
    card.historyTable_ = view->table();
    card.tableFooter_ = view->toggle();
    card.showMoreLabel_ = view->toggleLabel();
    card.historyToggle_ = view->recognizer();
    if (card.historyToggle_) {
        connect(card.historyToggle_, &components::ToggleHistoryTable::tapped, this,
                &TCFSecondLayerCards::handleClickExpandHistoryTable);
    }
}

VendorCard* TCFSecondLayerCards::getVendorsCardView(const Category& category, const Service& service, int serviceIndex)
{
    const auto& state = *environment_.state;
    const auto& theme = state.theme();
    const auto& fonts = state.fontTheme();

    auto* card = new VendorCard();
    card->tag_ = serviceIndex;
    card->setMinimumHeight(40);
    card->setBackground(theme.backgroundColor);
    auto* stack = column(card, 0, 0, 0, 0, 0);

    card->header_ = new components::Card(card);
    card->header_->setMinimumHeight(58);
    auto* header = new QGridLayout(card->header_);
    header->setContentsMargins(12, 12, 12, 12);
    header->setHorizontalSpacing(8);
    header->setVerticalSpacing(4);
    card->nameLabel_ = utils::makeLabel(service.name, fonts.boldBody, theme.fontColor, false, card->header_);
    card->nameLabel_->setMaximumWidth(278);
    card->nameLabel_->setMinimumHeight(16);
    card->categoryLabel_ = utils::makeLabel(category.label, fonts.regularSmall, theme.fontColor, true, card->header_);
    card->arrow_ = new components::ExpandArrow(expandIcon(), card->header_);
    components::nameFrom(*card->arrow_, {card->nameLabel_});
    card->vendorSwitch_ = newSwitch(card->header_, 0.77, category.isEssential);
    card->vendorSwitch_->setType(SwitchKind::VendorService);
    card->vendorSwitch_->setCategorySlug(category.slug);
    card->vendorSwitch_->setServiceId(service.id);
    card->vendorSwitch_->setOn(service.consent.status);
    card->vendorSwitch_->setEnabled(!category.isEssential);
    card->vendorSwitch_->setAccessibilityIdentifier(utils::qtText(service.name + "Radio"));
    card->vendorSwitch_->setAccessibleName(utils::qtText(service.name));
    header->addWidget(card->nameLabel_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    header->addWidget(card->categoryLabel_, 1, 0);
    header->addWidget(card->vendorSwitch_, 0, 1, 2, 1, Qt::AlignTop);
    header->addWidget(card->arrow_, 0, 2, 2, 1, Qt::AlignTop);
    header->setColumnStretch(0, 1);
    stack->addWidget(card->header_);

    card->detailView_ = new QWidget(card);
    column(card->detailView_, 20, 8, 20, 8, 10);
    card->separator_ = utils::makeLine(theme.fontTertiaryColor, card->detailView_);
    card->detailView_->layout()->addWidget(card->separator_);
    // The sections of the service at this row; none when the list is shorter
    // (it was made for other data, as after a language change).
    if (const auto* info = environment_.expandedServicesInfo;
        info && serviceIndex >= 0 && static_cast<std::size_t>(serviceIndex) < info->size()) {
        for (const auto& section : (*info)[static_cast<std::size_t>(serviceIndex)]) addSection(*card, section);
    }
    addHistory(*card, service);
    card->detailView_->setHidden(true);
    stack->addWidget(card->detailView_);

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
    if (!detail) return false;
    const bool open = detail->isHidden();
    detail->setHidden(!open);
    if (arrow) arrow->setTurned(open);
    return open;
}

}  // namespace

void TCFSecondLayerCards::handleClickExpand(SecondLayerCard* card)
{
    viewTapped();
    if (card) toggle(card->detailView(), card->arrow());
    remeasureTable();
}

void TCFSecondLayerCards::handleClickExpandIABCardHeaderOnly(SecondLayerCard* card)
{
    viewTapped();
    if (card) toggle(card->detailView(), card->arrow());
}

void TCFSecondLayerCards::handleClickExpandCategories(QWidget* tapped)
{
    viewTapped();
    auto* card = qobject_cast<CategoryCard*>(tapped ? tapped->parentWidget() : nullptr);
    if (!card && tapped) card = CategoryCard::of(tapped);
    if (!card || (tapped != card->header() && tapped != card->arrow())) return;
    toggle(card->serviceList(), card->arrow());
}

void TCFSecondLayerCards::handleClickServiceExpand(QWidget* tapped)
{
    viewTapped();
    VendorCard* card = tapped ? VendorCard::of(tapped) : nullptr;
    if (card && (tapped == card->header() || tapped == card->arrow())) {
        // The flag follows what the card shows, so a card built collapsed
        // after a rebuild never leaves the arrow and the flag disagreeing.
        const bool open = toggle(card->detailView(), card->arrow());
        if (auto* flags = environment_.toggledServices;
            flags && card->tag() >= 0 && static_cast<std::size_t>(card->tag()) < flags->size()) {
            (*flags)[static_cast<std::size_t>(card->tag())] = open;
        }
    }
    remeasureTable();
}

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
