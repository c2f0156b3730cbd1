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

namespace vardenix::services::deviceStorage {

namespace {

constexpr std::string_view sendsMember = "sends";
constexpr std::string_view recordMember = "record";

std::optional<SentConsent> readSent(const boost::json::value& value)
{
    try {
        const auto& object = value.as_object();
        const auto* sends = object.if_contains(sendsMember);
        const auto* record = object.if_contains(recordMember);
        if (!sends || !record || !sends->is_int64() || sends->as_int64() < 0 ||
            sends->as_int64() > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        SentConsent sent;
        sent.sends = static_cast<std::int32_t>(sends->as_int64());
        sent.entry.record = dataFacade::readDataTransferObjectValue(*record, modules::records::ReadMode::Lenient);
        if (const auto* found = object.if_contains(consentStringKey)) {
            if (!found->is_string()) return std::nullopt;
            sent.entry.consentString = std::string(found->get_string());
        }
        return sent;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool sameRecordOf(const SentConsent& sent, const std::string& controllerId, double timestamp,
                  dataFacade::CONSENT_ACTION action)
{
    const auto& record = sent.entry.record;
    return record.timestamp == timestamp && record.consent.action == action &&
           record.settings.controllerId == controllerId;
}

}  // namespace

ConsentSendLog readConsentSendLog(std::string_view text)
{
    ConsentSendLog log;
    if (isBlank(text)) return log;
    boost::json::value document;
    try {
        document = modules::records::parseJson(text);
    } catch (const modules::records::JsonReadError&) {
    }
    if (!document.is_array()) {
        platform::Console::line(std::string("The stored value of ") + CONSENT_SENDS_KEY +
                                " cannot be read; it is treated as an empty send log");
        return log;
    }
    std::size_t skipped = 0;
    for (const auto& element : document.get_array()) {
        auto sent = readSent(element);
        if (!sent) {
            ++skipped;
            continue;
        }
        log.push_back(std::move(*sent));
    }
    if (skipped > 0) {
        platform::Console::line(std::to_string(skipped) + " of " + std::to_string(document.get_array().size()) +
                                " entries of the stored value of " + CONSENT_SENDS_KEY +
                                " cannot be read and are skipped");
    }
    return log;
}

std::string writeConsentSendLog(const ConsentSendLog& log)
{
    std::string out = "[";
    for (const auto& sent : log) {
        if (!std::isfinite(sent.entry.record.timestamp)) {
            throw modules::records::JsonWriteError("A sent consent's time must be a finite number");
        }
        if (out.size() > 1) out += ',';
        out += "{\"sends\":" + std::to_string(sent.sends) + ",\"record\":";
        dataFacade::appendJson(out, sent.entry.record);
        if (sent.entry.consentString) {
            out += ',';
            modules::records::appendJsonString(out, consentStringKey);
            out += ':';
            modules::records::appendJsonString(out, *sent.entry.consentString);
        }
        out += '}';
    }
    out += ']';
    return out;
}

std::int32_t countSend(ConsentSendLog& log, const BufferedConsent& entry)
{
    const auto found =
        std::find_if(log.begin(), log.end(), [&](const SentConsent& sent) { return sent.entry == entry; });
    if (found == log.end()) {
        log.push_back(SentConsent{entry, 1});
        return 1;
    }
    if (found->sends < std::numeric_limits<std::int32_t>::max()) ++found->sends;
    return found->sends;
}

std::int32_t sendsOf(const ConsentSendLog& log, const std::string& controllerId, double timestamp,
                     dataFacade::CONSENT_ACTION action)
{
    std::int32_t sends = 0;
    bool found = false;
    // Two records of one time and action (two processes deciding alike in
    // one millisecond) stand for two decisions: their sends add up.
    for (const auto& sent : log) {
        if (!sameRecordOf(sent, controllerId, timestamp, action)) continue;
        found = true;
        sends += std::max<std::int32_t>(sent.sends, 1);
    }
    return found ? sends : 1;
}

void pruneSendLog(ConsentSendLog& log, const ConsentBuffer& buffer)
{
    ConsentSendLog kept;
    kept.reserve(log.size());
    // Beyond the newest MAX_RESENT_KEPT, a record sent more than once that
    // has left the buffer is dropped too: its copies reached the backend
    // before the many decisions sent since, which they cannot outweigh.
    std::size_t resentLeft = 0;
    for (const auto& sent : log) {
        if (sent.sends > 1) ++resentLeft;
    }
    for (std::size_t i = 0; i < log.size(); ++i) {
        const SentConsent& sent = log[i];
        const auto& settings = sent.entry.record.settings;
        const bool lastOfItsUser =
            std::none_of(log.begin() + static_cast<std::ptrdiff_t>(i) + 1, log.end(), [&](const SentConsent& later) {
                return later.entry.record.settings.id == settings.id &&
                       later.entry.record.settings.controllerId == settings.controllerId;
            });
        const bool buffered =
            std::any_of(buffer.begin(), buffer.end(), [&](const auto& held) { return held.second == sent.entry; });
        const bool recentResend = sent.sends > 1 && resentLeft <= MAX_RESENT_KEPT;
        if (sent.sends > 1) --resentLeft;
        if (recentResend || buffered || lastOfItsUser) kept.push_back(sent);
    }
    log = std::move(kept);
}

}  // namespace vardenix::services::deviceStorage
