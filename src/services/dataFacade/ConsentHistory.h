#pragma once

// The consent facts that are not transfer records: one entry of a service's
// consent history with the versions it was made under, and the plain
// action/status/type triple offered to the host.
//
// JSON (the form kept on the device inside the stored settings): every key
// is required and none may be null; `action` and `type` are written and read
// by entry NAME ("ACCEPT_ALL_SERVICES", "IMPLICIT"), never by wire value, so
// a stored "onAcceptAllServices" fails the read; `timestamp` is written in the
// JSON writer's double form (1.7000000005E9) and read from any JSON number.

#include <concepts>
#include <string>
#include <string_view>

#include "modules/records/Record.h"
#include "services/dataFacade/ConsentEnums.h"

namespace vardenix::services::dataFacade {

// What ConsentHistory and Consent both answer: the decision's action, the
// service's status and the decision's type, each readable and assignable.
template <class T>
concept ConsentInterface = requires(T& consent)
{
    {
        consent.action
        } -> std::same_as<CONSENT_ACTION&>;
    {
        consent.status
        } -> std::same_as<bool&>;
    {
        consent.type
        } -> std::same_as<CONSENT_TYPE&>;
};

// The three versions a decision was made under. Built once and not changed
// afterwards by the system.
struct Versions {
    // The transfer record's application version ("SDK-1.0.0").
    std::string application;
    // The service's consent-template version.
    std::string service;
    // The settings version.
    std::string settings;
    bool operator==(const Versions&) const = default;
};
VARDENIX_RECORD(Versions, (application, service, settings))

// One decision that touched one service. `action` and `type` are the whole
// decision's, `status` the service's own. The system builds entries and
// never changes them; only `action`, `status` and `type` are meant to be
// reassigned afterwards (by the host), `language`, `timestamp` and
// `versions` are fixed once built. `timestamp` compares by exact value.
struct ConsentHistory {
    CONSENT_ACTION action = CONSENT_ACTION::NONE_ACTION;
    bool status = false;
    CONSENT_TYPE type = CONSENT_TYPE::NONE_TYPE;
    // The settings language of the decision.
    std::string language;
    // Seconds since the Unix epoch, milliseconds as the fraction.
    double timestamp = 0;
    Versions versions;
    bool operator==(const ConsentHistory&) const = default;
};
VARDENIX_RECORD(ConsentHistory, (action, status, type, language, timestamp, versions))

// Whether `a` and `b` record one decision on one service: the same time,
// action and status. The other fields describe the settings and versions of
// the moment, which a rebuilt entry may not know alike.
bool sameDecision(const ConsentHistory& a, const ConsentHistory& b);

// A decision's action, status and type on their own, for the host; the
// system itself neither builds nor reads one. Not the settings model's
// settings::Consent (history and status), although both print as "Consent(".
struct Consent {
    CONSENT_ACTION action = CONSENT_ACTION::NONE_ACTION;
    bool status = false;
    CONSENT_TYPE type = CONSENT_TYPE::NONE_TYPE;
    bool operator==(const Consent&) const = default;
};
VARDENIX_RECORD(Consent, (action, status, type))

static_assert(ConsentInterface<ConsentHistory> && ConsentInterface<Consent>);

// The compact JSON of one entry, as the device keeps it.
std::string writeConsentHistoryJson(const ConsentHistory& entry);

// Reads one entry; throws modules::records::JsonReadError naming the key or
// value at fault. `mode` decides whether keys naming no field are skipped.
ConsentHistory readConsentHistoryJson(std::string_view json, modules::records::ReadMode mode);

}  // namespace vardenix::services::dataFacade
