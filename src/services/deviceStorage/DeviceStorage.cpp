#include "services/deviceStorage/DeviceStorage.h"

#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>
#include <utility>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "modules/helpers/MapDataTransferObject.h"
#include "modules/helpers/Text.h"
#include "modules/records/Record.h"
#include "platform/foundation/Console.h"
#include "sdk/Storage.h"

namespace vardenix::services::deviceStorage {

namespace {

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

// Adds to `changes` the stored consent buffer (`stored`) with `record`
// added as addToConsentBuffer adds it. A record whose time is not a finite
// number cannot be kept there and is left out with one printed line.
void appendBufferedChange(std::vector<sdk::Storage::Change>& changes, const std::string& stored,
                          const dataFacade::DataTransferObject& record, const std::optional<std::string>& consentString)
{
    ConsentBuffer buffer = readConsentBuffer(stored);
    addToConsentBuffer(buffer, record, consentString);
    try {
        changes.push_back(change(StorageKeys::CONSENTS_BUFFER, writeConsentBuffer(buffer)));
    } catch (const modules::records::JsonWriteError&) {
        platform::Console::line("A consent decision whose time is not a number cannot be kept in the consent buffer");
    }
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

DeviceStorage::DeviceStorage(std::shared_ptr<sdk::Storage> storage) : storage_(std::move(storage))
{
    if (!storage_) {
        throw std::invalid_argument("DeviceStorage needs a storage");
    }
}

std::optional<std::string> DeviceStorage::read(StorageKeys key) const
{
    return storage_->getValue(std::string(text(key)), std::nullopt);
}

bool DeviceStorage::write(StorageKeys key, const std::string& value)
{
    return storage_->putValue(std::string(text(key)), value);
}

// ---- Reading ----

StorageSettings DeviceStorage::fetchSettings() const
{
    auto stored = read(StorageKeys::SETTINGS);
    if (!stored || isBlank(*stored)) {
        return StorageSettings{};
    }
    if (kept_ && kept_->text == *stored) return kept_->record;
    auto record = readStored<StorageSettings>(StorageKeys::SETTINGS, *stored);
    if (!record) return StorageSettings{};
    kept_ = KeptSettings{std::move(*stored), *record, false};
    return std::move(*record);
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
    return storage_->getValue(key, std::nullopt);
}

// ---- Writing ----

std::string DeviceStorage::settingsText(const StorageSettings& settings) const
{
    if (kept_ && kept_->written && kept_->record == settings) return kept_->text;
    std::string text = modules::records::toJson(settings);
    // The text reads back to the record unless the writer had to replace
    // bytes that are no UTF-8 by U+FFFD; a text holding U+FFFD is not kept.
    if (text.find("\xEF\xBF\xBD") == std::string::npos) {
        kept_ = KeptSettings{text, settings, true};
    } else {
        kept_.reset();
    }
    return text;
}

bool DeviceStorage::saveSettings(const StorageSettings& settings)
{
    return write(StorageKeys::SETTINGS, settingsText(settings));
}

bool DeviceStorage::setUserActionPerformed(bool value)
{
    return write(StorageKeys::USER_INTERACTION, value ? "true" : "false");
}

bool DeviceStorage::saveSession(const StorageSettings& settings, bool userActionPerformed)
{
    return storage_->apply({change(StorageKeys::SETTINGS, settingsText(settings)),
                            change(StorageKeys::USER_INTERACTION, userActionPerformed ? "true" : "false")});
}

bool DeviceStorage::saveDecision(const StorageSettings& settings, const dataFacade::DataTransferObject& record,
                                 std::optional<bool> userActionPerformed)
{
    std::vector<sdk::Storage::Change> changes{change(StorageKeys::SETTINGS, settingsText(settings))};
    appendBufferedChange(changes, getConsentBuffer(), record, std::nullopt);
    if (userActionPerformed) {
        changes.push_back(change(StorageKeys::USER_INTERACTION, *userActionPerformed ? "true" : "false"));
    }
    return storage_->apply(changes);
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
    if (pendingSave) appendBufferedChange(changes, getConsentBuffer(), pendingSave->record, pendingSave->consentString);
    return storage_->apply(changes);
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

StorageSettings DeviceStorage::mapStorageSettings(const settings::ExtendedSettings& settings,
                                                  const std::vector<settings::Service>& services)
{
    StorageSettings stored{settings.controllerId, settings.id, modules::helpers::activeSettingsLanguage(settings), {}, settings.version};
    stored.services.reserve(services.size());
    for (const auto& service : services) {
        stored.services.push_back(
            StorageService{service.consent.history, service.id, service.processorId, service.consent.status});
    }
    return stored;
}

// ---- Replacing the store ----

void DeviceStorage::init(const platform::Context& context)
{
    storage_ = std::make_shared<sdk::Storage>(std::nullopt, context);
}

void DeviceStorage::resetInstance()
{
    // A Storage holds nothing but its device store, so a copy is a fresh
    // adapter over that same store.
    storage_ = std::make_shared<sdk::Storage>(*storage_);
}

}  // namespace vardenix::services::deviceStorage
