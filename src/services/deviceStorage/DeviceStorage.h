#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/Storage.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeliveryLog.h"
#include "services/deviceStorage/StorageKeys.h"
#include "services/deviceStorage/StorageSettings.h"
#include "services/deviceStorage/StorageTCF.h"
#include "services/iabtcf/core/IABTCF_KEYS.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Service.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::services::deviceStorage {

// The TC core produces the key values; the device storage writes them.
using iabtcf::core::IABTCF_KEYS;

// Who claims the sends of what is buffered (the sender of the consent
// buffer). Every write that adds a save to the buffer asks it for the claim
// step that starts a send and makes that claim in the same write, so that a
// save and the claim of its send are one durable write; then it hands the
// answer over. Main thread only.
class SendClaims {
public:
    virtual ~SendClaims() = default;
    // The claim step for a save about to be buffered; nullopt when none is
    // needed now (a send runs, which sends the save in its turn).
    virtual std::optional<ConsentClaimRequest> claimForNewSave() = 0;
    // What that step claimed, once the write is made.
    virtual void claimed(const ConsentClaimAnswer& answer) = 0;
};

// The one reader and writer of what the system keeps on the device between
// runs (the keys of StorageKeys, the "IABTCF_" keys, and keys the host
// names). Every read goes to the store and every write replaces the whole
// value of its keys, except the settings record's. The one thing kept is the
// settings record last read or written: a read that finds its stored text
// again answers the record without parsing it. The text decides, so whatever
// changes it underneath (another store on the same folder, another process)
// is seen by the next read.
//
// The settings record is kept in parts (see settingsParts) that read as its
// JSON text. While the store still holds the parts this object last wrote (a
// stamp part says so, and they are as many as it left), and that record
// holds no other writer's entries, a record that only adds history entries
// to that one and changes statuses is written as those entries and statuses
// alone; anything else is laid out anew and only the parts that differ are
// written. What a write leaves this object knowing counts only once the
// write is made; a write found made already (a later stamp of this object's
// in the store) changes nothing when its edit runs again.
// A record stored whole (by an earlier version, or a host's put) is turned
// into parts by the next write of the record, in that same write.
//
// Two processes on one device change the consent buffer and the settings
// record's histories, so those are written from the values as the store
// holds them, inside the write itself: a buffered save is added to, or
// removed from, the buffer as it is then; and a settings record that another
// writer has replaced since this object last wrote it, for the same
// settings id and controller id, keeps that writer's history entries (see
// withStoredHistories: each service's history gets the entries it lacks, in
// time order, and the stored status when the stored history ends with an
// entry it lacks, dated after its own last one); a session this process
// made and has not stored yet is laid into the one another process stored
// first (see madeSession) rather than written over it. An entry counts as this
// object's own only when it did not come from the store: what it read of
// the record, and the entries of the buffered records it read (a restore
// lays those in), are the store's, and stand once however many processes
// lay them in.
//
// An absent key answers the empty value of its operation. A stored value
// that cannot be read (not JSON, the wrong shape, a required key missing) is
// treated as absent, with one printed line that names the key but neither
// the value nor any identifier; the next write of that key replaces it. The
// settings record is never replaced unread: one whose parts are not laid
// out as a record's (a row missing, a gap in a history) or whose text does
// not read is first moved, as it is, to a key of its own
// ("vx_settings.unreadable-<n>", the first free n), with one line.
// A device store that is there but cannot be read (busy, an I/O error, no
// file descriptor, corrupt) is never taken for an empty one: every read
// throws platform::StoreError, and nothing is made from it. When the very
// first read of this object fails, every later read fails too until `init`
// or `resetInstance`: what was set up from that first read (the stored
// controller id) is missing, and a state made without it would be written
// over the stored one. Main thread only.
class DeviceStorage {
public:
    // `storage` must not be null (std::invalid_argument).
    explicit DeviceStorage(std::shared_ptr<sdk::Storage> storage);

    // ---- Reading ----

    // "vx_settings": absent, empty or blank gives the empty record (four
    // empty texts, no services). Keys the record does not declare are skipped.
    StorageSettings fetchSettings() const;
    // The same record, shared with what this object keeps of the text it
    // last read or wrote instead of copied (a record of a thousand services
    // and their histories is megabytes). Never null.
    std::shared_ptr<const StorageSettings> fetchSettingsRecord() const;
    std::string fetchSettingsVersion() const;
    std::string getSettingsId() const;
    std::string getControllerId() const;
    std::string getSettingsLanguage() const;
    // Whether stored settings exist: StorageSettings::isObjectWithValues.
    bool settingsExist() const;
    // "vx_user_interaction" is exactly "true" (case-sensitive, untrimmed).
    bool fetchUserActionPerformed() const;
    // The stored buffer text unchanged, "" when absent; see readConsentBuffer.
    // A read of the buffer counts as a read of the settings record at the
    // same version: every buffered save has its entries there, and what a
    // caller lays into its record from the buffer is taken from the store.
    std::string getConsentBuffer() const;
    // The stored buffer, read as readConsentBuffer reads it. The text is
    // read from the store at every call (another process may have changed
    // it); a text this object wrote last is not parsed again: a decision's
    // write hands the buffer it made to the send that follows.
    ConsentBuffer fetchConsentBuffer() const;
    // "vx_tcf": absent gives no vendors and an empty TC string; a blank
    // value is unreadable and answers the same.
    StorageTCF fetchTCFData() const;
    // The stored TC string: "" when "vx_tcf" is absent, blank or unreadable.
    std::string fetchTCString() const;
    // The text under `key`, or nullopt when the key is absent.
    std::optional<std::string> getValueByKey(const std::string& key) const;

    // ---- Writing ----
    //
    // Every write is one durable write of the device store: the keys of one
    // operation are stored all together or not at all. Each answers whether
    // the device store wrote it (see sdk::Storage: a write that was not
    // stored is still answered from memory and persisted by the next one).

    [[nodiscard]] bool saveSettings(StorageSettings settings);
    // Stores "true" or "false".
    [[nodiscard]] bool setUserActionPerformed(bool value);
    // The settings record and the user-interaction flag together: the state
    // a restored session starts from.
    [[nodiscard]] bool saveSession(StorageSettings settings, bool userActionPerformed);
    // A decision's stored state and its transfer record in one write, so
    // that the record is in the consent buffer before its save is sent:
    // "vx_settings", the buffer with `record` added as addToConsentBuffer
    // adds it (no consent string), and the user-interaction flag when one is
    // given. A record whose time is not a finite number cannot be buffered;
    // then the rest is written without it.
    [[nodiscard]] bool saveDecision(StorageSettings settings, const dataFacade::DataTransferObject& record,
                                    std::optional<bool> userActionPerformed = std::nullopt);
    // The same for several records, added to the buffer in their order.
    [[nodiscard]] bool saveDecisions(StorageSettings settings, std::vector<dataFacade::DataTransferObject> records,
                                     std::optional<bool> userActionPerformed = std::nullopt);
    // Adds a save to the stored consent buffer as addToConsentBuffer adds
    // it, in one write on the buffer as the store holds it. A record whose
    // time is not a finite number cannot be buffered: throws
    // modules::records::JsonWriteError, storing nothing.
    [[nodiscard]] bool bufferConsent(const dataFacade::DataTransferObject& record,
                                     const std::optional<std::string>& consentString);
    // Removes the entry `entry` under `key` from the stored consent buffer,
    // and only that one, in one write on the buffer as the store holds it.
    [[nodiscard]] bool removeBufferedConsent(double key, const BufferedConsent& entry);
    // One step of a sender of the consent buffer, in one write on the
    // buffer, the claim and the delivery log as the store holds them:
    // 1. `request.done` leaves the buffer (that entry only).
    // 2. Unless `request.claimNext`: this sender's claim is released.
    //    Otherwise, when another sender's claim binds this one (see
    //    ConsentClaims.h; the time is read by this write, once it holds the
    //    store): HeldElsewhere, nothing claimed.
    //    Else the first buffered entry that `request.skip` does not name is
    //    claimed for `request.leaseMs`; with none, this sender's claim (or a
    //    stale one) is released.
    // 3. A claimed entry that goes out after the later decision of its user
    //    was delivered (an older record sent again) goes ahead of it: that
    //    decision is buffered again after it, so that the last row this
    //    device delivers is its latest decision.
    // An accepted `done` enters the delivery log with the consent ids of
    // `request.doneConsentIds`, in the same write. Throws only when the step
    // cannot be built (a request whose edit throws).
    ConsentClaimAnswer claimNextConsent(const ConsentClaimRequest& request);
    // The stored delivery log (see readDeliveryLog).
    DeliveryLog fetchDeliveryLog() const;
    // Whether the store is of the earlier layout: it keeps the send log of
    // an earlier version (CONSENT_SENDS_KEY), which no start has taken over
    // yet. Its senders write the delivery log beside it.
    bool keepsEarlierSendLog() const;
    // Takes over `earlier`, the deliveries of the earlier layout's records
    // (or of the records a lost delivery log named), in one write: while the
    // store still keeps the earlier send log, or keeps no delivery log that
    // reads whole, they go ahead of the stored delivery log's readable
    // deliveries (its senders' since) and the send log goes.
    [[nodiscard]] bool takeOverEarlierDeliveries(const DeliveryLog& earlier);
    // From now on the writes that buffer a save (saveDecision,
    // bufferConsent, saveTCFState with a save) claim its send through
    // `claims`, for this object and its copies, while `claims` lives.
    void setSendClaims(std::weak_ptr<SendClaims> claims);
    // Stores writeConsentBuffer(consents); an empty buffer is stored as "{}".
    // Throws modules::records::JsonWriteError for a non-finite key or
    // timestamp, storing nothing.
    [[nodiscard]] bool setConsentBuffer(const ConsentBuffer& consents);
    [[nodiscard]] bool saveTCFData(const StorageTCF& tcfData);
    // Replaces the TC string and keeps the disclosed vendors (none when
    // "vx_tcf" is absent or unreadable).
    [[nodiscard]] bool saveTCString(const std::string& TCString);
    // Replaces the disclosed vendors and keeps the TC string ("" when
    // "vx_tcf" is absent or unreadable).
    [[nodiscard]] bool saveVendorsDisclosed(const std::vector<std::int32_t>& vendorsDisclosed);
    // Writes each non-null field under the key of its name: integers as their
    // decimal text ("1", "-3"), texts unchanged (an empty text too). A null
    // field leaves its key as it is.
    [[nodiscard]] bool saveIABTCFKeys(const IABTCF_KEYS& keys);
    // The whole TCF state of one decision in one write: "vx_tcf" (the TC
    // string and the disclosed vendors), the "IABTCF_" keys as
    // saveIABTCFKeys writes them and, when given, the decision's save added
    // to the consent buffer (as saveDecision adds its record), so that the
    // save is buffered before it is sent.
    [[nodiscard]] bool saveTCFState(const StorageTCF& tcfData, const IABTCF_KEYS& keys,
                                    const std::optional<BufferedConsent>& pendingSave = std::nullopt);
    // Stores `value` under "CMP-ID".
    [[nodiscard]] bool setCMPID(const std::string& value);
    [[nodiscard]] bool setValue(const std::string& key, const std::string& value);

    // ---- Deleting ----

    // Deletes "vx_settings" and "vx_user_interaction" in one write, with the
    // deliveries of the sessions that have no record left in the consent
    // buffer (see forgetEndedSessions). The consent buffer stays: each of its records carries
    // its own settings id and controller id, and a wipe must not cost a
    // decision that has not reached the backend yet. "vx_tcf", "CMP-ID",
    // the "IABTCF_" keys and keys written through setValue stay too.
    // Once this object has read the record, a record under a controller id
    // it has never read nor written is another process's session, stored
    // since (one starting at the same time): the wipe leaves everything as
    // it is then.
    [[nodiscard]] bool clear();
    // Deletes `key`; nothing happens when it is absent.
    [[nodiscard]] bool clearStorageByKey(const std::string& key);

    // ---- Building ----

    // The stored form of `settings` with `services` (in their order; the
    // settings' categories are not consulted). The language is the selected
    // language of the active variant's UI settings (`tcfui` with TCF enabled,
    // else `ui`). Throws std::invalid_argument when those are missing.
    static StorageSettings mapStorageSettings(const settings::ExtendedSettings& settings,
                                              const std::vector<settings::Service>& services);
    // The same with the services of `categories`, category by category, in
    // order.
    static StorageSettings mapStorageSettingsOfCategories(const settings::ExtendedSettings& settings,
                                                          const std::vector<settings::Category>& categories);

    // ---- The session ----

    // `controllerId` names a session this process has just made (a start
    // that found none, a reset) and not stored yet. Several processes may
    // make the device's first start at once: until a write of this object
    // stores its session, a settings write that finds a record of the same
    // settings id under another controller id finds the session another
    // process stored first, and lays its record into it rather than over
    // it: under that id, its histories merged with the stored ones (see
    // withStoredHistories), and the saves it buffers under that id too. So
    // do its later writes of records that name the id it made.
    void madeSession(std::string controllerId);
    // The controller id of the session this object's writes laid the
    // session `controllerId` into (see madeSession), or nullopt: the id its
    // caller keeps from now on.
    std::optional<std::string> sessionTakenFor(const std::string& controllerId) const;

    // ---- Replacing the store ----

    // From now on reads and writes go to the device store of `context`.
    void init(const platform::Context& context);
    // Replaces the store adapter by a fresh one over the same device store.
    void resetInstance();

    // What this object keeps between calls: the settings record and the
    // consent buffer as it last read or wrote them, and what of the store's
    // its own record took; whether a read has answered yet, and why the
    // first one failed; who claims the sends of what is buffered; whether
    // its writes are kept in memory only; its settings writes that failed
    // since the last one made; and the session a first start made and the
    // one its writes took instead. Shared with the writes it hands to the
    // store, which may run after it is gone.
    struct Kept;

private:
    // The claim a write that buffers `record` makes with it.
    struct SendClaim {
        std::shared_ptr<SendClaims> claims;
        std::optional<ConsentClaimRequest> request;
        std::shared_ptr<std::optional<ConsentClaimAnswer>> answer;
    };
    SendClaim sendClaimFor(const dataFacade::DataTransferObject& record) const;
    // Hands the claim made by a write over; answers `stored`.
    static bool handOver(const SendClaim& claim, bool stored);

    std::optional<std::string> read(StorageKeys key) const;
    // The stored buffer text, noted as what this object took from the store
    // (see TakenBuffer in the source).
    std::optional<std::string> readBufferText() const;
    std::optional<std::string> readKey(const std::string& key) const;
    bool write(StorageKeys key, const std::string& value);
    // The record to write for `settings`: each service id once.
    std::shared_ptr<const StorageSettings> recordToWrite(StorageSettings settings) const;

    std::shared_ptr<sdk::Storage> storage_;
    std::shared_ptr<Kept> kept_;
};

}  // namespace vardenix::services::deviceStorage
