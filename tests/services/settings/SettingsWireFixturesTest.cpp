/*
 * Checks the JSON fixture files on disk with the same functions that read and hash settings. For
 * each publisher and language it reads the settings file, computes the template file's name from
 * the references inside, and requires that this file exists and holds the same templates in the
 * same order. The names computed on the way are collected, so that a template file nobody asks for
 * is noticed at the end. Two more tests look at single publishers for particular content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "services/settings/Constants.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/ServicesRequest.h"

namespace vardenix::services::settings {
namespace {

namespace fs = std::filesystem;

// The build must define VARDENIX_FIXTURES_DIR as a path that exists when the tests run.
const fs::path ROOT = fs::path(VARDENIX_FIXTURES_DIR);

std::string fileText(const fs::path& path)
{
    // Binary mode keeps the bytes free of newline translation. A file that can't be opened is
    // reported without stopping, and the result is then an empty text, which is not valid JSON for
    // the parsers that receive it.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path settingsFile(const std::string& settingsId, const std::string& language)
{
    // For "Tc9pW4kHs" and "en" this gives settings/Tc9pW4kHs/latest/en.json below ROOT.
    return ROOT / "settings" / settingsId / "latest" / (language + ".json");
}

// The request list's file name, as a settings load computes it: the backend
// client drops the first-layer template, then deactivated ones go.
std::string templateFileName(LegacySettings settings)
{
    // The parameter is a copy, so the caller's settings keep their first-layer entry. The entry
    // has to go before hashing, because the name is computed from the entries that remain.
    std::erase_if(settings.consentTemplates,
                  [](const LegacyService& service) { return service.templateId == Constants::FIRST_LAYER_SERVICE_ID; });
    return createServicesJsonHash(mapServicesHashArray(removeDeactivatedServices(settings)));
}

// The order of the languages matters, since they are compared as vectors with the lists in the
// files.
struct Publisher {
    std::string settingsId;
    std::vector<std::string> languages;
};

// This list is kept by hand. A settings folder that isn't named here is not read, and a template
// file needed only by such a folder would be reported as stale.
const std::vector<Publisher> PUBLISHERS = {
    {"Qm7vR2xLd", {"en", "de"}}, {"Wq3nT8vLe", {"en", "de"}}, {"Tc9pW4kHs", {"en"}}, {"Lw6nDe4Rk", {"en", "de"}}};

TEST(SettingsWireFixtures, EverySettingsFileReadsWithItsTemplateFile)
{
    std::set<std::string> usedTemplateFiles;
    for (const auto& publisher : PUBLISHERS) {
        const boost::json::value languages =
            boost::json::parse(fileText(ROOT / "settings" / publisher.settingsId / "latest" / "languages.json"));
        std::vector<std::string> offered;
        for (const auto& language : languages.at("languagesAvailable").as_array()) {
            offered.emplace_back(language.as_string());
        }
        // The language list is stored in languages.json and again in each settings file; both
        // copies must match the table above.
        EXPECT_EQ(offered, publisher.languages);

        for (const auto& language : publisher.languages) {
            SCOPED_TRACE(publisher.settingsId + "/" + language);
            const LegacySettings settings = readLegacySettings(fileText(settingsFile(publisher.settingsId, language)));
            EXPECT_EQ(settings.settingsId, publisher.settingsId);
            EXPECT_EQ(settings.language, language);
            EXPECT_EQ(settings.languagesAvailable, publisher.languages);

            const std::string fileName = templateFileName(settings);
            // The extension is added because the scan at the end compares complete file names.
            usedTemplateFiles.insert(fileName + ".json");
            const fs::path templateFile = ROOT / "consent-templates" / (fileName + ".json");
            // A missing file ends the whole test at once, so the remaining publishers and the scan
            // for stale files are skipped.
            ASSERT_TRUE(fs::exists(templateFile)) << "no template file " << templateFile;
            const std::vector<LegacyHashService> templates = readConsentTemplates(fileText(templateFile));

            // Exactly the requested templates, each in the settings language.
            LegacySettings trimmed = settings;
            std::vector<ServiceHashArrayObject> served;
            for (const auto& hashService : templates) {
                EXPECT_EQ(hashService.language, language) << hashService.templateId;
                served.push_back({hashService.templateId, hashService.language, hashService.version});
            }
            // The same filtering as in templateFileName is repeated here, because that function
            // returns only the name and not the list behind it.
            std::erase_if(trimmed.consentTemplates, [](const LegacyService& service) {
                return service.templateId == Constants::FIRST_LAYER_SERVICE_ID;
            });
            // Vectors are compared, so a template file with the right templates in another order
            // fails as well.
            EXPECT_EQ(served, mapServicesHashArray(removeDeactivatedServices(trimmed)));
        }
    }

    // No stale template file lies around.
    for (const auto& entry : fs::directory_iterator(ROOT / "consent-templates")) {
        // A failure here means that no listed publisher and language computes this name, for
        // example after a version in a settings file changed and the old template file was left
        // behind.
        EXPECT_TRUE(usedTemplateFiles.count(entry.path().filename().string())) << entry.path();
    }
}

TEST(SettingsWireFixtures, TheGdprPublisherCoversTheInterestingCases)
{
    const LegacySettings en = readLegacySettings(fileText(settingsFile("Qm7vR2xLd", "en")));
    const LegacySettings de = readLegacySettings(fileText(settingsFile("Qm7vR2xLd", "de")));
    EXPECT_FALSE(en.tcf2Enabled);

    // The two languages differ in their texts only.
    const auto references = [](const LegacySettings& settings) {
        // Ids and versions are collected in list order, so the comparison below also requires both
        // languages to list their services in the same sequence.
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& service : settings.consentTemplates) {
            out.emplace_back(service.templateId, service.version);
        }
        return out;
    };
    EXPECT_EQ(references(en), references(de));
    // The loop indexes both lists with one counter, so unequal sizes must stop the test before it
    // reads past the end of the shorter one.
    ASSERT_EQ(en.categories.size(), de.categories.size());
    for (std::size_t n = 0; n < en.categories.size(); ++n) {
        EXPECT_EQ(en.categories[n].categorySlug, de.categories[n].categorySlug);
    }
    EXPECT_NE(en.labels, de.labels);
    // Ids and versions are equal in both, but each hash entry also carries the language, so the
    // names must differ.
    EXPECT_NE(templateFileName(en), templateFileName(de));

    EXPECT_TRUE(std::any_of(en.categories.begin(), en.categories.end(), [](auto& c) { return c.isEssential; }));
    EXPECT_TRUE(std::any_of(en.categories.begin(), en.categories.end(), [](auto& c) { return c.isHidden; }));
    EXPECT_TRUE(std::any_of(en.consentTemplates.begin(), en.consentTemplates.end(),
                            [](auto& s) { return s.isDeactivated && !s.subConsents.empty(); }));
    EXPECT_TRUE(std::any_of(en.consentTemplates.begin(), en.consentTemplates.end(),
                            [](auto& s) { return s.templateId == Constants::FIRST_LAYER_SERVICE_ID; }));
    EXPECT_TRUE(std::any_of(en.consentTemplates.begin(), en.consentTemplates.end(),
                            [](auto& s) { return s.categorySlug == Constants::CATEGORY_NONE; }));
    EXPECT_EQ(en.customization.font->size, 14);  // written as "14"

    // The template file uses lone texts where lists are allowed.
    const std::string raw = fileText(ROOT / "consent-templates" / (templateFileName(en) + ".json"));
    // The file is parsed as plain JSON because readConsentTemplates turns a lone text into a list,
    // after which the two forms can't be told apart.
    const boost::json::value parsed = boost::json::parse(raw);
    std::set<std::string> keysWithLoneText;
    for (const auto& element : parsed.as_array()) {
        for (const char* key : {"dataCollectedList", "dataPurposesList", "dataRecipientsList", "technologyUsed"}) {
            const auto* value = element.as_object().if_contains(key);
            if (value != nullptr && value->is_string()) {
                keysWithLoneText.insert(key);
            }
        }
    }
    // The set holds a key once however often it occurs, so 4 means that each of the four keys has
    // a lone text in at least one template.
    EXPECT_EQ(keysWithLoneText.size(), 4u);
}

TEST(SettingsWireFixtures, TheTcfPublisherHasTcfOn)
{
    const LegacySettings settings = readLegacySettings(fileText(settingsFile("Tc9pW4kHs", "en")));
    EXPECT_TRUE(settings.tcf2Enabled);
    EXPECT_EQ(settings.tcf2.scope, TCF_SCOPE::GLOBAL);
    EXPECT_FALSE(settings.tcf2.selectedVendorIds.empty());
    EXPECT_FALSE(settings.tcf2.selectedStacks.empty());
    // In this fixture the domain has no value, unlike in the sample object of tcf2Object, which
    // sets one.
    EXPECT_EQ(settings.tcf2.consensuDomain, std::nullopt);
}

}  // namespace
}  // namespace vardenix::services::settings
