/*
 * Builds the consent screen's widget frame on demand and turns what its parts report into calls on
 * the SDK actions. The constructor fills the context's shared screen state, which the header,
 * panes and bottom bar read once `view()` builds them. Their signals then come back here: a
 * decision goes to the actions and ends with the dismiss callback, while a chosen layer or
 * language changes the screen in place. Each such change measures the header again and moves
 * keyboard focus into the new view.
 */
#include "controllers/MainViewController.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <stdexcept>

#include <boost/describe/enum_to_string.hpp>

#include "components/Accessibility.h"
#include "components/CustomScrollView.h"
#include "components/LinkGestureRecognizer.h"
#include "components/Select.h"
#include "containers/BottomBar.h"
#include "containers/Content.h"
#include "containers/Header.h"
#include "containers/ScreenLayout.h"
#include "models/TCFGlobalState.h"
#include "models/Theme.h"
#include "platform/ui/UrlOpener.h"
#include "services/tcf/TCFDecisionUILayer.h"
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
    // The constructor and `updateUI` both come through here, so a snapshot without the settings of
    // its own variant throws before any of it reaches the screen state.
    if (isTCF(data)) {
        if (!data.tcfUI) throw std::invalid_argument("a consent screen of the TCF variant needs TCF UI settings");
        return *data.tcfUI;
    }
    if (!data.gdprUI) throw std::invalid_argument("a consent screen of the default variant needs UI settings");
    return *data.gdprUI;
}

}  // namespace

// `data` is moved into `data_`, so the later initializer and the body read the member, not the
// parameter. `toggledCategories_` can take its size from `data_` because `data_` is declared
// before it; it starts with one false entry per category.
MainViewController::MainViewController(std::shared_ptr<platform::Context> context,
                                       std::shared_ptr<const models::ViewData> data, DismissView dismissView,
                                       std::shared_ptr<ScreenActions> actions,
                                       const std::optional<models::CustomFonts>& customFont)
    : context_(std::move(context)),
      data_(data ? std::move(data) : throw std::invalid_argument("a consent screen needs a snapshot")),
      dismissView_(std::move(dismissView)),
      actions_(std::move(actions)),
      toggledCategories_(data_->categories.size(), false)
{
    const models::ViewData& snapshot = *data_;
    utils::ScreenState& state = screenState();
    state.setLocalizedSettings(localizedSettingsOf(snapshot));
    utils::generateToggledServicesData(snapshot.uiVariant, snapshot.categories, state, toggledServices_,
                                       expandedServicesInfo_);

    models::TCFGlobalState& working = tcfGlobalState();
    // The TCF variant loads its data, UI settings, categories and controller id into the working
    // copy; the default variant needs only the categories.
    if (isTCF(snapshot)) {
        working.initializeTcfData(snapshot.tcfData);
        working.initializeUISettings(snapshot.tcfUI);
        working.initializeCategories(snapshot.categories);
        working.initializeControllerId(snapshot.controllerId);
    } else {
        working.initializeCategories(snapshot.categories);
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
        // The view outlives this object until the event loop deletes it, so it stops reporting its
        // events here first.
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

    auto* scope = new components::FocusScope();
    view_ = scope;
    view_->setObjectName(QStringLiteral("consentScreen"));
    // Installed before the view is handed out, so the first Show event already reaches
    // `viewDidAppear`.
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
    // The parts built below reach the container and its layout through this controller, so both
    // are set before the first part is made.
    screenLayout_ = new containers::ScreenLayout(contentContainer_);

    makeHeader(currentLayer_);
    content_ = std::make_unique<containers::Content>(*this);
    connect(content_.get(), &containers::Content::linkTapped, this, &MainViewController::handleGeneralClickUrl);
    bottomBar_ = std::make_unique<containers::BottomBar>(*this);
    connect(bottomBar_.get(), &containers::BottomBar::acceptAllChosen, this, &MainViewController::acceptAll);
    connect(bottomBar_.get(), &containers::BottomBar::denyAllChosen, this, &MainViewController::denyAll);
    connect(bottomBar_.get(), &containers::BottomBar::saveChosen, this, &MainViewController::saveDecisions);
    bottomBar_->setConstraints();
    content_->setConstraints(currentLayer_);

    // Tab goes as a person reads: the header, the pane's views top to bottom
    // (tabs, then content), then the decision buttons.
    scope->setRegions([this] {
        // The list is built anew at each call, so a header or pane view replaced by a layer change
        // is found without registering it again.
        std::vector<QWidget*> regions;
        if (!screenLayout_) return regions;
        regions.push_back(screenLayout_->headerWidget());
        for (QWidget* paneView : screenLayout_->paneWidgets()) regions.push_back(paneView);
        regions.push_back(screenLayout_->bottomBarWidget());
        return regions;
    });
    connect(scope, &components::FocusScope::keyboardFocusMoved, this, &MainViewController::keyboardFocusMoved);
}

void MainViewController::keyboardFocusMoved(QWidget* control)
{
    // A header that the pane's scrolling hid comes back for keyboard focus
    // on one of its controls, as pulling the content beyond its top does.
    QWidget* header = screenLayout_ ? screenLayout_->headerWidget() : nullptr;
    if (!control || !header || !header->isAncestorOf(control)) return;
    for (QWidget* paneView : screenLayout_->paneWidgets()) {
        // `findChildren` leaves out the widget it is called on, so a pane view that is itself a
        // scroll view is tested separately from the ones nested inside it.
        if (auto* scrolling = qobject_cast<components::CustomScrollView*>(paneView)) scrolling->revealHeader();
        for (auto* scrolling : paneView->findChildren<components::CustomScrollView*>()) scrolling->revealHeader();
    }
}

void MainViewController::makeHeader(Layer layer)
{
    header_ = std::make_unique<containers::Header>(*this, layer);
    connect(header_.get(), &containers::Header::layerChosen, this, &MainViewController::setCurrentLayer);
    connect(header_.get(), &containers::Header::languageChosen, this, &MainViewController::changeLanguage);
    connect(header_.get(), &containers::Header::linkTapped, this, &MainViewController::handleGeneralClickUrl);
    header_->setConstraints();
}

bool MainViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The view is only observed: the event goes on to the base class, which does not consume it. A
    // press on a child arrives here only if that child ignored it. Show also comes when the window
    // is restored, so the header is then measured again.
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
        // Layouts are settled from the outside in: the root's gives the main container its size,
        // then the main container's sizes the content container. Without this, a header just built
        // or re-texted would be measured before its pending layout pass.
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
    // Before the view exists the layer is only stored; `viewDidLoad` later builds the header and
    // pane for it.
    if (!view_) return;
    // The old header takes its TCF header links with it.
    header_.reset();
    // The reset above matters because `makeHeader` constructs the new header before its assignment
    // would destroy the old one, so the two would briefly exist together.
    makeHeader(layer);
    content_->changeLayer(layer);
    screenState().setHeaderOriginalHeight(measuredHeaderHeight());
    focusNewView();
}

void MainViewController::focusNewView()
{
    // The control that had focus may have gone with the old header or pane;
    // a person goes on from the top of what is shown now.
    auto* scope = qobject_cast<components::FocusScope*>(view_.data());
    // The cast also gives null when no view has been built, so this one test covers both cases.
    if (!scope) return;
    containers::ScreenLayout* layout = screenLayout_;
    if (layout) {
        if (QLayout* outer = view_->layout()) outer->activate();
        // The geometry is applied directly so that views just added have their places now, not at
        // the next event loop pass; the search for the first control in sight depends on them.
        if (QWidget* content = contentContainer_) layout->setGeometry(content->contentsRect());
    }
    scope->focusFirstControl();
}

void MainViewController::viewTapped()
{
    // Null until the view is loaded. The search below is recursive, so it reaches pickers at any
    // depth in the header and the panes.
    if (!contentContainer_) return;
    for (auto* select : contentContainer_->findChildren<components::Select*>()) {
        select->closeInputView();
    }
}

void MainViewController::handleGeneralClickUrl(components::LinkGestureRecognizer* recognizer)
{
    if (recognizer) platform::ui::openUrl(recognizer->link());
}

MainViewController::DecisionLayer MainViewController::decisionLayer() const
{
    if (!isTCF(*data_)) return std::nullopt;
    // For example, SECOND_VENDORLIST becomes the text "SECOND_VENDORLIST", which maps to the
    // second layer. The empty string is what the conversion returns for a value that names no
    // entry.
    return services::tcf::getDecisionLayer(boost::describe::enum_to_string(currentLayer_, ""));
}

// The actions and the dismiss callback are taken out before they run: the
// dismiss callback may destroy this controller.
void MainViewController::acceptAll()
{
    const std::shared_ptr<ScreenActions> actions = actions_;
    const DismissView dismiss = dismissView_;
    // Both answers are ignored and the dismiss callback does not wait for them: the screen closes
    // as soon as the call returns, and also when there are no actions.
    if (actions)
        actions->acceptAll(
            decisionLayer(), [] {}, [] {});
    if (dismiss) dismiss();
}

void MainViewController::denyAll()
{
    const std::shared_ptr<ScreenActions> actions = actions_;
    const DismissView dismiss = dismissView_;
    // Same order as `acceptAll`: the layer is read while the controller surely exists, and
    // dismissal comes last.
    if (actions)
        actions->denyAll(
            decisionLayer(), [] {}, [] {});
    if (dismiss) dismiss();
}

void MainViewController::saveDecisions(std::vector<sdk::UserDecision> gdprUserDecisions,
                                       std::optional<services::tcf::interfaces::TCFUserDecisions> tcfUserDecisions)
{
    const std::shared_ptr<ScreenActions> actions = actions_;
    const DismissView dismiss = dismissView_;
    if (actions) {
        // The service decisions are wrapped into an optional that holds a value even when the list
        // is empty.
        actions->saveDecisions(
            decisionLayer(), std::move(gdprUserDecisions), std::move(tcfUserDecisions), [] {}, [] {});
    }
    if (dismiss) dismiss();
}

void MainViewController::changeLanguage(const QString& code)
{
    // The header that asked may be replaced (a layer change) or the screen
    // closed before the answer.
    const QPointer<containers::Header> asking(header_.get());
    if (!actions_) {
        if (asking) asking->languageChangeFailed();
        return;
    }
    // The answer may come before `changeLanguage` returns or long after, so the callbacks hold
    // guarded pointers that turn null when the screen or the header is deleted.
    const QPointer<MainViewController> self(this);
    actions_->changeLanguage(
        code.toStdString(),
        [self, asking](const models::ViewData& newData) {
            if (!self || !asking) return;
            // The working copy changes language first, so the pane rebuilt by `updateUI` comes
            // after it.
            self->tcfGlobalState().handleLanguageChange(newData);
            self->updateUI(newData);
            if (asking) asking->languageChangeSucceeded();
            // The waiting overlay took the focus with it; the TCF pane was
            // built anew.
            self->focusNewView();
        },
        [self, asking] {
            if (asking) asking->languageChangeFailed();
            if (self) self->focusNewView();
        });
}

// `data_` keeps the snapshot the screen was built from; the new one is only read during this call.
void MainViewController::updateUI(const models::ViewData& newData)
{
    utils::ScreenState& state = screenState();
    state.setLocalizedSettings(localizedSettingsOf(newData));
    // `toggledServices_` is not passed here, unlike at construction, so choices not yet saved
    // survive a change of language.
    utils::updatedToggledServicesData(newData.uiVariant, newData.categories, state, expandedServicesInfo_);

    if (header_) header_->updateUI(newData, currentLayer_);
    if (bottomBar_) bottomBar_->updateUI(newData);
    if (content_) content_->updateUI(newData, currentLayer_);
    // Translated texts can wrap onto a different number of lines, so the stored height is taken
    // again after all parts have changed.
    screenState().setHeaderOriginalHeight(measuredHeaderHeight());

    // The new texts fade in over 0.25 s on the header's title.
    if (header_ && header_->label()) {
        QWidget* title = header_->label();
        auto* effect = new QGraphicsOpacityEffect(title);
        effect->setOpacity(0.0);
        title->setGraphicsEffect(effect);
        // The effect owns the animation, and the title owns the effect. A second language change
        // within the 250 ms installs a new effect, which deletes the old one together with its
        // unfinished fade.
        auto* fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(250);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        QObject::connect(fade, &QPropertyAnimation::finished, title, [title] { title->setGraphicsEffect(nullptr); });
        fade->start();
    }
}

}  // namespace vardenix::controllers
