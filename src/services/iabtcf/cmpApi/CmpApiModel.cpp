/*
 * Looks up the one model kept in a context's process state and resets it in place, so references
 * to it stay valid.
 */
#include "services/iabtcf/cmpApi/CmpApiModel.h"

#include "platform/foundation/Context.h"

namespace vardenix::services::iabtcf::cmpApi {

CmpApiModel& CmpApiModel::of(platform::Context& context)
{
    return context.processState().get<CmpApiModel>();
}

void CmpApiModel::reset(platform::Context& context)
{
    of(context).reset();
}

void CmpApiModel::reset()
{
    cmpId.reset();
    cmpVersion.reset();
    eventStatus.reset();
    gdprApplies.reset();
    tcModel.reset();
    tcString.reset();
    vendorList.reset();
    cmpStatus = CmpStatus::LOADING;
    disabled = false;
    displayStatus = DisplayStatus::HIDDEN;
    // Besides dropping the listeners, this makes an exec that is still running stop before its
    // next listener.
    eventQueue.clear();
}

}  // namespace vardenix::services::iabtcf::cmpApi
