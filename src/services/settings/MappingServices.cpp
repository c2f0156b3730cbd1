/*
 * Turns a settings document and its consent templates into the mapped settings. mapSettings starts
 * with the categories; each category picks the service references with its slug, and each
 * reference is joined to the template of the same id and version, from which the resolve functions
 * choose among alternative fields. One TemplateIndex and one random source are passed down this
 * chain, so the order of calls fixes the order of the random draws. A missing template or
 * processor name throws SettingsMappingError, and no partial result is returned. Capping the texts
 * comes last, when all fields are filled.
 */
#include "services/settings/MappingServices.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "modules/helpers/Helpers.h"
#include "modules/helpers/Text.h"
#include "sdk/Platform.h"
#include "services/settings/Constants.h"
#include "services/settings/MappingUISettings.h"
#include "services/settings/ServicesRequest.h"

namespace vardenix::services::settings {

namespace {

// The length of the UTF-8 white-space character at `pos`, or 0 when there is
// none. White space is the Unicode White_Space set plus the information
// separators U+001C to U+001F.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos)
{
    // An offset past the end gives 0, which none of the tests below accepts. A sequence cut off at
    // the end, such as a lone C2, thus counts as no white space and nothing outside the text is
    // read.
    const auto byte = [&](std::size_t offset) {
        return pos + offset < text.size() ? static_cast<unsigned char>(text[pos + offset]) : 0u;
    };
    const unsigned char first = byte(0);
    if ((first >= 0x09 && first <= 0x0D) || (first >= 0x1C && first <= 0x20)) {
        return 1;
    }
    if (first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) {
        return 2;  // U+0085, U+00A0
    }
    if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) {
        return 3;  // U+1680
    }
    // U+2000 to U+200A are E2 80 80 to E2 80 8A, so the third byte decides. U+200B, E2 80 8B, lies
    // just past the range and makes a text not blank.
    if (first == 0xE2 && byte(1) == 0x80) {
        const unsigned char third = byte(2);
        if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF) {
            return 3;  // U+2000 to U+200A, U+2028, U+2029, U+202F
        }
    }
    if (first == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) {
        return 3;  // U+205F
    }
    if (first == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
        return 3;  // U+3000
    }
    return 0;
}

// An empty text is blank, as the loop never runs. The walk advances by whole characters: the bytes
// C2 A0 20 take pos from 0 to 2 to 3, so that text is blank.
bool isBlank(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = whiteSpaceAt(text, pos);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

bool isPresentAndNotBlank(const std::optional<std::string>& text)
{
    return text && !isBlank(*text);
}

// Every text of a mapped record cut to modules::helpers::kMaxTextBytes, in
// every field, list and optional, however deep. A field of a type this does
// not know fails to compile, so that no new text can slip past the cap.
void capTexts(std::string& text)
{
    modules::helpers::capText(text);
}

// Values without text need an overload too, or the walk over a record would not compile. The
// constraint must stay narrow, since an open template would silently accept unknown types.
template <class T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T>
void capTexts(T&) {}

// These overloads call each other, so they are declared before the first definition. For a nested
// type made of std types alone, argument-dependent lookup would not find an overload defined
// further down.
template <class T>
void capTexts(std::optional<T>& value);
template <class T>
void capTexts(std::vector<T>& values);
template <class T>
requires boost::describe::has_describe_members<T>::value void capTexts(T& record);

template <class T>
void capTexts(std::optional<T>& value)
{
    if (value) capTexts(*value);
}

template <class T>
void capTexts(std::vector<T>& values)
{
    for (T& value : values) capTexts(value);
}

// Passes each described public member by reference, so texts are cut in place. The field's type
// picks the overload, which carries the walk into nested records.
template <class T>
requires boost::describe::has_describe_members<T>::value void capTexts(T& record)
{
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) { capTexts(record.*member.pointer); });
}

LegacyCategory catchAllCategory()
{
    return LegacyCategory{Constants::CATEGORY_NONE, "", false, true, ""};
}

[[noreturn]] void throwMissingTemplate(LegacyBaseServiceInterface legacyService)
{
    throw SettingsMappingError("The consent templates lack template " + legacyService.templateId() + " in version " +
                               legacyService.version());
}

// The templates ordered by (templateId, version), built once per mapping so
// that each reference costs a binary search instead of a scan of the list.
// Among templates with the same pair the first of the list is found, as
// findServicesFromHashArray finds it.
class TemplateIndex {
public:
    // Stores pointers into the list, not copies, so the list must outlive the index and stay
    // unchanged meanwhile. Being explicit, the constructor keeps a list from turning into an
    // index, and costing a sort, unnoticed.
    explicit TemplateIndex(const std::vector<LegacyHashService>& templates)
    {
        sorted_.reserve(templates.size());
        for (const LegacyHashService& candidate : templates) {
            sorted_.push_back(&candidate);
        }
        // Stability keeps templates with the same pair in list order, so lower_bound lands on the
        // first of them. A plain sort could make the two lookups disagree.
        std::stable_sort(sorted_.begin(), sorted_.end(), [](const LegacyHashService* a, const LegacyHashService* b) {
            return less(a->templateId, a->version, b->templateId, b->version);
        });
    }

    const LegacyHashService& find(LegacyBaseServiceInterface legacyService) const
    {
        const std::string& id = legacyService.templateId();
        const std::string& version = legacyService.version();
        // Must use the same order as the sort. With (A,1), (A,2), (B,1) the key (A,2) lands on the
        // second entry, while (A,3) lands on (B,1), so the result still needs the equality test
        // below. A key beyond the last entry gives end(), which that test checks before
        // dereferencing.
        const auto found = std::lower_bound(sorted_.begin(), sorted_.end(), legacyService,
                                            [](const LegacyHashService* candidate, LegacyBaseServiceInterface key) {
                                                return less(candidate->templateId, candidate->version, key.templateId(),
                                                            key.version());
                                            });
        if (found == sorted_.end() || (*found)->templateId != id || (*found)->version != version) {
            throwMissingTemplate(legacyService);
        }
        return **found;
    }

private:
    // Both parts compare as plain text, so version "10" sorts before "9". That is enough for
    // finding an equal pair, but the order does not tell which version is newer.
    static bool less(const std::string& idA, const std::string& versionA, const std::string& idB,
                     const std::string& versionB)
    {
        const int byId = idA.compare(idB);
        return byId < 0 || (byId == 0 && versionA < versionB);
    }

    std::vector<const LegacyHashService*> sorted_;
};

// A LegacyService and a LegacyBaseService both convert to the interface type, so main services and
// sub-services share this path. Id and version come from the reference, but find has already
// ensured that they equal the template's.
BaseService mapBaseService(LegacyBaseServiceInterface legacyService, const TemplateIndex& templates)
{
    const LegacyHashService& found = templates.find(legacyService);
    return BaseService::make({
        .dataCollected = resolveStringToList(found, LEGACY_STRING_TO_LIST_PROPERTIES::DATA_COLLECTED_LIST),
        .dataDistribution = DataDistribution{found.locationOfProcessing, found.thirdCountryTransfer},
        .dataPurposes = resolveDataPurposesList(found),
        .dataRecipients = resolveStringToList(found, LEGACY_STRING_TO_LIST_PROPERTIES::DATA_RECIPIENTS_LIST),
        .description = resolveDescription(legacyService, found),
        .id = legacyService.templateId(),
        .language = Language{found.languagesAvailable, std::nullopt, found.language},
        .legalBasis = resolveLegalBasisList(found),
        .name = resolveDataProcessor(found),
        .processingCompany = ProcessingCompany{found.addressOfProcessingCompany, found.dataProtectionOfficer,
                                               resolveProcessingCompanyName(found)},
        .retentionPeriodDescription = resolveRetentionPeriodDescription(found),
        .technologiesUsed = resolveStringToList(found, LEGACY_STRING_TO_LIST_PROPERTIES::TECHNOLOGY_USED),
        .urls = URLs{found.cookiePolicyURL, found.linkToDpa, found.optOutUrl, resolvePrivacyPolicyUrl(found)},
        .version = legacyService.version(),
    });
}

// Keeps the order of the references. Sub-services get no consent or processor id of their own, so
// no random source is needed.
std::vector<BaseService> mapSubServices(const std::vector<LegacyBaseService>& legacySubServices,
                                        const TemplateIndex& templates)
{
    std::vector<BaseService> subServices;
    subServices.reserve(legacySubServices.size());
    for (const LegacyBaseService& subService : legacySubServices) {
        subServices.push_back(mapBaseService(subService, templates));
    }
    return subServices;
}

// The service's own template is resolved before the processor id is drawn, so its absence throws
// without a draw; a missing sub-service template throws after it. The id is drawn anew for each
// mapping and does not identify a service across mappings.
Service mapService(const LegacyService& legacyService, const TemplateIndex& templates,
                   const LegacyCategory& legacyCategory, platform::Random& random)
{
    BaseService base = mapBaseService(legacyService, templates);
    Consent consent{{}, resolveStatus(legacyService, legacyCategory)};
    std::string processorId = generateIdentityId(random);
    const bool isHidden = resolveIsHidden(legacyService, legacyCategory);
    std::vector<BaseService> subServices = mapSubServices(legacyService.subConsents, templates);
    // The fields of base are moved out here, so base must not be read afterwards.
    return Service::make({
        .dataCollected = std::move(base.dataCollected),
        .dataDistribution = std::move(base.dataDistribution),
        .dataPurposes = std::move(base.dataPurposes),
        .dataRecipients = std::move(base.dataRecipients),
        .description = std::move(base.description),
        .id = std::move(base.id),
        .language = std::move(base.language),
        .legalBasis = std::move(base.legalBasis),
        .name = std::move(base.name),
        .processingCompany = std::move(base.processingCompany),
        .retentionPeriodDescription = std::move(base.retentionPeriodDescription),
        .technologiesUsed = std::move(base.technologiesUsed),
        .urls = std::move(base.urls),
        .version = std::move(base.version),
        .categorySlug = legacyService.categorySlug,
        .consent = std::move(consent),
        .isEssential = legacyCategory.isEssential,
        .isHidden = isHidden,
        .processorId = std::move(processorId),
        .subServices = std::move(subServices),
    });
}

// Goes through the references once per category and keeps their order; slugs must match exactly.
// With slugs a, b, a and category a, the first and third are mapped. No match gives an empty list.
std::vector<Service> mapServices(const LegacySettings& legacySettings, const TemplateIndex& templates,
                                 const LegacyCategory& legacyCategory, platform::Random& random)
{
    std::vector<Service> services;
    for (const LegacyService& legacyService : legacySettings.consentTemplates) {
        if (legacyService.categorySlug == legacyCategory.categorySlug) {
            services.push_back(mapService(legacyService, templates, legacyCategory, random));
        }
    }
    return services;
}

Category mapCategory(const LegacySettings& legacySettings, const TemplateIndex& templates,
                     const LegacyCategory& legacyCategory, platform::Random& random)
{
    return Category::make(legacyCategory.description, legacyCategory.isEssential, legacyCategory.isHidden,
                          legacyCategory.label, mapServices(legacySettings, templates, legacyCategory, random),
                          legacyCategory.categorySlug);
}

}  // namespace

std::string defaultConsensuScriptPath()
{
    return std::string("/browser-sdk/") + sdk::SDK_VERSION + "/cookie-bridge.html";
}

ExtendedSettings mapSettings(const LegacySettings& legacySettings,
                             const std::vector<LegacyHashService>& legacyHashServices,
                             const std::optional<std::string>& controllerId, platform::Random& random)
{
    // Categories first: they are the only step that can fail, and a failure
    // should not have drawn a controller id for nothing.
    std::vector<Category> categories = mapCategories(legacySettings, legacyHashServices, random);

    ExtendedSettings settings;
    // A given id is used as it is, even when empty; only null draws a new one. The draw follows
    // those for the processor ids, so whether an id is given does not change them.
    settings.controllerId = controllerId ? *controllerId : generateIdentityId(random);
    settings.id = legacySettings.settingsId;
    settings.isTcfEnabled = legacySettings.tcf2Enabled;
    settings.dataExchangeSettings = mapDataExchangeSettings(legacySettings.dataExchangeOnPage);
    settings.showFirstLayerOnVersionChange =
        mapShowFirstLayerOnVersionChange(legacySettings.showInitialViewForVersionChange);
    // This branch fills only one of tcfui and ui, and isTcfEnabled, set from the same flag, tells
    // which. The TCF options below are mapped in both cases.
    if (legacySettings.tcf2Enabled) {
        settings.tcfui = mapTCFUISettings(legacySettings);
    } else {
        settings.ui = mapUISettings(legacySettings);
    }
    settings.tcf = mapTCFOptions(legacySettings);
    settings.version = legacySettings.version;
    settings.acceptAllImplicitlyOutsideEU = legacySettings.displayOnlyForEU;
    settings.categories = std::move(categories);
    // A document may carry texts of any length; none that the screen or the
    // host gets is longer than the cap, whatever the document holds.
    capTexts(settings);
    return settings;
}

std::vector<Category> mapCategories(const LegacySettings& legacySettings,
                                    const std::vector<LegacyHashService>& legacyHashServices, platform::Random& random)
{
    const TemplateIndex templates(legacyHashServices);
    // Mapped before the listed categories but appended after them. Its services draw the first
    // processor ids and its missing templates are reported first, so moving this line would change
    // both. With two listed categories the result has three; with none, the catch-all stands
    // alone.
    Category catchAll = mapCategory(legacySettings, templates, catchAllCategory(), random);

    std::vector<Category> categories;
    categories.reserve(legacySettings.categories.size() + 1);
    for (const LegacyCategory& legacyCategory : legacySettings.categories) {
        categories.push_back(mapCategory(legacySettings, templates, legacyCategory, random));
    }
    categories.push_back(std::move(catchAll));
    return categories;
}

// This and the following overloads that take a template list build an index for one call and
// forward to the internal function of the same name. Each call sorts the whole list again, which
// adds up in a loop.
std::vector<Service> mapServices(const LegacySettings& legacySettings,
                                 const std::vector<LegacyHashService>& legacyHashServices,
                                 const LegacyCategory& legacyCategory, platform::Random& random)
{
    return mapServices(legacySettings, TemplateIndex(legacyHashServices), legacyCategory, random);
}

Service mapService(const LegacyService& legacyService, const std::vector<LegacyHashService>& legacyHashServices,
                   const LegacyCategory& legacyCategory, platform::Random& random)
{
    return mapService(legacyService, TemplateIndex(legacyHashServices), legacyCategory, random);
}

std::vector<BaseService> mapSubServices(const std::vector<LegacyBaseService>& legacySubServices,
                                        const std::vector<LegacyHashService>& legacyHashServices)
{
    return mapSubServices(legacySubServices, TemplateIndex(legacyHashServices));
}

BaseService mapBaseService(LegacyBaseServiceInterface legacyService,
                           const std::vector<LegacyHashService>& legacyHashServices)
{
    return mapBaseService(legacyService, TemplateIndex(legacyHashServices));
}

// Returns a reference into the list, valid only while the list is neither changed nor destroyed.
// The scan needs no sort, which suits a single lookup.
const LegacyHashService& findServicesFromHashArray(LegacyBaseServiceInterface legacyService,
                                                   const std::vector<LegacyHashService>& legacyHashServices)
{
    for (const LegacyHashService& candidate : legacyHashServices) {
        if (candidate.templateId == legacyService.templateId() && candidate.version == legacyService.version()) {
            return candidate;
        }
    }
    throwMissingTemplate(legacyService);
}

// Returns a copy. A value outside the enumeration passes the switch and gives an empty list.
std::vector<std::string> resolveStringToList(const LegacyHashService& legacyHashService,
                                             LEGACY_STRING_TO_LIST_PROPERTIES property)
{
    switch (property) {
    case LEGACY_STRING_TO_LIST_PROPERTIES::DATA_COLLECTED_LIST: return legacyHashService.dataCollectedList;
    case LEGACY_STRING_TO_LIST_PROPERTIES::DATA_PURPOSES_LIST: return legacyHashService.dataPurposesList;
    case LEGACY_STRING_TO_LIST_PROPERTIES::DATA_RECIPIENTS_LIST: return legacyHashService.dataRecipientsList;
    case LEGACY_STRING_TO_LIST_PROPERTIES::TECHNOLOGY_USED: return legacyHashService.technologyUsed;
    }
    return {};
}

// The number of elements decides, not their content: a dataPurposesList of one empty text still
// wins over dataPurposes.
std::vector<std::string> resolveDataPurposesList(const LegacyHashService& legacyHashService)
{
    return legacyHashService.dataPurposesList.empty() ? legacyHashService.dataPurposes
                                                      : legacyHashService.dataPurposesList;
}

// The result has at least one element: without a list, legalGround becomes the sole entry, even
// when it is empty.
std::vector<std::string> resolveLegalBasisList(const LegacyHashService& legacyHashService)
{
    if (legacyHashService.legalBasisList.empty()) {
        return {legacyHashService.legalGround};
    }
    return legacyHashService.legalBasisList;
}

// The reference's own description comes first, then the template's two texts; the first that is
// not blank is returned untrimmed. With "  ", "" and "Maps" the result is "Maps". If all are
// blank, the result is the empty text, not an error.
std::string resolveDescription(LegacyBaseServiceInterface legacyService, const LegacyHashService& legacyHashService)
{
    if (isPresentAndNotBlank(legacyService.description())) {
        return *legacyService.description();
    }
    if (!isBlank(legacyHashService.descriptionOfService)) {
        return legacyHashService.descriptionOfService;
    }
    if (isPresentAndNotBlank(legacyHashService.description)) {
        return *legacyHashService.description;
    }
    return "";
}

// A null or blank dataProcessor falls back to the first of dataProcessors, which is taken without
// a blank test. An empty list is an error only in that case, and must be ruled out before front()
// is called.
std::string resolveDataProcessor(const LegacyHashService& legacyHashService)
{
    if (isPresentAndNotBlank(legacyHashService.dataProcessor)) {
        return *legacyHashService.dataProcessor;
    }
    if (legacyHashService.dataProcessors.empty()) {
        throw SettingsMappingError("Consent template " + legacyHashService.templateId + " in version " +
                                   legacyHashService.version + " names no data processor");
    }
    return legacyHashService.dataProcessors.front();
}

// Tests for empty, not blank: a name of one space is kept. An absent key reads as the empty text
// and so falls back to processingCompany.
std::string resolveProcessingCompanyName(const LegacyHashService& legacyHashService)
{
    return legacyHashService.nameOfProcessingCompany.empty() ? legacyHashService.processingCompany
                                                             : legacyHashService.nameOfProcessingCompany;
}

// Without a description the first list element speaks for the whole list: "1 year" and "2 years"
// give "1 year". With neither, the result is empty.
std::string resolveRetentionPeriodDescription(const LegacyHashService& legacyHashService)
{
    if (!legacyHashService.retentionPeriodDescription.empty()) {
        return legacyHashService.retentionPeriodDescription;
    }
    return legacyHashService.retentionPeriodList.empty() ? std::string()
                                                         : legacyHashService.retentionPeriodList.front();
}

// A privacyPolicyURL of spaces counts as absent here; the fallback is returned untested, even when
// empty.
std::string resolvePrivacyPolicyUrl(const LegacyHashService& legacyHashService)
{
    return isBlank(legacyHashService.privacyPolicyURL) ? legacyHashService.policyOfProcessorUrl
                                                       : legacyHashService.privacyPolicyURL;
}

// An essential category overrides a defaultConsentStatus of false, so its services start with a
// true status.
bool resolveStatus(const LegacyService& legacyService, const LegacyCategory& legacyCategory)
{
    return legacyCategory.isEssential || legacyService.defaultConsentStatus;
}

bool resolveIsHidden(const LegacyService& legacyService, const LegacyCategory& legacyCategory)
{
    return legacyCategory.isHidden || legacyService.isHidden;
}

// Entries of any other type are dropped without an error, so the result can be shorter than the
// input and positions in the two lists need not match.
std::vector<DataExchangeSetting> mapDataExchangeSettings(
    const std::vector<LegacyDataExchangeSetting>& dataExchangeOnPage)
{
    std::vector<DataExchangeSetting> settings;
    for (const LegacyDataExchangeSetting& entry : dataExchangeOnPage) {
        if (entry.type == i(LEGACY_DATA_EXCHANGE_TYPE::DATA_LAYER)) {
            settings.push_back(
                DataExchangeSetting{entry.names, static_cast<std::int32_t>(DATA_EXCHANGE_TYPE::DATA_LAYER)});
        } else if (entry.type == i(LEGACY_DATA_EXCHANGE_TYPE::WINDOW_EVENT)) {
            settings.push_back(
                DataExchangeSetting{entry.names, static_cast<std::int32_t>(DATA_EXCHANGE_TYPE::WINDOW_EVENT)});
        }
    }
    return settings;
}

// Gives one ordinal per word, in order and with duplicates kept. Words must match exactly, letter
// case included, unlike in LegacyVersionSerializer. An unknown word becomes -1 instead of being
// dropped, so three words give three ordinals.
std::vector<std::int32_t> mapShowFirstLayerOnVersionChange(
    const std::vector<std::string>& showInitialViewForVersionChange)
{
    std::vector<std::int32_t> ordinals;
    ordinals.reserve(showInitialViewForVersionChange.size());
    for (const std::string& word : showInitialViewForVersionChange) {
        std::int32_t ordinal = -1;
        if (word == s(LEGACY_VERSION::MAJOR)) {
            ordinal = static_cast<std::int32_t>(VERSION::MAJOR);
        } else if (word == s(LEGACY_VERSION::MINOR)) {
            ordinal = static_cast<std::int32_t>(VERSION::MINOR);
        } else if (word == s(LEGACY_VERSION::PATCH)) {
            ordinal = static_cast<std::int32_t>(VERSION::PATCH);
        }
        ordinals.push_back(ordinal);
    }
    return ordinals;
}

// Defaults replace only a null: a cmpId of 0 or an empty consensuDomain is passed on as it is. The
// values are given by position, so their order must follow the members of TCFOptions.
TCFOptions mapTCFOptions(const LegacySettings& legacySettings)
{
    const LegacyTCF2& tcf2 = legacySettings.tcf2;
    return TCFOptions{tcf2.cmpId.value_or(DEFAULT_CMP_ID),
                      tcf2.cmpVersion.value_or(modules::helpers::tcfCmpVersion),
                      tcf2.consensuScriptPath ? *tcf2.consensuScriptPath : defaultConsensuScriptPath(),
                      tcf2.consensuDomain.value_or(DEFAULT_CONSENSU_SUBDOMAIN),
                      tcf2.gdprApplies,
                      tcf2.scope == TCF_SCOPE::GLOBAL,
                      tcf2.publisherCountryCode,
                      tcf2.purposeOneTreatment,
                      tcf2.selectedVendorIds,
                      tcf2.selectedStacks};
}

}  // namespace vardenix::services::settings
