#pragma once

#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/Card.h"
#include "components/CustomScrollView.h"
#include "components/CustomSwitch.h"
#include "components/ExpandArrow.h"
#include "containers/GPDR/GPDRTabSupport.h"
#include "models/ViewData.h"

namespace vardenix::containers {

// The categories tab of the GDPR pane: a collapsing scroll view with one
// card per category of the snapshot, in order (card i belongs to category
// index i). The card header shows the category's label and description, an
// expand arrow and the category switch; the hidden part lists the
// category's services, each with a child switch (showing the pending
// decision, else the snapshot's status; the disabled switch of an essential
// category always the snapshot's status), its name and a help icon.
//
// A card's service rows are built the first time the card opens: the first
// frame shows only the closed cards. Until then `rows` is empty, and
// `shownStatus` tells what a row would show.
//
// The tab tells its pane through signals: a person's flip of any of its
// switches (`switchToggled`) and a tap on a help icon (`infoTapped`). The
// twins on the services tab are the pane's business. Expanding a card is
// the tab's own (`handleClickExpand`).
//
// The tab owns its scroll view's cards; the scroll view is a child of the
// container given at construction. Main thread only.
class GPDRCategoriesTab : public QObject {
    Q_OBJECT

public:
    struct ServiceRowViews {
        QPointer<QWidget> row;
        QPointer<components::CustomSwitch> childSwitch;
        QPointer<QLabel> nameLabel;
        QPointer<QLabel> helpIcon;
    };

    struct CardViews {
        std::size_t categoryIndex = 0;
        QPointer<components::Card> card;
        QPointer<components::Card> header;
        QPointer<QLabel> titleLabel;
        QPointer<QLabel> descriptionLabel;
        QPointer<components::ExpandArrow> expandArrow;
        QPointer<components::CustomSwitch> categorySwitch;
        // The part shown only while the card is open: a separator line, then
        // one row per service.
        QPointer<QWidget> serviceList;
        QPointer<QWidget> separator;
        // Empty until the card first opens; then one per service, in order.
        std::vector<ServiceRowViews> rows;
        bool rowsBuilt = false;
    };

    // `data` must outlive the tab (the pane's snapshot).
    GPDRCategoriesTab(const GPDREnvironment& environment, const models::ViewData& data,
                      std::shared_ptr<components::TopConstraint> topConstraint, QWidget* container);
    ~GPDRCategoriesTab() override;

    components::CustomScrollView* scrollView() const { return scrollView_; }
    QWidget* stackView() const { return stackView_; }
    const std::vector<CardViews>& cards() const { return cards_; }

    // A tap on the header or the arrow of card `categoryIndex`: opens a
    // closed card, closes an open one.
    void handleClickExpand(std::size_t categoryIndex);

    // Re-texts the cards from `newData`'s categories, by index.
    void retext(const models::ViewData& newData);

    // Whether the child switch of the `serviceIndex`th service of card
    // `categoryIndex` is on, or would be on once built.
    bool shownStatus(std::size_t categoryIndex, std::size_t serviceIndex) const;
    // Whether any child switch of card `categoryIndex` is on (or would be).
    bool anyServiceOn(std::size_t categoryIndex) const;

signals:
    void switchToggled(vardenix::components::CustomSwitch* source);
    void infoTapped(const QString& serviceId);

private:
    void buildCard(std::size_t categoryIndex, const services::settings::Category& category);
    void buildRows(CardViews& card);
    const QPixmap& icon(const char* name);

    const GPDREnvironment& environment_;
    const models::ViewData& data_;
    QPointer<components::CustomScrollView> scrollView_;
    QPointer<QWidget> stackView_;
    std::vector<CardViews> cards_;
    std::map<std::string, QPixmap> icons_;
};

}  // namespace vardenix::containers
