#include "components/CustomButton.h"

namespace vardenix::components {

CustomButton::CustomButton(QWidget* parent) : QPushButton(parent) {}

void CustomButton::setAccessibilityIdentifier(const QString& identifier)
{
    if (identifier.isNull()) return;
    identifier_ = identifier;
    setObjectName(identifier);
    setAccessibleName(identifier);
}

}  // namespace vardenix::components
