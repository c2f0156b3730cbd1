#pragma once

#include <boost/describe/enum.hpp>

namespace vardenix::containers {

// The tab the TCF second layer opens on.
BOOST_DEFINE_ENUM_CLASS(TCFTab, PURPOSES, VENDORS)

}  // namespace vardenix::containers
