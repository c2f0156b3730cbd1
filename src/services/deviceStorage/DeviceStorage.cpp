#include "services/deviceStorage/DeviceStorage.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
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

// The consent buffer last written by one DeviceStorage, with its text: the
// buffer reads back from the text, so the text need not be parsed again
// while the store still holds it.
struct WrittenBuffer {
    std::string text;
    ConsentBuffer buffer;
};

// The buffer that the stored text `stored` (null when absent) holds.
ConsentBuffer bufferFrom(const std::optional<WrittenBuffer>& written, const std::string* stored)
{
    if (stored && written && written->text == *stored) return written->buffer;
    return readConsentBuffer(stored ? std::string_view(*stored) : std::string_view());
}

// The change that stores `buffer`, remembered in `written`. A text in which
// the writer replaced bytes that are no UTF-8 by U+FFFD would read back as
// another buffer, and is not remembered. Throws JsonWriteError as
// writeConsentBuffer does.
sdk::Storage::Change bufferChange(std::optional<WrittenBuffer>& written, ConsentBuffer buffer)
{
    std::string text = writeConsentBuffer(buffer);
    if (text.find("\xEF\xBF\xBD") == std::string::npos) {
        written = WrittenBuffer{text, std::move(buffer)};
    } else {
        written.reset();
    }
    return change(StorageKeys::CONSENTS_BUFFER, std::move(text));
}

// What the owner lock of `claim`'s owner says, asked inside the write.
ClaimOwner ownerOf(const std::optional<ConsentClaim>& claim, const ConsentClaimRequest& request)
{
    if (!claim || !claim->locked || !request.ownerGone) return ClaimOwner::Unknown;
    return request.ownerGone(claim->owner) ? ClaimOwner::Gone : ClaimOwner::Alive;
}

// The later decision of `sent`'s user that was delivered before this resend
// of `sent`: the last record of the same settings id and controller id in
// the log, first sent after `sent` and dated after it, when it is no longer
// buffered.
std::optional<BufferedConsent> overtakenLatest(const ConsentSendLog& log, const BufferedConsent& sent,
                                               const ConsentBuffer& buffer)
{
    const auto& settings = sent.record.settings;
    const auto at = std::find_if(log.begin(), log.end(), [&](const SentConsent& held) { return held.entry == sent; });
    if (at == log.end()) return std::nullopt;
    for (auto later = log.rbegin(); later != log.rend() && later.base() - 1 != at; ++later) {
        const auto& record = later->entry.record;
        if (record.settings.id != settings.id || record.settings.controllerId != settings.controllerId) continue;
        if (!(record.timestamp > sent.record.timestamp)) return std::nullopt;
        const bool buffered =
            std::any_of(buffer.begin(), buffer.end(), [&](const auto& held) { return held.second == later->entry; });
        if (buffered) return std::nullopt;
        return later->entry;
    }
    return std::nullopt;
}

// One sender's step on `buffer`, the buffer as this write holds it (see
// DeviceStorage::claimNextConsent): adds the changes of the claim and the
// send log to `changes`, and says whether it changed `buffer`.
ConsentClaimAnswer claimOn(ConsentBuffer& buffer, bool& bufferChanged, const sdk::Storage::Reader& read,
                           const ConsentClaimRequest& request, std::vector<sdk::Storage::Change>& changes)
{
    if (!request.wallMs) throw std::invalid_argument("a consent claim needs the wall time");
    const std::string* storedLog = read(CONSENT_SENDS_KEY);
    ConsentSendLog log = readConsentSendLog(storedLog ? std::string_view(*storedLog) : std::string_view());
    bool logChanged = false;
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
    }
    const std::optional<ConsentClaim> claim = readConsentClaim(read(CONSENT_CLAIM_KEY));
    ConsentClaimAnswer result;
    const ClaimDecision decision = decideClaim(claim, ownerOf(claim, request), buffer, request, request.wallMs());
    result.outcome = decision.outcome;
    if (decision.outcome == ConsentClaimAnswer::Outcome::Claimed) {
        result.key = buffer[decision.claimed].first;
        result.entry = buffer[decision.claimed].second;
        logChanged = true;
        if (countSend(log, result.entry) > 1) {
            if (auto latest = overtakenLatest(log, result.entry, buffer)) {
                addToConsentBuffer(buffer, latest->record, latest->consentString);
                bufferChanged = true;
            }
        }
    }
    const std::optional<ConsentClaim>& nextClaim = decision.next;
    if (logChanged) {
        pruneSendLog(log, buffer);
        changes.emplace_back(CONSENT_SENDS_KEY, writeConsentSendLog(log));
    }
    result.bufferEmpty = buffer.empty();
    if (nextClaim != claim) {
        changes.emplace_back(CONSENT_CLAIM_KEY, nextClaim
                                                    ? std::optional<std::string>(modules::records::toJson(*nextClaim))
                                                    : std::nullopt);
    }
    return result;
}

// Adds to `changes` the stored consent buffer (as `read` answers it) with
// `record` added as addToConsentBuffer adds it, when that changes it, and,
// given `claim`, the changes of that claim step on the buffer that holds it
// (its answer in `claimed`). A record whose time is not a finite number
// cannot be kept there and is left out with one printed line.
void appendBufferedChange(std::optional<WrittenBuffer>& written, std::vector<sdk::Storage::Change>& changes,
                          const sdk::Storage::Reader& read, const dataFacade::DataTransferObject& record,
                          const std::optional<std::string>& consentString,
                          const std::optional<ConsentClaimRequest>& claim = std::nullopt,
                          std::optional<ConsentClaimAnswer>* claimed = nullptr)
{
    const std::string* stored = read(keyText(StorageKeys::CONSENTS_BUFFER));
    ConsentBuffer buffer = bufferFrom(written, stored);
    const std::size_t before = buffer.size();
    addToConsentBuffer(buffer, record, consentString);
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

// The settings record to store: `mineText`, unless the store holds a text
// another writer put there since this object last wrote the record (or one
// this object never wrote); then the two are merged as withStoredHistories
// merges them. Remembers `mineText` as the text last written.
std::shared_ptr<const std::string> settingsToStore(const std::string* stored,
                                                   const std::shared_ptr<const std::string>& mineText,
                                                   std::shared_ptr<const std::string>& seen,
                                                   const std::shared_ptr<const std::string>& lastRead)
{
    std::shared_ptr<const std::string> out = mineText;
    // A stored text equal to this one may still be another writer's: two
    // equal decisions of one millisecond are two. It is this one when this
    // object read it and writes it back (a start that merged nothing new).
    const bool readAndWrittenBack = stored && *stored == *mineText && lastRead && *lastRead == *stored;
    if (stored && !(seen && *seen == *stored) && !readAndWrittenBack) {
        try {
            const auto theirs = readSettings(*stored);
            const auto mine = readSettings(*mineText);
            if (theirs.id == mine.id && theirs.controllerId == mine.controllerId) {
                std::vector<StorageSettings> knownRecords;
                for (const auto& text : {seen, lastRead}) {
                    if (!text) continue;
                    try {
                        knownRecords.push_back(modules::records::fromJson<StorageSettings>(*text, ReadMode::Lenient));
                    } catch (const JsonReadError&) {
                    }
                }
                std::vector<const StorageSettings*> known;
                for (const auto& record : knownRecords) known.push_back(&record);
                StorageSettings merged = withStoredHistories(mine, theirs, known);
                if (!(merged == mine)) out = std::make_shared<const std::string>(modules::records::toJson(merged));
            }
        } catch (const JsonReadError&) {
            // What the other writer left cannot be read: this record replaces it.
        }
    }
    // What this object's own record writes, not the merge: the record in
    // memory still lacks the other writer's entries, and its next write must
    // take them again.
    seen = mineText;
    return out;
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

// A settings record and its stored text; the text of a record this
// process made is written only when it is needed.
struct TextedRecord {
    std::shared_ptr<const StorageSettings> record;
    std::shared_ptr<const std::string> text;

    const std::shared_ptr<const std::string>& textOf()
    {
        if (!text && record) text = std::make_shared<const std::string>(modules::records::toJson(*record));
        return text;
    }
};

struct DeviceStorage::Kept {
    // The settings record last read or written, with its stored text: the
    // record reads from the text. `written`: the text is also what writing
    // the record produces (a text read may be formatted otherwise).
    struct Settings {
        TextedRecord texted;
        bool written = false;
    };
    std::optional<Settings> settings;
    // The settings record this object last wrote from its own record: a
    // stored record that differs holds what someone else wrote. (A read
    // does not count: what was read is not in the record this process holds
    // until it loads it; nor does a merge, for the same reason.)
    TextedRecord seen;
    // The record whose parts this object last wrote, and the stamp it left
    // with them: while the store holds that stamp, it holds that record, and
    // when that record is this object's own (no other writer's entries were
    // merged into it), the next record that only adds entries to it is
    // written as those entries alone. (Into a merged record, an entry of
    // this object's equal to another writer's would seem stored already.)
    struct Laid {
        std::string stamp;
        std::shared_ptr<const StorageSettings> record;
        bool own = true;
        // How many parts it left, its stamp included: rows that another
        // program removed or added under the stamp tell otherwise.
        std::size_t partCount = 0;
    };
    std::optional<Laid> laid;
    // Stamps are this object's own: a random prefix and a count.
    std::string stampPrefix;
    std::uint64_t stamps = 0;
    // The consent buffer this object last wrote (kept also when the write
    // did not take: the stored text then differs and is read).
    std::optional<WrittenBuffer> buffer;
    // Whether a read has answered yet; and why the first read failed, when
    // it did: what its caller set up from that read (the controller id, the
    // options) is missing, so every later read fails too.
    bool readOnce = false;
    std::optional<platform::StoreResult> blind;
    // Who claims the sends of what is buffered.
    std::weak_ptr<SendClaims> claims;
};

DeviceStorage::DeviceStorage(std::shared_ptr<sdk::Storage> storage)
    : storage_(std::move(storage)), kept_(std::make_shared<Kept>())
{
    if (!storage_) {
        throw std::invalid_argument("DeviceStorage needs a storage");
    }
    // Stamps tell this object's writes from every other writer's.
    try {
        std::random_device random;
        for (int i = 0; i < 4; ++i) kept_->stampPrefix += std::to_string(random()) + ".";
    } catch (const std::exception&) {
        kept_->stampPrefix = std::to_string(::getpid()) + "." +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "." +
                             std::to_string(reinterpret_cast<std::uintptr_t>(kept_.get())) + ".";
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
    return storage_->putValue(std::string(text(key)), value);
}

// ---- Reading ----

StorageSettings DeviceStorage::fetchSettings() const
{
    return *fetchSettingsRecord();
}

std::shared_ptr<const StorageSettings> DeviceStorage::fetchSettingsRecord() const
{
    auto stored = read(StorageKeys::SETTINGS);
    if (!stored || isBlank(*stored)) {
        return std::make_shared<const StorageSettings>();
    }
    if (kept_->settings) {
        const auto& text = kept_->settings->texted.textOf();
        // A text in which the writer replaced bytes that are no UTF-8 by
        // U+FFFD reads back as another record.
        if (*text == *stored && text->find("\xEF\xBF\xBD") == std::string::npos) {
            return kept_->settings->texted.record;
        }
    }
    auto text = std::make_shared<const std::string>(std::move(*stored));
    auto record = readStored<StorageSettings>(StorageKeys::SETTINGS, *text);
    if (!record) return std::make_shared<const StorageSettings>();
    dropRepeatedServices(*record);
    auto shared = std::make_shared<const StorageSettings>(std::move(*record));
    kept_->settings = Kept::Settings{TextedRecord{shared, std::move(text)}, false};
    return shared;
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
    return read(StorageKeys::CONSENTS_BUFFER).value_or("");
}

ConsentBuffer DeviceStorage::fetchConsentBuffer() const
{
    const auto stored = read(StorageKeys::CONSENTS_BUFFER);
    return bufferFrom(kept_->buffer, stored ? &*stored : nullptr);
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

std::size_t entriesAdded(const StorageSettings& before, const StorageSettings& after)
{
    std::size_t added = 0;
    for (std::size_t s = 0; s < after.services.size(); ++s) {
        added += after.services[s].history.size() - before.services[s].history.size();
    }
    return added;
}

// When the stored settings record cannot be read (its parts are not laid
// out as a record's, or its text is no record), adds to `edited` the
// changes that move it, as it is, to a key of its own (the first free of
// "vx_settings.unreadable-1", -2, ...), says so in one line and answers
// true: nothing is written over a record before it is kept. A text this
// object wrote itself (`seen`) is not read again.
bool keptAside(const std::string& key, const sdk::Storage::Parts* parts, const std::string* held, TextedRecord& seen,
               const sdk::Storage::Reader& read, sdk::Storage::Edited& edited)
{
    if (!held || isBlank(*held)) return false;
    bool readable = !parts || settingsParts::wellLaidOut(*parts);
    if (readable) {
        const auto& own = seen.textOf();
        if (!own || *own != *held) {
            try {
                static_cast<void>(readSettings(*held));
            } catch (const JsonReadError&) {
                readable = false;
            }
        }
    }
    if (readable) return false;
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
                            " and a new one is written");
    return true;
}

// What one write of the settings record leaves this object knowing, once
// the write is made (not before: a run of its edit whose write failed has
// stored nothing, and a record taken for this object's own would hide the
// entries of another writer's equal decision).
struct SettingsWritten {
    std::optional<TextedRecord> seen;
    std::optional<DeviceStorage::Kept::Laid> laid;
};

// The settings record's changes in one write, as parts: when the store
// still holds the parts this object last wrote and `mine` only adds entries
// to that record, those entries and the statuses that changed; otherwise
// the record to store (mine, merged with another writer's as
// settingsToStore merges them) laid out anew, of which only the parts that
// differ are written. Remembers what it wrote in `kept`.
//
// `callStamp` is the stamp of this one write, the same at every run of its
// edit. A run that finds it in the store, or the stamp of a later write of
// this object (whose record holds this one's entries), finds this write
// made already (a commit reported as failed may still have been made) and
// changes nothing: merging the record with itself would count this write's
// entries as another writer's.
void settingsChanges(DeviceStorage::Kept& kept, const std::shared_ptr<const StorageSettings>& mine,
                     TextedRecord lastRead, const std::string& callStamp, const sdk::Storage::Reader& read,
                     const sdk::Storage::PartsReader& readParts, sdk::Storage::Edited& edited, SettingsWritten& written)
{
    std::vector<sdk::Storage::PartChange>& out = edited.parts;
    const std::string key = keyText(StorageKeys::SETTINGS);
    const sdk::Storage::Parts* parts = readParts(key);
    const std::string stamp = parts ? settingsParts::stampOf(*parts) : std::string();
    if (!stamp.empty() && !settingsParts::stampBefore(stamp, callStamp)) return;
    const auto restamp = [&](std::shared_ptr<const StorageSettings> laid, std::size_t partCount) {
        std::string next = callStamp;
        if (!stamp.empty()) out.push_back(sdk::Storage::PartChange{key, stamp, std::nullopt});
        out.push_back(sdk::Storage::PartChange{key, next, std::string()});
        const bool own = laid == mine;
        written.laid = DeviceStorage::Kept::Laid{std::move(next), std::move(laid), own, partCount + 1};
    };
    if (parts && kept.laid && kept.laid->own && !stamp.empty() && stamp == kept.laid->stamp &&
        parts->size() == kept.laid->partCount && settingsParts::onlyAppends(*kept.laid->record, *mine)) {
        const std::size_t before = out.size();
        settingsParts::appendChanges(key, *kept.laid->record, *mine, out);
        written.seen = TextedRecord{mine, nullptr};
        if (out.size() > before) restamp(mine, kept.laid->partCount - 1 + entriesAdded(*kept.laid->record, *mine));
        return;
    }

    // Another writer's parts, a whole value or none: the record as it reads;
    // one that cannot be read is kept aside first.
    const std::string* held = read(key);
    if (keptAside(key, parts, held, kept.seen, read, edited)) {
        parts = nullptr;
        held = nullptr;
    }
    TextedRecord own{mine, nullptr};
    const auto mineText = own.textOf();
    std::shared_ptr<const std::string> seen = kept.seen.textOf();
    const auto stored = settingsToStore(held, mineText, seen, lastRead.textOf());
    written.seen = TextedRecord{mine, mineText};
    std::shared_ptr<const StorageSettings> laid =
        stored == mineText ? mine : std::make_shared<const StorageSettings>(readSettings(*stored));
    const std::size_t before = out.size();
    const settingsParts::Parts wanted = settingsParts::layOut(*laid);
    settingsParts::diffChanges(key, parts, wanted, out);
    if (out.size() > before || stamp.empty()) {
        restamp(std::move(laid), wanted.size());
    } else {
        const bool own = laid == mine;
        written.laid = DeviceStorage::Kept::Laid{stamp, std::move(laid), own, wanted.size() + 1};
    }
}

}  // namespace

bool DeviceStorage::writeSettings(
    StorageSettings settings, std::vector<sdk::Storage::Change> more,
    std::function<void(const sdk::Storage::Reader&, std::vector<sdk::Storage::Change>&)> alsoEdit)
{
    // The edit holds only shared records and what it was given: the store
    // may run it again after this object is gone.
    // The record this object last read or wrote, before this write
    // replaces it: what its record may have taken from the store.
    TextedRecord lastRead = kept_->settings ? kept_->settings->texted : TextedRecord{};
    auto mine = recordToWrite(std::move(settings));
    kept_->settings = Kept::Settings{TextedRecord{mine, nullptr}, true};
    std::string callStamp = settingsParts::stampPart(kept_->stampPrefix, ++kept_->stamps);
    // What the run of the edit whose write was made found.
    auto written = std::make_shared<SettingsWritten>();
    const bool stored =
        storage_->updateParts([kept = kept_, mine = std::move(mine), lastRead = std::move(lastRead),
                               callStamp = std::move(callStamp), more = std::move(more), alsoEdit = std::move(alsoEdit),
                               written](const sdk::Storage::Reader& read, const sdk::Storage::PartsReader& readParts) {
            sdk::Storage::Edited edited;
            *written = SettingsWritten{};
            edited.changes = more;
            settingsChanges(*kept, mine, lastRead, callStamp, read, readParts, edited, *written);
            if (alsoEdit) alsoEdit(read, edited.changes);
            return edited;
        });
    if (stored) {
        if (written->seen) kept_->seen = std::move(*written->seen);
        if (written->laid) kept_->laid = std::move(*written->laid);
    }
    return stored;
}

bool DeviceStorage::saveSettings(StorageSettings settings)
{
    return writeSettings(std::move(settings), {}, nullptr);
}

bool DeviceStorage::setUserActionPerformed(bool value)
{
    return write(StorageKeys::USER_INTERACTION, value ? "true" : "false");
}

bool DeviceStorage::saveSession(StorageSettings settings, bool userActionPerformed)
{
    return writeSettings(std::move(settings),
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
    std::vector<sdk::Storage::Change> more;
    if (userActionPerformed) {
        more.push_back(change(StorageKeys::USER_INTERACTION, *userActionPerformed ? "true" : "false"));
    }
    const SendClaim claim = sendClaimFor(record);
    const bool stored = writeSettings(std::move(settings), std::move(more),
                                      [kept = kept_, record, request = claim.request, answer = claim.answer](
                                          const sdk::Storage::Reader& read, auto& changes) {
                                          appendBufferedChange(kept->buffer, changes, read, record, std::nullopt,
                                                               request, answer.get());
                                      });
    return handOver(claim, stored);
}

bool DeviceStorage::bufferConsent(const dataFacade::DataTransferObject& record,
                                  const std::optional<std::string>& consentString)
{
    if (!std::isfinite(record.timestamp)) {
        throw modules::records::JsonWriteError("A consent decision whose time is not a number cannot be buffered");
    }
    const SendClaim claim = sendClaimFor(record);
    const bool stored = storage_->update([kept = kept_, record, consentString, request = claim.request,
                                          answer = claim.answer](const sdk::Storage::Reader& read) {
        std::vector<sdk::Storage::Change> changes;
        appendBufferedChange(kept->buffer, changes, read, record, consentString, request, answer.get());
        return changes;
    });
    return handOver(claim, stored);
}

bool DeviceStorage::removeBufferedConsent(double key, const BufferedConsent& entry)
{
    return storage_->update([kept = kept_, key, entry](const sdk::Storage::Reader& read) {
        std::vector<sdk::Storage::Change> changes;
        const std::string* stored = read(keyText(StorageKeys::CONSENTS_BUFFER));
        if (!stored) return changes;
        ConsentBuffer buffer = bufferFrom(kept->buffer, stored);
        const auto found = std::find_if(buffer.begin(), buffer.end(),
                                        [&](const auto& held) { return held.first == key && held.second == entry; });
        if (found == buffer.end()) return changes;
        buffer.erase(found);
        changes.push_back(bufferChange(kept->buffer, std::move(buffer)));
        return changes;
    });
}

ConsentClaimAnswer DeviceStorage::claimNextConsent(const ConsentClaimRequest& request)
{
    // The edit may run again (a write that failed is made later): the
    // answer is that of the run this call saw.
    auto answer = std::make_shared<std::optional<ConsentClaimAnswer>>();
    const bool stored = storage_->update([kept = kept_, request, answer](const sdk::Storage::Reader& read) {
        std::vector<sdk::Storage::Change> changes;
        ConsentBuffer buffer = bufferFrom(kept->buffer, read(keyText(StorageKeys::CONSENTS_BUFFER)));
        bool bufferChanged = false;
        ConsentClaimAnswer result = claimOn(buffer, bufferChanged, read, request, changes);
        if (bufferChanged) changes.push_back(bufferChange(kept->buffer, std::move(buffer)));
        *answer = result;
        return changes;
    });
    if (!*answer) throw std::runtime_error("the consent buffer could not be read for sending");
    ConsentClaimAnswer result = std::move(**answer);
    result.stored = stored;
    return result;
}

ConsentSendLog DeviceStorage::fetchConsentSendLog() const
{
    const auto stored = storage_->getValue(CONSENT_SENDS_KEY, std::nullopt);
    return readConsentSendLog(stored ? std::string_view(*stored) : std::string_view());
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
    return storage_->apply(changes);
}

bool DeviceStorage::saveTCFState(const StorageTCF& tcfData, const IABTCF_KEYS& keys,
                                 const std::optional<BufferedConsent>& pendingSave)
{
    std::vector<sdk::Storage::Change> changes{change(StorageKeys::TCF, modules::records::toJson(tcfData))};
    appendIABTCFChanges(changes, keys);
    if (!pendingSave) return storage_->apply(changes);
    const SendClaim claim = sendClaimFor(pendingSave->record);
    const bool stored = storage_->update([kept = kept_, changes, save = *pendingSave, request = claim.request,
                                          answer = claim.answer](const sdk::Storage::Reader& read) {
        auto all = changes;
        appendBufferedChange(kept->buffer, all, read, save.record, save.consentString, request, answer.get());
        return all;
    });
    return handOver(claim, stored);
}

bool DeviceStorage::setCMPID(const std::string& value)
{
    return write(StorageKeys::CMP_ID, value);
}

bool DeviceStorage::setValue(const std::string& key, const std::string& value)
{
    return storage_->putValue(key, value);
}

// ---- Deleting ----

bool DeviceStorage::clear()
{
    return storage_->apply(
        {change(StorageKeys::SETTINGS, std::nullopt), change(StorageKeys::USER_INTERACTION, std::nullopt)});
}

bool DeviceStorage::clearStorageByKey(const std::string& key)
{
    return storage_->deleteKey(key);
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

void DeviceStorage::init(const platform::Context& context)
{
    storage_ = std::make_shared<sdk::Storage>(std::nullopt, context);
    kept_->readOnce = false;
    kept_->blind.reset();
}

void DeviceStorage::resetInstance()
{
    // A Storage holds nothing but its device store, so a copy is a fresh
    // adapter over that same store.
    storage_ = std::make_shared<sdk::Storage>(*storage_);
    kept_->readOnce = false;
    kept_->blind.reset();
}

}  // namespace vardenix::services::deviceStorage
