#pragma once

#include <boost/describe/enum.hpp>

namespace vardenix::controllers {

// The layer the consent screen shows. The GDPR variant has a single pane and
// stays on FIRST; the TCF variant opens its second layer on the purposes or
// the vendors tab.
//
// The entry's name (boost::describe::enum_to_string) is the text that
// services::tcf::getDecisionLayer turns into the layer a TCF decision is
// recorded for: FIRST the first layer, both others the second.
BOOST_DEFINE_ENUM_CLASS(Layer, FIRST, SECOND_PURPOSE, SECOND_VENDORLIST)

}  // namespace vardenix::controllers
