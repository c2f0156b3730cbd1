#include "services/deviceStorage/DeliveryLog.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "modules/helpers/Text.h"
#include "modules/records/JsonReader.h"
#include "modules/records/JsonWriter.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Crypto.h"

namespace vardenix::services::deviceStorage {

namespace {

bool sameUser(const Delivery& delivery, const dataFacade::DataTransferObject& record)
{
    return delivery.settingsId == record.settings.id && delivery.controllerId == record.settings.controllerId;
}

// What a record states at the backend: the services' states (a decision of
// the user's, or one the system made), the TC string, or a marker that
// states nothing. An overtaken record is followed by the latest record of
// its own kind: a resent decision by the user's latest decision, never by a
// later TC string.
enum class Kind { ServiceStates, TCString, Marker };

Kind kindOf(dataFacade::CONSENT_ACTION action)
{
    switch (action) {
    case dataFacade::CONSENT_ACTION::TCF_STRING_CHANGE: return Kind::TCString;
    case dataFacade::CONSENT_ACTION::SESSION_RESTORED: return Kind::Marker;
    default: return Kind::ServiceStates;
    }
}

bool sameKind(const Delivery& delivery, const dataFacade::DataTransferObject& record)
{
    return kindOf(delivery.action) == kindOf(record.consent.action);
}

// Whether `delivery` delivered `entry`, whose digest is `digest`. Time and
// action do not tell: several processes of one device can make two records
// of one user in one millisecond.
bool isOf(const Delivery& delivery, const BufferedConsent& entry, const std::string& digest)
{
    return sameUser(delivery, entry.record) && delivery.digest == digest;
}

bool buffered(const ConsentBuffer& buffer, const BufferedConsent& entry)
{
    return std::any_of(buffer.begin(), buffer.end(), [&](const auto& held) { return held.second == entry; });
}

}  // namespace

std::string digestOf(const BufferedConsent& entry)
{
    std::string text;
    dataFacade::appendJson(text, entry.record);
    if (entry.consentString) {
        // No record's JSON holds a raw line break.
        text += '\n';
        text += *entry.consentString;
    }
    return platform::Crypto::sha256Hex(text);
}

DeliveryLog readDeliveryLog(std::string_view text)
{
    DeliveryLog log;
    if (modules::helpers::isBlank(text)) return log;
    boost::json::value document;
    try {
        document = modules::records::parseJson(text);
    } catch (const modules::records::JsonReadError&) {
    }
    if (!document.is_array()) {
        platform::Console::line(std::string("The stored value of ") + CONSENT_DELIVERIES_KEY +
                                " cannot be read; it is treated as an empty delivery log");
        return log;
    }
    std::size_t skipped = 0;
    log.reserve(document.get_array().size());
    for (const auto& element : document.get_array()) {
        try {
            log.push_back(modules::records::fromJsonValue<Delivery>(element, modules::records::ReadMode::Lenient));
        } catch (const std::exception&) {
            ++skipped;
        }
    }
    if (skipped > 0) {
        platform::Console::line(std::to_string(skipped) + " of " + std::to_string(document.get_array().size()) +
                                " entries of the stored value of " + CONSENT_DELIVERIES_KEY +
                                " cannot be read and are skipped");
    }
    return log;
}

std::string writeDeliveryLog(const DeliveryLog& log)
{
    for (const auto& delivery : log) {
        if (!std::isfinite(delivery.timestamp)) {
            throw modules::records::JsonWriteError("A delivered consent's time must be a finite number");
        }
    }
    return modules::records::toJson(log);
}

void recordDelivery(DeliveryLog& log, const BufferedConsent& entry, std::vector<std::string> consentIds,
                    std::optional<bool> unconfirmedSends)
{
    // One id names the save: its other rows stand at the same place in the
    // backend's history. The log then weighs a few bytes per decision, not
    // one id per service.
    // An empty id names no row: rows without an id carry an empty one.
    std::erase(consentIds, std::string());
    if (consentIds.size() > 1) consentIds.resize(1);
    const auto& record = entry.record;
    std::string digest = digestOf(entry);
    // A record delivered again (it went out after the user's later
    // decision, which then follows it) is not that user's latest decision.
    const bool again =
        std::any_of(log.begin(), log.end(), [&](const Delivery& delivery) { return isOf(delivery, entry, digest); });
    if (again) {
        log.push_back(Delivery{record.settings.id, record.settings.controllerId, record.timestamp,
                               record.consent.action, std::move(digest), std::move(consentIds), std::nullopt,
                               std::nullopt, unconfirmedSends});
        return;
    }
    for (auto& delivery : log) {
        if (!sameUser(delivery, record) || !sameKind(delivery, record)) continue;
        delivery.record.reset();
        delivery.consentString.reset();
    }
    log.push_back(Delivery{record.settings.id, record.settings.controllerId, record.timestamp, record.consent.action,
                           std::move(digest), std::move(consentIds), record, entry.consentString, unconfirmedSends});
}

std::optional<BufferedConsent> overtakenLatest(const DeliveryLog& log, const BufferedConsent& sent,
                                               const ConsentBuffer& buffer)
{
    const auto latest = std::find_if(log.rbegin(), log.rend(), [&](const Delivery& delivery) {
        return sameUser(delivery, sent.record) && sameKind(delivery, sent.record) && delivery.record;
    });
    if (latest == log.rend()) return std::nullopt;
    // Only a record delivered before that one goes out after it again; a
    // new record goes out after it anyway, whatever the clock says.
    const std::string digest = digestOf(sent);
    const bool deliveredBefore = std::any_of(std::next(latest), log.rend(),
                                             [&](const Delivery& delivery) { return isOf(delivery, sent, digest); });
    if (!deliveredBefore) return std::nullopt;
    BufferedConsent entry{*latest->record, latest->consentString};
    if (entry == sent || buffered(buffer, entry)) return std::nullopt;
    return entry;
}

std::optional<SendCounts> readSendCounts(const std::string* text)
{
    if (text == nullptr) return std::nullopt;
    boost::json::value document;
    try {
        document = modules::records::parseJson(*text);
    } catch (const modules::records::JsonReadError&) {
        return std::nullopt;
    }
    if (!document.is_object()) return std::nullopt;
    SendCounts counts;
    for (const auto& member : document.get_object()) {
        if (!member.value().is_int64() || member.value().get_int64() <= 0) continue;
        counts.emplace(std::string(member.key()), member.value().get_int64());
    }
    return counts;
}

std::string writeSendCounts(const SendCounts& counts)
{
    boost::json::object document;
    for (const auto& [digest, sends] : counts) document[digest] = sends;
    return boost::json::serialize(document);
}

void forgetEndedSessions(DeliveryLog& log, const ConsentBuffer& buffer)
{
    std::erase_if(log, [&](const Delivery& delivery) {
        return std::none_of(buffer.begin(), buffer.end(),
                            [&](const auto& held) { return sameUser(delivery, held.second.record); });
    });
}

}  // namespace vardenix::services::deviceStorage
