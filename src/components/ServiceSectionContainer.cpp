/*
 * Sets up a frame whose background is drawn from a style sheet.
 */
#include "components/ServiceSectionContainer.h"

namespace vardenix::components {

ServiceSectionContainer::ServiceSectionContainer(QWidget* parent) : QFrame(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
}

}  // namespace vardenix::components
