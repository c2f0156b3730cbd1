#include "services/deviceStorage/ConsentBuffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>

#include <boost/json/value.hpp>

#include "modules/helpers/Text.h"
#include "modules/records/JsonReader.h"
#include "modules/records/JsonWriter.h"
#include "platform/foundation/Console.h"
#include "services/deviceStorage/StorageKeys.h"

namespace vardenix::services::deviceStorage {

namespace {

constexpr std::string_view consentStringKey = "consentString";

// The buffer's key in the device store, for the lines that say what was dropped.
std::string storedKey()
{
    return std::string(text(StorageKeys::CONSENTS_BUFFER));
}

using modules::helpers::isBlank;

// The finite double a member name denotes, in plain or exponent notation.
std::optional<double> parseKey(std::string_view name)
{
    double value = 0;
    const char* const end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data(), end, value, std::chars_format::general);
    if (name.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Puts `entry` at the end under `key`, or under the next free double above
// it; nothing happens when that very entry already sits on the way up. A
// non-finite key is appended as it is (writing refuses it), so the search
// always ends.
void insertEntry(ConsentBuffer& buffer, double key, BufferedConsent entry)
{
    while (true) {
        if (!std::isfinite(key)) {
            buffer.emplace_back(key, std::move(entry));
            return;
        }
        const auto taken =
            std::find_if(buffer.begin(), buffer.end(), [key](const auto& held) { return held.first == key; });
        if (taken == buffer.end()) {
            buffer.emplace_back(key, std::move(entry));
            return;
        }
        if (taken->second == entry) {
            return;
        }
        key = std::nextafter(key, std::numeric_limits<double>::infinity());
    }
}

std::optional<BufferedConsent> readEntry(const boost::json::value& value)
{
    try {
        BufferedConsent entry;
        entry.record = dataFacade::readDataTransferObjectValue(value, modules::records::ReadMode::Lenient);
        const auto& object = value.get_object();
        if (const auto* found = object.if_contains(consentStringKey)) {
            if (!found->is_string()) {
                return std::nullopt;
            }
            entry.consentString = std::string(found->get_string());
        }
        return entry;
    } catch (const modules::records::JsonReadError&) {
        return std::nullopt;
    }
}

}  // namespace

ConsentBuffer readConsentBuffer(std::string_view text)
{
    ConsentBuffer buffer;
    if (isBlank(text)) {
        return buffer;
    }
    boost::json::value document;
    try {
        document = modules::records::parseJson(text);
    } catch (const modules::records::JsonReadError&) {
    }
    if (!document.is_object()) {
        platform::Console::line("The stored value of " + storedKey() +
                                " cannot be read; it is treated as an empty consent buffer");
        return buffer;
    }
    std::size_t skipped = 0;
    for (const auto& member : document.get_object()) {
        const auto key = parseKey(std::string_view(member.key().data(), member.key().size()));
        auto entry = key ? readEntry(member.value()) : std::nullopt;
        if (!entry) {
            ++skipped;
            continue;
        }
        insertEntry(buffer, *key, std::move(*entry));
    }
    if (skipped > 0) {
        platform::Console::line(std::to_string(skipped) + " of " + std::to_string(document.get_object().size()) +
                                " entries of the stored value of " + storedKey() + " cannot be read and are skipped");
    }
    return buffer;
}

std::string writeConsentBuffer(const ConsentBuffer& buffer)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [key, entry] : buffer) {
        if (!std::isfinite(key)) {
            throw modules::records::JsonWriteError("A consent buffer key must be a finite number");
        }
        if (!first) {
            out += ',';
        }
        first = false;
        modules::records::appendJsonString(out, modules::records::formatDouble(key));
        out += ':';
        dataFacade::appendJson(out, entry.record);
        if (entry.consentString) {
            // Reopened so that the string becomes the record object's last member.
            out.pop_back();
            out += ',';
            modules::records::appendJsonString(out, consentStringKey);
            out += ':';
            modules::records::appendJsonString(out, *entry.consentString);
            out += '}';
        }
    }
    out += '}';
    return out;
}

void addToConsentBuffer(ConsentBuffer& buffer, const dataFacade::DataTransferObject& record,
                        std::optional<std::string> consentString)
{
    BufferedConsent entry{record, std::move(consentString)};
    // A record already buffered under any key (a failed resend of one that
    // was moved above a taken key) is not buffered a second time.
    if (std::any_of(buffer.begin(), buffer.end(), [&](const auto& held) { return held.second == entry; })) return;
    insertEntry(buffer, record.timestamp, std::move(entry));
}

}  // namespace vardenix::services::deviceStorage
