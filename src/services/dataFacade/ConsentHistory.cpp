#include "services/dataFacade/ConsentHistory.h"

namespace vardenix::services::dataFacade {

std::string writeConsentHistoryJson(const ConsentHistory& entry)
{
    return modules::records::toJson(entry);
}

ConsentHistory readConsentHistoryJson(std::string_view json, modules::records::ReadMode mode)
{
    return modules::records::fromJson<ConsentHistory>(json, mode);
}

}  // namespace vardenix::services::dataFacade
