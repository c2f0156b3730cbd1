/*
 * Reads the application object's type; before one exists, the null cast gives false.
 */
#include "platform/ui/Application.h"

#include <QApplication>

namespace vardenix::platform::ui {

bool hasWidgetApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace vardenix::platform::ui
