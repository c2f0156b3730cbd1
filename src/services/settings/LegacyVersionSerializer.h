#pragma once

#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "services/settings/SettingsEnums.h"

namespace vardenix::services::settings {

// Reads and writes a LEGACY_VERSION as a JSON text. Reading ignores letter
// case ("minor", "Minor" and "MINOR" all give MINOR); writing gives the
// entry's name, "MINOR", not its `s` word. No record of the settings
// document uses it: the version-change words are read there as plain texts.
// Stateless; every caller shares the static operations.
class LegacyVersionSerializer {
public:
    // The name under which this reader describes the value it reads.
    static constexpr std::string_view DESCRIPTOR_NAME = "LegacyVersion";

    // Reads an already parsed JSON value. A value that is not a JSON text
    // throws modules::records::JsonReadError; a text that names no entry once
    // its ASCII letters are upper-cased throws it with the message
    // "Invalid enum value name: " followed by the upper-cased text.
    static LEGACY_VERSION deserialize(const boost::json::value& value);

    // Parses `json`, one complete JSON document such as "\"minor\"", and
    // reads it as above; malformed JSON throws JsonReadError too.
    static LEGACY_VERSION deserialize(std::string_view json);

    // The entry's name as a JSON text: PATCH gives "\"PATCH\"". A value that
    // is none of the entries throws modules::records::JsonWriteError.
    static std::string serialize(LEGACY_VERSION version);
};

}  // namespace vardenix::services::settings
