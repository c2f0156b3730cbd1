#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/IABTCF_KEYS.h"
#include "services/deviceStorage/StorageKeys.h"
#include "services/deviceStorage/StorageSettings.h"
#include "services/deviceStorage/StorageTCF.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Service.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::sdk {
class Storage;
}

namespace vardenix::services::deviceStorage {

// The one reader and writer of what the system keeps on the device between
// runs (the keys of StorageKeys, the "IABTCF_" keys, and keys the host
// names). Nothing is cached: every read goes to the store and every write
// replaces the whole value of its key.
//
// Reads never fail. An absent key answers the empty value of its operation.
// A stored value that cannot be read (not JSON, the wrong shape, a required
// key missing) is treated as absent, with one printed line that names the key
// but neither the value nor any identifier; the next write of that key
// replaces it. Main thread only.
class DeviceStorage {
public:
    // `storage` must not be null (std::invalid_argument).
    explicit DeviceStorage(std::shared_ptr<sdk::Storage> storage);

    // ---- Reading ----

    // "vx_settings": absent, empty or blank gives the empty record (four
    // empty texts, no services). Keys the record does not declare are skipped.
    StorageSettings fetchSettings() const;
    std::string fetchSettingsVersion() const;
    std::string getSettingsId() const;
    std::string getControllerId() const;
    std::string getSettingsLanguage() const;
    // Whether stored settings exist: StorageSettings::isObjectWithValues.
    bool settingsExist() const;
    // "vx_user_interaction" is exactly "true" (case-sensitive, untrimmed).
    bool fetchUserActionPerformed() const;
    // The stored buffer text unchanged, "" when absent; see readConsentBuffer.
    std::string getConsentBuffer() const;
    // "vx_tcf": absent gives no vendors and an empty TC string; a blank
    // value is unreadable and answers the same.
    StorageTCF fetchTCFData() const;
    // The stored TC string: "" when "vx_tcf" is absent, blank or unreadable.
    std::string fetchTCString() const;
    // The text under `key`, or nullopt when the key is absent.
    std::optional<std::string> getValueByKey(const std::string& key) const;

    // ---- Writing ----

    void saveSettings(const StorageSettings& settings);
    // Stores "true" or "false".
    void setUserActionPerformed(bool value);
    // Stores writeConsentBuffer(consents); an empty buffer is stored as "{}".
    // Throws modules::records::JsonWriteError for a non-finite key or
    // timestamp, storing nothing.
    void setConsentBuffer(const ConsentBuffer& consents);
    void saveTCFData(const StorageTCF& tcfData);
    // Replaces the TC string and keeps the disclosed vendors (none when
    // "vx_tcf" is absent or unreadable).
    void saveTCString(const std::string& TCString);
    // Replaces the disclosed vendors and keeps the TC string ("" when
    // "vx_tcf" is absent or unreadable).
    void saveVendorsDisclosed(const std::vector<std::int32_t>& vendorsDisclosed);
    // Writes each non-null field under the key of its name, one write per
    // key, in field order: integers as their decimal text ("1", "-3"), texts
    // unchanged (an empty text too). A null field leaves its key as it is.
    void saveIABTCFKeys(const IABTCF_KEYS& keys);
    // Stores `value` under "CMP-ID".
    void setCMPID(const std::string& value);
    void setValue(const std::string& key, const std::string& value);

    // ---- Deleting ----

    // Deletes "vx_settings", "vx_user_interaction" and "vx_consents_buffer",
    // in that order, and nothing else: "vx_tcf", "CMP-ID", the "IABTCF_" keys
    // and keys written through setValue stay.
    void clear();
    // Deletes `key`; nothing happens when it is absent.
    void clearStorageByKey(const std::string& key);

    // ---- Building ----

    // The stored form of `settings` with `services` (in their order; the
    // settings' categories are not consulted). The language is the selected
    // language of the active variant's UI settings (`tcfui` with TCF enabled,
    // else `ui`). Throws std::invalid_argument when those are missing.
    static StorageSettings mapStorageSettings(const settings::ExtendedSettings& settings,
                                              const std::vector<settings::Service>& services);

    // ---- Replacing the store ----

    // From now on reads and writes go to the device store of `context`.
    void init(const platform::Context& context);
    // Replaces the store adapter by a fresh one over the same device store.
    void resetInstance();

private:
    std::optional<std::string> read(StorageKeys key) const;
    void write(StorageKeys key, const std::string& value);

    std::shared_ptr<sdk::Storage> storage_;
};

}  // namespace vardenix::services::deviceStorage
