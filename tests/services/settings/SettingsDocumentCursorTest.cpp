/*
 * Reads the same text once with the cursor and once through a parsed document, and requires both
 * to give the same record. The inputs are the settings and consent template files of the sample
 * backend, plus a stored settings record built in code and written out first. The readers are
 * called directly, so a cursor that declines shows up as a failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "services/dataFacade/ConsentHistory.h"
#include "services/deviceStorage/StorageSettings.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacySettings.h"

// The backend's documents and the stored settings record are read along the
// text, not through a parsed document: the reader must take them itself
// (declining would only cost time, so nothing else would notice) and read
// them as the document would.

namespace vardenix::services::settings {
namespace {

namespace fs = std::filesystem;
namespace records = modules::records;

// Binary mode keeps line endings as they are in the file, so both readers get its exact bytes.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The two results are compared as JSON, so T needs no equality operator. A decline is reported
// without ending the test, and the label tells which text it was.
template <class T>
void expectReadAlongTheText(const std::string& text, const std::string& label)
{
    SCOPED_TRACE(label);
    try {
        const T viaCursor = records::detail::fromJsonCursor<T>(text, records::ReadMode::Lenient);
        EXPECT_EQ(records::toJson(viaCursor),
                  records::toJson(records::detail::fromJsonDocument<T>(text, records::ReadMode::Lenient)));
    } catch (const records::detail::CursorDeclined&) {
        ADD_FAILURE() << "declined";
    }
}

TEST(SettingsDocumentCursor, SampleBackendDocumentsAreReadAlongTheText)
{
    const fs::path root(VARDENIX_FIXTURES_DIR);
    int settingsFiles = 0;
    // The languages files lie in the same tree but have another shape, so they are passed over.
    for (const auto& entry : fs::recursive_directory_iterator(root / "settings")) {
        if (entry.path().filename() == "languages.json" || entry.path().extension() != ".json") {
            continue;
        }
        expectReadAlongTheText<LegacySettings>(fileText(entry.path()), entry.path().string());
        ++settingsFiles;
    }
    int templateFiles = 0;
    for (const auto& entry : fs::directory_iterator(root / "consent-templates")) {
        expectReadAlongTheText<std::vector<LegacyHashService>>(fileText(entry.path()), entry.path().string());
        ++templateFiles;
    }
    // Guards against a pass with nothing read, as empty folders would skip both loops.
    EXPECT_GT(settingsFiles, 0);
    EXPECT_GT(templateFiles, 0);
}

TEST(SettingsDocumentCursor, TheStoredSettingsRecordIsReadAlongTheText)
{
    deviceStorage::StorageSettings stored;
    stored.controllerId = "controller";
    stored.id = "Qm7vR2xLd";
    stored.language = "de";
    stored.version = "3.1.0";
    for (int i = 0; i < 3; ++i) {
        deviceStorage::StorageService service;
        service.id = "service-" + std::to_string(i);
        service.processorId = "processor-" + std::to_string(i);
        service.status = i % 2 == 0;
        // The time is too large for 32 bits and differs by 1 per service, so a reader that cut or
        // rounded it would show up in the comparison.
        service.history.push_back(dataFacade::ConsentHistory{
            dataFacade::CONSENT_ACTION::ACCEPT_ALL_SERVICES, true, dataFacade::CONSENT_TYPE::EXPLICIT, "de",
            1.7000000005e12 + i, dataFacade::Versions{"SDK-1.0.0", "1.0." + std::to_string(i), "3.1.0"}});
        stored.services.push_back(service);
    }
    expectReadAlongTheText<deviceStorage::StorageSettings>(records::toJson(stored), "written");
}

}  // namespace
}  // namespace vardenix::services::settings
