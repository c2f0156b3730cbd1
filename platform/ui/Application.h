#pragma once

namespace vardenix::platform::ui {

// Whether this process runs a QApplication, the one kind of Qt application
// object that can hold widgets (a QCoreApplication or a QGuiApplication
// cannot). Callable at any time, also before any Qt object exists.
bool hasWidgetApplication();

}  // namespace vardenix::platform::ui
