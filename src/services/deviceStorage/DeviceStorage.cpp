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

// A claim that binds other senders: live, not further ahead than one lease
// (a claim made before the clock was set back ends with the lease, not with
// the clock), and on an entry that is still buffered.
bool bindsOthers(const std::optional<ConsentClaim>& claim, const ConsentClaimRequest& request,
                 const ConsentBuffer& buffer)
{
    if (!claim || claim->owner == request.owner) return false;
    if (claim->until <= request.nowMs || claim->until - request.nowMs > request.leaseMs) return false;
    return std::any_of(buffer.begin(), buffer.end(), [&](const auto& held) { return held.first == claim->key; });
}

std::optional<ConsentClaim> readClaim(const std::string* stored)
{
    if (!stored || isBlank(*stored)) return std::nullopt;
    try {
        return modules::records::fromJson<ConsentClaim>(*stored, ReadMode::Lenient);
    } catch (const JsonReadError&) {
        // An unreadable claim binds nobody; the next claim replaces it.
        return std::nullopt;
    }
}

// One sender's step on `buffer`, the buffer as this write holds it (see
// DeviceStorage::claimNextConsent): adds the changes of the claim and the
// send log to `changes`, and says whether it changed `buffer`.
ConsentClaimAnswer claimOn(ConsentBuffer& buffer, bool& bufferChanged, const sdk::Storage::Reader& read,
                           const ConsentClaimRequest& request, std::vector<sdk::Storage::Change>& changes)
{
    const std::string* storedLog = read(CONSENT_DELIVERIES_KEY);
    DeliveryLog log = readDeliveryLog(storedLog ? std::string_view(*storedLog) : std::string_view());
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
        // Recorded in the write that takes it out of the buffer: every row
        // the backend names for it is this device's from now on.
        if (!request.doneConsentIds.empty()) {
            recordDelivery(log, request.done->second, request.doneConsentIds);
            logChanged = true;
        }
    }
    const std::string* storedClaim = read(CONSENT_CLAIM_KEY);
    const std::optional<ConsentClaim> claim = readClaim(storedClaim);
    ConsentClaimAnswer result;
    std::optional<ConsentClaim> nextClaim = claim;
    if (request.claimNext && bindsOthers(claim, request, buffer)) {
        result.outcome = ConsentClaimAnswer::Outcome::HeldElsewhere;
    } else {
        const auto next =
            !request.claimNext ? buffer.end() : std::find_if(buffer.begin(), buffer.end(), [&](const auto& held) {
                return std::find(request.skip.begin(), request.skip.end(), held) == request.skip.end();
            });
        if (next == buffer.end()) {
            // Released: this sender's claim, or one that binds nobody.
            if (claim && (claim->owner == request.owner || !bindsOthers(claim, request, buffer))) nextClaim.reset();
        } else {
            result.outcome = ConsentClaimAnswer::Outcome::Claimed;
            result.key = next->first;
            result.entry = next->second;
            nextClaim = ConsentClaim{request.owner, next->first, request.nowMs + request.leaseMs};
            // A record that goes out after the user's later decision was
            // delivered: that decision is buffered again after it.
            if (auto latest = overtakenLatest(log, result.entry, buffer)) {
                addToConsentBuffer(buffer, latest->record, latest->consentString);
                bufferChanged = true;
            }
        }
    }
    if (logChanged) {
        changes.emplace_back(CONSENT_DELIVERIES_KEY, writeDeliveryLog(log));
        if (read(CONSENT_SENDS_KEY)) changes.emplace_back(CONSENT_SENDS_KEY, std::nullopt);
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

// How often each entry stands in histories: two equal entries are two
// decisions (two processes deciding alike in one millisecond).
class EntryCounts {
public:
    explicit EntryCounts(const std::vector<ConsentHistory>* history = nullptr)
    {
        if (history) {
            for (const auto& entry : *history) add(entry);
        }
    }
    void add(const ConsentHistory& entry)
    {
        auto& bucket = byTime_[entry.timestamp];
        for (auto& [held, count] : bucket) {
            if (*held == entry) {
                ++count;
                return;
            }
        }
        bucket.emplace_back(&entry, 1);
    }
    int count(const ConsentHistory& entry) const
    {
        const auto bucket = byTime_.find(entry.timestamp);
        if (bucket == byTime_.end()) return 0;
        for (const auto& [held, count] : bucket->second) {
            if (*held == entry) return count;
        }
        return 0;
    }

private:
    std::unordered_map<double, std::vector<std::pair<const ConsentHistory*, int>>> byTime_;
};

const StorageService* twinIn(const StorageSettings* record, const std::string& id)
{
    if (!record) return nullptr;
    for (const auto& service : record->services) {
        if (service.id == id) return &service;
    }
    return nullptr;
}

// `mine` with what `stored`, another writer's record of the same settings id
// and controller id, holds and `mine` lacks: each service's history gets the
// stored entries it does not hold, each before the first of its own entries
// that is later, and the stored status when the stored history ends with a
// decision `mine` does not hold, dated after the last one it does.
// Services only the other writer knows are not taken: the record holds the
// services of the settings this process loaded.
//
// Entries are counted, not only matched: `known` (the records this object
// last wrote and last read, null when none) tells which of mine it may have
// taken from the store. An entry mine holds more often than those records
// is one this process made since; one equal to it in the store is another
// process's decision of the same millisecond, and both stay.
StorageSettings withStoredHistories(StorageSettings mine, const StorageSettings& stored,
                                    const std::vector<const StorageSettings*>& known)
{
    std::unordered_map<std::string_view, const StorageService*> twins;
    for (const auto& service : stored.services) twins.emplace(service.id, &service);
    for (auto& service : mine.services) {
        const auto twin = twins.find(service.id);
        if (twin == twins.end()) continue;
        const auto& theirs = twin->second->history;
        auto& history = service.history;
        const double mineLast = history.empty() ? 0 : history.back().timestamp;
        // Their status counts only when their last decision is one this
        // record does not hold and is the later one: an entry of this
        // record dated earlier (a clock set back) is still its latest.
        const bool theirsLater = !theirs.empty() &&
                                 std::find(history.begin(), history.end(), theirs.back()) == history.end() &&
                                 theirs.back().timestamp > mineLast;
        const EntryCounts mineCounts(&history);
        const EntryCounts theirCounts(&theirs);
        std::vector<EntryCounts> knownCounts;
        for (const StorageSettings* record : known) {
            const StorageService* held = twinIn(record, service.id);
            knownCounts.emplace_back(held ? &held->history : nullptr);
        }
        std::vector<ConsentHistory> added;
        EntryCounts done;
        for (const auto& entry : theirs) {
            if (done.count(entry) > 0) continue;
            done.add(entry);
            const int m = mineCounts.count(entry);
            const int t = theirCounts.count(entry);
            int k = 0;
            for (const auto& counts : knownCounts) k = std::max(k, counts.count(entry));
            const int own = std::max(0, m - k);
            for (int n = t + own - m; n > 0; --n) added.push_back(entry);
        }
        for (auto& entry : added) {
            const auto later = std::find_if(history.begin(), history.end(),
                                            [&](const auto& held) { return held.timestamp > entry.timestamp; });
            history.insert(later, std::move(entry));
        }
        if (theirsLater) service.status = twin->second->status;
    }
    return mine;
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
    // the next record that only adds entries to it is written as those
    // entries alone.
    struct Laid {
        std::string stamp;
        std::shared_ptr<const StorageSettings> record;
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

// The settings record's changes in one write, as parts: when the store
// still holds the parts this object last wrote and `mine` only adds entries
// to that record, those entries and the statuses that changed; otherwise
// the record to store (mine, merged with another writer's as
// settingsToStore merges them) laid out anew, of which only the parts that
// differ are written. Remembers what it wrote in `kept`.
void settingsChanges(DeviceStorage::Kept& kept, const std::shared_ptr<const StorageSettings>& mine,
                     TextedRecord lastRead, const sdk::Storage::Reader& read,
                     const sdk::Storage::PartsReader& readParts, std::vector<sdk::Storage::PartChange>& out)
{
    const std::string key = keyText(StorageKeys::SETTINGS);
    const sdk::Storage::Parts* parts = readParts(key);
    const std::string stamp = parts ? settingsParts::stampOf(*parts) : std::string();
    const auto restamp = [&](std::shared_ptr<const StorageSettings> laid) {
        std::string next = settingsParts::stampPart(kept.stampPrefix + std::to_string(++kept.stamps));
        if (!stamp.empty()) out.push_back(sdk::Storage::PartChange{key, stamp, std::nullopt});
        out.push_back(sdk::Storage::PartChange{key, next, std::string()});
        kept.laid = DeviceStorage::Kept::Laid{std::move(next), std::move(laid)};
    };
    if (parts && kept.laid && !stamp.empty() && stamp == kept.laid->stamp &&
        settingsParts::onlyAppends(*kept.laid->record, *mine)) {
        const std::size_t before = out.size();
        settingsParts::appendChanges(key, *kept.laid->record, *mine, out);
        kept.seen = TextedRecord{mine, nullptr};
        if (out.size() > before) restamp(mine);
        return;
    }

    // Another writer's parts, a whole value or none: the record as it reads.
    const std::string* held = read(key);
    TextedRecord own{mine, nullptr};
    const auto mineText = own.textOf();
    std::shared_ptr<const std::string> seen = kept.seen.textOf();
    const auto stored = settingsToStore(held, mineText, seen, lastRead.textOf());
    kept.seen = TextedRecord{mine, mineText};
    std::shared_ptr<const StorageSettings> laid =
        stored == mineText ? mine : std::make_shared<const StorageSettings>(readSettings(*stored));
    const std::size_t before = out.size();
    settingsParts::diffChanges(key, parts, settingsParts::layOut(*laid), out);
    if (out.size() > before || stamp.empty()) {
        restamp(std::move(laid));
    } else {
        kept.laid = DeviceStorage::Kept::Laid{stamp, std::move(laid)};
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
    return storage_->updateParts(
        [kept = kept_, mine = std::move(mine), lastRead = std::move(lastRead), more = std::move(more),
         alsoEdit = std::move(alsoEdit)](const sdk::Storage::Reader& read, const sdk::Storage::PartsReader& readParts) {
            sdk::Storage::Edited edited;
            settingsChanges(*kept, mine, lastRead, read, readParts, edited.parts);
            edited.changes = more;
            if (alsoEdit) alsoEdit(read, edited.changes);
            return edited;
        });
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

DeliveryLog DeviceStorage::fetchDeliveryLog() const
{
    const auto stored = readKey(CONSENT_DELIVERIES_KEY);
    return readDeliveryLog(stored ? std::string_view(*stored) : std::string_view());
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
    return storage_->update([kept = kept_](const sdk::Storage::Reader& read) {
        std::vector<sdk::Storage::Change> changes{change(StorageKeys::SETTINGS, std::nullopt),
                                                  change(StorageKeys::USER_INTERACTION, std::nullopt)};
        // What placed the ended session's records in the backend's history
        // goes with its state.
        if (const std::string* stored = read(CONSENT_DELIVERIES_KEY)) {
            DeliveryLog log = readDeliveryLog(*stored);
            forgetEndedSessions(log, bufferFrom(kept->buffer, read(keyText(StorageKeys::CONSENTS_BUFFER))));
            changes.emplace_back(CONSENT_DELIVERIES_KEY, writeDeliveryLog(log));
        }
        if (read(CONSENT_SENDS_KEY)) changes.emplace_back(CONSENT_SENDS_KEY, std::nullopt);
        return changes;
    });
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
