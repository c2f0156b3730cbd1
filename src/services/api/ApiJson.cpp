#include "services/api/ApiJson.h"

#include <vector>

#include <boost/json/value.hpp>

#include "modules/records/Record.h"
#include "services/api/GraphQLQuery.h"
#include "services/api/GraphQLQueryMutation.h"
#include "services/api/LanguageData.h"
#include "services/api/LocationData.h"
#include "services/api/SaveConsents.h"
#include "services/api/ServiceGenerateData.h"
#include "services/api/ServicesRequest.h"
#include "services/api/UserConsentResponse.h"

namespace vardenix::services::api {

namespace records = modules::records;

template <class T>
T ApiJson::read(std::string_view text)
{
    return records::fromJson<T>(text, records::ReadMode::Lenient);
}

template <class T>
std::string ApiJson::write(const T& value)
{
    return records::toJson(value);
}

template <class T>
ResponseContainer<T> ApiJson::readResponse(std::string_view text)
{
    const boost::json::value document = records::parseJson(text);
    if (!document.is_object()) {
        records::throwTypeMismatch("", "an object (ResponseContainer)", document);
    }
    const auto* data = document.get_object().if_contains("data");
    if (data == nullptr) {
        throw records::JsonReadError("Field 'data' is required, but it was missing");
    }
    if (data->is_null()) {
        throw records::JsonReadError("Field 'data' must not be null");
    }
    return ResponseContainer<T>{records::fromJsonValue<T>(*data, records::ReadMode::Lenient)};
}

#define VARDENIX_API_JSON(Type)                          \
    template Type ApiJson::read<Type>(std::string_view); \
    template std::string ApiJson::write<Type>(const Type&);

VARDENIX_API_JSON(LanguageData)
VARDENIX_API_JSON(ServiceGenerateData)
VARDENIX_API_JSON(ServicesRequest)
VARDENIX_API_JSON(UserConsentResponse)
VARDENIX_API_JSON(std::vector<UserConsentResponse>)
VARDENIX_API_JSON(GetConsentsVariables)
VARDENIX_API_JSON(GraphQLQuery)
VARDENIX_API_JSON(GraphQLConsent)
VARDENIX_API_JSON(SaveConsentsVariables)
VARDENIX_API_JSON(GraphQLQueryMutation)
VARDENIX_API_JSON(ConsentData)
VARDENIX_API_JSON(ConsentsList)
VARDENIX_API_JSON(SaveConsents)
VARDENIX_API_JSON(CountryData)
VARDENIX_API_JSON(LocationData)

#undef VARDENIX_API_JSON

template ResponseContainer<SaveConsents> ApiJson::readResponse<SaveConsents>(std::string_view);
template ResponseContainer<LocationData> ApiJson::readResponse<LocationData>(std::string_view);

}  // namespace vardenix::services::api
