#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/LinkGestureRecognizer.h"
#include "components/Picker.h"
#include "components/Select.h"
#include "containers/ScreenEnvironment.h"
#include "controllers/Layer.h"
#include "models/ViewData.h"

namespace vardenix::containers {

class TCFHeaderLinks;

// The top of the consent screen for one layer: logo, language selector, the
// close icon of the TCF second layer, title, description with its optional
// show-more label, the privacy-policy and imprint links and, on the TCF first
// layer, the TCF header links. Its root view `container()` is placed by
// `setConstraints` at the top of the controller's content container; the
// header owns it and deletes it when it goes. The container asks for the
// height of all its views; given less (the screen keeps room for the pane
// under a long header), it scrolls the logo band, the title and the
// description, with a scroll bar and whole lines wherever a scroll stops,
// while the privacy-policy and
// imprint links and the TCF header links stay in view under the scrolling
// part: a long text never hides the publisher's legal pages nor the way to
// the granular choices. At rest the screen gives it at least the height
// that shows its title, the first two lines of its description and those
// links, from the pane's room, as long as the pane keeps a quarter of it;
// only texts too long for any screen to show so (the header then keeps to
// half the room) send links that would take more than half of it to the
// end of the scrolling part.
//
// Every text comes from the screen's localized settings of the shown
// variant. A header never changes its structure: the controller builds a new
// one on every layer change. A language change re-texts the views it has and
// never builds one it lacks (a show-more label or a link that the new texts
// would call for appears with the next header).
//
// Language change: a pick covers the screen's window with a waiting overlay
// that takes every click and emits `languageChosen` with the settings' own
// code of the picked row. The owner answers each pick, in order, with
// `languageChangeSucceeded` (after re-texting the whole screen, working copy
// first), which removes the overlay, or `languageChangeFailed`, which removes
// the overlay and puts the previous text back on the language button. The
// header removes an overlay still up when it goes.
//
// The layer links and the close icon emit `layerChosen`; the links under the
// description emit `linkTapped`.
//
// Main thread only.
class Header : public QObject {
    Q_OBJECT

public:
    Header(ScreenEnvironment& screen, controllers::Layer currentLayer);
    ~Header() override;

    // Puts `container()` at the top of the controller's content container
    // (through the screen-wide headerContainerTopConstraint).
    void setConstraints();

    ScreenEnvironment& screen() const { return screen_; }
    const models::ViewData& data() const { return screen_.data(); }
    controllers::Layer currentLayer() const { return currentLayer_; }

    QWidget* container() const { return container_; }
    // The column of the header's views inside `container()`, which scrolls
    // it (in `scrollArea()`, with a slim scroll bar, showing whole lines
    // wherever a scroll stops) when the screen gives the header less height
    // than it needs.
    QWidget* body() const { return body_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    // Under the scrolling column, always shown in full: the links row and,
    // on the TCF first layer, the TCF header links (hidden when it holds
    // neither).
    QWidget* linksFooter() const { return linksFooter_; }
    QWidget* linksContainer() const { return linksContainer_; }
    QLabel* label() const { return label_; }
    // Null when the header was built without it.
    components::Select* languageButton() const { return languageButton_; }
    // The language button's input view; null without the selector.
    components::Picker* languagePicker() const { return languagePicker_; }
    QLabel* descriptionLabel() const { return descriptionLabel_; }
    // Null unless the short description applied at construction; gone once
    // show more was used.
    QLabel* showMoreDescription() const { return showMoreDescription_; }
    // Null when that link is not shown.
    QLabel* privacyPolicyLink() const { return privacyPolicyLink_; }
    QLabel* imprintLink() const { return imprintLink_; }
    QWidget* descriptionContainer() const { return descriptionContainer_; }
    // Always built; shown (25 by 25) on the TCF second layer only.
    QLabel* closeIcon() const { return closeIcon_; }
    // The publisher's logo; hidden until a download fills it.
    QLabel* logo() const { return logo_; }
    // Present on the TCF first layer only.
    TCFHeaderLinks* tcfHeaderLinks() const { return tcfHeaderLinks_.get(); }
    bool isLanguageSelectorEnabled() const { return isLanguageSelectorEnabled_; }
    bool isDescriptionExpanded() const { return isDescriptionExpanded_; }

    // Actions.
    // `pickedText` is a row's text as the picker shows it (upper case); the
    // code sent is the settings' own code of the first row showing it, or
    // the text lower-cased when no row does.
    void handleLanguageChange(const QString& pickedText);
    // Shows the full description in place of the short one (0.3 s); then
    // measures the header into headerOriginalHeight.
    void handleClickShowMoreDescription();
    // Ask for a layer (the owner replaces this header).
    void handleClickManageSettings();
    void handleClickVendorlist();
    void handleCloseIcon();

    // The answers to the oldest pick not yet answered.
    void languageChangeSucceeded();
    void languageChangeFailed();

    // Re-texts the header in place after a language change, from the
    // screen's (already replaced) localized settings.
    void updateUI(const models::ViewData& newData, controllers::Layer currentLayer);

    // The container's height once the header's own pending layouts have run
    // and the screen's layout has placed it: what the collapsing views take
    // as the header's full height.
    double laidOutHeight() const;

signals:
    // The settings' language code a person picked.
    void languageChosen(const QString& code);
    void layerChosen(vardenix::controllers::Layer layer);
    void linkTapped(vardenix::components::LinkGestureRecognizer* recognizer);

private:
    void changeLanguage(const QString& shownText, const std::string& code);

    struct PendingLanguage {
        QPointer<QWidget> overlay;
        QString previousText;
    };

    ScreenEnvironment& screen_;
    controllers::Layer currentLayer_;
    QPointer<QWidget> container_;
    QPointer<QWidget> body_;
    QPointer<QScrollArea> scrollArea_;
    QPointer<QWidget> linksFooter_;
    QPointer<QLabel> logo_;
    QPointer<QLabel> label_;
    QPointer<components::Select> languageButton_;
    QPointer<components::Picker> languagePicker_;
    QPointer<QLabel> descriptionLabel_;
    QPointer<QLabel> showMoreDescription_;
    QPointer<QLabel> privacyPolicyLink_;
    QPointer<QLabel> imprintLink_;
    QPointer<QWidget> descriptionContainer_;
    QPointer<QWidget> linksContainer_;
    QPointer<QLabel> closeIcon_;
    std::unique_ptr<TCFHeaderLinks> tcfHeaderLinks_;
    // The settings' language codes, in the picker's row order.
    std::vector<std::string> languageCodes_;
    // Waiting overlays still up; removed with the header.
    std::vector<QPointer<QWidget>> overlays_;
    // Picks not yet answered, oldest first.
    std::vector<PendingLanguage> pendingLanguages_;
    bool isDescriptionExpanded_ = false;
    bool isLanguageSelectorEnabled_ = false;
};

}  // namespace vardenix::containers
