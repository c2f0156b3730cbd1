// Any text as the stored settings record: every read answers (the record or
// the empty one), and what the reader made of it, written back, reads again
// as the same record.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/StoredValues.h"

using namespace vardenix;
using services::deviceStorage::StorageSettings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    auto& storage = fuzz::deviceStorage();
    if (!storage.setValue("vx_settings", std::string(fuzz::asText(data, size)))) fuzz::fail("store write failed");

    const StorageSettings settings = storage.fetchSettings();
    if (storage.fetchSettingsVersion() != settings.version) fuzz::fail("version differs from the record's");
    if (storage.getSettingsId() != settings.id) fuzz::fail("id differs from the record's");
    if (storage.getControllerId() != settings.controllerId) fuzz::fail("controller id differs from the record's");
    if (storage.getSettingsLanguage() != settings.language) fuzz::fail("language differs from the record's");
    if (storage.settingsExist() != settings.isObjectWithValues()) fuzz::fail("settingsExist");

    if (!storage.saveSettings(settings)) fuzz::fail("store write failed");
    if (!(storage.fetchSettings() == settings)) fuzz::fail("the record written back reads differently");
    return 0;
}
