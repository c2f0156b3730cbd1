#pragma once

#include <boost/describe/enum.hpp>

namespace vardenix::services::tcf {

// The consent-screen layer on which a TCF decision was taken.
BOOST_DEFINE_ENUM_CLASS(TCF_DECISION_UI_LAYER, FIRST_LAYER, SECOND_LAYER)

// The layer's number as the TC model's consent screen records it: 1 or 2.
constexpr int value(TCF_DECISION_UI_LAYER layer)
{
    return layer == TCF_DECISION_UI_LAYER::SECOND_LAYER ? 2 : 1;
}

}  // namespace vardenix::services::tcf
