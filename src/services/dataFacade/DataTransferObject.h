#pragma once

// The record of one consent decision: which services it covers with their
// resulting status, the settings it was made under, what kind of decision it
// was, the software version that made it and when. The backend receives it
// as consent rows, the consent event is built from it, and a record whose
// save failed waits in the consent buffer on the device.
//
// JSON (the device form, also written to the debug log): compact, keys in
// field order, every key always written and every key required on reading.
// `action` and `type` are written and read by entry NAME ("ACCEPT_ALL_SERVICES",
// "NONE_TYPE"), never by wire value, so a stored "onAcceptAllServices" makes
// the record unreadable. `timestamp` is written in the JSON writer's double
// form (1.7000000005E9) and read from any JSON number.
//
// All four types are value records: a copy is a copy, and two records with
// the same fields are equal, so a record read back from the device compares
// equal to the one that was written.

#include <string>
#include <string_view>
#include <vector>

#include "modules/records/Record.h"
#include "services/dataFacade/ConsentEnums.h"

namespace vardenix::services::dataFacade {

// What kind of decision it was and who made it.
struct DataTransferObjectConsent {
    CONSENT_ACTION action = CONSENT_ACTION::NONE_ACTION;
    CONSENT_TYPE type = CONSENT_TYPE::NONE_TYPE;
    bool operator==(const DataTransferObjectConsent&) const = default;
};
VARDENIX_RECORD(DataTransferObjectConsent, (action, type))

// The settings a decision was made under.
struct DataTransferObjectSettings {
    // The settings id.
    std::string id;
    // The controller id of the user whose decision this is.
    std::string controllerId;
    // The controller id that referred this decision: set only on the record
    // sent for a restored session, "" on every other record.
    std::string referrerControllerId;
    // The language the settings were loaded in.
    std::string language;
    // The settings version.
    std::string version;
    bool operator==(const DataTransferObjectSettings&) const = default;
};
VARDENIX_RECORD(DataTransferObjectSettings, (id, controllerId, referrerControllerId, language, version))

// One service of a decision with its resulting consent.
struct DataTransferObjectService {
    // The consent-template id.
    std::string id;
    std::string name;
    // True when consent is given.
    bool status = false;
    // The consent-template version.
    std::string version;
    std::string processorId;
    bool operator==(const DataTransferObjectService&) const = default;
};
VARDENIX_RECORD(DataTransferObjectService, (id, name, status, version, processorId))

struct DataTransferObject {
    // The software version that made the decision ("SDK-1.0.0").
    std::string applicationVersion;
    DataTransferObjectConsent consent;
    DataTransferObjectSettings settings;
    // One entry per service of the decision, in the order given; may be empty.
    std::vector<DataTransferObjectService> services;
    // Seconds since the Unix epoch, milliseconds as the fraction.
    double timestamp = 0;
    bool operator==(const DataTransferObject&) const = default;
};
VARDENIX_RECORD(DataTransferObject, (applicationVersion, consent, settings, services, timestamp))

// The compact device JSON of `record`. Throws modules::records::JsonWriteError
// for a non-finite timestamp, which JSON cannot hold.
std::string toJson(const DataTransferObject& record);

// Appends the compact device JSON of `record` to `out`, as toJson writes it.
void appendJson(std::string& out, const DataTransferObject& record);

// Reads a record from its device JSON; keys may come in any order. `mode`
// decides whether keys naming no field are refused or skipped. Throws
// modules::records::JsonReadError (malformed text, a missing key, a null, a
// value of the wrong type, a text naming no enumeration entry); no partial
// record is ever returned.
DataTransferObject readDataTransferObject(std::string_view json, modules::records::ReadMode mode);

// As readDataTransferObject, from an already parsed document.
DataTransferObject readDataTransferObjectValue(const boost::json::value& json, modules::records::ReadMode mode);

}  // namespace vardenix::services::dataFacade
