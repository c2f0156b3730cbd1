#pragma once

#include <QFont>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "components/CustomButton.h"
#include "containers/ScreenEnvironment.h"
#include "models/ViewData.h"
#include "sdk/PublicRecords.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"

namespace vardenix::containers {

// The strip at the foot of the consent screen: accept all, deny all (when the
// settings enable it) and save, and the powered-by line (when enabled). Its
// root view `container()` is placed by `setConstraints` at the bottom of the
// controller's content container, at 60, 85, 111 or 136 points (more when a
// large base font needs taller buttons or powered-by line, or a title wraps
// onto a second line at the bar's width: the bar then tells the screen its
// new height itself); the bar owns
// it and deletes it when it goes (deferred once it sits in the screen, so
// that a click on one of its buttons may end with the bar destroyed).
//
// Which views exist is decided once, by the constructor, from the screen's
// localized settings: a later language change re-texts them and never adds
// or removes one.
//
// Accept all, deny all and save tell the screen's owner through
// `acceptAllChosen`, `denyAllChosen` and `saveChosen` (which decides and
// dismisses the screen); the bar touches nothing after the signal, which may
// end with the bar destroyed.
//
// Main thread only.
class BottomBar : public QObject {
    Q_OBJECT

public:
    explicit BottomBar(ScreenEnvironment& screen);
    ~BottomBar() override;
    BottomBar(const BottomBar&) = delete;
    BottomBar& operator=(const BottomBar&) = delete;

    void setConstraints();
    // The bar's height for the shown views at its current width: 60, 85,
    // 111 or 136, plus what a large font or a wrapped title adds to a row of
    // buttons and a large font to the powered-by line.
    int barHeight() const;

    ScreenEnvironment& screen() const { return screen_; }
    const models::ViewData& data() const { return screen_.data(); }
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
    // service of the working copy when none differs. Save sends these in the
    // TCF variant; the default variant sends the pending decisions, or these
    // when there are none.
    std::vector<sdk::UserDecision> generateGDPRUserDecisions() const;

    // Re-texts the buttons and the powered-by line from the screen's
    // localized settings (after a language change), the variant of
    // `newData` choosing the button captions.
    void updateUI(const models::ViewData& newData);

signals:
    void acceptAllChosen();
    void denyAllChosen();
    void saveChosen(std::vector<vardenix::sdk::UserDecision> gdprUserDecisions,
                    std::optional<vardenix::services::tcf::interfaces::TCFUserDecisions> tcfUserDecisions);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    components::CustomButton* makeButton(const QString& title, const QColor& background,
                                         const std::optional<QColor>& titleColor, const QString& identifier);
    void layoutViews();
    static void fitTitles(const std::vector<components::CustomButton*>& buttons);
    bool isTCF() const;

    ScreenEnvironment& screen_;
    bool denyAllShown_ = false;
    bool poweredByShown_ = false;
    // The buttons' title font at its design size.
    QFont titleFont_;
    // A row's height when no title of it wraps.
    int buttonHeight_ = 40;
    // The rows' heights at the bar's current width, from the bottom row up.
    std::vector<int> rowHeights_;
    // The powered-by line's height on one line, and at the bar's width.
    int singleLinePoweredByHeight_ = 15;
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
