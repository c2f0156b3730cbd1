/*
 * Runs saved settings documents and their template files through the whole mapping and compares
 * the results with known values. Load rebuilds the state that mapping expects: references are
 * filtered first, and the list that remains decides which template file is read. mapSettings then
 * turns the pair into an ExtendedSettings, which the tests inspect through serviceById and
 * layoutOf. The last test instead walks whole records with forEachText, once to lengthen the input
 * and once to check the output. The tests share no mutable state of their own, but they need the
 * fixture directory on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "modules/helpers/Text.h"
#include "modules/records/Record.h"
#include "platform/foundation/Random.h"
#include "services/settings/Constants.h"
#include "services/settings/MappingServices.h"
#include "services/settings/ServicesRequest.h"
#include "tests/services/settings/SettingsMappingSamples.h"

namespace vardenix::services::settings {
namespace {

// The random source of the identity ids.
platform::Random& ids()
{
    // Handing out a reference relies on the random source outliving the pointer that
    // secureRandom() returns here.
    return *platform::secureRandom();
}

namespace fs = std::filesystem;
using mappingSamples::isIdentityId;
using modules::records::toString;
using Texts = std::vector<std::string>;

// The macro has to come from the build as a string. The tests find both the settings and the
// consent-templates directories below this path.
const fs::path ROOT = fs::path(VARDENIX_FIXTURES_DIR);

// Returns the bytes of a file unchanged. EXPECT is used because a fatal ASSERT cannot leave a
// function that returns a value, so a file that cannot be opened is recorded as a failure with its
// path and the caller goes on with an empty text.
std::string fileText(const fs::path& path)
{
    // Binary mode keeps line endings as they are on disk on every platform.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The two documents as a settings load holds them before mapping: the
// backend client has dropped the first-layer template, deactivated
// templates are gone, and the template file is the one the request list
// names.
struct Load {
    LegacySettings settings;
    std::vector<LegacyHashService> templates;
};

// Rebuilds the input of a mapping for one settings id and language. The order matters: both
// removals must come before the file name is made, because the name is derived from the references
// that are left.
Load load(const std::string& settingsId, const std::string& language)
{
    Load result;
    result.settings = readLegacySettings(fileText(ROOT / "settings" / settingsId / "latest" / (language + ".json")));
    // A reference to the first-layer template left in here would change the request list and so
    // the file name, and no template would match it later.
    std::erase_if(result.settings.consentTemplates,
                  [](const LegacyService& service) { return service.templateId == Constants::FIRST_LAYER_SERVICE_ID; });
    removeDeactivatedServices(result.settings);
    // The name depends only on the filtered references, so changing a fixture's reference list
    // also means renaming its template file.
    const std::string fileName = createServicesJsonHash(mapServicesHashArray(result.settings));
    result.templates = readConsentTemplates(fileText(ROOT / "consent-templates" / (fileName + ".json")));
    return result;
}

// Finds a mapped service by category and id. The slug is needed because one id can be mapped in
// several places. The result points into `settings`, which must therefore outlive it. A missing
// service throws, which GoogleTest reports as a failure of the running test.
const Service& serviceById(const ExtendedSettings& settings, const std::string& slug, const std::string& id)
{
    for (const Category& category : settings.categories) {
        if (category.slug != slug) {
            continue;
        }
        for (const Service& service : category.services) {
            if (service.id == id) {
                return service;
            }
        }
    }
    throw std::runtime_error("no service " + id + " in " + slug);
}

// Reduces the mapped categories to slugs and service ids, so that one comparison covers grouping
// and order. A category without services stays in the result with an empty list.
std::vector<std::pair<std::string, Texts>> layoutOf(const ExtendedSettings& settings)
{
    std::vector<std::pair<std::string, Texts>> layout;
    for (const Category& category : settings.categories) {
        Texts ids;
        for (const Service& service : category.services) {
            ids.push_back(service.id);
        }
        layout.emplace_back(category.slug, ids);
    }
    return layout;
}

TEST(SettingsMappingFixtures, GdprDocumentMapsEndToEnd)
{
    // No controller id is passed to the mapping below, so it has to draw one, which is why only
    // its form is checked.
    const Load en = load("Qm7vR2xLd", "en");
    const ExtendedSettings settings = mapSettings(en.settings, en.templates, std::nullopt, ids());

    EXPECT_TRUE(isIdentityId(settings.controllerId)) << settings.controllerId;
    EXPECT_EQ(settings.id, "Qm7vR2xLd");
    EXPECT_EQ(settings.version, "3.2.1");
    EXPECT_FALSE(settings.isTcfEnabled);
    EXPECT_FALSE(settings.acceptAllImplicitlyOutsideEU);
    EXPECT_EQ(settings.showFirstLayerOnVersionChange, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(settings.dataExchangeSettings,
              (std::vector<DataExchangeSetting>{{{"vxDataLayer"}, 0}, {{"vx_consent_change"}, 1}}));

    // The catch-all `none` comes last, after the document's own categories.
    EXPECT_EQ(layoutOf(settings), (std::vector<std::pair<std::string, Texts>>{
                                      {"essential", {"Ck3Ns8Wq1", "Px8Lm2Tz5"}},
                                      {"functional", {"Fg6Yt1Rb4"}},
                                      {"marketing", {"Ad4Qw9Zn2"}},
                                      {"analytics", {"Ay8Gs3Ho7", "Rt5Ux3Jc8"}},
                                      {"hidden-tech", {"Sn2Er5Tg8"}},
                                      {"none", {"Nw3Ox6Pi9"}},
                                  }));

    // Consent, essential and hidden per service.
    struct Expected {
        const char* slug;
        const char* id;
        bool status;
        bool isEssential;
        bool isHidden;
    };
    // The rows keep the three flags apart: the essential services are on and visible, Rt5Ux3Jc8 is
    // hidden while its consent is off, and the last two are hidden with consent on although they
    // are not essential.
    for (const auto& e : std::vector<Expected>{{"essential", "Ck3Ns8Wq1", true, true, false},
                                               {"essential", "Px8Lm2Tz5", true, true, false},
                                               {"functional", "Fg6Yt1Rb4", false, false, false},
                                               {"analytics", "Rt5Ux3Jc8", false, false, true},
                                               {"hidden-tech", "Sn2Er5Tg8", true, false, true},
                                               {"none", "Nw3Ox6Pi9", true, false, true}}) {
        const Service& service = serviceById(settings, e.slug, e.id);
        EXPECT_EQ(service.consent.status, e.status) << e.id;
        EXPECT_EQ(service.isEssential, e.isEssential) << e.id;
        EXPECT_EQ(service.isHidden, e.isHidden) << e.id;
        EXPECT_TRUE(service.consent.history.empty()) << e.id;
        EXPECT_EQ(service.language, (Language{{"en", "de"}, std::nullopt, "en"})) << e.id;
    }

    // Lone texts, fallbacks and twins as the real template file exercises them.
    const Service& cdn = serviceById(settings, "essential", "Px8Lm2Tz5");
    // A list property given as one lone text arrives as a list with a single element.
    EXPECT_EQ(cdn.dataCollected, Texts{"IP address"});
    EXPECT_EQ(cdn.technologiesUsed, Texts{"Cookies"});
    EXPECT_EQ(cdn.retentionPeriodDescription, "30 days");
    EXPECT_EQ(cdn.description, "Delivers the app's images and scripts.");
    // Both description fields are filled from the same resolved text, so they must agree.
    EXPECT_EQ(cdn.serviceDescription, cdn.description);
    EXPECT_EQ(cdn.processingCompany.name, "Edge Cache Inc.");

    const Service& maps = serviceById(settings, "functional", "Fg6Yt1Rb4");
    EXPECT_EQ(maps.description, "Maps in the store finder");
    EXPECT_EQ(maps.dataPurposes, Texts{"Maps"});
    EXPECT_EQ(maps.dataRecipients, Texts{"Map Tiles Ltd."});
    // The fatal check stops the test before an element is read from a list of the wrong size.
    ASSERT_EQ(maps.subServices.size(), 1u);
    EXPECT_EQ(maps.subServices[0].description, "Address lookup");
    EXPECT_EQ(maps.subServices[0].baseServiceDescription, "Address lookup");
    EXPECT_EQ(maps.subServices[0].name, "Geo Lookup Ltd.");

    const Service& ads = serviceById(settings, "marketing", "Ad4Qw9Zn2");
    EXPECT_EQ(ads.description, "An advertising network that serves personalised ads.");
    EXPECT_EQ(ads.retentionPeriodDescription, "13 months");
    EXPECT_EQ(ads.urls.privacyPolicy, "https://adreach.example/privacy");
    EXPECT_EQ(ads.legalBasis, Texts{"Art. 6 (1) (a) GDPR"});
    ASSERT_EQ(ads.subServices.size(), 2u);
    EXPECT_EQ(ads.subServices[0].id, "Vk2Hs7Pe9");
    EXPECT_EQ(ads.subServices[0].description, "Turns addresses into map positions.");
    // The same id is also a service of its own under `analytics`; here it appears as a part of
    // another service.
    EXPECT_EQ(ads.subServices[1].id, "Rt5Ux3Jc8");
    EXPECT_EQ(ads.subServices[1].description, "");
    EXPECT_EQ(ads.subServices[1].dataPurposes, (Texts{"Retargeting", "Analytics"}));

    // insert(...).second is false when the id was already in the set, so this proves that no two
    // services share a processor id, across categories too.
    std::set<std::string> processorIds;
    for (const Category& category : settings.categories) {
        for (const Service& service : category.services) {
            EXPECT_TRUE(isIdentityId(service.processorId)) << service.id;
            EXPECT_TRUE(processorIds.insert(service.processorId).second) << service.id;
        }
    }

    // A document with TCF off fills `ui` and leaves `tcfui` empty; the TCF document below does the
    // reverse. The fatal check guards the dereference that follows.
    ASSERT_TRUE(settings.ui.has_value());
    EXPECT_FALSE(settings.tcfui.has_value());
    const UISettings& ui = *settings.ui;
    // Comparing the printed record covers every field it prints in one step, and a failure shows
    // the field names.
    EXPECT_EQ(toString(ui.customization),
              "Customization(color=CustomizationColor(primary=#1B6E5A), "
              "font=CustomizationFont(family=Helvetica Neue, size=14), theme=1, "
              "logoUrl=https://cdn.shop.example/brand/logo.png)");
    // The middle field is set here, whereas the language of a service leaves it null.
    EXPECT_EQ(ui.language, (Language{{"en", "de"}, true, "en"}));
    EXPECT_TRUE(ui.firstLayer.isOverlayEnabled);
    EXPECT_TRUE(ui.secondLayer.isOverlayEnabled);
    EXPECT_EQ(ui.firstLayer.firstLayerDescription.shortDescription, "We use third-party services. You decide.");
    EXPECT_EQ(ui.buttons.showSecondLayer.url, std::nullopt);
    EXPECT_EQ(ui.links.imprint.url, "https://shop.example/imprint");
    EXPECT_EQ(ui.labels.general.readMore, "Read more");
    EXPECT_EQ(ui.labels.general.explicitLabel, "Explicit");

    // The TCF block of a GDPR document still gives the options, with our
    // defaults for its nulls.
    ASSERT_TRUE(settings.tcf.has_value());
    EXPECT_EQ(toString(*settings.tcf),
              "TCFOptions(cmpId=5, cmpVersion=3, consensuScriptPath=/browser-sdk/1.7.1/cookie-bridge.html, "
              "consensuSubdomain=https://consensu.vardenix.com:443, gdprApplies=true, isServiceSpecific=true, "
              "publisherCountryCode=DE, purposeOneTreatment=false, vendorIds=[], stackIds=[])");
}

TEST(SettingsMappingFixtures, GermanDocumentMapsWithItsOwnTemplateFile)
{
    // The German document has its own reference list and so leads to its own template file. The
    // texts checked below show that the language carries through to both the interface and the
    // services.
    const Load de = load("Qm7vR2xLd", "de");
    const ExtendedSettings settings = mapSettings(de.settings, de.templates, std::string("ctrl"), ids());
    // A controller id that is passed in is kept as it is, even when it does not have the form of a
    // drawn one.
    EXPECT_EQ(settings.controllerId, "ctrl");
    ASSERT_TRUE(settings.ui.has_value());
    EXPECT_EQ(settings.ui->language.selected, "de");
    EXPECT_EQ(settings.ui->buttons.acceptAll.label, "Alle akzeptieren");
    EXPECT_EQ(serviceById(settings, "marketing", "Ad4Qw9Zn2").language.selected, "de");
}

TEST(SettingsMappingFixtures, TcfDocumentMapsEndToEnd)
{
    const Load en = load("Tc9pW4kHs", "en");
    const ExtendedSettings settings = mapSettings(en.settings, en.templates, std::string("given-controller"), ids());

    EXPECT_EQ(settings.controllerId, "given-controller");
    EXPECT_TRUE(settings.isTcfEnabled);
    EXPECT_FALSE(settings.ui.has_value());
    ASSERT_TRUE(settings.tcfui.has_value());
    // The catch-all is present even though no service falls into it.
    EXPECT_EQ(layoutOf(settings), (std::vector<std::pair<std::string, Texts>>{
                                      {"essential", {"Ck3Ns8Wq1"}}, {"analytics", {"Ay8Gs3Ho7"}}, {"none", {}}}));

    const TCFUISettings& tcfui = *settings.tcfui;
    EXPECT_EQ(tcfui.firstLayer.appLayerNoteResurface, "We will ask you again when our vendors change.");
    EXPECT_EQ(tcfui.firstLayer.tcfFirstLayerDescription.additionalInfo,
              "You can withdraw your consent at any time in the privacy settings.");
    // The two layers differ here, so a mapping that copied one layer's overlay flag to the other
    // would fail.
    EXPECT_TRUE(tcfui.firstLayer.isOverlayEnabled);
    EXPECT_FALSE(tcfui.secondLayer.isOverlayEnabled);
    EXPECT_EQ(tcfui.secondLayer.TCFSecondLayerDescription, "Choose the purposes and vendors you agree to.");
    EXPECT_EQ(tcfui.labels.vendor.legitimateInterest, "Purposes processed by Legitimate Interest");
    EXPECT_EQ(tcfui.labels.nonTCFLabels.general.controllerId, "Controller ID");

    ASSERT_TRUE(settings.tcf.has_value());
    // Unlike the GDPR document, this one lists vendors and stacks, so the order and content of
    // both lists are checked.
    EXPECT_EQ(toString(*settings.tcf),
              "TCFOptions(cmpId=314, cmpVersion=3, consensuScriptPath=/browser-sdk/1.7.1/cookie-bridge.html, "
              "consensuSubdomain=https://consensu.vardenix.com:443, gdprApplies=true, isServiceSpecific=true, "
              "publisherCountryCode=DE, purposeOneTreatment=false, vendorIds=[8, 10, 21, 28, 32, 50, 52], "
              "stackIds=[1, 42])");
}

TEST(SettingsMappingFixtures, ADocumentStillListingTheFirstLayerTemplateCannotBeMapped)
{
    // The template file never holds the first-layer template; mapping the
    // document without the backend client's filtering must fail cleanly.
    const Load en = load("Qm7vR2xLd", "en");
    // Reads the same document again but leaves out only the removal of the first-layer reference.
    // Deactivated services are still removed, so they cannot be the cause of the exception.
    LegacySettings raw = readLegacySettings(fileText(ROOT / "settings" / "Qm7vR2xLd" / "latest" / "en.json"));
    removeDeactivatedServices(raw);
    EXPECT_THROW(mapSettings(raw, en.templates, std::nullopt, ids()), SettingsMappingError);
}

// Calls `visit` on every text of a record: every field, list and optional,
// however deep.
template <class Visit>
void forEachText(std::string& text, Visit& visit)
{
    // The end of the recursion: the other overloads only lead here, and the visitor receives a
    // reference so that it may change the text in place.
    visit(text);
}
// Numbers, flags and enums hold no text, but the walk over a record passes every field on, so they
// need an overload that does nothing.
template <class T, class Visit>
requires std::is_arithmetic_v<T> || std::is_enum_v<T>
void forEachText(T&, Visit&) {}
// The overloads call one another, so they are declared before any body; a list of optionals of
// records then resolves whatever the nesting.
template <class T, class Visit>
void forEachText(std::optional<T>& value, Visit& visit);
template <class T, class Visit>
void forEachText(std::vector<T>& values, Visit& visit);
template <class T, class Visit>
requires boost::describe::has_describe_members<T>::value void forEachText(T& record, Visit& visit);

template <class T, class Visit>
void forEachText(std::optional<T>& value, Visit& visit)
{
    // An empty optional is passed over, so the visitor neither sees it nor fills it.
    if (value) forEachText(*value, visit);
}
template <class T, class Visit>
void forEachText(std::vector<T>& values, Visit& visit)
{
    for (T& value : values) forEachText(value, visit);
}
template <class T, class Visit>
requires boost::describe::has_describe_members<T>::value void forEachText(T& record, Visit& visit)
{
    // Visits the public members that the type describes itself; without mod_inherited, members of
    // a base class are not part of this list. A field whose type fits none of the overloads stops
    // the compilation instead of being skipped silently.
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) { forEachText(record.*member.pointer, visit); });
}

// Whether the text ends with a whole UTF-8 character.
bool endsOnACharacter(const std::string& text)
{
    // Steps back over continuation bytes until `start` is one past the lead byte. For the bytes 61
    // E2 82 AC it goes from 4 to 2, the lead is E2 and its length 3 equals 4 - 1. With the last
    // byte cut off, 3 is compared with 2 and the result is false.
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    // Nothing but continuation bytes is no whole character, while the empty text counts as a clean
    // end.
    if (start == 0) return text.empty();
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    return length == text.size() - (start - 1);
}

TEST(SettingsMappingFixtures, EveryTextOfAHostileDocumentIsCutToTheLimitOnACharacter)
{
    // 6000 bytes of three-byte characters after every text of both documents,
    // ids and slugs included (the references and their templates alike, so
    // they still match): the limit, 4096, falls inside a character after any
    // ASCII text of a length that is not 1 modulo 3.
    std::string padding;
    // 2000 characters of three bytes exceed the limit on their own, so even an empty text is cut.
    for (int i = 0; i < 2000; ++i) padding += "\xe2\x82\xac";  // U+20AC
    auto lengthen = [&](std::string& text) { text += padding; };
    // Works out the cut text independently: whole characters are added while they fit. A text of 5
    // bytes takes 1363 of them and ends at 4094 bytes, since one more would make 4097.
    const auto expected = [&](const std::string& original) {
        std::string text = original;
        while (text.size() + 3 <= modules::helpers::kMaxTextBytes) text += "\xe2\x82\xac";
        return text;
    };

    // The flag tells which of the two interface records the document fills, and so which one is
    // compared below.
    for (const auto& [settingsId, tcf] : {std::pair{"Qm7vR2xLd", false}, std::pair{"Tc9pW4kHs", true}}) {
        SCOPED_TRACE(settingsId);
        Load hostile = load(settingsId, "en");
        // The copy must be taken before the texts are lengthened in place, as it supplies the
        // reference values.
        const Load plain = hostile;
        // The template file has already been read at this point, so the longer ids no longer
        // affect its name.
        forEachText(hostile.settings, lengthen);
        for (LegacyHashService& consentTemplate : hostile.templates) forEachText(consentTemplate, lengthen);

        ExtendedSettings settings = mapSettings(hostile.settings, hostile.templates, std::nullopt, ids());

        std::size_t texts = 0;
        auto check = [&](std::string& text) {
            ++texts;
            EXPECT_LE(text.size(), modules::helpers::kMaxTextBytes);
            EXPECT_TRUE(endsOnACharacter(text)) << text.substr(0, 40);
        };
        forEachText(settings, check);
        // Guards against a walk that reaches few or no texts and would let the checks above pass
        // without testing anything.
        EXPECT_GT(texts, 100u);

        // The cut keeps every whole character that fits.
        const ExtendedSettings reference = mapSettings(plain.settings, plain.templates, std::nullopt, ids());
        if (tcf) {
            EXPECT_EQ(settings.tcfui->secondLayer.TCFSecondLayerDescription,
                      expected(reference.tcfui->secondLayer.TCFSecondLayerDescription));
            EXPECT_EQ(settings.tcfui->buttons.acceptAll.label, expected(reference.tcfui->buttons.acceptAll.label));
        } else {
            EXPECT_EQ(settings.ui->firstLayer.title, expected(reference.ui->firstLayer.title));
            EXPECT_EQ(settings.ui->buttons.acceptAll.label, expected(reference.ui->buttons.acceptAll.label));
        }
        EXPECT_EQ(settings.categories.front().services.front().description,
                  expected(reference.categories.front().services.front().description));
        // Only the number of categories can be compared, because slugs and ids now carry the
        // padding. A lengthened `none` no longer names the catch-all, so its services drop out
        // while the category itself remains.
        EXPECT_EQ(layoutOf(settings).size(), layoutOf(reference).size());
    }
}

}  // namespace
}  // namespace vardenix::services::settings
