/*
 * Turns consent history entries into JSON and back through the generic record functions, and tells
 * whether two entries record one decision.
 */
#include "services/dataFacade/ConsentHistory.h"

namespace vardenix::services::dataFacade {

std::string writeConsentHistoryJson(const ConsentHistory& entry)
{
    return modules::records::toJson(entry);
}

bool sameDecision(const ConsentHistory& a, const ConsentHistory& b)
{
    // Times compare exactly, without tolerance: 1700000000.5 and 1700000000.501 are two decisions.
    return a.timestamp == b.timestamp && a.action == b.action && a.status == b.status;
}

ConsentHistory readConsentHistoryJson(std::string_view json, modules::records::ReadMode mode)
{
    return modules::records::fromJson<ConsentHistory>(json, mode);
}

}  // namespace vardenix::services::dataFacade
