#include "services/api/ApiJson.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "modules/records/JsonReader.h"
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

namespace {

// The text a slice of a long list may take before it is read.
constexpr std::size_t HISTORY_SLICE_BYTES = 1u << 20;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && isBlank(text[at])) ++at;
    return at;
}

[[noreturn]] void notAList(std::size_t at)
{
    throw records::JsonReadError("The consents history is not a well-formed list (at offset " + std::to_string(at) +
                                 ")");
}

// The closing quote of the string that opens at `open`: the next quote that
// does not follow an odd run of backslashes.
std::size_t stringEnd(std::string_view text, std::size_t open, std::size_t element)
{
    std::size_t close = open;
    while (true) {
        const void* quote = std::memchr(text.data() + close + 1, '"', text.size() - close - 1);
        if (quote == nullptr) notAList(element);
        close = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
        std::size_t backslashes = 0;
        while (text[close - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return close;
    }
}

// Where the element of a list that starts at `at` ends: at the ',' or ']'
// after it that stands outside its strings and brackets. What lies between
// is checked when the element is read.
std::size_t elementEnd(std::string_view text, std::size_t at)
{
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        switch (text[i]) {
        case '"': i = stringEnd(text, i, at); break;
        case '{':
        case '[': ++depth; break;
        case '}':
        case ']':
            if (depth == 0) {
                if (text[i] == ']') return i;
                notAList(i);
            }
            --depth;
            break;
        case ',':
            if (depth == 0) return i;
            break;
        default: break;
        }
    }
    notAList(text.size());
}

// Each element of the list `text` as [begin, end) offsets; the list is
// checked to be '[' elements separated by ',' ']' with blanks around, and
// nothing after it.
std::vector<std::pair<std::size_t, std::size_t>> listElements(std::string_view text)
{
    std::vector<std::pair<std::size_t, std::size_t>> elements;
    std::size_t at = skipBlanks(text, 0);
    if (at == text.size() || text[at] != '[') notAList(at);
    at = skipBlanks(text, at + 1);
    if (at < text.size() && text[at] == ']') {
        ++at;
    } else {
        while (true) {
            const std::size_t end = elementEnd(text, at);
            if (skipBlanks(text, at) == end) notAList(end);
            elements.emplace_back(at, end);
            at = end + 1;
            if (text[end] == ']') break;
        }
    }
    if (skipBlanks(text, at) != text.size()) notAList(at);
    return elements;
}

}  // namespace

std::vector<UserConsentResponse> ApiJson::readHistoryOldestFirst(std::string_view text)
{
    const auto elements = listElements(text);
    std::vector<UserConsentResponse> rows(elements.size());
    std::string slice;
    for (std::size_t first = 0; first < elements.size();) {
        // As many whole elements as fit in a slice, one at least; the
        // separators between them are read with them.
        std::size_t last = first + 1;
        while (last < elements.size() && elements[last].second - elements[first].first <= HISTORY_SLICE_BYTES) ++last;
        const std::size_t begin = elements[first].first;
        const std::size_t end = elements[last - 1].second;
        slice.assign(1, '[');
        slice.append(text.substr(begin, end - begin));
        slice.push_back(']');
        auto parsed = ApiJson::read<std::vector<UserConsentResponse>>(slice);
        if (parsed.size() != last - first) notAList(begin);
        for (std::size_t i = 0; i < parsed.size(); ++i) rows[rows.size() - 1 - (first + i)] = std::move(parsed[i]);
        first = last;
    }
    return rows;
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
