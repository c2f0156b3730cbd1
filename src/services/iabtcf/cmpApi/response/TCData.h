#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/iabtcf/cmpApi/Status.h"
#include "services/iabtcf/cmpApi/response/ConsentData.h"
#include "services/iabtcf/cmpApi/response/Response.h"

namespace vardenix::services::iabtcf::core::model {
class Vector;
}

namespace vardenix::services::iabtcf::cmpApi::response {

// The user's TCF choices as the CMP API answers them, read from the model's
// TC model when the response is made.
//
// The TC-string fields (`tcString` to `publisher`) and `outOfBand` are filled
// only while the GDPR applies and a TC model exists; otherwise they stay
// none and the three flags false. The vendor maps (`vendor`, `outOfBand`)
// hold the listed vendor ids, each once, in list order, when `vendorIds` is
// given, else every id from 1 to the vector's highest id; the other maps are
// never filtered.
class TCData : public Response {
public:
    TCData(const CmpApiModel& model, const std::optional<std::vector<std::int64_t>>& vendorIds,
           std::optional<std::int32_t> listenerId);

    std::optional<std::int32_t> listenerId;
    std::optional<EventStatus> eventStatus;
    CmpStatus cmpStatus;
    bool isServiceSpecific = false;
    bool useNonStandardStacks = false;
    bool purposeOneTreatment = false;
    std::optional<OutOfBand> outOfBand;
    std::optional<std::string> tcString;
    std::optional<std::string> publisherCC;
    std::optional<ConsentData> purpose;
    std::optional<ConsentData> vendor;
    std::optional<BooleanVectorOrString> specialFeatureOptins;
    std::optional<PublisherData> publisher;

    static BooleanVectorOrString createVectorField(const core::model::Vector& vector,
                                                   const std::optional<std::vector<std::int64_t>>& vendorIds);
};

}  // namespace vardenix::services::iabtcf::cmpApi::response
