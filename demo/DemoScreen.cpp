/*
 * Puts the SDK's predefined consent screen into a Qt widget of fixed size and operates it through
 * its own widgets. It needs a running QApplication. Taps are sent as synthetic clicks and keys,
 * and settle then lets Qt's events and the SDK's main queue run, so the next step finds finished
 * widgets. tap chooses between buttons, service switches and the language selector; what cannot be
 * found or does not finish in time becomes a ScreenError.
 */
#include "demo/DemoScreen.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QTabBar>
#include <QWidget>
#include <utility>

#include "components/CustomSwitch.h"
#include "components/LayoutCheck.h"
#include "components/Picker.h"
#include "components/Select.h"
#include "containers/Content.h"
#include "containers/GPDR/GPDRTabsContent.h"
#include "containers/Header.h"
#include "controllers/MainViewController.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/QueuePump.h"
#include "sdk/Vardenix.h"
#include "sdk/VardenixView.h"

namespace vardenix::demo {

namespace {

constexpr int SCREEN_WIDTH = 375;
constexpr int SCREEN_HEIGHT = 812;

// A press and a release of the left button at `point`, as a person's click.
void clickAt(QWidget& widget, QPoint point)
{
    const QPointF local(point);
    const QPointF global(widget.mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The release still names the left button as its cause, but the set of buttons held is empty
    // by then, as Qt reports it for a real click.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

void pressReturn(QWidget& widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// The language the facade's settings are in now.
std::string selectedLanguage(const sdk::Vardenix& vardenix)
{
    // Settings hold either the default or the TCF variant's texts. The empty answer matches no
    // language code, so tapLanguage keeps waiting while there are no settings.
    const auto settings = vardenix.getSettings();
    if (!settings) return "";
    if (settings->ui) return settings->ui->language.selected;
    if (settings->tcfui) return settings->tcfui->language.selected;
    return "";
}

bool sameCode(const QString& a, const std::string& b)
{
    // Case does not count: "--tap DE" finds the entry "de".
    return a.compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The pump is made before the screen is requested. The dismiss callback captures this, so the
// object must stay at its address while the controller can call it.
DemoScreen::DemoScreen(sdk::Vardenix& vardenix, platform::MainQueue& queue)
    : vardenix_(vardenix), queue_(queue), pump_(std::make_unique<platform::ui::QueuePump>(queue))
{
    controller_ = vardenix_.getPredefinedUI(std::nullopt, [this] {
        ++dismissCount_;
        if (onDismiss) onDismiss();
    });
    if (!controller_) throw ScreenError("the SDK answered no consent screen");
    QWidget* shown = controller_->view();
    // Sized before it is shown, so that the first layout is already made for 375 x 812.
    shown->resize(SCREEN_WIDTH, SCREEN_HEIGHT);
    shown->show();
    settle();
}

DemoScreen::~DemoScreen()
{
    // The order matters: the controller goes first, then the deletions it left to the event loop
    // are carried out, and the pump is released last. Deferred deletions are sent explicitly
    // because no event loop may run after this.
    controller_.reset();
    // The controller's root view goes with the event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pump_.reset();
}

QWidget& DemoScreen::view()
{
    return *controller_->view();
}

void DemoScreen::settle()
{
    // A queue job can post Qt events and their handlers can queue further jobs, so one pass is not
    // enough. The number of rounds is fixed, which keeps endless activity from blocking here.
    // processEvents does not carry out deferred deletions by itself, hence the separate call.
    for (int round = 0; round < 3; ++round) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        queue_.runUntilIdle();
    }
}

bool DemoScreen::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0. On a timeout the function returns without settling.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= timeoutMs) return false;
        // Answers from the network thread arrive through the queue; the pump
        // hands them to Qt's loop, which this call runs for a moment.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        queue_.runFor(10);
    }
    settle();
    return true;
}

std::string DemoScreen::showSecondLayer()
{
    // The TCF layer is set on the controller directly; the default variant is switched by a click
    // on its tab bar.
    if (controller_->data().uiVariant == sdk::UI_VARIANT::TCF) {
        controller_->setCurrentLayer(controllers::Layer::SECOND_PURPOSE);
        settle();
        return "the TCF second layer (purposes)";
    }
    for (QTabBar* tabs : view().findChildren<QTabBar*>()) {
        // Hidden bars and bars with fewer than two tabs are passed over, since the services tab is
        // taken to be index 1.
        if (!tabs->isVisible() || tabs->count() < 2) continue;
        clickAt(*tabs, tabs->tabRect(1).center());
        settle();
        return "the services tab (\"" + tabs->tabText(1).toStdString() + "\")";
    }
    return "the first layer: this screen offers no services tab";
}

std::string DemoScreen::tap(const std::string& name, int timeoutMs)
{
    if (name == "accept-all") return tapButton("acceptAllButton", name);
    if (name == "deny-all") return tapButton("denyAllButton", name);
    if (name == "save") return tapButton("saveChangesButton", name);
    // For "switch:Ad4Qw9Zn2" the id passed on is "Ad4Qw9Zn2"; the full name goes along for the
    // error message.
    if (name.starts_with("switch:")) return tapSwitch(name.substr(std::string_view("switch:").size()), name);
    return tapLanguage(name, timeoutMs);
}

std::string DemoScreen::tapButton(const char* objectName, const std::string& name)
{
    auto* button = view().findChild<QAbstractButton*>(QString::fromLatin1(objectName));
    if (!button || !button->isVisible()) {
        throw ScreenError("--tap " + name + ": the screen shows no " + objectName);
    }
    // Read before the click, which may change or remove the button.
    const std::string title = button->text().toStdString();
    button->click();
    settle();
    return "clicked " + std::string(objectName) + " (\"" + title + "\")";
}

std::string DemoScreen::tapSwitch(const std::string& serviceId, const std::string& name)
{
    // The GDPR pane builds a closed card's rows and its services tab when
    // they are first needed: the services tab holds a switch for every
    // service, so it is built when no switch of the service exists yet.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (auto* toggle : view().findChildren<components::CustomSwitch*>()) {
            // A disabled switch is skipped, so a service that has no other ends in the error
            // below. If several match, the first enabled one is used.
            if (toggle->serviceId() != serviceId || !toggle->isEnabled()) continue;
            toggle->click();
            settle();
            return "switched " + serviceId + (toggle->isOn() ? " on" : " off") + " (the screen keeps it until save)";
        }
        containers::GPDRTabsContent* pane = controller_->content() ? controller_->content()->gdprPane() : nullptr;
        // Without a pane, or with the tab already built, a second search would see the same
        // widgets.
        if (!pane || pane->isServicesTabBuilt()) break;
        pane->servicesTab();
        settle();
    }
    throw ScreenError("--tap " + name + ": the screen shows no switch for service " + serviceId);
}

std::string DemoScreen::tapLanguage(const std::string& code, int timeoutMs)
{
    containers::Header* header = controller_->header();
    components::Select* select = header ? header->languageButton() : nullptr;
    if (!select || !select->isVisible()) {
        throw ScreenError("--tap " + code + ": the screen shows no language selector");
    }
    clickAt(*select, select->rect().center());
    settle();
    // The cast gives null when no picker opened; the loop below then does not run and row stays
    // -1.
    auto* picker = qobject_cast<components::Picker*>(select->inputView());
    int row = -1;
    for (int i = 0; picker && i < picker->numberOfRows(); ++i) {
        if (sameCode(picker->titleForRow(i), code)) row = i;
    }
    if (row < 0) {
        // The selector was opened for the search, so it is closed again before the error leaves.
        select->closeInputView();
        throw ScreenError("--tap " + code + ": the language selector offers no " + code);
    }
    // The pick may take the picker away with the header it belongs to.
    const std::string title = picker->titleForRow(row).toStdString();
    picker->setCurrentRow(row);
    pressReturn(*picker);
    // Success is read from the SDK's settings, not from the picker, because the change finishes
    // later. Picking the language already in effect succeeds at once.
    if (!waitFor([&] { return sameCode(QString::fromStdString(selectedLanguage(vardenix_)), code); }, timeoutMs)) {
        throw ScreenError("--tap " + code + ": the language change did not finish within " +
                          std::to_string(timeoutMs / 1000) + " s");
    }
    return "picked the language " + title + " in the language selector";
}

void DemoScreen::saveScreenshot(const std::filesystem::path& file)
{
    QWidget& shown = view();
    shown.ensurePolished();
    if (QLayout* layout = shown.layout()) layout->activate();
    // The screen's transitions (a language change's fade, the tab underline,
    // show more) take up to 0.3 s: the picture shows where they end.
    waitFor(
        [&shown] {
            // The search covers all descendants of the view; paused and stopped animations do not
            // hold up the picture.
            for (const QAbstractAnimation* animation : shown.findChildren<QAbstractAnimation*>()) {
                if (animation->state() == QAbstractAnimation::Running) return false;
            }
            return true;
        },
        60000);
    // The picture is taken even if the wait ran out. grab renders the widget itself, so it works
    // offscreen too.
    const QImage image = shown.grab().toImage();
    // The format is always PNG, whatever extension the file name has.
    if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG")) {
        throw ScreenError("cannot write the screenshot to " + file.string());
    }
}

std::string DemoScreen::layoutLine()
{
    // Settles first, so that the check measures the final geometry.
    settle();
    return components::checkLayout(view()).summary();
}

}  // namespace vardenix::demo
