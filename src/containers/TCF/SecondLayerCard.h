#pragma once

// The cards of the TCF second layer, as views. TCFSecondLayerCards builds
// them and answers their taps; these classes only hold the parts, so that
// the actions and the pane's switch handler reach a part by name instead of
// by its position in the widget tree.
//
// Every card is built collapsed: its detail view hidden (an IAB card's not
// built yet), the arrow unrotated. Whether a card is open is the detail
// view's visibility and nothing else (`isExpanded`).
//
// Main thread only.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "components/Card.h"
#include "components/ExpandArrow.h"
#include "services/tcf/interfaces/TCFData.h"

namespace vardenix::components {
class CustomSwitch;
class HistoryTable;
class ServiceSectionContainer;
class ToggleHistoryTable;
}  // namespace vardenix::components

namespace vardenix::containers {

// The hidden lower part of every IAB card and header-only card: a 1-point
// separator over either the item's description and legal description, or a
// vendor's titled lists and its privacy-policy link.
class CollapsedContainer : public QWidget {
    Q_OBJECT

public:
    // One titled list of a vendor's declarations.
    struct Block {
        QWidget* view = nullptr;
        QLabel* title = nullptr;
        // The entries' names, one per line, each after "• ".
        QLabel* list = nullptr;
    };

    explicit CollapsedContainer(QWidget* parent = nullptr);

    QWidget* separator() const { return separator_; }
    // Description layout (null in the vendor layout).
    QLabel* descriptionLabel() const { return descriptionLabel_; }
    QLabel* legalDescriptionLabel() const { return legalDescriptionLabel_; }
    // Vendor layout (null, or empty, in the description layout).
    QWidget* listStack() const { return listStack_; }
    const std::vector<Block>& blocks() const { return blocks_; }
    // Null when the vendor's policy URL is empty.
    QLabel* privacyPolicyTitle() const { return privacyPolicyTitle_; }
    QWidget* linkRow() const { return linkRow_; }
    QLabel* linkIcon() const { return linkIcon_; }
    QLabel* linkLabel() const { return linkLabel_; }

private:
    friend class TCFSecondLayerCards;
    QWidget* separator_ = nullptr;
    QLabel* descriptionLabel_ = nullptr;
    QLabel* legalDescriptionLabel_ = nullptr;
    QWidget* listStack_ = nullptr;
    std::vector<Block> blocks_;
    QLabel* privacyPolicyTitle_ = nullptr;
    QWidget* linkRow_ = nullptr;
    QLabel* linkIcon_ = nullptr;
    QLabel* linkLabel_ = nullptr;
};

// A card of the TCF panes: a components::Card with the panes' rounded corners,
// painted by the card (never by a style sheet) in the colour given with
// setBackground.
class RoundedCard : public components::Card {
    Q_OBJECT

public:
    explicit RoundedCard(QWidget* parent = nullptr);
};

// The card of an IAB purpose, special feature or vendor (kind IAB: a title
// row, a separator, a row of switches with the arrow, then the detail view;
// a vendor without switches has its arrow in the title row instead) and of a special purpose or feature (kind
// HeaderOnly: a header with the title and the arrow, then the detail view). A tap anywhere on the card that no control
// takes (a switch, a link) opens or closes it: `tapped`.
class SecondLayerCard : public RoundedCard {
    Q_OBJECT

public:
    enum class Kind { IAB, HeaderOnly };

    explicit SecondLayerCard(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // The builder's index (the item's position in its list).
    int tag() const { return tag_; }

    QWidget* titleRow() const { return titleRow_; }
    QLabel* titleLabel() const { return titleLabel_; }
    // Only on an IAB card that shows a switch (null for HeaderOnly and for
    // a card without switches, whose arrow is in the title row).
    QWidget* separator() const { return separator_; }
    QWidget* switchRow() const { return switchRow_; }
    components::ExpandArrow* arrow() const { return arrow_; }
    // The consent switch of a purpose or vendor, the switch of a special
    // feature; null for any other item and for a vendor that declares no
    // purpose on consent.
    components::CustomSwitch* consentSwitch() const { return consentSwitch_; }
    // The text beside `consentSwitch` (for a special feature: its on or off
    // text, which the pane's switch handler rewrites).
    QLabel* consentLabel() const { return consentLabel_; }
    // Only for a purpose or vendor that offers a legitimate-interest choice.
    components::CustomSwitch* legIntSwitch() const { return legIntSwitch_; }
    QLabel* legIntLabel() const { return legIntLabel_; }
    // Built the first time it is asked for (opening the card asks), so a
    // table of a thousand vendors builds no details nobody opens; hidden
    // when built.
    CollapsedContainer* detailView() const;
    bool isDetailBuilt() const { return detailView_ != nullptr; }

    bool isExpanded() const;

    // The switches a card shows, as bits: a card can show another item only
    // with the same ones.
    enum Switches : int { NoSwitch = 0, ConsentSwitch = 1, LegIntSwitch = 2 };
    static constexpr int switchShapes = 4;
    int switches() const;
    // Those a card of `vendor` shows: consent when the vendor declares a
    // purpose on consent, legitimate interest when it declares one on that basis.
    static int switchesOf(const services::tcf::interfaces::TCFVendor& vendor);
    // A card built for a vendor (an IAB vendor of the vendors table).
    bool isVendorCard() const { return vendor_; }

    // The card a switch or label of its switch row belongs to, or null.
    static SecondLayerCard* of(const QWidget* part);

signals:
    void tapped(vardenix::containers::SecondLayerCard* card);

private:
    friend class TCFSecondLayerCards;
    Kind kind_;
    int tag_ = 0;
    bool vendor_ = false;
    QWidget* titleRow_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QWidget* separator_ = nullptr;
    QWidget* switchRow_ = nullptr;
    components::ExpandArrow* arrow_ = nullptr;
    components::CustomSwitch* consentSwitch_ = nullptr;
    QLabel* consentLabel_ = nullptr;
    components::CustomSwitch* legIntSwitch_ = nullptr;
    QLabel* legIntLabel_ = nullptr;
    // Makes the detail view once; null after.
    mutable std::function<CollapsedContainer*()> makeDetail_;
    mutable CollapsedContainer* detailView_ = nullptr;
};

// The card of a publisher category on the purposes tab: a header (title,
// description, arrow, the category switch) over the list of the category's
// services, one row with a switch each, hidden until the header or the arrow
// is tapped.
class CategoryCard : public RoundedCard {
    Q_OBJECT

public:
    explicit CategoryCard(QWidget* parent = nullptr);

    int tag() const { return tag_; }
    components::Card* header() const { return header_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* descriptionLabel() const { return descriptionLabel_; }
    components::ExpandArrow* arrow() const { return arrow_; }
    components::CustomSwitch* categorySwitch() const { return categorySwitch_; }
    // The hidden part: the separator, then one row per service.
    QWidget* serviceList() const { return serviceList_; }
    QWidget* separator() const { return separator_; }
    const std::vector<QWidget*>& serviceRows() const { return serviceRows_; }
    // The rows' switches, in the order of the category's services.
    const std::vector<components::CustomSwitch*>& serviceSwitches() const { return serviceSwitches_; }

    bool isExpanded() const;

    // The card a category or service switch belongs to, or null.
    static CategoryCard* of(const QWidget* part);

private:
    friend class TCFSecondLayerCards;
    int tag_ = 0;
    components::Card* header_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* descriptionLabel_ = nullptr;
    components::ExpandArrow* arrow_ = nullptr;
    components::CustomSwitch* categorySwitch_ = nullptr;
    QWidget* serviceList_ = nullptr;
    QWidget* separator_ = nullptr;
    std::vector<QWidget*> serviceRows_;
    std::vector<components::CustomSwitch*> serviceSwitches_;
};

// The card of a non-IAB service in the vendors table: a header (name,
// category label, arrow, the service's switch) over the detail view - a
// separator, the service's detail sections and, when it has any, its
// consent history - hidden until the header or the arrow is tapped.
class VendorCard : public RoundedCard {
    Q_OBJECT

public:
    explicit VendorCard(QWidget* parent = nullptr);

    // The service's position among the table's non-IAB rows: the index into
    // the controller's toggledServices and expandedServicesInfo.
    int tag() const { return tag_; }
    components::Card* header() const { return header_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* categoryLabel() const { return categoryLabel_; }
    components::ExpandArrow* arrow() const { return arrow_; }
    components::CustomSwitch* vendorSwitch() const { return vendorSwitch_; }
    QWidget* detailView() const { return detailView_; }
    QWidget* separator() const { return separator_; }
    const std::vector<components::ServiceSectionContainer*>& sectionContainers() const { return sectionContainers_; }
    // The consent history (all null when the service has none).
    QWidget* historySeparator() const { return historySeparator_; }
    QWidget* historyHeading() const { return historyHeading_; }
    components::HistoryTable* historyTable() const { return historyTable_; }
    // Only with more than three entries: the footer and its show-more label.
    QWidget* tableFooter() const { return tableFooter_; }
    QLabel* showMoreLabel() const { return showMoreLabel_; }
    components::ToggleHistoryTable* historyToggle() const { return historyToggle_; }

    bool isExpanded() const;

    static VendorCard* of(const QWidget* part);

private:
    friend class TCFSecondLayerCards;
    int tag_ = 0;
    components::Card* header_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* categoryLabel_ = nullptr;
    components::ExpandArrow* arrow_ = nullptr;
    components::CustomSwitch* vendorSwitch_ = nullptr;
    QWidget* detailView_ = nullptr;
    QWidget* separator_ = nullptr;
    std::vector<components::ServiceSectionContainer*> sectionContainers_;
    QWidget* historySeparator_ = nullptr;
    QWidget* historyHeading_ = nullptr;
    components::HistoryTable* historyTable_ = nullptr;
    QWidget* tableFooter_ = nullptr;
    QLabel* showMoreLabel_ = nullptr;
    components::ToggleHistoryTable* historyToggle_ = nullptr;
};

}  // namespace vardenix::containers
