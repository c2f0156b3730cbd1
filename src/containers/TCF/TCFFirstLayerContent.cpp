/*
 * Builds the first layer's cards from the TCF working copy and writes switch changes back into it.
 * The constructor sorts purposes, special features, stacks and categories into row lists;
 * getCardView turns each list into a card and addItemToStackView adds its rows. A row's switch
 * carries a kind and an id, and handleSwitch uses these two to find the record again, so no
 * pointer into the working copy is kept. setConstraints comes after construction and hands the
 * finished view to the screen's layout.
 */
#include "containers/TCF/TCFFirstLayerContent.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "components/Accessibility.h"
#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/WrapLabel.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/TCFPaneSupport.h"
#include "models/TCFGlobalState.h"
#include "models/VardenixMaps.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

namespace {

using services::settings::TCFGeneralLabels;

const TCFGeneralLabels* generalLabels(const models::TCFGlobalState& working)
{
    // Points into the working copy, so it is for use while building and not for keeping. Null
    // makes the cards fall back to their English titles.
    return working.tcfUI ? &working.tcfUI->labels.general : nullptr;
}

}  // namespace

TCFFirstLayerContent::TCFFirstLayerContent(ScreenEnvironment& screen)
    : screen_(screen), topConstraint_(std::make_shared<components::TopConstraint>(20.0))
{
    // `topConstraint_` starts at 20 and is shared: the scroll view gets it here and the screen's
    // layout in setConstraints, so both work on the same object.
    utils::ScreenState& state = screen_.screenState();
    const models::Theme& theme = state.theme();

    container_ = new QWidget();
    utils::setBackgroundColor(*container_, theme.backgroundColor);
    auto* containerLayout = new QVBoxLayout(container_);
    containerLayout->setContentsMargins(16, 0, 16, 0);
    containerLayout->setSpacing(0);

    // A screen may have no header; the scroll view is then given null in its place.
    QWidget* headerContainer = screen_.header() ? screen_.header()->container() : nullptr;
    scrollView_ = new components::CustomScrollView(state, headerContainer, topConstraint_, container_);
    // The list can end its view between two sections, with more below and
    // nothing cut to say so: the bar says it.
    utils::showSlimScrollBar(*scrollView_, theme.fontSecondaryColor);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setFrameShape(QFrame::NoFrame);
    utils::setBackgroundColor(*scrollView_, theme.backgroundColor);
    containerLayout->addWidget(scrollView_);

    stackView_ = new QWidget();
    utils::setBackgroundColor(*stackView_, theme.backgroundColor);
    auto* stack = new QVBoxLayout(stackView_);
    stack->setContentsMargins(0, 0, 0, 10);
    stack->setSpacing(15);

    models::TCFGlobalState& working = screen_.tcfGlobalState();
    const TCFGeneralLabels* labels = generalLabels(working);
    // Stands in when the working copy has no TCF data, which spares the code below a null test. It
    // must live as long as `data`, which may refer to it.
    const services::tcf::interfaces::TCFData noData;
    const services::tcf::interfaces::TCFData& data = working.tcfData ? *working.tcfData : noData;
    const std::vector<models::StackProps> stacks = models::VardenixMaps::mapStacks(data);

    if (!data.purposes.empty()) {
        std::vector<utils::StackViewItem> items;
        for (const models::PurposeProps& purpose : models::VardenixMaps::mapPurposes(data)) {
            // A purpose inside a selected stack is left out because the stack's own row answers
            // for it.
            if (!purpose.purpose.isPartOfASelectedStack) items.emplace_back(purpose);
        }
        for (const models::StackProps& row : stacks) {
            // A stack with purposes is listed here even if it also names special features. One
            // with purposes 2 and 3 and special feature 1 gets its row in this card and none in
            // the next.
            if (!row.stack.purposeIds.empty()) items.emplace_back(row);
        }
        stack->addWidget(getCardView(labels ? labels->purposes : "Purposes", items, 0));
    }
    if (!data.specialFeatures.empty()) {
        std::vector<utils::StackViewItem> items;
        for (const models::SpecialFeatureProps& feature : models::VardenixMaps::mapSpecialFeatures(data)) {
            if (!feature.specialFeature.isPartOfASelectedStack) items.emplace_back(feature);
        }
        for (const models::StackProps& row : stacks) {
            // The test for no purposes keeps a mixed stack from appearing twice. A stack that
            // names neither purposes nor special features gets no row at all.
            if (row.stack.purposeIds.empty() && !row.stack.specialFeatureIds.empty()) items.emplace_back(row);
        }
        stack->addWidget(getCardView(labels ? labels->features : "Special Features", items, 1));
    }
    if (working.categories && !working.categories->empty()) {
        std::vector<utils::StackViewItem> items;
        for (const models::CategoryProps& category : models::VardenixMaps::mapCategories(*working.categories)) {
            items.emplace_back(category);
        }
        stack->addWidget(getCardView(labels ? labels->nonIabPurposes : "Non-IAB Purposes", items, 2));
    }
    // Cards keep their own height; spare room stays below the last one.
    stack->addStretch(1);
    scrollView_->setWidget(stackView_);
}

TCFFirstLayerContent::~TCFFirstLayerContent()
{
    // The pointer is guarded: if the widget tree that took the view in has already deleted it,
    // this is null and the delete does nothing.
    delete container_.data();
}

void TCFFirstLayerContent::setConstraints()
{
    containers::ScreenLayout* layout = screen_.screenLayout();
    // Without a screen layout the pane stays unplaced, and the view remains without a parent until
    // the destructor deletes it.
    if (!layout) return;
    layout->setPaneTop(topConstraint_);
    layout->addPaneWidget(container_);
}

QWidget* TCFFirstLayerContent::getCardView(const std::string& title, const std::vector<utils::StackViewItem>& items,
                                           int index)
{
    utils::ScreenState& state = screen_.screenState();
    const models::Theme& theme = state.theme();

    // Made without a parent: the caller's layout adopts the card when it is added. `index` becomes
    // the title's tag, 0 to 2 in card order.
    auto* card = new QWidget();
    utils::setBackgroundColor(*card, theme.backgroundColor);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(10);

    auto* titleLabel = new components::WrapLabel(QString::fromStdString(title), card);
    utils::styleLabel(*titleLabel, state.fontTheme().boldBody, theme.fontColor, true);
    tcfpane::setTag(*titleLabel, index);
    cardLayout->addWidget(titleLabel);

    auto* rows = new QWidget(card);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(5);
    // Display order is list order, so in the first two cards single items come before the stacks.
    for (const utils::StackViewItem& item : items) addItemToStackView(*rowsLayout, item);
    cardLayout->addWidget(rows);
    return card;
}

void TCFFirstLayerContent::addItemToStackView(QVBoxLayout& stack, const utils::StackViewItem& item)
{
    utils::ScreenState& state = screen_.screenState();
    const models::Theme& theme = state.theme();

    auto* row = new QWidget();
    utils::setBackgroundColor(*row, theme.backgroundColor);
    // A floor, not a fixed height: a title that wraps onto more lines can make the row taller.
    row->setMinimumHeight(38);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);

    auto* label = new components::WrapLabel(QString::fromStdString(utils::getStackViewItemTitle(item)), row);
    utils::styleLabel(*label, state.fontTheme().regularBody, theme.fontColor, true);
    label->setMinimumHeight(10);
    rowLayout->addWidget(label, 1);

    auto* aSwitch = new components::CustomSwitch(row);
    aSwitch->setEnabled(utils::getStackViewItemSwitchEnabled(item));
    // The starting state is set before the signal is connected below, so building a row can never
    // write to the working copy.
    aSwitch->setOn(utils::getStackViewItemCheckedStatus(item));
    components::styleSwitch(*aSwitch, theme);
    aSwitch->setScale(0.7);
    // Kind and id are all handleSwitch has to go on. A type text that names no kind makes no
    // setType call.
    if (const auto kind = components::switchKindFromText(utils::getStackViewItemType(item))) aSwitch->setType(*kind);
    aSwitch->setSwitchId(utils::getStackViewItemId(item));
    components::nameFrom(*aSwitch, {label});
    rowLayout->addWidget(aSwitch, 0, Qt::AlignTop);
    // With the pane as the receiver, Qt drops the connection when the pane is destroyed, so the
    // captured `this` cannot be used after that.
    connect(aSwitch, &components::CustomSwitch::userToggled, this,
            [this](components::CustomSwitch* source, bool) { handleSwitch(source); });

    // Each row is followed by a line, the last one included. The layout adopts both widgets as
    // they are added.
    QWidget* separator = utils::makeLine(theme.fontTertiaryColor, nullptr);

    stack.addWidget(row);
    stack.addWidget(separator);
}

void TCFFirstLayerContent::handleSwitch(components::CustomSwitch* sender)
{
    // Reported before anything else, so the screen hears of the tap even when there is no sender
    // or no matching record.
    screen_.viewTapped();
    if (!sender) return;
    const bool on = sender->isOn();
    const std::string& id = sender->switchId();
    models::TCFGlobalState& working = screen_.tcfGlobalState();
    services::tcf::interfaces::TCFData* data = working.getGlobalState();

    // May be empty. An empty kind equals none of the kinds below and so reaches the throw at the
    // end.
    const std::optional<components::SwitchKind> kind = sender->type();
    if (kind == components::SwitchKind::Purpose) {
        auto* purpose = data ? tcfpane::firstWithId(data->purposes, id) : nullptr;
        // The id is looked up afresh on each tap, so a record that has gone from the working copy
        // is simply passed over.
        if (purpose) purpose->consent = on;
        return;
    }
    if (kind == components::SwitchKind::Stack) {
        const auto* stack = data ? tcfpane::firstWithId(data->stacks, id) : nullptr;
        if (!stack) return;
        const auto names = [](const std::vector<std::int32_t>& ids, std::int32_t itemId) {
            return std::find(ids.begin(), ids.end(), itemId) != ids.end();
        };
        // Writes the members' consent, not the stack's. For a stack naming purposes 2 and 4,
        // switching on sets those two and leaves 1 and 3 as they were.
        for (auto& purpose : data->purposes) {
            if (names(stack->purposeIds, purpose.id)) purpose.consent = on;
        }
        for (auto& feature : data->specialFeatures) {
            if (names(stack->specialFeatureIds, feature.id)) feature.consent = on;
        }
        return;
    }
    if (kind == components::SwitchKind::SpecialFeature) {
        auto* feature = data ? tcfpane::firstWithId(data->specialFeatures, id) : nullptr;
        if (feature) feature->consent = on;
        return;
    }
    if (kind == components::SwitchKind::Category) {
        // For a category the switch id is its slug. Every service in it takes the new state,
        // whatever it had before.
        if (auto* category = tcfpane::categoryWithSlug(working.categories, id)) {
            for (auto& service : category->services) tcfpane::setServiceStatus(service, on);
        }
        return;
    }
    // With no kind at all the message ends after "type: ".
    const std::string kindText = kind ? std::string(components::switchKindText(*kind)) : std::string();
    throw std::logic_error("TCFFirstLayerContent(handleSwitch): Cannot match with type: " + kindText);
}

}  // namespace vardenix::containers
