#include "containers/TCF/TCFHeaderLinks.h"

#include <QLabel>

#include "containers/Header.h"

namespace vardenix::containers {

TCFHeaderLinks::TCFHeaderLinks(Header& header) : header_(header) {}

TCFHeaderLinks::~TCFHeaderLinks() = default;

}  // namespace vardenix::containers
