// Reading and mapping a large publisher's settings: a settings document with
// 100 consent-template references in five categories and the catch-all, each
// reference with two sub-consents, and the consent-template file with the
// 300 templates they name. Both documents are generated once, in the shape
// of the sample backend's files (label and TCF texts, background overlays,
// data-exchange entries, lone texts in place of lists, null descriptions and
// data processors, keys the reader skips), for the default and the TCF
// variant.
//
// Reading and mapping are timed apart and together. Mapping draws a new
// processor id (a random UUID and a SHA-256) for every service; the
// controller id is given, as on every start after the first. Each read has a
// bare simdjson parse of the same bytes beside it, the floor under any read.

#include <simdjson.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include "platform/foundation/Random.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/MappingServices.h"
#include "tests/services/settings/SettingsWireSamples.h"

namespace {

using namespace vardenix::services::settings;
namespace json = boost::json;

// The references take their category from CATEGORIES by n % 10, so 100 of them make ten full
// rounds: 10 essential, 20 functional, 30 marketing, 20 analytics, 10 hidden-tech and 10 in the
// catch-all. The mapping benchmarks also report this count as the items of one iteration.
constexpr int REFERENCES = 100;
// Both generators size their loops with this, so the sub-consents named by the settings and the
// templates written for them, Sub0000 to Sub0199, stay in step when it changes.
constexpr int SUB_CONSENTS_PER_REFERENCE = 2;
constexpr const char* CONTROLLER_ID = "bench-controller";

// The flags go into the category entry of the settings document; a reference takes only the slug.
// Where a slug has several rows in CATEGORIES, its first row supplies the flags and those of the
// later rows are not read.
struct CategoryShape {
    const char* slug;
    bool isEssential;
    bool isHidden;
};

// The catch-all's slug comes last, so every tenth reference lands there.
const CategoryShape CATEGORIES[] = {{"essential", true, false},   {"functional", false, false},
                                    {"marketing", false, false},  {"analytics", false, false},
                                    {"hidden-tech", false, true}, {"marketing", false, false},
                                    {"analytics", false, false},  {"functional", false, false},
                                    {"marketing", false, false},  {"none", false, false}};

// Pads to at least four digits: "Ref" and 7 give "Ref0007". The buffer holds 31 characters and the
// terminator, ample for a three-letter prefix with any int; snprintf would cut a longer text
// short.
std::string numbered(const char* prefix, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%04d", prefix, n);
    return text;
}

// A reference in the settings and its template both get their id here, which is what joins the two
// documents. The prefix keeps reference 5 (Ref0005) apart from sub-consent 5 (Sub0005).
std::string referenceId(int n)
{
    return numbered("Ref", n);
}
std::string subConsentId(int n)
{
    return numbered("Sub", n);
}
// Depends on n alone, so a reference and the template with the same id carry the same version: n =
// 9 gives "1.2.0" in both documents. Seven versions take turns.
std::string versionOf(int n)
{
    return "1." + std::to_string(n % 7) + ".0";
}

json::object labels()
{
    // Every label the document requires, with a text of a real screen's length.
    json::object labels = samples::labelsObject();
    // Only the values are replaced, whatever they held; the keys stay those of the sample object.
    for (auto& label : labels) {
        label.value() = "The " + std::string(label.key()) + " text of the consent screen";
    }
    return labels;
}

json::object tcf2()
{
    // Every text the TCF part requires, with a real screen's length; the
    // other values are set below.
    json::object tcf = samples::tcf2Object();
    // Has to run before the assignments below: run after them, it would turn codes such as "DE"
    // and "GLOBAL" into sentences. Values that are not strings pass through unchanged.
    for (auto& field : tcf) {
        if (field.value().is_string()) {
            field.value() = "The " + std::string(field.key()) + " text of the TCF screen";
        }
    }
    tcf["buttonsDenyAllIsEnabled"] = true;
    tcf["cmpId"] = nullptr;
    tcf["cmpVersion"] = nullptr;
    tcf["consensuDomain"] = nullptr;
    tcf["consensuScriptPath"] = nullptr;
    tcf["firstLayerAdditionalInfo"] = "You can withdraw your consent at any time in the privacy settings.";
    tcf["firstLayerHideToggles"] = false;
    tcf["gdprApplies"] = true;
    tcf["publisherCountryCode"] = "DE";
    tcf["purposeOneTreatment"] = false;
    json::array vendors;
    // Steps of three give the ids 1, 4, 7 and so on up to 298, 100 vendors in all.
    for (int id = 1; id <= 300; id += 3) {
        vendors.push_back(id);
    }
    tcf["selectedVendorIds"] = vendors;
    tcf["selectedStacks"] = {1, 42};
    tcf["scope"] = "GLOBAL";
    tcf["appLayerNoteResurface"] = "We will ask you again when our vendors change.";
    return tcf;
}

// The flag reaches only "tcf2Enabled". The TCF block is written in both variants, so their texts
// differ by a single byte ("true" against "false") and their read times can be compared directly.
std::string settingsDocument(bool tcfEnabled)
{
    json::array categories;
    // "none" is left out of this list on purpose of the shape: references with n % 10 == 9 name a
    // slug that has no category entry.
    for (const char* slug : {"essential", "functional", "marketing", "analytics", "hidden-tech"}) {
        for (const CategoryShape& shape : CATEGORIES) {
            if (std::string(shape.slug) == slug) {
                categories.push_back(json::object{{"categorySlug", slug},
                                                  {"description", std::string("Services of the ") + slug + " kind."},
                                                  {"isEssential", shape.isEssential},
                                                  {"isHidden", shape.isHidden},
                                                  {"label", slug}});
                // Repeated slugs such as "marketing" would otherwise add one category entry per
                // row; stopping at the first match leaves five entries.
                break;
            }
        }
    }

    json::array references;
    for (int n = 0; n < REFERENCES; ++n) {
        json::array subConsents;
        for (int k = 0; k < SUB_CONSENTS_PER_REFERENCE; ++k) {
            // Numbers the sub-consents across all references without gaps or repeats: reference 7
            // gets 14 and 15. templatesDocument() counts through the same range.
            const int sub = n * SUB_CONSENTS_PER_REFERENCE + k;
            json::object subConsent{{"templateId", subConsentId(sub)}, {"version", versionOf(sub)}};
            // The first sub-consent has a null description, the second has no such key, so the
            // reader meets both forms of an absent text.
            if (k == 0) {
                subConsent["description"] = nullptr;
            }
            subConsents.push_back(std::move(subConsent));
        }
        // Three forms take turns: null for n = 0, 3, 6, a text for n = 1, 4, 7, and an empty
        // string for n = 2, 5, 8.
        json::value description = nullptr;
        if (n % 3 == 1) {
            description = "Publisher's own words for service " + std::to_string(n);
        } else if (n % 3 == 2) {
            description = "";
        }
        // As the categories repeat every ten references, the parity of n ties the default status
        // to the row: essential references are all on, catch-all ones all off. The hidden flag
        // falls on eight references, 0, 13, 26 up to 91. The sub-consent array can be moved away
        // because each round declares its own.
        references.push_back(json::object{{"description", description},
                                          {"templateId", referenceId(n)},
                                          {"version", versionOf(n)},
                                          {"categorySlug", CATEGORIES[n % 10].slug},
                                          {"defaultConsentStatus", n % 2 == 0},
                                          {"isDeactivated", false},
                                          {"isHidden", n % 13 == 0},
                                          {"subConsents", std::move(subConsents)}});
    }

    // Boost.JSON reads a nested brace list as an object when each element is a pair led by a
    // string, and as an array otherwise. So "customization" becomes an object and {"en", "de"} an
    // array; changing the form of one element can change the type of the whole value.
    json::object document{
        {"settingsId", "BenchPub01"},
        {"version", "3.2.1"},
        {"language", "en"},
        {"languagesAvailable", {"en", "de", "fr", "it", "es"}},
        {"showLanguageDropdown", true},
        {"showInitialViewForVersionChange", {"major", "minor"}},
        {"backgroundOverlay",
         json::array{json::object{{"darken", 40}, {"target", {1}}}, json::object{{"darken", 0}, {"target", {3}}}}},
        {"bannerMessage", "We use third-party services to improve our app. You decide which services you allow."},
        {"bannerMobileDescription", "We use third-party services. You decide."},
        {"bannerMobileDescriptionIsActive", true},
        {"btnDenyIsVisible", true},
        {"btnMoreInfoActionSelection", 0},
        {"btnMoreInfoIsVisible", true},
        {"moreInfoButtonUrl", nullptr},
        {"categories", std::move(categories)},
        {"consentTemplates", std::move(references)},
        {"dataExchangeOnPage", json::array{json::object{{"names", {"vxDataLayer"}}, {"type", 1}},
                                           json::object{{"names", {"vx_consent_change"}}, {"type", 4}}}},
        {"displayOnlyForEU", false},
        {"enablePoweredBy", true},
        {"partnerPoweredByUrl", nullptr},
        {"imprintUrl", "https://shop.example/imprint"},
        {"privacyPolicyUrl", "https://shop.example/privacy"},
        {"cookiePolicyURL", "https://shop.example/cookies"},
        {"privacyButtonIsVisible", true},
        {"labels", labels()},
        {"customization",
         {{"color", {{"primary", "#1B6E5A"}}},
          {"font", {{"family", "Helvetica Neue"}, {"size", "14"}}},
          {"logoUrl", "https://cdn.shop.example/brand/logo.png"}}},
        {"tcf2", tcf2()},
        {"tcf2Enabled", tcfEnabled},
        {"editableLanguages", {"en", "de"}},
        {"isLatest", true},
    };
    return json::serialize(document);
}

// The remainders of n choose which fields are null, empty, a lone text or a list. With n = 0 the
// description and data processor are null, the legal bases an empty list and the technology a lone
// text; with n = 1 all of these are filled and the technology is a list. The full pattern repeats
// every 60 templates.
json::object consentTemplate(const std::string& id, const std::string& version, int n)
{
    const std::string company = "Processor " + id + " Ltd.";
    json::object t{
        {"description", n % 5 == 0 ? json::value(nullptr) : json::value("What " + id + " does.")},
        {"templateId", id},
        {"version", version},
        {"language", "en"},
        {"languagesAvailable", {"en", "de", "fr"}},
        {"dataProcessor", n % 4 == 0 ? json::value(nullptr) : json::value(id + " Processor")},
        {"dataProcessors", {id + " Processor", id + " Partner"}},
        {"dataPurposes", {"Analytics", "Optimisation"}},
        {"legalGround", "Art. 6 (1) (a) GDPR"},
        {"linkToDpa", "https://" + id + ".example/dpa"},
        {"locationOfProcessing", "European Union"},
        {"optOutUrl", "https://" + id + ".example/opt-out"},
        {"policyOfProcessorUrl", "https://" + id + ".example/legal"},
        {"processingCompany", company},
        {"descriptionOfService", n % 3 == 0 ? "" : "A service that " + id + " runs for the publisher."},
        {"nameOfProcessingCompany", n % 2 == 0 ? "" : company},
        {"addressOfProcessingCompany", "1 Canal Road, Dublin 2, Ireland"},
        {"dataProtectionOfficer", "dpo@" + id + ".example"},
        {"dataCollectedList", {"IP address", "Device information", "Usage data", "Location information"}},
        {"dataRecipientsList", company},
        {"legalBasisList", n % 6 == 0 ? json::array{} : json::array{"Art. 6 (1) (a) GDPR"}},
        {"thirdCountryTransfer", "United States"},
        {"retentionPeriodDescription", n % 2 == 0 ? "" : "Data is deleted after 14 months."},
        {"retentionPeriodList", {"13 months", "2 years"}},
        {"technologyUsed", n % 2 == 0 ? json::value("Cookies") : json::value({"Cookies", "Pixel"})},
        {"cookiePolicyURL", "https://" + id + ".example/cookies"},
        {"privacyPolicyURL", n % 3 == 0 ? "" : "https://" + id + ".example/privacy"},
        {"isLatest", true},
        {"categorySlug", "marketing"},
    };
    t["dataPurposesList"] = n % 2 == 0 ? json::value("Maps") : json::value({"Retargeting", "Analytics"});
    return t;
}

// Writes the 100 reference templates first, then the 200 of the sub-consents. The order matters to
// any lookup by position or scan, so it is part of what is measured.
std::string templatesDocument()
{
    json::array templates;
    for (int n = 0; n < REFERENCES; ++n) {
        templates.push_back(consentTemplate(referenceId(n), versionOf(n), n));
    }
    // The count restarts at 0 because subConsentId() and versionOf() must get the same number here
    // as in the settings document. Sub0000 therefore has the same pattern of empty fields as
    // Ref0000.
    for (int n = 0; n < REFERENCES * SUB_CONSENTS_PER_REFERENCE; ++n) {
        templates.push_back(consentTemplate(subConsentId(n), versionOf(n), n));
    }
    return json::serialize(templates);
}

// Index 0 is the default variant and 1 the TCF one, in both arrays, matching the benchmark
// argument. The templates exist once, as they do not depend on the variant.
struct Documents {
    std::string settings[2];
    std::string templates;
    LegacySettings parsedSettings[2];
    std::vector<LegacyHashService> parsedTemplates;
};

const Documents& documents()
{
    // Built by the first call and kept until exit, so the references handed out stay valid. The
    // benchmarks call this before their timed loop, which keeps generating and the first reading
    // out of the figures. If a reader throws here, the static stays unset and the next call builds
    // it again.
    static const Documents docs = [] {
        Documents d;
        for (int tcf = 0; tcf < 2; ++tcf) {
            d.settings[tcf] = settingsDocument(tcf == 1);
            d.parsedSettings[tcf] = readLegacySettings(d.settings[tcf]);
        }
        d.templates = templatesDocument();
        d.parsedTemplates = readConsentTemplates(d.templates);
        return d;
    }();
    return docs;
}

// Expects the same 0 or 1 that indexes Documents; anything but 1 is labelled GDPR.
const char* variantName(std::int64_t tcf)
{
    return tcf == 1 ? "TCF" : "GDPR";
}

void BM_ReadSettingsDocument(benchmark::State& state)
{
    const std::string& text = documents().settings[state.range(0)];
    for (auto _ : state) {
        // The result is a temporary that dies within the iteration, so freeing it is timed along
        // with reading. DoNotOptimize keeps the compiler from dropping the call as unused.
        benchmark::DoNotOptimize(readLegacySettings(text));
    }
    state.SetLabel(variantName(state.range(0)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The arguments index two-element arrays, so only 0 and 1 are valid.
BENCHMARK(BM_ReadSettingsDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadConsentTemplates(benchmark::State& state)
{
    const std::string& text = documents().templates;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readConsentTemplates(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Takes no argument, since both variants share one template file.
BENCHMARK(BM_ReadConsentTemplates)->Unit(benchmark::kMicrosecond);

// simdjson's own parse of the bytes into its tape, validating all of them,
// with the parser and the padded copy made outside the timed part.
void bareParse(benchmark::State& state, const std::vector<const std::string*>& texts)
{
    std::vector<simdjson::padded_string> padded;
    std::size_t bytes = 0;
    for (const std::string* text : texts) {
        // simdjson may read a little past the end of its input, so each text is copied into a
        // buffer with the spare bytes it requires.
        padded.emplace_back(*text);
        bytes += text->size();
    }
    // One parser serves all iterations and keeps its buffers between them, so the loop measures
    // parsing rather than repeated allocation. A root points into the parser and is valid only
    // until the next parse, hence its use straight away.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const auto& text : padded) {
            simdjson::dom::element root;
            if (parser.parse(text).get(root) != simdjson::SUCCESS) {
                // After SkipWithError the loop has to be left at once; returning also leaves the
                // byte count unset for a failed run.
                state.SkipWithError("simdjson refused the document");
                return;
            }
            benchmark::DoNotOptimize(root);
        }
    }
    // The bytes are the sum over all texts, since one iteration parses each of them once.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_BareParseSettingsDocument(benchmark::State& state)
{
    bareParse(state, {&documents().settings[state.range(0)]});
    state.SetLabel(variantName(state.range(0)));
}
BENCHMARK(BM_BareParseSettingsDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BareParseConsentTemplates(benchmark::State& state)
{
    bareParse(state, {&documents().templates});
}
BENCHMARK(BM_BareParseConsentTemplates)->Unit(benchmark::kMicrosecond);

// Both documents that BM_ReadAndMapSettings reads.
void BM_BareParseSettingsAndTemplates(benchmark::State& state)
{
    bareParse(state, {&documents().settings[state.range(0)], &documents().templates});
    state.SetLabel(variantName(state.range(0)));
}
BENCHMARK(BM_BareParseSettingsAndTemplates)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Starts from the records that documents() has already read, so no parsing is timed. They are
// const here, and each iteration maps the same input.
void BM_MapSettings(benchmark::State& state)
{
    const Documents& docs = documents();
    const LegacySettings& settings = docs.parsedSettings[state.range(0)];
    const std::optional<std::string> controllerId = CONTROLLER_ID;
    vardenix::platform::Random& random = *vardenix::platform::secureRandom();
    for (auto _ : state) {
        benchmark::DoNotOptimize(mapSettings(settings, docs.parsedTemplates, controllerId, random));
    }
    state.SetLabel(variantName(state.range(0)));
    // Counts references only: an iteration is 100 items although 300 templates are passed in.
    state.SetItemsProcessed(state.iterations() * REFERENCES);
}
BENCHMARK(BM_MapSettings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadAndMapSettings(benchmark::State& state)
{
    const Documents& docs = documents();
    const std::string& settingsText = docs.settings[state.range(0)];
    const std::optional<std::string> controllerId = CONTROLLER_ID;
    vardenix::platform::Random& random = *vardenix::platform::secureRandom();
    for (auto _ : state) {
        // Both results are declared inside the loop, so building and destroying them is part of
        // the time, as it would be for a single start.
        const LegacySettings settings = readLegacySettings(settingsText);
        const std::vector<LegacyHashService> templates = readConsentTemplates(docs.templates);
        benchmark::DoNotOptimize(mapSettings(settings, templates, controllerId, random));
    }
    state.SetLabel(variantName(state.range(0)));
    state.SetItemsProcessed(state.iterations() * REFERENCES);
    // The sum of both texts, the same bytes that BM_BareParseSettingsAndTemplates counts, so the
    // two rates can be set side by side.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * (settingsText.size() + docs.templates.size())));
}
BENCHMARK(BM_ReadAndMapSettings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
