#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "components/CustomButton.h"
#include "models/ViewData.h"
#include "sdk/PublicRecords.h"
#include "services/tcf/TCFDecisionUILayer.h"

#include <QLabel>

namespace vardenix::controllers {
class MainViewController;
}

namespace vardenix::containers {

// The strip at the foot of the consent screen: accept all, deny all (when the
// settings enable it) and save, and the powered-by line (when enabled). Its
// root view `container()` is placed by `setConstraints` at the bottom of the
// controller's content container, at 60, 85, 111 or 136 points (more when a
// large base font needs taller buttons or powered-by line); the bar owns
// it and deletes it when it goes (deferred once it sits in the screen, so
// that a click on one of its buttons may end with the bar destroyed).
//
// Which views exist is decided once, by the constructor, from the screen's
// localized settings: a later language change re-texts them and never adds
// or removes one.
//
// Accept all, deny all and save hand the decision to the controller's
// callbacks, then call its dismissView; they touch nothing after that call.
//
// Main thread only.
class BottomBar : public QObject {
    Q_OBJECT

public:
    BottomBar(controllers::MainViewController& viewController, models::ViewData data);
    ~BottomBar() override;
    BottomBar(const BottomBar&) = delete;
    BottomBar& operator=(const BottomBar&) = delete;

    void setConstraints();
    // The bar's height for the shown views: 60, 85, 111 or 136, plus what
    // a large font adds to the buttons and the powered-by line.
    int barHeight() const;

    controllers::MainViewController& viewController() const { return viewController_; }
    const models::ViewData& data() const { return data_; }
    QWidget* container() const { return container_; }
    // Null when not shown.
    QLabel* bottomLabel() const { return bottomLabel_; }
    components::CustomButton* saveChangesButton() const { return saveChangesButton_; }
    components::CustomButton* acceptButton() const { return acceptButton_; }
    // Null when deny all is not shown.
    components::CustomButton* denyButton() const { return denyButton_; }

    void handleAcceptAll();
    void handleDenyAll();
    void handleUpdateServices();
    void handleClickPoweredBy();

    // The working copy's services that differ from the snapshot's, or every
    // service of the working copy when none differs.
    std::vector<sdk::UserDecision> generateGDPRUserDecisions() const;

    // Re-texts the buttons and the powered-by line from the screen's
    // localized settings (after a language change), the variant of
    // `newData` choosing the button captions.
    void updateUI(const models::ViewData& newData);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using DecisionLayer = std::optional<services::tcf::TCF_DECISION_UI_LAYER>;

    components::CustomButton* makeButton(const QString& title, const QColor& background,
                                         const std::optional<QColor>& titleColor, const QString& identifier);
    void layoutViews();
    void fitTitle(components::CustomButton* button) const;
    DecisionLayer decisionLayer() const;
    bool isTCF() const;

    controllers::MainViewController& viewController_;
    models::ViewData data_;
    bool denyAllShown_ = false;
    bool poweredByShown_ = false;
    // The buttons' title font before shrinking a long title to fit.
    QFont titleFont_;
    int buttonHeight_ = 40;
    int poweredByHeight_ = 15;
    // The whole powered-by line; the label shows it cut to the bar's width.
    QString poweredByText_;
    QPointer<QWidget> container_;
    QPointer<QLabel> bottomLabel_;
    QPointer<components::CustomButton> saveChangesButton_;
    QPointer<components::CustomButton> acceptButton_;
    QPointer<components::CustomButton> denyButton_;
    QPointer<QWidget> divider_;
};

}  // namespace vardenix::containers
