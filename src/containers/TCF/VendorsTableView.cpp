#include "containers/TCF/VendorsTableView.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <type_traits>

#include "components/WrapLabel.h"
#include "containers/TCF/SecondLayerCard.h"
#include "containers/TCF/TCFSecondLayerCards.h"
#include "models/RowRecords.h"
#include "models/TCFGlobalState.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::containers {

// The scrolled content: rows are placed by the table, not by a layout, so
// that rows not built yet cost nothing but their estimated height.
class VendorsTableContent : public QWidget {
public:
    explicit VendorsTableContent(QWidget* parent = nullptr) : QWidget(parent) {}

    QSize sizeHint() const override { return {width(), contentHeight_}; }
    int contentHeight() const { return contentHeight_; }
    void setContentHeight(int height)
    {
        if (height == contentHeight_) return;
        contentHeight_ = height;
        setMinimumHeight(height);
        updateGeometry();
    }

private:
    int contentHeight_ = 0;
};

namespace {

int heightFor(QWidget* view, int width)
{
    int height = view->hasHeightForWidth() ? view->heightForWidth(width) : -1;
    if (height < 0) height = view->sizeHint().height();
    return std::max({height, view->minimumHeight(), 0});
}

// The working copy's vendor with `id`, or null.
const services::tcf::interfaces::TCFVendor* liveVendor(const models::TCFGlobalState* working, std::int32_t id)
{
    if (!working || !working->tcfData) return nullptr;
    const auto& vendors = working->tcfData->vendors;
    const auto found =
        std::find_if(vendors.begin(), vendors.end(), [id](const auto& vendor) { return vendor.id == id; });
    return found == vendors.end() ? nullptr : &*found;
}

// The working copy's category `slug`, or null.
const services::settings::Category* liveCategory(const models::TCFGlobalState* working, const std::string& slug)
{
    if (!working || !working->categories) return nullptr;
    for (const services::settings::Category& category : *working->categories) {
        if (category.slug == slug) return &category;
    }
    return nullptr;
}

// The service `serviceId` of `category` (the one the purposes tab's switches
// write), or null.
const services::settings::Service* liveService(const services::settings::Category* category,
                                               const std::string& serviceId)
{
    if (!category) return nullptr;
    for (const services::settings::Service& service : category->services) {
        if (service.id == serviceId) return &service;
    }
    return nullptr;
}

// The rows of the working copy: vendor ids in ascending order, then every
// category's services in the categories' order.
VendorsTableView::Sections sectionsOf(const models::TCFGlobalState* working)
{
    VendorsTableView::Sections sections;
    if (!working) return sections;
    if (working->tcfData) {
        sections.vendorIds.reserve(working->tcfData->vendors.size());
        for (const auto& vendor : working->tcfData->vendors) sections.vendorIds.push_back(vendor.id);
        std::stable_sort(sections.vendorIds.begin(), sections.vendorIds.end());
    }
    if (working->categories) {
        for (const services::settings::Category& category : *working->categories) {
            for (const services::settings::Service& service : category.services) {
                sections.services.push_back({category.slug, service.id});
            }
        }
    }
    return sections;
}

}  // namespace

VendorsTableView::VendorsTableView(std::string vendorTitle, std::string serviceTitle, TCFSecondLayerCards& cards,
                                   utils::ScreenState& state, QWidget* headerContainer,
                                   std::shared_ptr<components::TopConstraint> topConstraint, QWidget* parent)
    : components::CustomScrollView(state, headerContainer, std::move(topConstraint), parent),
      sections_(sectionsOf(cards.environment().global)),
      vendorTitle_(std::move(vendorTitle)),
      serviceTitle_(std::move(serviceTitle)),
      cards_(cards),
      state_(state)
{
    content_ = new VendorsTableContent();
    setWidget(content_);
    const std::string* titles[] = {&vendorTitle_, &serviceTitle_};
    for (int section = 0; section < 2; ++section) {
        auto* label = new components::WrapLabel(QString::fromStdString(*titles[section]), content_);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setContentsMargins(4, 16, 4, 8);
        if (state_.hasFontTheme()) label->setFont(state_.fontTheme().boldBody);
        if (state_.hasTheme()) utils::setTextColor(*label, state_.theme().fontSecondaryColor);
        headerLabels_[section] = label;
    }
    vendorRows_.resize(sections_.vendorIds.size());
    serviceRows_.resize(sections_.services.size());
    cards_.setVendorsTableView(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleRows(); });
    layoutRows();
}

VendorsTableView::~VendorsTableView() = default;

int VendorsTableView::numberOfRowsInSection(int section) const
{
    if (section == 0) return static_cast<int>(sections_.vendorIds.size());
    if (section == 1) return static_cast<int>(sections_.services.size());
    return 0;
}

const std::string& VendorsTableView::titleForHeaderInSection(int section) const
{
    return section == 0 ? vendorTitle_ : serviceTitle_;
}

QLabel* VendorsTableView::headerLabel(int section) const
{
    return headerLabels_[section == 0 ? 0 : 1];
}

VendorsTableView::Row* VendorsTableView::rowAt(int section, int row)
{
    auto& rows = section == 0 ? vendorRows_ : serviceRows_;
    if ((section != 0 && section != 1) || row < 0 || static_cast<std::size_t>(row) >= rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(row)];
}

const VendorsTableView::Row* VendorsTableView::rowAt(int section, int row) const
{
    return const_cast<VendorsTableView*>(this)->rowAt(section, row);
}

QWidget* VendorsTableView::vendorCard(const models::VendorProps& item, int row)
{
    static_assert(std::extent_v<decltype(spareCards_)> == SecondLayerCard::switchShapes);
    auto& spares = spareCards_[SecondLayerCard::switchesOf(item.vendor)];
    if (!spares.empty()) {
        SecondLayerCard* card = spares.back();
        if (cards_.reuseIABCardView(*card, item, row)) {
            spares.pop_back();
            return card;
        }
    }
    ++cardsMade_;
    return cards_.getIABCardView(item, row);
}

void VendorsTableView::build(int section, int row)
{
    Row* target = rowAt(section, row);
    if (!target || target->cell) return;
    // A row shows the working copy as it is now: a switch flipped on the
    // purposes tab before this row existed must show here as flipped.
    const models::TCFGlobalState* working = cards_.environment().global;
    QWidget* card = nullptr;
    if (section == 0) {
        const std::int32_t id = sections_.vendorIds[static_cast<std::size_t>(row)];
        if (const services::tcf::interfaces::TCFVendor* live = liveVendor(working, id)) {
            card = vendorCard(models::VendorProps{live->consent, live->legitimateInterestConsent, *live}, row);
            lendingRows_.push_back(row);
        }
    } else {
        const ServiceRow& ref = sections_.services[static_cast<std::size_t>(row)];
        const services::settings::Category* category = liveCategory(working, ref.categorySlug);
        const services::settings::Service* live = liveService(category, ref.serviceId);
        if (live) card = cards_.getVendorsCardView(*category, *live, row);
    }
    // The working copy lost the row's item (a language change dropped it).
    if (!card) card = new QWidget();
    // A row's card shows its bounds by its outline and the gap between rows,
    // without the drop shadow of the panes' other cards: drawing a shadow
    // around every card that scrolls by would cost more than the rest of
    // the card.
    if (qobject_cast<utils::DropShadow*>(card->graphicsEffect())) card->setGraphicsEffect(nullptr);
    // The card is the row's cell: a holder around it would be one more
    // widget and layout per row for nothing.
    QWidget* cell = card;
    if (cell->parentWidget() != content_) {
        cell->setParent(content_);
        // Any change of the card's layout (a detail view or a history table
        // opening) reaches the cell as a layout request: measure it again then.
        cell->installEventFilter(this);
    }
    rowOfCell_[cell] = target;
    target->cell = cell;
    target->card = card;
    // Measured and placed at the table's width before it is shown: shown
    // first, it would lay itself out once at a default size for nothing.
    const int width = rowWidth();
    target->height = heightFor(cell, width);
    target->placed = QRect(sideRoom, target->top, width, target->height);
    cell->setGeometry(target->placed);
    target->dirty = width != width_;
    cell->show();
}

SecondLayerCard* VendorsTableView::lendableCard(const Row& row) const
{
    auto* card = qobject_cast<SecondLayerCard*>(row.card);
    if (!card || card->isExpanded()) return nullptr;
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == card || card->isAncestorOf(focus)) ? nullptr : card;
}

void VendorsTableView::letGoOutside(int top, int bottom)
{
    // A press in progress (a wheel turned while a finger or button holds a
    // switch) must end on the vendor it began on, not on the one its card
    // shows by then.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    const auto kept = std::remove_if(lendingRows_.begin(), lendingRows_.end(), [&](int index) {
        Row& row = vendorRows_[static_cast<std::size_t>(index)];
        // A held row keeps its card for good: it leaves the list.
        if (!row.cell || row.held) return true;
        const bool outside = row.top + row.height < top || row.top > bottom;
        SecondLayerCard* card = outside ? lendableCard(row) : nullptr;
        if (!card) return false;
        rowOfCell_.erase(row.cell);
        spareCards_[card->switches()].push_back(card);
        // The row keeps the height it was measured at until it is built again.
        row.cell = nullptr;
        row.card = nullptr;
        row.dirty = false;
        row.placed = QRect();
        return true;
    });
    lendingRows_.erase(kept, lendingRows_.end());
}

QWidget* VendorsTableView::cellForRow(int section, int row)
{
    Row* target = rowAt(section, row);
    if (!target) return nullptr;
    if (!target->cell) {
        build(section, row);
        layoutRows();
    }
    target->held = true;
    return target->cell;
}

QWidget* VendorsTableView::cardForRow(int section, int row) const
{
    const Row* target = rowAt(section, row);
    return target ? target->card : nullptr;
}

bool VendorsTableView::isRowBuilt(int section, int row) const
{
    const Row* target = rowAt(section, row);
    return target && target->cell;
}

int VendorsTableView::builtRowCount() const
{
    const auto built = [](const Row& row) { return row.cell != nullptr; };
    return static_cast<int>(std::count_if(vendorRows_.begin(), vendorRows_.end(), built) +
                            std::count_if(serviceRows_.begin(), serviceRows_.end(), built));
}

int VendorsTableView::rowTop(int section, int row) const
{
    const Row* target = rowAt(section, row);
    return target ? target->top : -1;
}

int VendorsTableView::rowHeight(int section, int row) const
{
    const Row* target = rowAt(section, row);
    return target ? target->height : 0;
}

void VendorsTableView::scrollToRow(int section, int row)
{
    const Row* target = rowAt(section, row);
    if (!target) return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::clamp(target->top, bar->minimum(), bar->maximum()));
}

void VendorsTableView::setTableFooterView(QWidget* footer)
{
    if (footer_ == footer) return;
    delete footer_.data();
    footer_ = footer;
    if (footer_) {
        footer_->setParent(content_);
        footer_->show();
    }
    layoutRows();
}

void VendorsTableView::markAllDirty()
{
    for (auto* rows : {&vendorRows_, &serviceRows_}) {
        for (Row& row : *rows) row.dirty = row.cell != nullptr;
    }
}

void VendorsTableView::remeasure()
{
    markAllDirty();
    layoutRows();
    buildVisibleRows();
}

int VendorsTableView::rowWidth() const
{
    return std::max(0, viewport()->width() - 2 * sideRoom);
}

int VendorsTableView::contentHeight() const
{
    return content_->contentHeight();
}

void VendorsTableView::layoutRows()
{
    if (laying_) {
        layoutAgain_ = true;
        return;
    }
    laying_ = true;
    do {
        layoutAgain_ = false;
        const int width = rowWidth();
        if (width != width_) {
            width_ = width;
            markAllDirty();
        }
        int y = 0;
        for (int section = 0; section < 2; ++section) {
            QLabel* title = headerLabels_[section];
            const int titleHeight = heightFor(title, width);
            title->setGeometry(sideRoom, y, width, titleHeight);
            y += titleHeight;
            bool first = true;
            for (Row& row : section == 0 ? vendorRows_ : serviceRows_) {
                if (!first) y += rowGap;
                first = false;
                row.top = y;
                if (row.cell) {
                    if (row.dirty) {
                        row.height = heightFor(row.cell, width);
                        row.dirty = false;
                    }
                    const QRect place(sideRoom, y, width, row.height);
                    if (row.placed != place) {
                        row.cell->setGeometry(place);
                        row.placed = place;
                    }
                }
                y += row.height;
            }
        }
        if (footer_) {
            const int footerHeight = heightFor(footer_, width);
            footer_->setGeometry(sideRoom, y, width, footerHeight);
            y += footerHeight;
        }
        content_->setContentHeight(y);
    } while (layoutAgain_);
    laying_ = false;
}

void VendorsTableView::buildVisibleRows()
{
    // Building a row changes its height from the estimate, which can bring
    // further rows into reach; a few passes settle it.
    for (int pass = 0; pass < 8; ++pass) {
        const int value = verticalScrollBar()->value();
        const int top = value - overscan;
        const int bottom = value + viewport()->height() + overscan;
        // Cards handed on straight from a row gone out of reach to one come
        // into it are never hidden and shown again.
        letGoOutside(top - overscan, bottom + overscan);
        bool built = false;
        for (int section = 0; section < 2; ++section) {
            const auto& rows = section == 0 ? vendorRows_ : serviceRows_;
            // Rows are in ascending order of top: find the first in reach.
            auto first = std::partition_point(rows.begin(), rows.end(),
                                              [top](const Row& row) { return row.top + row.height < top; });
            for (auto it = first; it != rows.end() && it->top <= bottom; ++it) {
                if (it->cell) continue;
                build(section, static_cast<int>(it - rows.begin()));
                built = true;
            }
        }
        if (!built) break;
        layoutRows();
    }
    // What no row took is neither seen nor a stop of the keyboard.
    for (auto& spares : spareCards_) {
        for (SecondLayerCard* card : spares) {
            if (!card->isHidden()) card->hide();
        }
    }
}

void VendorsTableView::resizeEvent(QResizeEvent* event)
{
    components::CustomScrollView::resizeEvent(event);
    layoutRows();
    buildVisibleRows();
}

bool VendorsTableView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        const auto found = rowOfCell_.find(watched);
        if (found != rowOfCell_.end()) {
            found->second->dirty = true;
            scheduleLayout();
            return false;
        }
    }
    return components::CustomScrollView::eventFilter(watched, event);
}

void VendorsTableView::scheduleLayout()
{
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            layoutScheduled_ = false;
            layoutRows();
            buildVisibleRows();
        },
        Qt::QueuedConnection);
}

}  // namespace vardenix::containers
