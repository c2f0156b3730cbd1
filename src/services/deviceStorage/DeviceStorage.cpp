#include "services/deviceStorage/DeviceStorage.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "modules/helpers/MapDataTransferObject.h"
#include "modules/helpers/Text.h"
#include "modules/records/Record.h"
#include "platform/foundation/Console.h"
#include "sdk/Storage.h"
#include "services/deviceStorage/ConsentClaims.h"
#include "services/deviceStorage/HistoryMerge.h"
#include "services/deviceStorage/SettingsParts.h"

namespace vardenix::services::deviceStorage {

namespace {

using dataFacade::ConsentHistory;
using modules::records::JsonReadError;
using modules::records::ReadMode;

using modules::helpers::isBlank;

// The value itself may hold identifiers, and so may the reader's message;
// only the key is named.
void reportUnreadable(StorageKeys key)
{
    platform::Console::line("The stored value of " + std::string(text(key)) +
                            " cannot be read; it is treated as absent until it is written again");
}

// The changes that store the non-null fields of `keys` under their names.
// The fields carry the key names, so the key list cannot drift from the record.
void appendIABTCFChanges(std::vector<sdk::Storage::Change>& changes, const IABTCF_KEYS& keys)
{
    using Fields = boost::describe::describe_members<IABTCF_KEYS, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Fields>([&](auto field) {
        const auto& value = keys.*field.pointer;
        if (!value) {
            return;
        }
        using Value = typename std::remove_cvref_t<decltype(value)>::value_type;
        if constexpr (std::is_same_v<Value, std::string>) {
            changes.emplace_back(field.name, *value);
        } else {
            static_assert(std::is_same_v<Value, std::int32_t>, "An in-app key holds a text or an integer");
            changes.emplace_back(field.name, std::to_string(*value));
        }
    });
}

sdk::Storage::Change change(StorageKeys key, std::optional<std::string> value)
{
    return sdk::Storage::Change{std::string(text(key)), std::move(value)};
}

std::string keyText(StorageKeys key)
{
    return std::string(text(key));
}

using Version = sdk::Storage::Version;

// The consent buffer as this object last read or wrote it, and the version
// at which the store held it: while the store's version is still that one,
// the store holds it, and it need not be read again.
struct KnownBuffer {
    Version version = 0;
    std::shared_ptr<const ConsentBuffer> buffer;
};

// The buffer that the stored text `stored` (null when absent) holds, in rows
// of version `version`.
ConsentBuffer bufferFrom(const KnownBuffer& known, Version version, const std::string* stored)
{
    if (known.buffer && known.version == version) return *known.buffer;
    return readConsentBuffer(stored ? std::string_view(*stored) : std::string_view());
}

// The buffer one write of this object leaves, once the write is made: its
// version is the one the write answers. `changed` without a buffer: one
// that would not read back as written (see bufferChange).
struct BufferWritten {
    // The version of the rows the edit saw.
    Version base = 0;
    bool changed = false;
    std::optional<ConsentBuffer> buffer;
    // The session this write lays its records into in place of their own
    // (see DeviceStorage::madeSession): the records it buffers under
    // `first` go under `second`.
    std::optional<std::pair<std::string, std::string>> session;
};

// The change that stores `buffer`, noted in `written`. A text in which the
// writer replaced bytes that are no UTF-8 by U+FFFD would read back as
// another buffer, and is not noted. Throws JsonWriteError as
// writeConsentBuffer does.
sdk::Storage::Change bufferChange(BufferWritten& written, ConsentBuffer buffer)
{
    std::string text = writeConsentBuffer(buffer);
    written.changed = true;
    written.buffer.reset();
    if (text.find("\xEF\xBF\xBD") == std::string::npos) written.buffer = std::move(buffer);
    return change(StorageKeys::CONSENTS_BUFFER, std::move(text));
}

// An edit of whole values that also sees the version of the rows.
using VersionedEdit =
    std::function<std::vector<sdk::Storage::Change>(const sdk::Storage::Reader& read, Version version)>;

sdk::Storage::BatchEdit batchOf(VersionedEdit edit)
{
    return [edit = std::move(edit)](const sdk::Storage::View& rows) {
        return platform::KeyValueStore::batchOf(
            {edit([&rows](const std::string& key) { return rows.value(key); }, rows.version()), {}});
    };
}

// What the owner lock of `claim`'s owner says, asked inside the write.
ClaimOwner ownerOf(const std::optional<ConsentClaim>& claim, const ConsentClaimRequest& request)
{
    if (!claim || !claim->locked || !request.ownerGone) return ClaimOwner::Unknown;
    return request.ownerGone(claim->owner) ? ClaimOwner::Gone : ClaimOwner::Alive;
}

// One sender's step on `buffer`, the buffer as this write holds it (see
// DeviceStorage::claimNextConsent): adds the changes of the claim and the
// delivery log to `changes`, and says whether it changed `buffer`.
ConsentClaimAnswer claimOn(ConsentBuffer& buffer, bool& bufferChanged, const sdk::Storage::Reader& read,
                           const ConsentClaimRequest& request, std::vector<sdk::Storage::Change>& changes)
{
    if (!request.wallMs) throw std::invalid_argument("a consent claim needs the wall time");
    const std::string* storedLog = read(CONSENT_DELIVERIES_KEY);
    DeliveryLog log = readDeliveryLog(storedLog ? std::string_view(*storedLog) : std::string_view());
    bool logChanged = false;
    // Every claim is a send: a record claimed more than once may have rows
    // at the backend that it never confirmed.
    const std::optional<SendCounts> storedSends = readSendCounts(read(CONSENT_SENDING_KEY));
    SendCounts sends = storedSends.value_or(SendCounts{});
    if (request.done) {
        const auto found = std::find_if(buffer.begin(), buffer.end(), [&](const auto& held) {
            return held.first == request.done->first && held.second == request.done->second;
        });
        if (found != buffer.end()) {
            buffer.erase(found);
            bufferChanged = true;
        } else if (auto latest = overtakenLatest(log, request.done->second, buffer)) {
            // Another sender delivered it already (this one outlived its
            // lease): this delivery came after the user's later decision.
            addToConsentBuffer(buffer, latest->record, latest->consentString);
            bufferChanged = true;
        }
        // Recorded in the write that takes it out of the buffer: every row
        // the backend names for it is this device's from now on.
        const auto counted = sends.find(digestOf(request.done->second));
        std::optional<bool> unconfirmedSends;
        if (counted != sends.end()) {
            unconfirmedSends = counted->second > 1;
            sends.erase(counted);
        }
        if (!request.doneRefused) {
            recordDelivery(log, request.done->second, request.doneConsentIds, unconfirmedSends);
            logChanged = true;
        }
    }
    const std::optional<ConsentClaim> claim = readConsentClaim(read(CONSENT_CLAIM_KEY));
    ConsentClaimAnswer result;
    const ClaimDecision decision = decideClaim(claim, ownerOf(claim, request), buffer, request, request.wallMs());
    result.outcome = decision.outcome;
    if (decision.outcome == ConsentClaimAnswer::Outcome::Claimed) {
        result.key = buffer[decision.claimed].first;
        result.entry = buffer[decision.claimed].second;
        // A record that goes out after the user's later decision was
        // delivered: that decision is buffered again after it.
        if (auto latest = overtakenLatest(log, result.entry, buffer)) {
            addToConsentBuffer(buffer, latest->record, latest->consentString);
            bufferChanged = true;
        }
        ++sends[digestOf(result.entry)];
    }
    if (sends.size() > buffer.size()) {
        // A record that left the buffer without its delivery: its count goes.
        std::set<std::string> held;
        for (const auto& entry : buffer) held.insert(digestOf(entry.second));
        std::erase_if(sends, [&](const auto& counted) { return held.count(counted.first) == 0; });
    }
    const std::optional<ConsentClaim>& nextClaim = decision.next;
    if (logChanged) {
        // An earlier layout's send log stays until a start has taken over
        // what it stood for (DataFacade's restore).
        changes.emplace_back(CONSENT_DELIVERIES_KEY, writeDeliveryLog(log));
    }
    if (sends != storedSends) changes.emplace_back(CONSENT_SENDING_KEY, writeSendCounts(sends));
    result.bufferEmpty = buffer.empty();
    if (nextClaim != claim) {
        changes.emplace_back(CONSENT_CLAIM_KEY, nextClaim
                                                    ? std::optional<std::string>(modules::records::toJson(*nextClaim))
                                                    : std::nullopt);
    }
    return result;
}

// Adds to `changes` the stored consent buffer (as `read` answers it, in rows
// of version `version`) with `records` added in order as addToConsentBuffer
// adds them, when that changes it, and, given `claim`, the changes of that
// claim step on the buffer that holds it (its answer in `claimed`). A record
// whose time is not a finite number cannot be kept there and is left out
// with one printed line.
void appendBufferedChange(const KnownBuffer& known, Version version, BufferWritten& written,
                          std::vector<sdk::Storage::Change>& changes, const sdk::Storage::Reader& read,
                          std::span<const dataFacade::DataTransferObject> records,
                          const std::optional<std::string>& consentString,
                          const std::optional<ConsentClaimRequest>& claim = std::nullopt,
                          std::optional<ConsentClaimAnswer>* claimed = nullptr)
{
    const std::string* stored = read(keyText(StorageKeys::CONSENTS_BUFFER));
    ConsentBuffer buffer = bufferFrom(known, version, stored);
    const std::size_t before = buffer.size();
    for (const auto& record : records) {
        if (written.session && record.settings.controllerId == written.session->first) {
            dataFacade::DataTransferObject taken = record;
            taken.settings.controllerId = written.session->second;
            addToConsentBuffer(buffer, taken, consentString);
        } else {
            addToConsentBuffer(buffer, record, consentString);
        }
    }
    bool changed = !stored || buffer.size() != before;
    if (claim && claimed) *claimed = claimOn(buffer, changed, read, *claim, changes);
    if (!changed) return;
    try {
        changes.push_back(bufferChange(written, std::move(buffer)));
    } catch (const modules::records::JsonWriteError&) {
        platform::Console::line("A consent decision whose time is not a number cannot be kept in the consent buffer");
    }
}

// A stored settings record as the record reads: each service id once.
StorageSettings readSettings(const std::string& text)
{
    auto settings = modules::records::fromJson<StorageSettings>(text, ReadMode::Lenient);
    dropRepeatedServices(settings);
    return settings;
}

// Stored records are read skipping keys they do not declare, so a value
// written by a later version with more fields still reads.
template <class T>
std::optional<T> readStored(StorageKeys key, const std::string& value)
{
    try {
        return modules::records::fromJson<T>(value, ReadMode::Lenient);
    } catch (const JsonReadError&) {
        reportUnreadable(key);
        return std::nullopt;
    }
}

}  // namespace

namespace {

// The consent buffer as an object last read it: its text, or what it was
// parsed into when it came parsed. Each buffered record has its entries in
// the settings record of the commit that buffered it: a caller that lays
// them into its record (a restore does) took them from the store, whichever
// record it read before or after, and whether or not a write of its own
// waits in memory (which then answers the record while the buffer still
// comes from the store). A settings write that merges another writer's
// record counts them as the store's, never as its own. It is parsed only
// then: most reads (a sender's tick) never come to that.
struct TakenBuffer {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const ConsentBuffer> buffer;

    ConsentBuffer read() const
    {
        if (buffer) return *buffer;
        return text ? readConsentBuffer(*text) : ConsentBuffer{};
    }
};

// One write of the settings record, across the runs of its edit (a write
// that fails is run again by the next one): each run's version and the
// record it left in its rows. The last run's is what the write leaves once
// it is made.
struct SettingsCall {
    struct Run {
        Version version = 0;
        std::shared_ptr<const StorageSettings> laid;
        // Whether the stored text reads back as `laid` (a text in which the
        // writer replaced bytes that are no UTF-8 by U+FFFD reads back as
        // another record).
        bool faithful = true;
        // The record this run wrote as this object's own: the one it was
        // given, or that one laid into another process's session (`session`:
        // from which controller id to which).
        std::shared_ptr<const StorageSettings> mine;
        std::optional<std::pair<std::string, std::string>> session;
    };
    std::vector<Run> runs;
    BufferWritten buffer;
    // Whether its commit failed once: the edit now runs again in a later
    // write's transaction.
    bool failed = false;
    // The entries of the decision whose save is sent with this write (none
    // for a write that sends nothing).
    std::shared_ptr<const StorageSettings> sent;
    // The consent buffer as this object last read it (see TakenBuffer).
    TakenBuffer taken;
};

}  // namespace

// One read of the settings record: the record it answers, the version at
// which the store held it (none when that cannot be told), and where it
// came from.
struct SettingsRead {
    enum class Source {
        // What this object last read or wrote, the store still at its version.
        Kept,
        // The store's record, as read now.
        Store,
        // None that reads (absent, blank or unreadable): an empty record.
        None,
    };
    std::shared_ptr<const StorageSettings> record;
    std::optional<Version> version;
    Source source = Source::None;
};

// What this object knows of the stored settings record when a write starts.
struct SettingsKnown {
    // The record the store held at `version` (none: not known, as after a
    // write that failed), as this object last read or wrote it.
    std::shared_ptr<const StorageSettings> stored;
    std::optional<Version> version;
    // Whether `stored` is this object's own record as it wrote it, no other
    // writer's entries merged in: the next record that only adds entries to
    // it is written as those entries alone, and nothing is merged into it.
    // (Into a merged record, an entry of this object's equal to another
    // writer's would seem stored already.)
    bool own = false;
    // The record this object last read, or last wrote from its own record:
    // what its own record may have taken from the store (a merge does not
    // count: what it took is not in this process's record until it loads it).
    std::shared_ptr<const StorageSettings> last;
    // The record this object last wrote from its own record (a read does
    // not count either).
    std::shared_ptr<const StorageSettings> seen;
    // The controller ids of the records this object has read or written:
    // the sessions it knows. A wipe leaves a session it does not know.
    std::set<std::string> sessions;

    // Notes what a read answered, and answers its record. Every read of the
    // record goes through here: what a caller may load from a read is what
    // its next write counts as taken from the store, whichever way the read
    // was answered.
    std::shared_ptr<const StorageSettings> saw(const SettingsRead& read)
    {
        last = read.record;
        if (!read.record->controllerId.empty()) sessions.insert(read.record->controllerId);
        switch (read.source) {
        case SettingsRead::Source::Kept: break;
        case SettingsRead::Source::Store:
            stored = read.record;
            version = read.version;
            own = false;
            break;
        case SettingsRead::Source::None:
            // Nothing that reads: a write reads the store again, and keeps
            // a record that does not read aside before it writes.
            stored.reset();
            version.reset();
            own = false;
            break;
        }
        return read.record;
    }
};

struct DeviceStorage::Kept {
    SettingsKnown settings;
    // The consent buffer this object last read or wrote, at its version.
    KnownBuffer buffer;
    // Whether a read has answered yet; and why the first read failed, when
    // it did: what its caller set up from that read (the controller id, the
    // options) is missing, so every later read fails too.
    bool readOnce = false;
    std::optional<platform::StoreResult> blind;
    // Who claims the sends of what is buffered.
    std::weak_ptr<SendClaims> claims;

    // Versions of another store say nothing of this one's; and while a write
    // of this object is kept in memory only, the store answers it though its
    // version did not move.
    void forgetVersions()
    {
        settings.version.reset();
        buffer = KnownBuffer{};
    }
    // Whether a write of this object is kept in memory only: the store then
    // answers it at a version that does not hold it, and a read is taken at
    // no version.
    bool inMemory = false;
    // The settings writes of this object that failed since its last write
    // that was made (whose edits the store runs again).
    std::vector<std::shared_ptr<SettingsCall>> unmade;
    // The consent buffer as this object last read it (see TakenBuffer).
    TakenBuffer taken;
    // The controller id of the session this process made and has not
    // stored yet (see madeSession); empty when none.
    std::string made;
    // The session its writes took in place of the one it made: from which
    // controller id to which.
    std::optional<std::pair<std::string, std::string>> session;
};

namespace {

// Notes what a write of this object leaves known once the store answered it
// (`base`: the version of the rows its edit saw; `buffer`: what it made of
// the consent buffer); answers whether it was made. What the write did not
// change stays known when its commit directly followed the version at which
// it was known.
bool noted(DeviceStorage::Kept& kept, const platform::StoreAnswer<Version>& answer, Version base,
           const BufferWritten& buffer = {})
{
    kept.inMemory = !answer.ok();
    if (answer.ok()) kept.unmade.clear();
    if (!answer.ok()) {
        kept.forgetVersions();
        return false;
    }
    const auto carried = [&](Version known) {
        return known == base && (answer.value == base || answer.value == base + 1);
    };
    if (kept.settings.version && !carried(*kept.settings.version)) kept.settings.version.reset();
    if (kept.settings.version) kept.settings.version = answer.value;
    if (kept.buffer.buffer && !carried(kept.buffer.version)) kept.buffer = KnownBuffer{};
    if (kept.buffer.buffer) kept.buffer.version = answer.value;
    if (buffer.changed) {
        kept.buffer = buffer.buffer ? KnownBuffer{answer.value, std::make_shared<const ConsentBuffer>(*buffer.buffer)}
                                    : KnownBuffer{};
    }
    return true;
}

// Adds to `edited` the changes that keep the stored settings record aside
// when it does not read (see storedRecord), before a change of `edited`
// replaces or deletes it as a whole.
void keepUnreadableAside(const sdk::Storage::View& rows, sdk::Storage::Edited& edited);

// The write of `changes`, noted as above.
bool commitChanges(sdk::Storage& storage, DeviceStorage::Kept& kept, std::vector<sdk::Storage::Change> changes)
{
    auto base = std::make_shared<Version>(0);
    const auto answer = storage.write([changes, base](const sdk::Storage::View& rows) {
        *base = rows.version();
        sdk::Storage::Edited edited;
        const bool settings = std::any_of(changes.begin(), changes.end(), [](const auto& change) {
            return change.first == text(StorageKeys::SETTINGS);
        });
        if (settings) keepUnreadableAside(rows, edited);
        edited.changes.insert(edited.changes.end(), changes.begin(), changes.end());
        return platform::KeyValueStore::batchOf(std::move(edited));
    });
    const bool stored = noted(kept, answer, *base);
    for (const auto& [key, value] : changes) {
        if (key == text(StorageKeys::SETTINGS)) kept.settings.version.reset();
        if (key == text(StorageKeys::CONSENTS_BUFFER)) kept.buffer = KnownBuffer{};
    }
    return stored;
}

// The version of the store when it answers it.
std::optional<Version> versionOf(const sdk::Storage& storage)
{
    const auto answer = storage.version();
    return answer.ok() ? std::optional<Version>(answer.value) : std::nullopt;
}

}  // namespace

DeviceStorage::DeviceStorage(std::shared_ptr<sdk::Storage> storage)
    : storage_(std::move(storage)), kept_(std::make_shared<Kept>())
{
    if (!storage_) {
        throw std::invalid_argument("DeviceStorage needs a storage");
    }
}

std::optional<std::string> DeviceStorage::read(StorageKeys key) const
{
    return readKey(std::string(text(key)));
}

std::optional<std::string> DeviceStorage::readKey(const std::string& key) const
{
    if (kept_->blind) throw platform::StoreError(*kept_->blind);
    auto answer = storage_->read(key);
    if (!answer.ok()) {
        if (!kept_->readOnce) {
            kept_->blind = answer.result;
            kept_->blind->reason += "; it could not be read when this instance first read it";
        }
        throw platform::StoreError(std::move(answer.result));
    }
    kept_->readOnce = true;
    return std::move(answer.value);
}

bool DeviceStorage::write(StorageKeys key, const std::string& value)
{
    return commitChanges(*storage_, *kept_, {change(key, value)});
}

// ---- Reading ----

StorageSettings DeviceStorage::fetchSettings() const
{
    return *fetchSettingsRecord();
}

namespace {

// The settings record as the store holds it (an empty record for one absent,
// blank or unreadable), with the version at which it was read: from what
// this object last read or wrote while the store is still at that version,
// else from the store.
SettingsRead readSettingsRecord(const sdk::Storage& storage, const DeviceStorage::Kept& kept,
                                const std::function<std::optional<std::string>()>& readText)
{
    const SettingsKnown& known = kept.settings;
    if (!kept.blind && known.stored && known.version && versionOf(storage) == known.version) {
        return SettingsRead{known.stored, known.version, SettingsRead::Source::Kept};
    }
    const auto before = versionOf(storage);
    const auto stored = readText();
    const auto after = versionOf(storage);
    const std::optional<Version> at = before == after && !kept.inMemory ? before : std::nullopt;
    if (!stored || isBlank(*stored))
        return SettingsRead{std::make_shared<const StorageSettings>(), at, SettingsRead::Source::None};
    auto record = readStored<StorageSettings>(StorageKeys::SETTINGS, *stored);
    if (!record) return SettingsRead{std::make_shared<const StorageSettings>(), at, SettingsRead::Source::None};
    dropRepeatedServices(*record);
    return SettingsRead{std::make_shared<const StorageSettings>(std::move(*record)), at, SettingsRead::Source::Store};
}

}  // namespace

std::shared_ptr<const StorageSettings> DeviceStorage::fetchSettingsRecord() const
{
    return kept_->settings.saw(readSettingsRecord(*storage_, *kept_, [this] { return read(StorageKeys::SETTINGS); }));
}

std::string DeviceStorage::fetchSettingsVersion() const
{
    return fetchSettings().version;
}

std::string DeviceStorage::getSettingsId() const
{
    return fetchSettings().id;
}

std::string DeviceStorage::getControllerId() const
{
    return fetchSettings().controllerId;
}

std::string DeviceStorage::getSettingsLanguage() const
{
    return fetchSettings().language;
}

bool DeviceStorage::settingsExist() const
{
    return fetchSettings().isObjectWithValues();
}

bool DeviceStorage::fetchUserActionPerformed() const
{
    return read(StorageKeys::USER_INTERACTION) == "true";
}

std::string DeviceStorage::getConsentBuffer() const
{
    return readBufferText().value_or("");
}

ConsentBuffer DeviceStorage::fetchConsentBuffer() const
{
    const auto& known = kept_->buffer;
    if (!kept_->blind && known.buffer && versionOf(*storage_) == known.version) {
        kept_->taken = TakenBuffer{nullptr, known.buffer};
        return *known.buffer;
    }
    const auto stored = readBufferText();
    return readConsentBuffer(stored ? std::string_view(*stored) : std::string_view());
}

std::optional<std::string> DeviceStorage::readBufferText() const
{
    auto stored = read(StorageKeys::CONSENTS_BUFFER);
    TakenBuffer& taken = kept_->taken;
    if (!stored) {
        taken = TakenBuffer{};
    } else if (!taken.text || *stored != *taken.text) {
        taken = TakenBuffer{std::make_shared<const std::string>(*stored), nullptr};
    }
    return stored;
}

StorageTCF DeviceStorage::fetchTCFData() const
{
    const auto stored = read(StorageKeys::TCF);
    if (!stored) {
        return StorageTCF{};
    }
    return readStored<StorageTCF>(StorageKeys::TCF, *stored).value_or(StorageTCF{});
}

std::string DeviceStorage::fetchTCString() const
{
    const auto stored = read(StorageKeys::TCF);
    if (!stored || isBlank(*stored)) {
        return "";
    }
    const auto tcf = readStored<StorageTCF>(StorageKeys::TCF, *stored);
    return tcf ? tcf->tcString : "";
}

std::optional<std::string> DeviceStorage::getValueByKey(const std::string& key) const
{
    return readKey(key);
}

// ---- Writing ----

std::shared_ptr<const StorageSettings> DeviceStorage::recordToWrite(StorageSettings settings) const
{
    // Written as it reads back: each service id once.
    dropRepeatedServices(settings);
    return std::make_shared<const StorageSettings>(std::move(settings));
}

namespace {

// The stored settings record as it reads (nullopt when absent or blank).
// One that cannot be read (its parts are not laid out as a record's, or its
// text is no record) is moved, as it is, to a key of its own (the first free
// of "vx_settings.unreadable-1", -2, ...) by changes added to `edited`, said
// in one line, and answered absent, `parts` then null: nothing is written
// over a record before it is kept.
std::optional<StorageSettings> storedRecord(const std::string& key, const sdk::Storage::Parts*& parts,
                                            const sdk::Storage::Reader& read, sdk::Storage::Edited& edited)
{
    const std::string* held = read(key);
    if (!held || isBlank(*held)) return std::nullopt;
    if (!parts || settingsParts::wellLaidOut(*parts)) {
        try {
            return readSettings(*held);
        } catch (const JsonReadError&) {
        }
    }
    std::string aside;
    for (int n = 1; aside.empty(); ++n) {
        std::string candidate = key + ".unreadable-" + std::to_string(n);
        if (!read(candidate)) aside = std::move(candidate);
    }
    if (parts) {
        for (const auto& [name, value] : *parts) {
            edited.parts.push_back(sdk::Storage::PartChange{aside, name, value});
            edited.parts.push_back(sdk::Storage::PartChange{key, name, std::nullopt});
        }
    } else {
        edited.changes.emplace_back(aside, *held);
    }
    platform::Console::line("The stored value of " + key + " cannot be read; it is kept under " + aside +
                            " before anything replaces it");
    parts = nullptr;
    return std::nullopt;
}

// The stored settings record when it reads; nothing is changed.
std::optional<StorageSettings> readableRecord(const sdk::Storage::View& rows)
{
    const std::string key = keyText(StorageKeys::SETTINGS);
    const std::string* held = rows.value(key);
    if (!held || isBlank(*held)) return std::nullopt;
    if (const sdk::Storage::Parts* parts = rows.parts(key); parts && !settingsParts::wellLaidOut(*parts)) {
        return std::nullopt;
    }
    try {
        return readSettings(*held);
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
}

void keepUnreadableAside(const sdk::Storage::View& rows, sdk::Storage::Edited& edited)
{
    const std::string key = keyText(StorageKeys::SETTINGS);
    const sdk::Storage::Parts* parts = rows.parts(key);
    const std::size_t before = edited.parts.size();
    static_cast<void>(storedRecord(
        key, parts, [&rows](const std::string& name) { return rows.value(name); }, edited));
    // The change that follows replaces or deletes the whole record, its
    // parts with it.
    edited.parts.erase(std::remove_if(edited.parts.begin() + static_cast<std::ptrdiff_t>(before), edited.parts.end(),
                                      [&](const auto& part) { return part.key == key; }),
                       edited.parts.end());
}

bool faithful(const std::vector<sdk::Storage::PartChange>& parts, std::size_t from)
{
    return std::none_of(parts.begin() + static_cast<std::ptrdiff_t>(from), parts.end(), [](const auto& part) {
        return part.value && part.value->find("\xEF\xBF\xBD") != std::string::npos;
    });
}

// The entries `records` made in `mine`: what their save may already have
// brought into the store through another process, or what was taken from
// the store with them.
std::shared_ptr<const StorageSettings> entriesOf(const StorageSettings& mine,
                                                 const std::vector<const dataFacade::DataTransferObject*>& records)
{
    // Per service a record names, the time and action of each such record.
    std::unordered_map<std::string_view, std::set<std::pair<double, dataFacade::CONSENT_ACTION>>> made;
    for (const auto* record : records) {
        for (const auto& decided : record->services) {
            made[decided.id].emplace(record->timestamp, record->consent.action);
        }
    }
    auto entries = std::make_shared<StorageSettings>();
    for (const auto& service : mine.services) {
        const auto named = made.find(service.id);
        if (named == made.end()) continue;
        StorageService held{{}, service.id, service.processorId, service.status};
        for (const auto& entry : service.history) {
            if (named->second.count({entry.timestamp, entry.action}) > 0) held.history.push_back(entry);
        }
        entries->services.push_back(std::move(held));
    }
    return entries;
}

// The earlier runs of `call` (a commit reported as failed may still have
// been made): the record of the one the store holds as it left it, if any;
// and in `mayHold`, the records of those that may stand under later commits
// of other writers. A run whose version is still the store's was not made.
const SettingsCall::Run* madeRun(const SettingsCall& call, Version version, const sdk::Storage::Parts* parts,
                                 std::vector<const StorageSettings*>& mayHold)
{
    for (const auto& run : call.runs) {
        if (run.version >= version) continue;
        if (run.version + 1 < version) {
            mayHold.push_back(run.laid.get());
        } else if (parts && settingsParts::holds(*parts, *run.laid)) {
            return &run;
        }
    }
    return nullptr;
}

// The settings record's changes in one write, as parts: when the store is
// still at the version of this object's own record and `mine` only adds
// entries to it, those entries and the statuses that changed; otherwise the
// record to store (mine, merged as withStoredHistories merges it with
// another writer's that the store holds) laid out anew, of which only the
// parts that differ are written. Notes the run in `call`.
//
// When `mine` is a session this process made and has not stored yet
// (`made`), and the store holds a record of the same settings id under
// another controller id, another process stored the device's session first:
// `mine` is laid into it (its controller id, merged as above) rather than
// over it.
void settingsChanges(const SettingsKnown& known, std::shared_ptr<const StorageSettings> mine, const std::string& made,
                     const sdk::Storage::View& rows, sdk::Storage::Edited& edited, SettingsCall& call)
{
    std::vector<sdk::Storage::PartChange>& out = edited.parts;
    const std::string key = keyText(StorageKeys::SETTINGS);
    const Version version = rows.version();
    const sdk::Storage::Parts* parts = rows.parts(key);
    const std::size_t before = out.size();
    std::optional<std::pair<std::string, std::string>> session;
    const auto ran = [&](std::shared_ptr<const StorageSettings> laid) {
        if (out.size() > before) settingsParts::dropStamp(key, parts, out);
        call.runs.push_back(SettingsCall::Run{version, std::move(laid), faithful(out, before), mine, session});
    };
    std::vector<const StorageSettings*> mayHold;
    // A decision's save is sent whatever its write did: after a commit that
    // failed, another process may have brought its entries into the store
    // from the backend. What the store holds of them is taken as stored,
    // never added again.
    if (call.failed && call.sent) mayHold.push_back(call.sent.get());
    if (const SettingsCall::Run* done = madeRun(call, version, parts, mayHold)) {
        // Made already: merging the record with itself would count this
        // write's entries as another writer's.
        SettingsCall::Run again = *done;
        again.version = version;
        call.runs.push_back(std::move(again));
        return;
    }
    // Parts laid out otherwise (a row lost or added by another program)
    // are read, and kept aside, whatever the version says.
    const bool holdsStored = known.stored && known.version == version && (!parts || settingsParts::wellLaidOut(*parts));
    std::shared_ptr<const StorageSettings> laid = mine;
    if (holdsStored && known.own) {
        if (parts && settingsParts::onlyAppends(*known.stored, *mine)) {
            settingsParts::appendChanges(key, *known.stored, *mine, out);
            ran(mine);
            return;
        }
    } else {
        std::optional<StorageSettings> read;
        if (!holdsStored) {
            read = storedRecord(
                key, parts, [&rows](const std::string& name) { return rows.value(name); }, edited);
        }
        const StorageSettings* theirs = holdsStored ? known.stored.get() : read ? &*read : nullptr;
        if (theirs && !made.empty() && mine->controllerId == made && theirs->id == mine->id &&
            !theirs->controllerId.empty() && theirs->controllerId != made) {
            auto taken = std::make_shared<StorageSettings>(*mine);
            taken->controllerId = theirs->controllerId;
            session.emplace(made, theirs->controllerId);
            mine = std::move(taken);
            laid = mine;
        }
        if (theirs && theirs->id == mine->id && theirs->controllerId == mine->controllerId) {
            std::shared_ptr<const StorageSettings> taken;
            if (const ConsentBuffer buffer = call.taken.read(); !buffer.empty()) {
                std::vector<const dataFacade::DataTransferObject*> records;
                for (const auto& [key, entry] : buffer) records.push_back(&entry.record);
                taken = entriesOf(*mine, records);
            }
            mayHold.push_back(taken.get());
            mayHold.push_back(known.seen.get());
            mayHold.push_back(known.last.get());
            std::erase(mayHold, nullptr);
            StorageSettings merged = withStoredHistories(*mine, *theirs, mayHold);
            if (!(merged == *mine)) laid = std::make_shared<const StorageSettings>(std::move(merged));
        }
    }
    settingsParts::diffChanges(key, parts, settingsParts::layOut(*laid), out);
    ran(std::move(laid));
}

// An edit of the consent buffer among other whole values: from the rows (of
// version `version`) and the buffer this object knew, it adds to `changes`
// and notes in `written` what it made of the buffer.
using BufferEdit = std::function<void(const sdk::Storage::Reader& read, Version version, const KnownBuffer& known,
                                      BufferWritten& written, std::vector<sdk::Storage::Change>& changes)>;

// A write of whole values that edits the consent buffer.
bool writeBuffer(sdk::Storage& storage, DeviceStorage::Kept& kept, const BufferEdit& edit)
{
    auto written = std::make_shared<BufferWritten>();
    const auto answer = storage.write(batchOf([known = kept.buffer, edit, written, session = kept.session](
                                                  const sdk::Storage::Reader& read, Version version) {
        std::vector<sdk::Storage::Change> changes;
        *written = BufferWritten{};
        written->base = version;
        written->session = session;
        edit(read, version, known, *written, changes);
        return changes;
    }));
    return noted(kept, answer, written->base, *written);
}

}  // namespace

// The write of `mine` and of what `more` and `alsoEdit` add, and of
// `sent`'s save, in one write.
bool writeSettings(sdk::Storage& storage, DeviceStorage::Kept& kept, std::shared_ptr<const StorageSettings> mine,
                   std::vector<sdk::Storage::Change> more, const BufferEdit& alsoEdit,
                   std::shared_ptr<const StorageSettings> sent = nullptr)
{
    // A record of the session this object laid its own into goes there
    // (its memory may still name the one it made).
    if (kept.session && mine->controllerId == kept.session->first) {
        auto taken = std::make_shared<StorageSettings>(*mine);
        taken->controllerId = kept.session->second;
        mine = std::move(taken);
    }
    // The edit holds only shared records and what it was given: the store
    // may run it again after this object is gone.
    auto call = std::make_shared<SettingsCall>();
    call->sent = std::move(sent);
    call->taken = kept.taken;
    const auto answer =
        storage.write([known = kept.settings, buffer = kept.buffer, mine, more = std::move(more), alsoEdit, call,
                       made = kept.made, session = kept.session](const sdk::Storage::View& rows) {
            sdk::Storage::Edited edited;
            edited.changes = more;
            call->buffer = BufferWritten{};
            settingsChanges(known, mine, made, rows, edited, *call);
            call->buffer.session = call->runs.back().session ? call->runs.back().session : session;
            if (alsoEdit) {
                const sdk::Storage::Reader read = [&rows](const std::string& key) { return rows.value(key); };
                alsoEdit(read, rows.version(), buffer, call->buffer, edited.changes);
            }
            return platform::KeyValueStore::batchOf(std::move(edited));
        });
    SettingsKnown& known = kept.settings;
    if (!noted(kept, answer, call->runs.empty() ? 0 : call->runs.back().version, call->buffer)) {
        // A commit reported as failed may still have been made; while the
        // store's version is still the one a run of the edit saw, that run
        // was not (nor was a run over memory, which follows the failure).
        // This holds for the earlier writes that failed too: their edits ran
        // again in this one's transaction.
        call->failed = true;
        kept.unmade.push_back(call);
        if (const auto now = versionOf(storage)) {
            for (const auto& unmade : kept.unmade) {
                std::erase_if(unmade->runs, [&](const SettingsCall::Run& run) { return run.version >= *now; });
            }
        }
        // What this object's record may have taken from the store.
        known.last = mine;
        known.stored.reset();
        known.own = false;
        return false;
    }
    const SettingsCall::Run& last = call->runs.back();
    if (last.mine) mine = last.mine;
    // The session is stored: made here, or laid into another process's.
    kept.made.clear();
    if (last.session) kept.session = last.session;
    known.sessions.insert(last.laid->controllerId);
    known.stored = last.laid;
    known.last = mine;
    known.version = last.faithful ? std::optional<Version>(answer.value) : std::nullopt;
    known.own = last.laid == mine;
    known.seen = std::move(mine);
    return true;
}

bool DeviceStorage::saveSettings(StorageSettings settings)
{
    return writeSettings(*storage_, *kept_, recordToWrite(std::move(settings)), {}, nullptr);
}

bool DeviceStorage::setUserActionPerformed(bool value)
{
    return write(StorageKeys::USER_INTERACTION, value ? "true" : "false");
}

bool DeviceStorage::saveSession(StorageSettings settings, bool userActionPerformed)
{
    return writeSettings(*storage_, *kept_, recordToWrite(std::move(settings)),
                         {change(StorageKeys::USER_INTERACTION, userActionPerformed ? "true" : "false")}, nullptr);
}

DeviceStorage::SendClaim DeviceStorage::sendClaimFor(const dataFacade::DataTransferObject& record) const
{
    SendClaim claim;
    claim.claims = kept_->claims.lock();
    if (claim.claims && std::isfinite(record.timestamp)) claim.request = claim.claims->claimForNewSave();
    claim.answer = std::make_shared<std::optional<ConsentClaimAnswer>>();
    return claim;
}

bool DeviceStorage::handOver(const SendClaim& claim, bool stored)
{
    if (claim.request && *claim.answer) {
        ConsentClaimAnswer answer = **claim.answer;
        answer.stored = stored;
        claim.claims->claimed(answer);
    }
    return stored;
}

void DeviceStorage::setSendClaims(std::weak_ptr<SendClaims> claims)
{
    kept_->claims = std::move(claims);
}

bool DeviceStorage::saveDecision(StorageSettings settings, const dataFacade::DataTransferObject& record,
                                 std::optional<bool> userActionPerformed)
{
    return saveDecisions(std::move(settings), {record}, userActionPerformed);
}

bool DeviceStorage::saveDecisions(StorageSettings settings, std::vector<dataFacade::DataTransferObject> records,
                                  std::optional<bool> userActionPerformed)
{
    std::vector<sdk::Storage::Change> more;
    if (userActionPerformed) {
        more.push_back(change(StorageKeys::USER_INTERACTION, *userActionPerformed ? "true" : "false"));
    }
    if (records.empty())
        return writeSettings(*storage_, *kept_, recordToWrite(std::move(settings)), std::move(more), nullptr);
    // The claim starts the send of the buffer's first record; the chain then
    // sends the others, these among them, in buffer order.
    const SendClaim claim = sendClaimFor(records.front());
    auto mine = recordToWrite(std::move(settings));
    std::vector<const dataFacade::DataTransferObject*> sending;
    for (const auto& record : records) sending.push_back(&record);
    auto sent = entriesOf(*mine, sending);
    const bool stored = writeSettings(
        *storage_, *kept_, std::move(mine), std::move(more),
        [records = std::move(records), request = claim.request, answer = claim.answer](
            const sdk::Storage::Reader& read, Version version, const KnownBuffer& known, BufferWritten& written,
            std::vector<sdk::Storage::Change>& changes) {
            appendBufferedChange(known, version, written, changes, read, records, std::nullopt, request, answer.get());
        },
        std::move(sent));
    return handOver(claim, stored);
}

bool DeviceStorage::bufferConsent(const dataFacade::DataTransferObject& record,
                                  const std::optional<std::string>& consentString)
{
    if (!std::isfinite(record.timestamp)) {
        throw modules::records::JsonWriteError("A consent decision whose time is not a number cannot be buffered");
    }
    const SendClaim claim = sendClaimFor(record);
    const bool stored =
        writeBuffer(*storage_, *kept_,
                    [record, consentString, request = claim.request, answer = claim.answer](
                        const sdk::Storage::Reader& read, Version version, const KnownBuffer& known,
                        BufferWritten& written, std::vector<sdk::Storage::Change>& changes) {
                        appendBufferedChange(known, version, written, changes, read, std::span(&record, 1),
                                             consentString, request, answer.get());
                    });
    return handOver(claim, stored);
}

bool DeviceStorage::removeBufferedConsent(double key, const BufferedConsent& entry)
{
    return writeBuffer(*storage_, *kept_,
                       [key, entry](const sdk::Storage::Reader& read, Version version, const KnownBuffer& known,
                                    BufferWritten& written, std::vector<sdk::Storage::Change>& changes) {
                           const std::string* stored = read(keyText(StorageKeys::CONSENTS_BUFFER));
                           if (!stored) return;
                           ConsentBuffer buffer = bufferFrom(known, version, stored);
                           const auto found = std::find_if(buffer.begin(), buffer.end(), [&](const auto& held) {
                               return held.first == key && held.second == entry;
                           });
                           if (found == buffer.end()) return;
                           buffer.erase(found);
                           changes.push_back(bufferChange(written, std::move(buffer)));
                       });
}

ConsentClaimAnswer DeviceStorage::claimNextConsent(const ConsentClaimRequest& request)
{
    // The edit may run again (a write that failed is made later): the
    // answer is that of the run this call saw.
    auto answer = std::make_shared<std::optional<ConsentClaimAnswer>>();
    const bool stored =
        writeBuffer(*storage_, *kept_,
                    [request, answer](const sdk::Storage::Reader& read, Version version, const KnownBuffer& known,
                                      BufferWritten& written, std::vector<sdk::Storage::Change>& changes) {
                        ConsentBuffer buffer = bufferFrom(known, version, read(keyText(StorageKeys::CONSENTS_BUFFER)));
                        bool bufferChanged = false;
                        ConsentClaimAnswer result = claimOn(buffer, bufferChanged, read, request, changes);
                        if (bufferChanged) changes.push_back(bufferChange(written, std::move(buffer)));
                        *answer = result;
                    });
    if (!*answer) throw std::runtime_error("the consent buffer could not be read for sending");
    ConsentClaimAnswer result = std::move(**answer);
    result.stored = stored;
    return result;
}

DeliveryLog DeviceStorage::fetchDeliveryLog() const
{
    const auto stored = readKey(CONSENT_DELIVERIES_KEY);
    return readDeliveryLog(stored ? std::string_view(*stored) : std::string_view());
}

bool DeviceStorage::keepsEarlierSendLog() const
{
    return readKey(CONSENT_SENDS_KEY).has_value();
}

bool DeviceStorage::takeOverEarlierDeliveries(const DeliveryLog& earlier)
{
    auto base = std::make_shared<Version>(0);
    const auto answer = storage_->write(batchOf([earlier, base](const sdk::Storage::Reader& read, Version version) {
        *base = version;
        std::vector<sdk::Storage::Change> changes;
        const std::string* stored = read(CONSENT_DELIVERIES_KEY);
        DeliveryLog since = stored ? readDeliveryLog(*stored) : DeliveryLog{};
        // A delivery log that is gone or does not read whole is stood in
        // for as the earlier layout's send log is.
        bool lost = !stored;
        if (stored) {
            try {
                const boost::json::value document = modules::records::parseJson(*stored);
                lost = !document.is_array() || document.get_array().size() != since.size();
            } catch (const std::exception&) {
                lost = true;
            }
        }
        if (!read(CONSENT_SENDS_KEY) && !lost) return changes;
        DeliveryLog log = earlier;
        log.insert(log.end(), std::make_move_iterator(since.begin()), std::make_move_iterator(since.end()));
        changes.emplace_back(CONSENT_DELIVERIES_KEY, writeDeliveryLog(log));
        changes.emplace_back(CONSENT_SENDS_KEY, std::nullopt);
        return changes;
    }));
    return noted(*kept_, answer, *base);
}

bool DeviceStorage::setConsentBuffer(const ConsentBuffer& consents)
{
    return write(StorageKeys::CONSENTS_BUFFER, writeConsentBuffer(consents));
}

bool DeviceStorage::saveTCFData(const StorageTCF& tcfData)
{
    return write(StorageKeys::TCF, modules::records::toJson(tcfData));
}

bool DeviceStorage::saveTCString(const std::string& TCString)
{
    StorageTCF tcf = fetchTCFData();
    tcf.tcString = TCString;
    return saveTCFData(tcf);
}

bool DeviceStorage::saveVendorsDisclosed(const std::vector<std::int32_t>& vendorsDisclosed)
{
    StorageTCF tcf = fetchTCFData();
    tcf.vendorsDisclosed = vendorsDisclosed;
    return saveTCFData(tcf);
}

bool DeviceStorage::saveIABTCFKeys(const IABTCF_KEYS& keys)
{
    std::vector<sdk::Storage::Change> changes;
    appendIABTCFChanges(changes, keys);
    return commitChanges(*storage_, *kept_, std::move(changes));
}

bool DeviceStorage::saveTCFState(const StorageTCF& tcfData, const IABTCF_KEYS& keys,
                                 const std::optional<BufferedConsent>& pendingSave)
{
    std::vector<sdk::Storage::Change> changes{change(StorageKeys::TCF, modules::records::toJson(tcfData))};
    appendIABTCFChanges(changes, keys);
    if (!pendingSave) return commitChanges(*storage_, *kept_, std::move(changes));
    const SendClaim claim = sendClaimFor(pendingSave->record);
    const bool stored =
        writeBuffer(*storage_, *kept_,
                    [changes, save = *pendingSave, request = claim.request, answer = claim.answer](
                        const sdk::Storage::Reader& read, Version version, const KnownBuffer& known,
                        BufferWritten& written, std::vector<sdk::Storage::Change>& all) {
                        all.insert(all.end(), changes.begin(), changes.end());
                        appendBufferedChange(known, version, written, all, read, std::span(&save.record, 1),
                                             save.consentString, request, answer.get());
                    });
    return handOver(claim, stored);
}

bool DeviceStorage::setCMPID(const std::string& value)
{
    return write(StorageKeys::CMP_ID, value);
}

bool DeviceStorage::setValue(const std::string& key, const std::string& value)
{
    return commitChanges(*storage_, *kept_, {{key, value}});
}

// ---- Deleting ----

bool DeviceStorage::clear()
{
    auto base = std::make_shared<Version>(0);
    // Once this object has read the record, a session it never read or
    // wrote is another process's, stored since (its first start, at the
    // same time as this one's): it is not this wipe's to end.
    std::optional<std::set<std::string>> sessions;
    if (kept_->settings.last) sessions = kept_->settings.sessions;
    const auto answer =
        storage_->write([known = kept_->buffer, base, sessions = std::move(sessions)](const sdk::Storage::View& rows) {
            const Version version = rows.version();
            *base = version;
            sdk::Storage::Edited edited;
            if (sessions) {
                if (const auto stored = readableRecord(rows);
                    stored && !stored->controllerId.empty() && sessions->count(stored->controllerId) == 0) {
                    return platform::KeyValueStore::batchOf(std::move(edited));
                }
            }
            keepUnreadableAside(rows, edited);
            auto& changes = edited.changes;
            changes.push_back(change(StorageKeys::SETTINGS, std::nullopt));
            changes.push_back(change(StorageKeys::USER_INTERACTION, std::nullopt));
            // What placed the ended session's records in the
            // backend's history goes with its state.
            if (const std::string* stored = rows.value(CONSENT_DELIVERIES_KEY)) {
                DeliveryLog log = readDeliveryLog(*stored);
                forgetEndedSessions(log, bufferFrom(known, version, rows.value(keyText(StorageKeys::CONSENTS_BUFFER))));
                changes.emplace_back(CONSENT_DELIVERIES_KEY, writeDeliveryLog(log));
            }
            if (rows.value(CONSENT_SENDS_KEY)) changes.emplace_back(CONSENT_SENDS_KEY, std::nullopt);
            return platform::KeyValueStore::batchOf(std::move(edited));
        });
    const bool stored = noted(*kept_, answer, *base);
    kept_->settings.version.reset();
    return stored;
}

bool DeviceStorage::clearStorageByKey(const std::string& key)
{
    return commitChanges(*storage_, *kept_, {{key, std::nullopt}});
}

// ---- Building ----

namespace {

StorageService storedService(const settings::Service& service)
{
    return StorageService{service.consent.history, service.id, service.processorId, service.consent.status};
}

}  // namespace

StorageSettings DeviceStorage::mapStorageSettings(const settings::ExtendedSettings& settings,
                                                  const std::vector<settings::Service>& services)
{
    StorageSettings stored{
        settings.controllerId, settings.id, modules::helpers::activeSettingsLanguage(settings), {}, settings.version};
    stored.services.reserve(services.size());
    for (const auto& service : services) stored.services.push_back(storedService(service));
    return stored;
}

StorageSettings DeviceStorage::mapStorageSettingsOfCategories(const settings::ExtendedSettings& settings,
                                                              const std::vector<settings::Category>& categories)
{
    StorageSettings stored = mapStorageSettings(settings, std::vector<settings::Service>{});
    std::size_t count = 0;
    for (const auto& category : categories) count += category.services.size();
    stored.services.reserve(count);
    for (const auto& category : categories) {
        for (const auto& service : category.services) stored.services.push_back(storedService(service));
    }
    return stored;
}

// ---- Replacing the store ----

void DeviceStorage::madeSession(std::string controllerId)
{
    kept_->made = std::move(controllerId);
    kept_->session.reset();
}

std::optional<std::string> DeviceStorage::sessionTakenFor(const std::string& controllerId) const
{
    if (!kept_->session || kept_->session->first != controllerId) return std::nullopt;
    return kept_->session->second;
}

void DeviceStorage::init(const platform::Context& context)
{
    storage_ = std::make_shared<sdk::Storage>(std::nullopt, context);
    kept_->made.clear();
    kept_->session.reset();
    kept_->readOnce = false;
    kept_->blind.reset();
    kept_->forgetVersions();
    kept_->taken = TakenBuffer{};
}

void DeviceStorage::resetInstance()
{
    // A Storage holds nothing but its device store, so a copy is a fresh
    // adapter over that same store.
    storage_ = std::make_shared<sdk::Storage>(*storage_);
    kept_->readOnce = false;
    kept_->blind.reset();
    kept_->forgetVersions();
}

}  // namespace vardenix::services::deviceStorage
