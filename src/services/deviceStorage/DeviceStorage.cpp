#include "services/deviceStorage/DeviceStorage.h"

#include <stdexcept>
#include <string_view>
#include <type_traits>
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

void DeviceStorage::write(StorageKeys key, const std::string& value)
{
    storage_->putValue(std::string(text(key)), value);
}

// ---- Reading ----

StorageSettings DeviceStorage::fetchSettings() const
{
    const auto stored = read(StorageKeys::SETTINGS);
    if (!stored || isBlank(*stored)) {
        return StorageSettings{};
    }
    return readStored<StorageSettings>(StorageKeys::SETTINGS, *stored).value_or(StorageSettings{});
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

void DeviceStorage::saveSettings(const StorageSettings& settings)
{
    write(StorageKeys::SETTINGS, modules::records::toJson(settings));
}

void DeviceStorage::setUserActionPerformed(bool value)
{
    write(StorageKeys::USER_INTERACTION, value ? "true" : "false");
}

void DeviceStorage::setConsentBuffer(const ConsentBuffer& consents)
{
    write(StorageKeys::CONSENTS_BUFFER, writeConsentBuffer(consents));
}

void DeviceStorage::saveTCFData(const StorageTCF& tcfData)
{
    write(StorageKeys::TCF, modules::records::toJson(tcfData));
}

void DeviceStorage::saveTCString(const std::string& TCString)
{
    StorageTCF tcf = fetchTCFData();
    tcf.tcString = TCString;
    saveTCFData(tcf);
}

void DeviceStorage::saveVendorsDisclosed(const std::vector<std::int32_t>& vendorsDisclosed)
{
    StorageTCF tcf = fetchTCFData();
    tcf.vendorsDisclosed = vendorsDisclosed;
    saveTCFData(tcf);
}

void DeviceStorage::saveIABTCFKeys(const IABTCF_KEYS& keys)
{
    // The fields carry the key names, so the key list cannot drift from the record.
    using Fields = boost::describe::describe_members<IABTCF_KEYS, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Fields>([&](auto field) {
        const auto& value = keys.*field.pointer;
        if (!value) {
            return;
        }
        using Value = typename std::remove_cvref_t<decltype(value)>::value_type;
        if constexpr (std::is_same_v<Value, std::string>) {
            storage_->putValue(field.name, *value);
        } else {
            static_assert(std::is_same_v<Value, std::int32_t>, "An in-app key holds a text or an integer");
            storage_->putValue(field.name, std::to_string(*value));
        }
    });
}

void DeviceStorage::setCMPID(const std::string& value)
{
    write(StorageKeys::CMP_ID, value);
}

void DeviceStorage::setValue(const std::string& key, const std::string& value)
{
    storage_->putValue(key, value);
}

// ---- Deleting ----

void DeviceStorage::clear()
{
    for (const StorageKeys key : {StorageKeys::SETTINGS, StorageKeys::USER_INTERACTION, StorageKeys::CONSENTS_BUFFER}) {
        storage_->deleteKey(std::string(text(key)));
    }
}

void DeviceStorage::clearStorageByKey(const std::string& key)
{
    storage_->deleteKey(key);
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
