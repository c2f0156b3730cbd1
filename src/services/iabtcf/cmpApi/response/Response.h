#pragma once

#include <cstdint>
#include <optional>

namespace vardenix::services::iabtcf::cmpApi {
class CmpApiModel;
}

namespace vardenix::services::iabtcf::cmpApi::response {

// What every answer of the CMP API carries: the CMP ids, whether the GDPR
// applies and the policy version, copied from the model when the response is
// made. A response is a snapshot: it does not follow later changes of the
// model. Responses are plain objects (identity equality); every field may be
// written by whoever holds one.
class Response {
public:
    explicit Response(const CmpApiModel& model);
    virtual ~Response() = default;

    std::optional<std::int32_t> cmpId;
    std::optional<std::int32_t> cmpVersion;
    std::optional<bool> gdprApplies;
    std::int32_t tcfPolicyVersion;
};

}  // namespace vardenix::services::iabtcf::cmpApi::response
