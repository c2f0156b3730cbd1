/*
 * Checks the parameter, then builds a TCData from the current model; a bad parameter throws before
 * onFinish is called.
 */
#include "services/iabtcf/cmpApi/command/GetTCDataCommand.h"

#include <memory>
#include <stdexcept>

#include "services/iabtcf/cmpApi/response/TCData.h"

namespace vardenix::services::iabtcf::cmpApi::command {

std::optional<std::vector<std::int64_t>> GetTCDataCommand::vendorIdsOf(const Value& param)
{
    // None is kept apart from an empty list, which is an error.
    if (param.isNone()) return std::nullopt;
    const Values* list = param.getIf<Values>();
    if (list == nullptr || list->empty()) throw std::runtime_error("Invalid Parameter");
    std::vector<std::int64_t> ids;
    ids.reserve(list->size());
    for (const Value& element : *list) {
        // Value stores integers of every width as int64_t, so one test is enough; [1, true] fails
        // at its second element.
        const std::int64_t* id = element.getIf<std::int64_t>();
        if (id == nullptr) throw std::runtime_error("Invalid Parameter");
        ids.push_back(*id);
    }
    return ids;
}

void GetTCDataCommand::throwIfParamInvalid() const
{
    vendorIdsOf(param);
}

void GetTCDataCommand::getResponse(const OnFinish& onFinish)
{
    const auto vendorIds = vendorIdsOf(param);
    // AddEventListenerCommand sets listenerId before coming here, so its first answer already
    // carries the new id.
    onFinish(std::make_shared<response::TCData>(model(), vendorIds, listenerId));
}

}  // namespace vardenix::services::iabtcf::cmpApi::command
