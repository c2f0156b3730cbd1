#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QWidget;

namespace vardenix::controllers {
class MainViewController;
}
namespace vardenix::platform {
class MainQueue;
namespace ui {
class QueuePump;
}
}  // namespace vardenix::platform
namespace vardenix::sdk {
class Vardenix;
}

namespace vardenix::demo {

// A --tap name that matches nothing on the screen, or a screen that cannot
// be had; what() is one line for the user.
class ScreenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The predefined consent screen as a host shows it: asked of the facade,
// laid out at 375 x 812 points, acted on through its own widgets as a
// person would (button clicks, mouse presses, the Return key), and rendered
// to a PNG.
//
// While it lives, a QueuePump lets Qt's event loop drive `queue`, so that
// the SDK's answers arrive while the screen waits. Needs a QApplication;
// main thread only. The facade must outlive it.
class DemoScreen {
public:
    // Throws ScreenError when the facade answers no screen (its printed
    // line says why).
    DemoScreen(sdk::Vardenix& vardenix, platform::MainQueue& queue);
    ~DemoScreen();
    DemoScreen(const DemoScreen&) = delete;
    DemoScreen& operator=(const DemoScreen&) = delete;

    controllers::MainViewController& controller() { return *controller_; }
    QWidget& view();
    // How often the screen asked to be dismissed.
    int dismissCount() const { return dismissCount_; }
    // Runs inside each dismiss request, after it is counted.
    std::function<void()> onDismiss;

    // Shows the second layer: the TCF one, or the default variant's
    // services tab. Answers what is shown, as one line.
    std::string showSecondLayer();

    // Acts on one --tap name ("accept-all", "deny-all", "save",
    // "switch:<serviceId>" or a language code) and waits for what it starts
    // (a language change: the reload, up to `timeoutMs`). Answers what was
    // done, as one line. Throws ScreenError when nothing matches the name,
    // or when a language change does not finish in time.
    std::string tap(const std::string& name, int timeoutMs = 30000);

    // Lays the screen out and writes it to `file` as a PNG. Throws
    // ScreenError when the file cannot be written.
    void saveScreenshot(const std::filesystem::path& file);

    // The layout check of the screen as it stands now: "layout: ok", or how
    // many problems it found and the first of them with its rectangle.
    std::string layoutLine();

    // Lets Qt and the queue handle what is pending.
    void settle();

private:
    std::string tapButton(const char* objectName, const std::string& name);
    std::string tapSwitch(const std::string& serviceId, const std::string& name);
    std::string tapLanguage(const std::string& code, int timeoutMs);
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

    sdk::Vardenix& vardenix_;
    platform::MainQueue& queue_;
    std::unique_ptr<platform::ui::QueuePump> pump_;
    std::unique_ptr<controllers::MainViewController> controller_;
    int dismissCount_ = 0;
};

}  // namespace vardenix::demo
