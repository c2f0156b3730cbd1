/*
 * Ties the record layer's generic JSON writer and reader to DataTransferObject, passing the
 * caller's read mode through unchanged.
 */
#include "services/dataFacade/DataTransferObject.h"

namespace vardenix::services::dataFacade {

std::string toJson(const DataTransferObject& record)
{
    // The qualification is needed: a plain toJson would find this function and call itself without
    // end.
    return modules::records::toJson(record);
}

void appendJson(std::string& out, const DataTransferObject& record)
{
    modules::records::appendJson(out, record);
}

DataTransferObject readDataTransferObject(std::string_view json, modules::records::ReadMode mode)
{
    return modules::records::fromJson<DataTransferObject>(json, mode);
}

DataTransferObject readDataTransferObjectValue(const boost::json::value& json, modules::records::ReadMode mode)
{
    return modules::records::fromJsonValue<DataTransferObject>(json, mode);
}

}  // namespace vardenix::services::dataFacade
