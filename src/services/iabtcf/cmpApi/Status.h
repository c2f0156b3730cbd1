#pragma once

// The three statuses that the CMP API reports. They carry no value besides
// the entry name; responses hold the entries themselves.

#include <boost/describe/enum.hpp>

namespace vardenix::services::iabtcf::cmpApi {

// How far the CMP has got. STUB is part of the standard but never set here.
BOOST_DEFINE_ENUM_CLASS(CmpStatus, STUB, LOADING, LOADED, ERROR)

// Whether the consent UI is on screen.
BOOST_DEFINE_ENUM_CLASS(DisplayStatus, VISIBLE, HIDDEN, DISABLED)

// Why listeners hear about the TC data.
BOOST_DEFINE_ENUM_CLASS(EventStatus, TC_LOADED, CMP_UI_SHOWN, USER_ACTION_COMPLETE)

}  // namespace vardenix::services::iabtcf::cmpApi
