/*
 * Converts between LEGACY_VERSION and its JSON text by comparing upper-cased names with the entry
 * names. Both deserialize overloads end in the one taking a parsed value, so they accept the same
 * texts.
 */
#include "services/settings/LegacyVersionSerializer.h"

#include <boost/json/value.hpp>

#include "modules/records/JsonReader.h"
#include "modules/records/JsonWriter.h"
#include "modules/records/RecordLayout.h"

namespace vardenix::services::settings {
namespace {

// Only ASCII letters change: every entry name is ASCII, and a locale-bound
// conversion would make the result depend on the host's settings.
std::string upperCased(std::string text)
{
    // Bytes outside a to z, including those of multi-byte UTF-8 characters, stay as they are. For
    // 'm' the sum is 109 - 97 + 65 = 77, which is 'M'.
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

LEGACY_VERSION LegacyVersionSerializer::deserialize(const boost::json::value& value)
{
    const std::string name = upperCased(modules::records::readString(value, ""));
    for (const LEGACY_VERSION entry : allEntries<LEGACY_VERSION>()) {
        if (modules::records::enumName(entry) == std::string_view(name)) {
            return entry;
        }
    }
    throw modules::records::JsonReadError("Invalid enum value name: " + name);
}

LEGACY_VERSION LegacyVersionSerializer::deserialize(std::string_view json)
{
    return deserialize(modules::records::parseJson(json));
}

std::string LegacyVersionSerializer::serialize(LEGACY_VERSION version)
{
    const auto name = modules::records::enumName(version);
    // A cast can produce a value without a name; this test must come before name is dereferenced
    // below.
    if (!name) {
        throw modules::records::JsonWriteError("LEGACY_VERSION value " + std::to_string(static_cast<int>(version)) +
                                               " is no entry of its enumeration");
    }
    return modules::records::jsonString(upperCased(std::string(*name)));
}

}  // namespace vardenix::services::settings
