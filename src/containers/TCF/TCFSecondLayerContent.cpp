/*
 * Builds the pane that shows the TCF second layer as two tabs, purposes and vendors, and keeps the
 * working copy in step with the switches on their cards. The constructor creates the card builders
 * first, then the tab strip, then both tabs, and `setConstraints` later places the tabs' container
 * on the screen. A flipped switch travels from a card through `switchToggled` to `handleSwitch`,
 * which writes the decision into the working copy and then moves the switches that show the same
 * decision elsewhere. One top constraint is shared by the strip's layout and both scrolling views.
 * Tab changes only toggle visibility, so switches on the hidden tab still exist and can be moved.
 */
#include "containers/TCF/TCFSecondLayerContent.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "components/Accessibility.h"
#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/TabRow.h"
#include "components/WrapLabel.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "containers/TCF/SecondLayerCard.h"
#include "containers/TCF/ServiceCategory.h"
#include "containers/TCF/TCFPaneSupport.h"
#include "containers/TCF/TCFSecondLayerCards.h"
#include "containers/TCF/VendorsTableView.h"
#include "models/TCFGlobalState.h"
#include "models/VardenixMaps.h"
#include "utils/Icons.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

namespace {

using components::CustomSwitch;
using components::SwitchKind;

// Points into the working copy rather than copying, so the result must not outlive `working`. Null
// means there are no TCF UI settings, and the callers then fall back to fixed English titles.
const services::settings::TCFGeneralLabels* generalLabels(const models::TCFGlobalState& working)
{
    return working.tcfUI ? &working.tcfUI->labels.general : nullptr;
}

// Null covers two cases: the key was never entered, or its switch has since been destroyed and the
// QPointer cleared itself. Using `find` instead of `operator[]` keeps a lookup from adding an
// empty entry to the map.
CustomSwitch* lookUp(TCFSecondLayerContent::SwitchMap& map, const std::string& key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.data();
}

}  // namespace

TCFSecondLayerContent::TCFSecondLayerContent(ScreenEnvironment& screen, TCFTab currentTab)
    : screen_(screen), currentTab_(currentTab), topConstraint_(std::make_shared<components::TopConstraint>(20.0))
{
    // Created before any of the setters below, because both tabs build through it. As a child of
    // the pane it is deleted by the QObject base destructor, so it outlives the views that the
    // pane's own destructor body deletes.
    cards_ = new TCFSecondLayerCards(screen_, this);
    connect(cards_, &TCFSecondLayerCards::linkTapped, this, &TCFSecondLayerContent::linkTapped);
    // The flag in the signal is dropped because `handleSwitch` reads the state from the switch
    // itself.
    connect(cards_, &TCFSecondLayerCards::switchToggled, this,
            [this](CustomSwitch* source, bool) { handleSwitch(source); });

    setHeaderTabs();
    // Has no parent until `setConstraints` hands it to the screen layout. Its own column layout
    // must be installed before the two tab setters run, since both add their view through
    // `scrollViewContainer_->layout()`.
    scrollViewContainer_ = new QWidget();
    utils::setBackgroundColor(*scrollViewContainer_, screen_.screenState().theme().brandQuaternaryColor);
    auto* tabs = new QVBoxLayout(scrollViewContainer_);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    setPurposesScrollView();
    setVendorsScrollView();
}

// Either root view may already have been destroyed along with a parent widget. The QPointers are
// null in that case and the delete does nothing, so a view is not deleted twice. Deleting here,
// while the members are still alive, also lets `eventFilter` handle events that arrive during the
// copy icon's teardown.
TCFSecondLayerContent::~TCFSecondLayerContent()
{
    delete segmentedControlContainer_.data();
    delete scrollViewContainer_.data();
}

// This getter and the ones after it are defined here because the header only forward-declares
// their types, and turning a QPointer into a plain pointer needs the complete class.
components::CustomScrollView* TCFSecondLayerContent::purposesScrollView() const
{
    return purposesScrollView_;
}

VendorsTableView* TCFSecondLayerContent::vendorsTableView() const
{
    return vendorsTableView_;
}

QMessageBox* TCFSecondLayerContent::copyAlert() const
{
    return copyAlert_;
}

// Hands out the builders' own map, not a copy, so entries made while cards are built are visible
// to `handleSwitch`. The same holds for the two maps below.
TCFSecondLayerContent::SwitchMap& TCFSecondLayerContent::purposesTabCategorySwitches()
{
    return cards_->purposesTabCategorySwitches();
}

TCFSecondLayerContent::SwitchMap& TCFSecondLayerContent::purposesTabServicesSwitches()
{
    return cards_->purposesTabServicesSwitches();
}

TCFSecondLayerContent::SwitchMap& TCFSecondLayerContent::vendorsTabServicesSwitches()
{
    return cards_->vendorsTabServicesSwitches();
}

// Takes the titles from the screen's localized settings, whereas the section titles inside the
// tabs come from the working copy. Without settings both titles are empty, but the strip still
// gets two tabs and the indexes 0 and 1 keep their meaning.
void TCFSecondLayerContent::setHeaderTabs()
{
    utils::ScreenState& state = screen_.screenState();

    // The tab titles as the settings have them, empty ones included.
    std::string purposesTitle;
    std::string vendorsTitle;
    if (const services::settings::TCFUISettings* settings = state.localizedSettings().tcfUISettings()) {
        purposesTitle = settings->secondLayer.tabs.purposes.label;
        vendorsTitle = settings->secondLayer.tabs.vendors.label;
    }

    auto* strip = new components::TabRow(state, {purposesTitle, vendorsTitle}, currentTab_ == TCFTab::VENDORS ? 1 : 0);
    segmentedControlContainer_ = strip;
    segmentedControl_ = strip->tabBar();
    segmentedUnderline_ = strip->underline();
    // Connected after the strip has been built with its starting index, so the first selection
    // does not run the tab action, which would reach tabs that do not exist yet.
    connect(strip, &components::TabRow::currentChanged, this, [this](int index) { segmentedControlAction(index); });

    // Without a screen layout the strip stays parentless and is released by the destructor alone.
    if (containers::ScreenLayout* layout = screen_.screenLayout()) {
        layout->setPaneTop(topConstraint_);
        layout->addPaneWidget(strip);
    }
}

double TCFSecondLayerContent::segmentedUnderlineLeftConstant() const
{
    // The static cast holds because `setHeaderTabs` is the one place that fills this pointer, and
    // it stores a TabRow. Once the strip is destroyed the pointer is null and the result is 0.
    auto* row = static_cast<components::TabRow*>(segmentedControlContainer_.data());
    return row ? row->underlineTarget() : 0.0;
}

QLabel* TCFSecondLayerContent::sectionTitle(const std::string& text, int tag, bool wraps)
{
    utils::ScreenState& state = screen_.screenState();
    // A title too long for one line takes more lines (`wraps`); a one-line
    // one ends in an ellipsis.
    const QString shown = QString::fromStdString(text);
    // The cast gives both branches of the conditional a common type, since the two label classes
    // are otherwise unrelated pointer types to the compiler.
    QLabel* label = wraps ? static_cast<QLabel*>(new components::WrapLabel(shown)) : new components::ElidedLabel(shown);
    utils::styleLabel(*label, state.fontTheme().boldBody, state.theme().fontColor, wraps);
    tcfpane::setTag(*label, tag);
    // This mark is what `purposesSectionTitles` searches for; a title built without it would be
    // missing from that list.
    label->setProperty("sectionTitle", true);
    return label;
}

// Looks at direct children only, so labels nested inside cards are not considered. The order
// matches the display because each widget becomes a child of the column at the moment it is added
// to the layout. A destroyed column gives an empty list.
std::vector<QLabel*> TCFSecondLayerContent::purposesSectionTitles() const
{
    std::vector<QLabel*> titles;
    if (!purposesStackView_) return titles;
    for (QLabel* label : purposesStackView_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->property("sectionTitle").toBool()) titles.push_back(label);
    }
    return titles;
}

// Fills the column from top to bottom in display order. A section whose lists are all empty gets
// neither title nor cards, so the pane can start with any of the three sections or have none.
void TCFSecondLayerContent::setPurposesScrollView()
{
    utils::ScreenState& state = screen_.screenState();
    const models::Theme& theme = state.theme();
    models::TCFGlobalState& working = screen_.tcfGlobalState();

    QWidget* headerContainer = screen_.header() ? screen_.header()->container() : nullptr;
    purposesScrollView_ =
        new components::CustomScrollView(state, headerContainer, topConstraint_, scrollViewContainer_);
    purposesScrollView_->setObjectName(QStringLiteral("purposesScrollView"));
    purposesScrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    purposesScrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    purposesScrollView_->setFrameShape(QFrame::NoFrame);
    utils::setBackgroundColor(*purposesScrollView_, theme.brandQuaternaryColor);
    scrollViewContainer_->layout()->addWidget(purposesScrollView_);

    purposesStackView_ = new QWidget();
    utils::setBackgroundColor(*purposesStackView_, theme.brandQuaternaryColor);
    auto* stack = new QVBoxLayout(purposesStackView_);
    // The column sits 16 points in from the tab's sides (the screen's
    // margins) plus 2 of its own; the scroll view itself spans the tab.
    const int leading = static_cast<int>(state.base.defaultLeadingMargin);
    // The trailing margin is stored as a negative offset and is negated to become a width. With
    // margins of 16 and -16, both sides come to 16 + 2 = 18 points.
    const int trailing = static_cast<int>(-state.base.defaultTrailingMargin);
    stack->setContentsMargins(leading + 2, 16, trailing + 2, 4);
    stack->setSpacing(components::Card::listGap);

    // An empty record that lets the code below run unchanged when the working copy has no TCF
    // data: both IAB sections are then skipped. It is a named local so that the reference `data`
    // stays valid to the end of the method.
    const services::tcf::interfaces::TCFData noData;
    const services::tcf::interfaces::TCFData& data = working.tcfData ? *working.tcfData : noData;
    const services::settings::TCFGeneralLabels* labels = generalLabels(working);

    const std::vector<models::PurposeProps> purposes = models::VardenixMaps::mapPurposes(data);
    // One non-empty list is enough for the title. With no purposes and two special purposes, the
    // title is followed by two header-only cards. The card index starts again at 0 for each list,
    // so it is a position within its own list and not within the section.
    if (!purposes.empty() || !data.specialPurposes.empty()) {
        stack->addWidget(sectionTitle(labels ? labels->purposes : "Purposes", 0, true));
        for (std::size_t i = 0; i < purposes.size(); ++i) {
            stack->addWidget(cards_->getIABCardView(purposes[i], static_cast<int>(i)));
        }
        for (std::size_t i = 0; i < data.specialPurposes.size(); ++i) {
            stack->addWidget(cards_->getIABHeaderOnlyCardView(data.specialPurposes[i], static_cast<int>(i)));
        }
    }
    const std::vector<models::SpecialFeatureProps> specialFeatures = models::VardenixMaps::mapSpecialFeatures(data);
    if (!data.features.empty() || !specialFeatures.empty()) {
        // The tag names the section, not its place on screen: features keep tag 1 even when the
        // purposes section above was left out. Here the cards without switches come first, the
        // reverse of the purposes section.
        stack->addWidget(sectionTitle(labels ? labels->features : "Features", 1, true));
        for (std::size_t i = 0; i < data.features.size(); ++i) {
            stack->addWidget(cards_->getIABHeaderOnlyCardView(data.features[i], static_cast<int>(i)));
        }
        for (std::size_t i = 0; i < specialFeatures.size(); ++i) {
            stack->addWidget(cards_->getIABCardView(specialFeatures[i], static_cast<int>(i)));
        }
    }
    // Building these cards also enters their category and service switches in the purposes tab's
    // maps, which is how a flip on the vendors tab later finds them.
    if (working.categories && !working.categories->empty()) {
        stack->addWidget(sectionTitle(labels ? labels->nonIabPurposes : "Non-IAB Purposes", 2, true));
        const std::vector<models::CategoryProps> categories = models::VardenixMaps::mapCategories(*working.categories);
        for (std::size_t i = 0; i < categories.size(); ++i) {
            stack->addWidget(cards_->getCategoryCardView(categories[i], static_cast<int>(i)));
        }
    }
    // Cards keep their own height; spare room stays below the last one.
    stack->addStretch(1);
    purposesScrollView_->setWidget(purposesStackView_);
}

void TCFSecondLayerContent::setVendorsScrollView()
{
    utils::ScreenState& state = screen_.screenState();
    const models::Theme& theme = state.theme();
    const models::FontTheme& fonts = state.fontTheme();
    models::TCFGlobalState& working = screen_.tcfGlobalState();

    vendorContainer_ = new QWidget(scrollViewContainer_);
    vendorContainer_->setObjectName(QStringLiteral("vendorContainer"));
    auto* vendorLayout = new QVBoxLayout(vendorContainer_);
    // 10 points of margin and 5 more for the table (its side room, where
    // the cards' shadows fall): the cards stand 15 from either side.
    vendorLayout->setContentsMargins(15 - VendorsTableView::sideRoom, 0, 15 - VendorsTableView::sideRoom, 0);
    vendorLayout->setSpacing(0);
    scrollViewContainer_->layout()->addWidget(vendorContainer_);

    const services::settings::TCFGeneralLabels* labels = generalLabels(working);
    std::string vendorTitle = labels ? labels->iabVendors : "Vendors who are part of the IAB TCF";
    std::string serviceTitle = labels ? labels->nonIabVendors : "Vendors who are not part of the IAB TCF";

    QWidget* headerContainer = screen_.header() ? screen_.header()->container() : nullptr;
    // The table is given the card builders, so its rows report their switches through the same
    // `switchToggled` connection as the purposes tab. It shares the top constraint with the
    // purposes scroll view, so the strip's position is common to both tabs.
    vendorsTableView_ = new VendorsTableView(std::move(vendorTitle), std::move(serviceTitle), *cards_, state,
                                             headerContainer, topConstraint_, vendorContainer_);
    vendorsTableView_->setObjectName(QStringLiteral("vendorsTableView"));
    vendorsTableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vendorsTableView_->setFrameShape(QFrame::NoFrame);
    // The table scrolls its own rows: it takes whatever height the pane leaves it.
    utils::setBackgroundColor(*vendorsTableView_, theme.brandQuaternaryColor);
    utils::setBackgroundColor(*vendorsTableView_->viewport(), theme.brandQuaternaryColor);
    vendorLayout->addWidget(vendorsTableView_);

    const std::string controllerId = working.controllerId.value_or(std::string());
    if (working.controllerId && controllerId.empty()) return;

    auto* footer = new QWidget();
    // 50 points, or as tall as a long id wrapped over several lines needs.
    footer->setMinimumHeight(50);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(4);

    QString caption;
    if (const services::settings::TCFUISettings* settings = state.localizedSettings().tcfUISettings()) {
        caption = QString::fromStdString(settings->labels.nonTCFLabels.general.controllerId);
    }
    controllerIdTitleLabel_ = new QLabel(caption, footer);
    utils::styleLabel(*controllerIdTitleLabel_, fonts.regularSmall, theme.fontSecondaryColor, false);
    controllerIdTitleLabel_->setMinimumHeight(14);
    footerLayout->addWidget(controllerIdTitleLabel_);

    auto* valueRow = new QHBoxLayout();
    valueRow->setContentsMargins(0, 0, 0, 0);
    valueRow->setSpacing(0);
    controllerIdValueLabel_ = new components::WrapLabel(QString::fromStdString(controllerId), footer);
    // A real id is one unbroken word of 64 characters: it wraps anywhere
    // inside its 0.86 of the row, clear of the copy icon.
    utils::styleLabel(*controllerIdValueLabel_, fonts.regularBody, theme.fontColor, true);
    controllerIdValueLabel_->setMinimumHeight(16);
    // Ignoring the label's own width hint leaves its width to the stretch factors. In a 316-point
    // row, the 16-point icon leaves 300 points, of which 258 go to the id and 42 stay empty. With
    // the default policy, a long id could claim more than its share.
    controllerIdValueLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    valueRow->addWidget(controllerIdValueLabel_, 86);
    valueRow->addStretch(14);
    copyIcon_ = new QLabel(footer);
    copyIcon_->setObjectName(QStringLiteral("controllerIdCopyIcon"));
    copyIcon_->setPixmap(utils::getPDFAssetImage(state, "copy"));
    copyIcon_->setAlignment(Qt::AlignCenter);
    copyIcon_->setFixedSize(16, 16);
    copyIcon_->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so taps are recognized from the mouse events in `eventFilter`.
    // The plain address stored next serves only for comparison there and is not dereferenced.
    copyIcon_->installEventFilter(this);
    copyIconWatched_ = copyIcon_.data();
    // A keyboard stop named after the row's caption, as the default variant's.
    components::makeTappable(*copyIcon_, QAccessible::Button);
    components::nameFrom(*copyIcon_, {controllerIdTitleLabel_});
    valueRow->addWidget(copyIcon_, 0, Qt::AlignTop);
    footerLayout->addLayout(valueRow);
    footerLayout->addStretch(1);

    controllerIdFooter_ = footer;
    vendorsTableView_->setTableFooterView(footer);
}

// Sets visibility before the container is placed, so the two tabs are not shown stacked on top of
// each other. Both live in one column layout, where a hidden widget takes no room and the visible
// one gets the full height.
void TCFSecondLayerContent::setConstraints()
{
    const bool purposes = currentTab_ == TCFTab::PURPOSES;
    if (purposesScrollView_) purposesScrollView_->setVisible(purposes);
    if (vendorContainer_) vendorContainer_->setVisible(!purposes);
    if (containers::ScreenLayout* layout = screen_.screenLayout()) {
        layout->addPaneWidget(scrollViewContainer_);
    }
}

void TCFSecondLayerContent::segmentedControlAction(int index)
{
    // A QTabBar uses -1 when it has no current tab; that value and any other outside the two tabs
    // leave the pane as it is.
    if (index != 0 && index != 1) return;
    // Handles a call from code that has not yet moved the tab bar. Asked for 1 while the bar
    // stands at 0, it moves the bar, the nested call finds the indexes equal and switches the
    // tabs, and the outer call returns. The picker is thus closed once per change. `currentTab_`
    // is left alone and continues to name the construction tab.
    if (segmentedControl_ && segmentedControl_->currentIndex() != index) {
        // Comes back here through currentChanged.
        segmentedControl_->setCurrentIndex(index);
        return;
    }
    screen_.viewTapped();
    if (purposesScrollView_) purposesScrollView_->setVisible(index == 0);
    if (vendorContainer_) vendorContainer_->setVisible(index == 1);
}

void TCFSecondLayerContent::handleRefreshControl()
{
    // Nothing to reload: the tab shows the working copy as it was built.
}

// Uses `show` rather than `exec`, so the method does not wait for the box and the id reaches the
// clipboard at once. Each call opens its own box, and `copyAlert_` follows the newest; because the
// box deletes itself on closing, that pointer then becomes null.
void TCFSecondLayerContent::handleCopyToClipboard()
{
    QWidget* parent = screen_.rootView();
    auto* alert =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Copied to clipboard"),
                        QStringLiteral("Your controllerId was copied to the clipboard"), QMessageBox::NoButton, parent);
    alert->setObjectName(QStringLiteral("copiedToClipboardAlert"));
    alert->addButton(QStringLiteral("Ok"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Must be set before `show`, as a change of modality has no effect on a window that is already
    // visible.
    alert->setWindowModality(Qt::NonModal);
    alert->show();
    copyAlert_ = alert;
    const std::string id = screen_.tcfGlobalState().controllerId.value_or(std::string());
    QGuiApplication::clipboard()->setText(QString::fromStdString(id));
}

// A tap is a left press on the icon followed by a left release inside it. Releasing outside
// cancels the tap. Both events are consumed; other buttons and other events go on to the base
// class. The second press of a double click arrives as a different event type, so it does not arm
// the flag and a double click copies once.
bool TCFSecondLayerContent::eventFilter(QObject* watched, QEvent* event)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    // Compared by address only: the icon may be half destroyed when an event
    // of its teardown arrives.
    if (watched == copyIconWatched_ && (press || event->type() == QEvent::MouseButtonRelease)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (press && mouse->button() == Qt::LeftButton) {
            copyIconPressed_ = true;
            return true;
        }
        if (mouse->button() == Qt::LeftButton) {
            // The position is relative to the icon, the widget that received the event, so it can
            // be tested against the icon's own rectangle. The flag is cleared before copying, so
            // one press leads to at most one copy.
            const bool tap = copyIconPressed_ && copyIcon_->rect().contains(mouse->position().toPoint());
            copyIconPressed_ = false;
            if (tap) handleCopyToClipboard();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Runs after the switch has already changed, so `isOn` is the new decision. Each branch writes the
// record before it moves other switches, because a category switch's position is computed from the
// services' stored states. Moved switches run no action, which keeps this method from calling
// itself through its twins.
void TCFSecondLayerContent::handleSwitch(CustomSwitch* sender)
{
    screen_.viewTapped();
    if (!sender) return;
    // A switch without a kind compares unequal to every kind below and so reaches the throw at the
    // end.
    const std::optional<SwitchKind> kind = sender->type();
    const bool on = sender->isOn();
    const std::string& id = sender->switchId();
    models::TCFGlobalState& working = screen_.tcfGlobalState();
    services::tcf::interfaces::TCFData* data = working.getGlobalState();

    if (kind == SwitchKind::Purpose || kind == SwitchKind::PurposeLegInt) {
        auto* purpose = data ? tcfpane::firstWithId(data->purposes, id) : nullptr;
        if (purpose && kind == SwitchKind::Purpose) purpose->consent = on;
        if (purpose && kind == SwitchKind::PurposeLegInt) purpose->legitimateInterestConsent = on;
        return;
    }
    if (kind == SwitchKind::Vendor || kind == SwitchKind::VendorLegInt) {
        auto* vendor = data ? tcfpane::firstWithId(data->vendors, id) : nullptr;
        if (vendor && kind == SwitchKind::Vendor) vendor->consent = on;
        if (vendor && kind == SwitchKind::VendorLegInt) vendor->legitimateInterestConsent = on;
        return;
    }
    if (kind == SwitchKind::SpecialFeature) {
        // The caption belongs to the card and changes even if no special feature matches the id.
        // Without settings it is cleared, so it cannot go on showing the previous state.
        if (SecondLayerCard* card = SecondLayerCard::of(sender); card && card->consentLabel()) {
            std::string caption;
            if (working.tcfUI) {
                const auto& toggle = working.tcfUI->toggles.specialFeaturesToggle;
                caption = on ? toggle.onLabel : toggle.offLabel;
            }
            card->consentLabel()->setText(QString::fromStdString(caption));
        }
        if (auto* feature = data ? tcfpane::firstWithId(data->specialFeatures, id) : nullptr) feature->consent = on;
        return;
    }
    if (kind == SwitchKind::Category) {
        // The loop takes each service by reference, so the new status lands in the working copy.
        // Turning on a category with one service on and one off sets both to on and moves both of
        // their vendors-tab switches to match.
        if (auto* category = tcfpane::categoryWithSlug(working.categories, id)) {
            for (auto& service : category->services) {
                tcfpane::setServiceStatus(service, on);
                // The vendors tab shows what a save will send.
                tcfpane::moveSwitch(lookUp(vendorsTabServicesSwitches(), service.id), on);
            }
        }
        // Uses the card's own list of switches instead of the service map, where a later card with
        // the same service id may have replaced the entry.
        if (CategoryCard* card = CategoryCard::of(sender)) {
            for (CustomSwitch* serviceSwitch : card->serviceSwitches()) tcfpane::moveSwitch(serviceSwitch, on);
        }
        return;
    }
    if (kind == SwitchKind::Service) {
        CategoryCard* card = CategoryCard::of(sender);
        CustomSwitch* categorySwitch = card ? card->categorySwitch() : nullptr;
        // The category switch on the same card carries the slug as its id. The service switch's
        // own slug is used when no such card or switch is found.
        const std::string slug = categorySwitch ? categorySwitch->switchId() : sender->categorySlug();
        services::settings::Category* category = tcfpane::categoryWithSlug(working.categories, slug);
        if (category) {
            for (auto& service : category->services) {
                if (service.id == sender->serviceId()) {
                    tcfpane::setServiceStatus(service, on);
                    break;
                }
            }
            // Follows the write above, so it sees the new status. With services on, off, off,
            // turning the first one off leaves none on and the category switch goes off; with a
            // second one still on, it stays on.
            tcfpane::moveSwitch(categorySwitch, tcfpane::anyServiceOn(*category));
        }
        // Outside the category check on purpose of position: it needs only the service id, so the
        // vendors-tab twin follows even when no category matched the slug.
        tcfpane::moveSwitch(lookUp(vendorsTabServicesSwitches(), sender->serviceId()), on);
        return;
    }
    if (kind == SwitchKind::VendorService) {
        services::settings::Category* category = tcfpane::categoryWithSlug(working.categories, sender->categorySlug());
        if (category) {
            for (auto& service : category->services) {
                if (service.id == sender->serviceId()) {
                    tcfpane::setServiceStatus(service, on);
                    break;
                }
            }
        }
        // The sender sits on a vendor card, which holds no category switch, so both counterparts
        // are found through the maps. The service switch needs only its id; the category switch
        // moves only when the category was found, since its state depends on that category's
        // services.
        tcfpane::moveSwitch(lookUp(purposesTabServicesSwitches(), sender->serviceId()), on);
        if (category) {
            tcfpane::moveSwitch(lookUp(purposesTabCategorySwitches(), sender->categorySlug()),
                                tcfpane::anyServiceOn(*category));
        }
        return;
    }
    // Reached by a switch with no kind or with one that no branch handles. Without a kind the
    // message ends after the colon.
    const std::string kindText = kind ? std::string(components::switchKindText(*kind)) : std::string();
    throw std::logic_error("TCFSecondLayerContent(handleSwitch): Cannot match with type: " + kindText);
}

}  // namespace vardenix::containers
