#include "controllers/MainViewController.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "components/LinkGestureRecognizer.h"
#include "components/Select.h"
#include "containers/BottomBar.h"
#include "containers/Content.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "models/TCFGlobalState.h"
#include "models/Theme.h"
#include "platform/ui/UrlOpener.h"
#include "utils/ScreenValues.h"
#include "utils/ViewStyling.h"

namespace vardenix::controllers {

namespace {

bool isTCF(const models::ViewData& data)
{
    return data.uiVariant == sdk::UI_VARIANT::TCF;
}

// The shown variant's UI settings. A snapshot of the TCF variant without TCF
// UI settings is refused before a controller is built (see VardenixView).
services::settings::UISettingsInterface localizedSettingsOf(const models::ViewData& data)
{
    if (isTCF(data)) {
        if (!data.tcfUI) throw std::invalid_argument("a consent screen of the TCF variant needs TCF UI settings");
        return *data.tcfUI;
    }
    if (!data.gdprUI) throw std::invalid_argument("a consent screen of the default variant needs UI settings");
    return *data.gdprUI;
}

}  // namespace

MainViewController::MainViewController(std::shared_ptr<platform::Context> context, models::ViewData data,
                                       DismissView dismissView, ChangeLanguage changeLanguage,
                                       AllServicesDecision acceptAllServices, AllServicesDecision denyAllServices,
                                       UpdateServices updateServices,
                                       const std::optional<models::CustomFonts>& customFont)
    : context_(std::move(context)),
      data_(std::move(data)),
      dismissView_(std::move(dismissView)),
      changeLanguage_(std::move(changeLanguage)),
      acceptAllServices_(std::move(acceptAllServices)),
      denyAllServices_(std::move(denyAllServices)),
      updateServices_(std::move(updateServices)),
      toggledCategories_(data_.categories.size(), false)
{
    utils::ScreenState& state = screenState();
    state.setLocalizedSettings(localizedSettingsOf(data_));
    utils::generateToggledServicesData(data_.uiVariant, data_.categories, state, toggledServices_,
                                       expandedServicesInfo_);

    models::TCFGlobalState& working = tcfGlobalState();
    if (isTCF(data_)) {
        working.initializeTcfData(data_.tcfData);
        working.initializeUISettings(data_.tcfUI);
        working.initializeCategories(data_.categories);
        working.initializeControllerId(data_.controllerId);
    } else {
        working.initializeCategories(data_.categories);
    }

    models::computeFontTheme(state, customFont);
    models::computeTheme(state);
}

MainViewController::~MainViewController()
{
    // The panes, the header and the bar delete their views first; the root
    // view goes with the event loop, so that a dismiss callback may delete
    // the controller from inside a click on one of its buttons.
    content_.reset();
    header_.reset();
    bottomBar_.reset();
    if (view_) {
        view_->removeEventFilter(this);
        view_->hide();
        view_->setParent(nullptr);
        view_->deleteLater();
    }
}

utils::ScreenState& MainViewController::screenState() const
{
    return utils::ScreenState::of(*context_);
}

models::TCFGlobalState& MainViewController::tcfGlobalState() const
{
    return models::TCFGlobalState::of(*context_);
}

QWidget* MainViewController::view()
{
    if (!view_) viewDidLoad();
    return view_;
}

void MainViewController::viewDidLoad()
{
    const models::Theme& theme = screenState().theme();

    view_ = new QWidget();
    view_->setObjectName(QStringLiteral("consentScreen"));
    view_->installEventFilter(this);
    utils::setBackgroundColor(*view_, theme.backgroundColor);
    auto* safeArea = new QVBoxLayout(view_);
    safeArea->setContentsMargins(0, 0, 0, 0);

    mainContainer_ = new QWidget(view_);
    utils::setBackgroundColor(*mainContainer_, theme.backgroundColor);
    safeArea->addWidget(mainContainer_);
    auto* main = new QVBoxLayout(mainContainer_);
    main->setContentsMargins(0, 20, 0, 0);

    contentContainer_ = new QWidget(mainContainer_);
    utils::setBackgroundColor(*contentContainer_, theme.backgroundColor);
    main->addWidget(contentContainer_);
    screenLayout_ = new containers::ScreenLayout(contentContainer_);

    header_ = std::make_unique<containers::Header>(*this, data_, currentLayer_);
    header_->setConstraints();
    content_ = std::make_unique<containers::Content>(*this, data_);
    bottomBar_ = std::make_unique<containers::BottomBar>(*this, data_);
    bottomBar_->setConstraints();
    content_->setConstraints(currentLayer_);
}

bool MainViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_) {
        if (event->type() == QEvent::Show) {
            viewDidAppear();
        } else if (event->type() == QEvent::MouseButtonPress) {
            viewTapped();
        }
    }
    return QObject::eventFilter(watched, event);
}

double MainViewController::measuredHeaderHeight() const
{
    if (!header_) return 0.0;
    if (view_) {
        if (QLayout* layout = view_->layout()) layout->activate();
        if (QLayout* layout = mainContainer_->layout()) layout->activate();
    }
    return header_->laidOutHeight();
}

void MainViewController::viewDidAppear()
{
    utils::ScreenState& state = screenState();
    const double height = measuredHeaderHeight();
    state.setHeaderOriginalHeight(height);
    state.setHeaderHeightConstraintConstant(height);
}

void MainViewController::setCurrentLayer(Layer layer)
{
    currentLayer_ = layer;
    if (!view_) return;
    // The old header takes its TCF header links with it.
    header_.reset();
    header_ = std::make_unique<containers::Header>(*this, data_, layer);
    header_->setConstraints();
    content_->changeLayer(layer);
    screenState().setHeaderOriginalHeight(measuredHeaderHeight());
}

void MainViewController::viewTapped()
{
    if (!contentContainer_) return;
    for (auto* select : contentContainer_->findChildren<components::Select*>()) {
        select->closeInputView();
    }
}

void MainViewController::handleGeneralClickUrl(components::LinkGestureRecognizer* recognizer)
{
    if (recognizer) platform::ui::openUrl(recognizer->link());
}

void MainViewController::updateUI(const models::ViewData& newData)
{
    utils::ScreenState& state = screenState();
    state.setLocalizedSettings(localizedSettingsOf(newData));
    utils::updatedToggledServicesData(newData.uiVariant, newData.categories, state, expandedServicesInfo_);

    if (header_) header_->updateUI(newData, currentLayer_);
    if (bottomBar_) bottomBar_->updateUI(newData);
    if (content_) content_->updateUI(newData, currentLayer_);
    screenState().setHeaderOriginalHeight(measuredHeaderHeight());

    // The new texts fade in over 0.25 s on the header's title.
    if (header_ && header_->label()) {
        QWidget* title = header_->label();
        auto* effect = new QGraphicsOpacityEffect(title);
        effect->setOpacity(0.0);
        title->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(250);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        QObject::connect(fade, &QPropertyAnimation::finished, title, [title] { title->setGraphicsEffect(nullptr); });
        fade->start();
    }
}

}  // namespace vardenix::controllers
