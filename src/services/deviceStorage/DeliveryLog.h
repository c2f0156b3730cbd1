#pragma once

// What this device delivered: every record of its consent buffer that the
// backend accepted, in the order of delivery, with the consent ids the
// backend's answer named for it.
//
// The backend keeps a row for every save it stored, also one it never
// confirmed (it answered a failure, the connection dropped, or it answered
// after the time limit), and dates each row by its arrival. The rows that
// carry a delivery's consent ids are that record's; an unconfirmed copy of a
// record lies between the rows of the delivery before it and the rows of the
// delivery after it, since the buffer sends one record at a time, in order.
// So the log places this device's records in the backend's history. Only a
// record with a send the backend never confirmed has such copies: each
// delivery notes whether it had one (the claims of a buffered record are
// counted, see CONSENT_SENDING_KEY), and where it had none, a row alike
// under an id of its own is another device's decision.
//
// Stored form: a compact JSON array of the deliveries, in order, each as the
// record Delivery writes it; an empty log is "[]".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/records/Record.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/deviceStorage/ConsentBuffer.h"

namespace vardenix::services::deviceStorage {

// Where the delivery log is kept in the device store.
inline constexpr const char* CONSENT_DELIVERIES_KEY = "vx_consents_delivered";
// Where an earlier version kept a count of sends instead; removed once a
// start has taken over what it stood for (DeviceStorage::
// takeOverEarlierDeliveries), or by a reset.
inline constexpr const char* CONSENT_SENDS_KEY = "vx_consents_sent";
// How often each buffered record was claimed for a send, by its digest, while
// it is buffered: a record claimed more than once may have rows at the
// backend it never learned of, one never claimed has none. "{}" when none is
// counted; absent in a store whose sends an earlier version made uncounted.
inline constexpr const char* CONSENT_SENDING_KEY = "vx_consents_sending";

// One record the backend accepted. The record itself (and its consent
// string) is kept only for the last delivery of its settings id, controller
// id and kind (the services' states, a TC string, or a session marker): what
// a sender needs to send it again after an older record of that kind of the
// same user overtook it. The others keep what places them.
struct Delivery {
    std::string settingsId;
    std::string controllerId;
    // The record's decision time and action: with the service ids, what
    // names its entries in the device's histories.
    double timestamp = 0;
    dataFacade::CONSENT_ACTION action = dataFacade::CONSENT_ACTION::NONE_ACTION;
    // What tells this record from every other one, also from another
    // process's record of the same time and action (see digestOf).
    std::string digest;
    // The first consent id the backend's answer named (a log written
    // before kept them all): every row of one save stands at one place in
    // the backend's history, so one id finds them all.
    std::vector<std::string> consentIds;
    std::optional<dataFacade::DataTransferObject> record;
    std::optional<std::string> consentString;
    // Whether a send of the record before the delivered one went without
    // the backend's confirmation, so the backend may hold copies of it that
    // carry ids of their own. nullopt: not known (a log written before
    // counted no sends, or the sends went uncounted).
    std::optional<bool> unconfirmedSends;
    bool operator==(const Delivery&) const = default;
};
VARDENIX_RECORD(Delivery, (settingsId, controllerId, timestamp, action, digest, consentIds, record, consentString,
                           unconfirmedSends))
VARDENIX_RECORD_RULES(Delivery, field(&Self::unconfirmedSends).optional())

// The SHA-256 of `entry` as the consent buffer stores it (record and consent
// string), in hex: equal for two entries only when they are equal.
std::string digestOf(const BufferedConsent& entry);

using DeliveryLog = std::vector<Delivery>;

// Reads the stored form; "" or blank gives an empty log. Never throws: text
// that is not a JSON array gives an empty log and an element that cannot be
// read is skipped, each with one line that names no identifier.
DeliveryLog readDeliveryLog(std::string_view text);
// The stored form. Throws modules::records::JsonWriteError for a non-finite
// timestamp.
std::string writeDeliveryLog(const DeliveryLog& log);

// Adds the delivery of `entry`, which the backend stored as `consentIds`
// (of which it keeps the first; a backend may name none), at the end. The
// record itself is kept with it, and dropped from the delivery of that user
// and kind it was kept with until now, unless the record was delivered
// before (it is then no later decision of its user).
// `unconfirmedSends` as the delivery's own (see Delivery).
void recordDelivery(DeliveryLog& log, const BufferedConsent& entry, std::vector<std::string> consentIds,
                    std::optional<bool> unconfirmedSends = std::nullopt);

// The sends counted per buffered record's digest (see CONSENT_SENDING_KEY).
using SendCounts = std::map<std::string, std::int64_t>;
// Reads the stored form (a JSON object of counts; a member that is no
// positive integer is skipped). nullptr or anything else: nullopt, the sends
// were not counted.
std::optional<SendCounts> readSendCounts(const std::string* text);
std::string writeSendCounts(const SendCounts& counts);

// The later decision of `sent`'s user that was delivered before this send
// of `sent`, a record delivered before it (a sender that outlived its lease
// sends it again): the record kept for the same settings id, controller id
// and kind (a resent decision is followed by the user's latest decision, not
// by a TC string saved after it), when `sent` was delivered before it and it
// is no longer buffered.
// Decided by the order of deliveries, never by the records' times.
std::optional<BufferedConsent> overtakenLatest(const DeliveryLog& log, const BufferedConsent& sent,
                                               const ConsentBuffer& buffer);

// What a reset keeps: the deliveries of the users that still have a record
// in `buffer` (a sender may have to send their latest again). The merge
// needs nothing of a session whose kept state is gone.
void forgetEndedSessions(DeliveryLog& log, const ConsentBuffer& buffer);

}  // namespace vardenix::services::deviceStorage
