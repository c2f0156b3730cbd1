#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "controllers/Layer.h"
#include "components/Select.h"
#include "models/ViewData.h"

#include <QLabel>

namespace vardenix::controllers {
class MainViewController;
}

namespace vardenix::containers {

class TCFHeaderLinks;

// The top of the consent screen for one layer: logo, language selector, the
// close icon of the TCF second layer, title, description with its optional
// show-more label, the privacy-policy and imprint links and, on the TCF first
// layer, the TCF header links. Its root view `container()` is placed by
// `setConstraints` at the top of the controller's content container; the
// header owns it and deletes it when it goes.
//
// A header never changes its structure: the controller builds a new one on
// every layer change. A language change re-texts the views it has.
//
// Main thread only.
class Header : public QObject {
    Q_OBJECT

public:
    Header(controllers::MainViewController& viewController, models::ViewData data, controllers::Layer currentLayer);
    ~Header() override;

    // Puts `container()` at the top of the controller's content container.
    void setConstraints();

    controllers::MainViewController& viewController() const { return viewController_; }
    const models::ViewData& data() const { return data_; }
    controllers::Layer currentLayer() const { return currentLayer_; }

    QWidget* container() const { return container_; }
    QWidget* linksContainer() const { return linksContainer_; }
    QLabel* label() const { return label_; }
    // Null when the header was built without it.
    components::Select* languageButton() const { return languageButton_; }
    QLabel* descriptionLabel() const { return descriptionLabel_; }
    QLabel* showMoreDescription() const { return showMoreDescription_; }
    QLabel* privacyPolicyLink() const { return privacyPolicyLink_; }
    QLabel* imprintLink() const { return imprintLink_; }
    QWidget* descriptionContainer() const { return descriptionContainer_; }
    QLabel* closeIcon() const { return closeIcon_; }
    // Present on the TCF first layer only.
    TCFHeaderLinks* tcfHeaderLinks() const { return tcfHeaderLinks_.get(); }
    bool isLanguageSelectorEnabled() const { return isLanguageSelectorEnabled_; }
    bool isDescriptionExpanded() const { return isDescriptionExpanded_; }

    // Actions.
    void handleLanguageChange(const QString& pickedText);
    void handleClickShowMoreDescription();
    void handleClickManageSettings();
    void handleClickVendorlist();
    void handleCloseIcon();

    // Re-texts the header in place after a language change.
    void updateUI(const models::ViewData& newData, controllers::Layer currentLayer);

private:
    controllers::MainViewController& viewController_;
    models::ViewData data_;
    controllers::Layer currentLayer_;
    QPointer<QWidget> container_;
    QPointer<QLabel> label_;
    QPointer<components::Select> languageButton_;
    QPointer<QLabel> descriptionLabel_;
    QPointer<QLabel> showMoreDescription_;
    QPointer<QLabel> privacyPolicyLink_;
    QPointer<QLabel> imprintLink_;
    QPointer<QWidget> descriptionContainer_;
    QPointer<QWidget> linksContainer_;
    QPointer<QLabel> closeIcon_;
    std::unique_ptr<TCFHeaderLinks> tcfHeaderLinks_;
    bool isDescriptionExpanded_ = false;
    bool isLanguageSelectorEnabled_ = false;
};

}  // namespace vardenix::containers
