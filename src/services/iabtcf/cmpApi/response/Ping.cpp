/*
 * Fills the ping answer from the model, converting a vendor-list version held as text into a
 * number.
 */
#include "services/iabtcf/cmpApi/response/Ping.h"

#include <charconv>
#include <stdexcept>

#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/core/TCModel.h"

namespace vardenix::services::iabtcf::cmpApi::response {

namespace {

std::int32_t versionNumber(const core::model::StringOrNumber& version)
{
    if (version.isInt()) return version.asInt();
    const std::string& text = version.asString();
    std::int32_t number = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts a minus sign but no plus, so "+12" is read from its second character and
    // gives 12.
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, number);
    // Text must be used up whole: "12a" stops early, "" has no digits and an overflow sets error.
    if (begin == end || error != std::errc() || stop != end)
        throw std::invalid_argument("vendor-list version is not a number: " + text);
    return number;
}

}  // namespace

Ping::Ping(const CmpApiModel& model)
    : Response(model),
      cmpStatus(model.cmpStatus),
      displayStatus(model.displayStatus),
      apiVersion(CmpApiModel::apiVersion)
{
    if (model.tcModel) gvlVersion = versionNumber(model.tcModel->getVendorListVersion());
}

}  // namespace vardenix::services::iabtcf::cmpApi::response
