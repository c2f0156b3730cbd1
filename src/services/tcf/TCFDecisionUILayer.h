#pragma once

#include <string_view>

#include <boost/describe/enum.hpp>

namespace vardenix::services::tcf {

// The consent-screen layer on which a TCF decision was taken.
BOOST_DEFINE_ENUM_CLASS(TCF_DECISION_UI_LAYER, FIRST_LAYER, SECOND_LAYER)

// The layer's number as the TC model's consent screen records it: 1 or 2.
constexpr int value(TCF_DECISION_UI_LAYER layer)
{
    return layer == TCF_DECISION_UI_LAYER::SECOND_LAYER ? 2 : 1;
}

// The layer of a consent-screen layer name: "SECOND_PURPOSE" and
// "SECOND_VENDORLIST" are the second layer, every other text (compared
// exactly) the first.
constexpr TCF_DECISION_UI_LAYER getDecisionLayer(std::string_view layer)
{
    return layer == "SECOND_PURPOSE" || layer == "SECOND_VENDORLIST" ? TCF_DECISION_UI_LAYER::SECOND_LAYER
                                                                     : TCF_DECISION_UI_LAYER::FIRST_LAYER;
}

}  // namespace vardenix::services::tcf
