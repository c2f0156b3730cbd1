/*
 * Copies the ids and the GDPR flag from the model instance; the policy version is a static member
 * of CmpApiModel.
 */
#include "services/iabtcf/cmpApi/response/Response.h"

#include "services/iabtcf/cmpApi/CmpApiModel.h"

namespace vardenix::services::iabtcf::cmpApi::response {

Response::Response(const CmpApiModel& model)
    : cmpId(model.cmpId),
      cmpVersion(model.cmpVersion),
      gdprApplies(model.gdprApplies),
      tcfPolicyVersion(CmpApiModel::tcfPolicyVersion)
{
}

}  // namespace vardenix::services::iabtcf::cmpApi::response
