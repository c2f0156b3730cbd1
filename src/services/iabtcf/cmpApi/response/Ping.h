#pragma once

#include <cstdint>
#include <string>

#include "services/iabtcf/cmpApi/Status.h"
#include "services/iabtcf/cmpApi/response/Response.h"

namespace vardenix::services::iabtcf::cmpApi::response {

// The answer to "ping": whether the CMP is there and how far it has got.
// Needs no TC model.
class Ping : public Response {
public:
    // `gvlVersion` is the TC model's vendor-list version, 0 without a model.
    // A text version that is no decimal integer raises std::invalid_argument.
    explicit Ping(const CmpApiModel& model);

    bool cmpLoaded = true;
    CmpStatus cmpStatus;
    DisplayStatus displayStatus;
    std::string apiVersion;
    std::int32_t gvlVersion = 0;
};

}  // namespace vardenix::services::iabtcf::cmpApi::response
