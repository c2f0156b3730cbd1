#pragma once

// From the backend's two documents to the settings model: the settings
// document (with its deactivated templates already removed) and the consent
// templates it references become one ExtendedSettings, with the publisher's
// categories, their services and sub-services, the catch-all category, the
// data-exchange targets, the version-change rules and the TCF options. The
// consent-screen settings come from MappingUISettings.h.
//
// Every function reads only its arguments and the built-in values below,
// keeps no state and performs no input or output; each call builds new
// records. The only randomness is the identity ids (generateIdentityId),
// drawn from the random source the caller hands in: a new controller id
// when none is given and a new processor id for every mapped service.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/settings/Category.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/LegacyBaseServiceInterface.h"
#include "services/settings/LegacyCategory.h"
#include "services/settings/LegacyDataExchangeSetting.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacyService.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/Service.h"
#include "services/settings/SettingsEnums.h"

namespace vardenix::platform {
class Random;
}

namespace vardenix::services::settings {

// The mapping cannot build the settings from these documents: a template or
// sub-consent reference names a (templateId, version) pair that the template
// list lacks, or a template names no data processor at all. The mapping
// fails as a whole; nothing partial is returned. A settings load treats it
// like a failed template fetch: it has the template file generated and
// tries once more.
class SettingsMappingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fallbacks of the TCF options when the document's TCF block gives null.
inline constexpr std::int32_t DEFAULT_CMP_ID = 5;
// Our cookie-bridge origin (secure scheme, port 443).
inline constexpr const char* DEFAULT_CONSENSU_SUBDOMAIN = "https://consensu.vardenix.com:443";
// "/browser-sdk/" + the SDK version + "/cookie-bridge.html".
std::string defaultConsensuScriptPath();

// The settings of one load. `controllerId` is kept as given, the empty text
// included; only when it is absent is a new identity id drawn. Every text of
// the result, wherever it came from, is cut to modules::helpers::kMaxTextBytes
// on a character boundary (capText): a hostile document cannot hand the
// screen a label of megabytes. `ui` is set
// when the document's tcf2Enabled is false, `tcfui` when it is true; `tcf`
// is always set. Throws SettingsMappingError as described above.
ExtendedSettings mapSettings(const LegacySettings& legacySettings,
                             const std::vector<LegacyHashService>& legacyHashServices,
                             const std::optional<std::string>& controllerId, platform::Random& random);

// The publisher's categories in document order, then the catch-all category
// (slug "none", hidden, not essential, empty description and label), which
// is always present, also without services.
std::vector<Category> mapCategories(const LegacySettings& legacySettings,
                                    const std::vector<LegacyHashService>& legacyHashServices, platform::Random& random);

// One service per template reference whose categorySlug equals the
// category's (exact text equality), in document order.
std::vector<Service> mapServices(const LegacySettings& legacySettings,
                                 const std::vector<LegacyHashService>& legacyHashServices,
                                 const LegacyCategory& legacyCategory, platform::Random& random);

// One service: the template's facts, an empty consent history with the
// status of resolveStatus, the category's isEssential, resolveIsHidden, a
// new processor id and the mapped sub-consents.
Service mapService(const LegacyService& legacyService, const std::vector<LegacyHashService>& legacyHashServices,
                   const LegacyCategory& legacyCategory, platform::Random& random);

// One sub-service per sub-consent reference, in list order.
std::vector<BaseService> mapSubServices(const std::vector<LegacyBaseService>& legacySubServices,
                                        const std::vector<LegacyHashService>& legacyHashServices);

// The facts of the template that the reference (a template reference or a
// sub-consent reference) names; `id` and `version` are the reference's.
BaseService mapBaseService(LegacyBaseServiceInterface legacyService,
                           const std::vector<LegacyHashService>& legacyHashServices);

// The first template of the list with the reference's templateId and
// version; a template of that id in another version does not match. Throws
// SettingsMappingError when there is none. The answer refers into
// `legacyHashServices`.
const LegacyHashService& findServicesFromHashArray(LegacyBaseServiceInterface legacyService,
                                                   const std::vector<LegacyHashService>& legacyHashServices);

// Rules that pick a service field from a template. "Blank" means empty or
// white space only.

// The template's list under the key that `property` names. The reader has
// already turned a lone text under that key into a list of that one text.
std::vector<std::string> resolveStringToList(const LegacyHashService& legacyHashService,
                                             LEGACY_STRING_TO_LIST_PROPERTIES property);
// dataPurposesList, or dataPurposes when that is empty.
std::vector<std::string> resolveDataPurposesList(const LegacyHashService& legacyHashService);
// legalBasisList, or the one-element list of legalGround when that is empty.
std::vector<std::string> resolveLegalBasisList(const LegacyHashService& legacyHashService);
// The first that is present and not blank of: the reference's description,
// the template's descriptionOfService, the template's description; else "".
std::string resolveDescription(LegacyBaseServiceInterface legacyService, const LegacyHashService& legacyHashService);
// dataProcessor when present and not blank, else the first of
// dataProcessors; throws SettingsMappingError when that list is empty too.
std::string resolveDataProcessor(const LegacyHashService& legacyHashService);
// nameOfProcessingCompany, or processingCompany when the former is exactly
// empty (a name of blanks stays).
std::string resolveProcessingCompanyName(const LegacyHashService& legacyHashService);
// retentionPeriodDescription, or when it is exactly empty the first of
// retentionPeriodList, or "" when that list is empty.
std::string resolveRetentionPeriodDescription(const LegacyHashService& legacyHashService);
// privacyPolicyURL, or policyOfProcessorUrl when the former is blank.
std::string resolvePrivacyPolicyUrl(const LegacyHashService& legacyHashService);
// True in an essential category, else the reference's defaultConsentStatus.
bool resolveStatus(const LegacyService& legacyService, const LegacyCategory& legacyCategory);
// True in a hidden category, else the reference's isHidden.
bool resolveIsHidden(const LegacyService& legacyService, const LegacyCategory& legacyCategory);

// The data-exchange targets, in input order: code 1 gives DATA_LAYER (0),
// code 4 gives WINDOW_EVENT (1); an entry of any other code is dropped.
// Names pass unchanged.
std::vector<DataExchangeSetting> mapDataExchangeSettings(
    const std::vector<LegacyDataExchangeSetting>& dataExchangeOnPage);

// One VERSION ordinal per word, in input order: "major" 0, "minor" 1,
// "patch" 2, compared exactly (letter case counts); any other word -1.
std::vector<std::int32_t> mapShowFirstLayerOnVersionChange(
    const std::vector<std::string>& showInitialViewForVersionChange);

// The TCF options of the document's TCF block, built whether TCF is on or
// not: null cmpId, cmpVersion, consensuScriptPath and consensuDomain take
// DEFAULT_CMP_ID, modules::helpers::tcfCmpVersion,
// defaultConsensuScriptPath() and DEFAULT_CONSENSU_SUBDOMAIN;
// isServiceSpecific is true for scope GLOBAL and false for SERVICE; the
// vendor and stack lists pass unchanged.
TCFOptions mapTCFOptions(const LegacySettings& legacySettings);

}  // namespace vardenix::services::settings
