// The exported names are checked when this file compiles: each names the
// type it stands for, and no two name the same type.

#include <type_traits>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/set.hpp>

#include "sdk/Exported.h"

namespace vardenix {
namespace {

// Pins the VSDK aliases from sdk/Exported.h to their namespaced types at compile time, so a
// mismatch stops the build and nothing here runs. The work has two independent halves. The lines
// up to the mp_is_set assertion compare one alias with the namespace-qualified type it must be,
// mostly grouped by namespace. The last assertion takes the aliases together and rejects a
// repeated type, which the pairwise lines can't see. Neither half discovers aliases by itself, so
// a new one needs its own comparison and an entry in the final list.
static_assert(std::is_same_v<VSDKVXError, sdk::VXError>);
// is_same_v asks for the identical type, so a base class, a derived class, a const-qualified form
// or a look-alike with the same members fails. The qualifiers are looked up from inside namespace
// vardenix, which is how sdk::UserOptions reaches vardenix::sdk::UserOptions; moving these lines
// out of that namespace would mean spelling the outer name.
static_assert(std::is_same_v<VSDKUserOptions, sdk::UserOptions>);
static_assert(std::is_same_v<VSDKUserDecision, sdk::UserDecision>);
static_assert(std::is_same_v<VSDKCustomAssets, sdk::CustomAssets>);
static_assert(std::is_same_v<VSDKInitialUIValues, sdk::InitialUIValues>);
static_assert(std::is_same_v<VSDKUserAgentInfo, sdk::UserAgentInfo>);
// The usual rule is the prefix VSDK before the type's own name, with case and underscores kept, so
// INITIAL_VIEW gives VSDKINITIAL_VIEW. Exceptions come mainly where several namespaces use the
// same type name.
static_assert(std::is_same_v<VSDKINITIAL_VIEW, sdk::INITIAL_VIEW>);
static_assert(std::is_same_v<VSDKUI_VARIANT, sdk::UI_VARIANT>);
static_assert(std::is_same_v<VSDKStorage, sdk::Storage>);
static_assert(std::is_same_v<VSDKNsQueueDispatcher, sdk::NsQueueDispatcher>);
static_assert(std::is_same_v<VSDKHttpRequests, modules::httpRequests::HttpRequests>);
static_assert(std::is_same_v<VSDKOptionalOptions, modules::helpers::OptionalOptions>);
// Several namespaces have a type called Constants, and the unadorned alias belongs to the one in
// httpRequests. The others are VSDKApiConstants for services::api, VSDKConstants_ for
// services::location, VSDKSettingsConstants for services::settings and VSDKTCFConstants for
// services::tcf.
static_assert(std::is_same_v<VSDKConstants, modules::httpRequests::Constants>);
static_assert(std::is_same_v<VSDKVardenix, sdk::Vardenix>);
static_assert(std::is_same_v<VSDKVardenixView, sdk::VardenixView>);
static_assert(std::is_same_v<VSDKEvent, modules::events::Event>);
static_assert(std::is_same_v<VSDKConsentStatusObject, modules::events::ConsentStatusObject>);
static_assert(std::is_same_v<VSDKEventManager, modules::events::EventManager>);
// The dispatcher lives under services although the manager above is in modules::events, so the
// shared word Event doesn't show the namespace.
static_assert(std::is_same_v<VSDKEventDispatcher, services::eventDispatcher::EventDispatcher>);
static_assert(std::is_same_v<VSDKApi, services::api::Api>);
static_assert(std::is_same_v<VSDKErrors, services::api::Errors>);
static_assert(std::is_same_v<VSDKGraphQLQuery, services::api::GraphQLQuery>);
static_assert(std::is_same_v<VSDKGetConsentsVariables, services::api::GetConsentsVariables>);
static_assert(std::is_same_v<VSDKGraphQLQueryMutation, services::api::GraphQLQueryMutation>);
static_assert(std::is_same_v<VSDKGraphQLConsent, services::api::GraphQLConsent>);
static_assert(std::is_same_v<VSDKSaveConsentsVariables, services::api::SaveConsentsVariables>);
static_assert(std::is_same_v<VSDKLanguageData, services::api::LanguageData>);
static_assert(std::is_same_v<VSDKCountryData, services::api::CountryData>);
static_assert(std::is_same_v<VSDKLocationData, services::api::LocationData>);
// cmpApi::response also has a ConsentData, exported as VSDKCmpApiConsentData. The plain alias must
// stay with services::api, or code that names VSDKConsentData would be handed the other type.
static_assert(std::is_same_v<VSDKConsentData, services::api::ConsentData>);
static_assert(std::is_same_v<VSDKConsentsList, services::api::ConsentsList>);
static_assert(std::is_same_v<VSDKSaveConsents, services::api::SaveConsents>);
static_assert(std::is_same_v<VSDKServiceGenerateData, services::api::ServiceGenerateData>);
static_assert(std::is_same_v<VSDKUserConsentResponse, services::api::UserConsentResponse>);
static_assert(std::is_same_v<VSDKConsentBufferSender, services::api::ConsentBufferSender>);
static_assert(std::is_same_v<VSDKServicesRequest, services::api::ServicesRequest>);
static_assert(std::is_same_v<VSDKApiConstants, services::api::Constants>);
static_assert(std::is_same_v<VSDKCONSENT_ACTION, services::dataFacade::CONSENT_ACTION>);
static_assert(std::is_same_v<VSDKCONSENT_TYPE, services::dataFacade::CONSENT_TYPE>);
// Three exports differ by little more than case or prefix: VSDKVersions here, and VSDKVERSION and
// VSDKLEGACY_VERSION from services::settings. C++ names are case-sensitive, so these are separate
// aliases and must reach separate types.
static_assert(std::is_same_v<VSDKVersions, services::dataFacade::Versions>);
static_assert(std::is_same_v<VSDKConsentHistory, services::dataFacade::ConsentHistory>);
// The trailing underscore separates this Consent from services::settings::Consent, which holds the
// plain alias VSDKConsent. If the two targets were swapped in the header, the list at the end
// would still contain the same types and the uniqueness check would pass; the comparisons here and
// for VSDKConsent are what would fail. Name pairs like this depend on the pairwise lines.
static_assert(std::is_same_v<VSDKConsent_, services::dataFacade::Consent>);
static_assert(std::is_same_v<VSDKDataFacade, services::dataFacade::DataFacade>);
// The four DataTransferObject names must be separate types. If DataTransferObjectConsent were only
// another name for DataTransferObject, its own comparison would still hold, but the final list
// would fail.
static_assert(std::is_same_v<VSDKDataTransferObject, services::dataFacade::DataTransferObject>);
static_assert(std::is_same_v<VSDKDataTransferObjectConsent, services::dataFacade::DataTransferObjectConsent>);
static_assert(std::is_same_v<VSDKDataTransferObjectSettings, services::dataFacade::DataTransferObjectSettings>);
static_assert(std::is_same_v<VSDKDataTransferObjectService, services::dataFacade::DataTransferObjectService>);
static_assert(std::is_same_v<VSDKMergedServicesSettings, services::dataFacade::MergedServicesSettings>);
static_assert(std::is_same_v<VSDKEssentialServices, services::dataFacade::EssentialServices>);
static_assert(std::is_same_v<VSDKDeviceStorage, services::deviceStorage::DeviceStorage>);
static_assert(std::is_same_v<VSDKBufferedConsent, services::deviceStorage::BufferedConsent>);
// This one comes from services::iabtcf::core although its neighbours on both sides come from
// services::deviceStorage. Position in the list is no guide to the namespace, so read the
// qualifier before copying a line.
static_assert(std::is_same_v<VSDKIABTCF_KEYS, services::iabtcf::core::IABTCF_KEYS>);
static_assert(std::is_same_v<VSDKStorageKeys, services::deviceStorage::StorageKeys>);
static_assert(std::is_same_v<VSDKStorageService, services::deviceStorage::StorageService>);
static_assert(std::is_same_v<VSDKStorageSettings, services::deviceStorage::StorageSettings>);
static_assert(std::is_same_v<VSDKStorageTCF, services::deviceStorage::StorageTCF>);
// As with Consent, the type outside services::settings takes the underscore, while
// services::settings::Language keeps the plain VSDKLanguage.
static_assert(std::is_same_v<VSDKLanguage_, services::language::Language>);
static_assert(std::is_same_v<VSDKWarningMessages, services::language::WarningMessages>);
static_assert(std::is_same_v<VSDKLocation, services::location::Location>);
static_assert(std::is_same_v<VSDKUserCountry, services::location::UserCountry>);
// Here the underscore marks the Constants of services::location. Dropping it would compare the
// httpRequests type with this one, and the assertion would fail because the two must differ.
static_assert(std::is_same_v<VSDKConstants_, services::location::Constants>);
static_assert(std::is_same_v<VSDKSettingsService, services::settings::SettingsService>);
static_assert(std::is_same_v<VSDKExtendedSettings, services::settings::ExtendedSettings>);
// Settings, ExtendedSettings and LegacySettings must stay three types. Turning one into a type
// alias of another would leave their comparisons true, because is_same_v sees through aliases; the
// final list is what would catch it.
static_assert(std::is_same_v<VSDKSettings, services::settings::Settings>);
static_assert(std::is_same_v<VSDKDataExchangeSetting, services::settings::DataExchangeSetting>);
static_assert(std::is_same_v<VSDKTCFOptions, services::settings::TCFOptions>);
static_assert(std::is_same_v<VSDKCategory, services::settings::Category>);
static_assert(std::is_same_v<VSDKService, services::settings::Service>);
// BaseService and Service are compared separately. Even if one derives from the other, an alias
// moved between them fails here.
static_assert(std::is_same_v<VSDKBaseService, services::settings::BaseService>);
static_assert(std::is_same_v<VSDKConsent, services::settings::Consent>);
static_assert(std::is_same_v<VSDKDataDistribution, services::settings::DataDistribution>);
static_assert(std::is_same_v<VSDKURLs, services::settings::URLs>);
static_assert(std::is_same_v<VSDKProcessingCompany, services::settings::ProcessingCompany>);
static_assert(std::is_same_v<VSDKLanguage, services::settings::Language>);
static_assert(std::is_same_v<VSDKGeneralLabels, services::settings::GeneralLabels>);
static_assert(std::is_same_v<VSDKDescriptionTitle, services::settings::DescriptionTitle>);
// DataDistributionTitle and URLsTitle stand beside DataDistribution and URLs as types of their
// own, so an alias whose target lost the suffix would fail here.
static_assert(std::is_same_v<VSDKDataDistributionTitle, services::settings::DataDistributionTitle>);
static_assert(std::is_same_v<VSDKURLsTitle, services::settings::URLsTitle>);
static_assert(std::is_same_v<VSDKServiceLabels, services::settings::ServiceLabels>);
static_assert(std::is_same_v<VSDKLabels, services::settings::Labels>);
static_assert(std::is_same_v<VSDKTCFGeneralLabels, services::settings::TCFGeneralLabels>);
// The underscore is part of the exported name even though no plain VSDKVendor is compared here.
// The separately exported VSDKTCFVendor is services::tcf::interfaces::TCFVendor, so the two vendor
// types can't stand in for one another.
static_assert(std::is_same_v<VSDKVendor_, services::settings::Vendor>);
// TCF in a name doesn't place the type in services::tcf. The labels, tabs, layers and buttons here
// belong to services::settings, while the purposes, features and vendor decisions further down
// belong to services::tcf::interfaces.
static_assert(std::is_same_v<VSDKTCFLabels, services::settings::TCFLabels>);
static_assert(std::is_same_v<VSDKTCFTabs, services::settings::TCFTabs>);
static_assert(std::is_same_v<VSDKTCFSecondLayer, services::settings::TCFSecondLayer>);
static_assert(std::is_same_v<VSDKTCFButtons, services::settings::TCFButtons>);
static_assert(std::is_same_v<VSDKTCFFirstLayerDescription, services::settings::TCFFirstLayerDescription>);
static_assert(std::is_same_v<VSDKTCFFirstLayer, services::settings::TCFFirstLayer>);
static_assert(std::is_same_v<VSDKToggles, services::settings::Toggles>);
static_assert(std::is_same_v<VSDKTCFUISettings, services::settings::TCFUISettings>);
// Buttons, FirstLayer, Tabs, SecondLayer and UISettings repeat names seen above with TCF in front.
// Each pair is two types, and pointing both aliases at one of them would break a comparison.
static_assert(std::is_same_v<VSDKButtons, services::settings::Buttons>);
static_assert(std::is_same_v<VSDKFirstLayerDescription, services::settings::FirstLayerDescription>);
static_assert(std::is_same_v<VSDKFirstLayer, services::settings::FirstLayer>);
static_assert(std::is_same_v<VSDKTabs, services::settings::Tabs>);
static_assert(std::is_same_v<VSDKSecondLayer, services::settings::SecondLayer>);
static_assert(std::is_same_v<VSDKUISettings, services::settings::UISettings>);
static_assert(std::is_same_v<VSDKCustomizationColor, services::settings::CustomizationColor>);
static_assert(std::is_same_v<VSDKCustomizationFont, services::settings::CustomizationFont>);
static_assert(std::is_same_v<VSDKCustomization, services::settings::Customization>);
// Singular and plural are separate exports: Link and Links here, and likewise Button and Buttons,
// Label and Labels. One letter lost in the header selects another existing type, which can compile
// there but fails here.
static_assert(std::is_same_v<VSDKLink, services::settings::Link>);
static_assert(std::is_same_v<VSDKLinks, services::settings::Links>);
static_assert(std::is_same_v<VSDKPoweredBy, services::settings::PoweredBy>);
static_assert(std::is_same_v<VSDKButton, services::settings::Button>);
static_assert(std::is_same_v<VSDKLabel, services::settings::Label>);
static_assert(std::is_same_v<VSDKLabelOnOff, services::settings::LabelOnOff>);
static_assert(std::is_same_v<VSDKUISettingsInterface, services::settings::UISettingsInterface>);
static_assert(std::is_same_v<VSDKTHEME, services::settings::THEME>);
static_assert(std::is_same_v<VSDKCONSENT_STATUS, services::settings::CONSENT_STATUS>);
static_assert(std::is_same_v<VSDKDATA_EXCHANGE_TYPE, services::settings::DATA_EXCHANGE_TYPE>);
static_assert(std::is_same_v<VSDKVERSION, services::settings::VERSION>);
static_assert(std::is_same_v<VSDKTCF_SCOPE, services::settings::TCF_SCOPE>);
static_assert(
    std::is_same_v<VSDKLEGACY_BACKGROUND_OVERLAY_TARGET, services::settings::LEGACY_BACKGROUND_OVERLAY_TARGET>);
// The legacy form is its own type next to DATA_EXCHANGE_TYPE. Replacing it with an alias of the
// current one would pass this line and fail the uniqueness check.
static_assert(std::is_same_v<VSDKLEGACY_DATA_EXCHANGE_TYPE, services::settings::LEGACY_DATA_EXCHANGE_TYPE>);
static_assert(
    std::is_same_v<VSDKLEGACY_STRING_TO_LIST_PROPERTIES, services::settings::LEGACY_STRING_TO_LIST_PROPERTIES>);
static_assert(std::is_same_v<VSDKLEGACY_VERSION, services::settings::LEGACY_VERSION>);
static_assert(std::is_same_v<VSDKSettingsConstants, services::settings::Constants>);
static_assert(std::is_same_v<VSDKServiceHashArrayObject, services::settings::ServiceHashArrayObject>);
// These aliases spell Legacy in mixed case and the ones above spell LEGACY in capitals because the
// alias copies the type's own spelling.
static_assert(std::is_same_v<VSDKLegacySettings, services::settings::LegacySettings>);
static_assert(std::is_same_v<VSDKLegacyBackgroundOverlay, services::settings::LegacyBackgroundOverlay>);
static_assert(std::is_same_v<VSDKLegacyBaseService, services::settings::LegacyBaseService>);
static_assert(std::is_same_v<VSDKLegacyBaseServiceInterface, services::settings::LegacyBaseServiceInterface>);
static_assert(std::is_same_v<VSDKLegacyCategory, services::settings::LegacyCategory>);
static_assert(std::is_same_v<VSDKLegacyCustomizationColor, services::settings::LegacyCustomizationColor>);
static_assert(std::is_same_v<VSDKLegacyCustomizationFont, services::settings::LegacyCustomizationFont>);
static_assert(std::is_same_v<VSDKLegacyCustomization, services::settings::LegacyCustomization>);
static_assert(std::is_same_v<VSDKLegacyDataExchangeSetting, services::settings::LegacyDataExchangeSetting>);
static_assert(std::is_same_v<VSDKLegacyHashService, services::settings::LegacyHashService>);
static_assert(std::is_same_v<VSDKLegacyLabels, services::settings::LegacyLabels>);
static_assert(std::is_same_v<VSDKLegacyService, services::settings::LegacyService>);
static_assert(std::is_same_v<VSDKLegacyTCF2, services::settings::LegacyTCF2>);
static_assert(std::is_same_v<VSDKLegacyVersionSerializer, services::settings::LegacyVersionSerializer>);
// TCF is a type exported as VSDKTCF and also the start of many other names. VSDKTCF followed by
// more letters is an alias of its own, not something inside this type.
static_assert(std::is_same_v<VSDKTCF, services::tcf::TCF>);
static_assert(std::is_same_v<VSDKTCF_DECISION_UI_LAYER, services::tcf::TCF_DECISION_UI_LAYER>);
static_assert(std::is_same_v<VSDKTCFUserDecisionOnPurpose, services::tcf::interfaces::TCFUserDecisionOnPurpose>);
static_assert(
    std::is_same_v<VSDKTCFUserDecisionOnSpecialFeature, services::tcf::interfaces::TCFUserDecisionOnSpecialFeature>);
static_assert(std::is_same_v<VSDKTCFUserDecisionOnVendor, services::tcf::interfaces::TCFUserDecisionOnVendor>);
static_assert(std::is_same_v<VSDKTCFUserDecisions, services::tcf::interfaces::TCFUserDecisions>);
static_assert(std::is_same_v<VSDKTCFFeature, services::tcf::interfaces::TCFFeature>);
static_assert(std::is_same_v<VSDKTCFPurpose, services::tcf::interfaces::TCFPurpose>);
static_assert(std::is_same_v<VSDKTCFSpecialFeature, services::tcf::interfaces::TCFSpecialFeature>);
static_assert(std::is_same_v<VSDKTCFSpecialPurpose, services::tcf::interfaces::TCFSpecialPurpose>);
static_assert(std::is_same_v<VSDKTCFStack, services::tcf::interfaces::TCFStack>);
// IdAndName and, below, BasePurpose have no TCF prefix in services::tcf::interfaces, and their
// aliases don't add one.
static_assert(std::is_same_v<VSDKIdAndName, services::tcf::interfaces::IdAndName>);
static_assert(std::is_same_v<VSDKTCFVendor, services::tcf::interfaces::TCFVendor>);
// One letter separates VSDKTCFData from VSDKTCData, which is
// services::iabtcf::cmpApi::response::TCData. Their two comparisons keep a slip between them from
// compiling.
static_assert(std::is_same_v<VSDKTCFData, services::tcf::interfaces::TCFData>);
static_assert(std::is_same_v<VSDKBasePurpose, services::tcf::interfaces::BasePurpose>);
static_assert(std::is_same_v<VSDKTCModelInitOptions, services::tcf::interfaces::TCModelInitOptions>);
// The qualifier goes back from interfaces to services::tcf itself for this type and the next.
static_assert(std::is_same_v<VSDKTCFConstants, services::tcf::Constants>);
static_assert(std::is_same_v<VSDKTCF_WARN_MESSAGES, services::tcf::TCF_WARN_MESSAGES>);
static_assert(std::is_same_v<VSDKTCModel, services::iabtcf::core::TCModel>);
static_assert(std::is_same_v<VSDKTCString, services::iabtcf::core::TCString>);
static_assert(std::is_same_v<VSDKGVL, services::iabtcf::core::GVL>);
// Exact identity matters for error types. If one of these derives from another, an alias pointing
// at the base would make a catch clause written with that alias take in more than its name says,
// while the caller still compiled.
static_assert(std::is_same_v<VSDKTCFError, services::iabtcf::core::errors::TCFError>);
static_assert(std::is_same_v<VSDKDecodingError, services::iabtcf::core::errors::DecodingError>);
static_assert(std::is_same_v<VSDKEncodingError, services::iabtcf::core::errors::EncodingError>);
static_assert(std::is_same_v<VSDKGVLError, services::iabtcf::core::errors::GVLError>);
static_assert(std::is_same_v<VSDKTCModelError, services::iabtcf::core::errors::TCModelError>);
static_assert(std::is_same_v<VSDKCmpApi, services::iabtcf::cmpApi::CmpApi>);
static_assert(std::is_same_v<VSDKCallResponder, services::iabtcf::cmpApi::CallResponder>);
static_assert(std::is_same_v<VSDKCmpApiModel, services::iabtcf::cmpApi::CmpApiModel>);
static_assert(std::is_same_v<VSDKCustomCommands, services::iabtcf::cmpApi::CustomCommands>);
// The type is plain Value, so the alias borrows CmpApi from the namespace: VSDKCmpApiValue, not
// VSDKValue.
static_assert(std::is_same_v<VSDKCmpApiValue, services::iabtcf::cmpApi::Value>);
static_assert(std::is_same_v<VSDKCmpStatus, services::iabtcf::cmpApi::CmpStatus>);
static_assert(std::is_same_v<VSDKDisplayStatus, services::iabtcf::cmpApi::DisplayStatus>);
static_assert(std::is_same_v<VSDKEventStatus, services::iabtcf::cmpApi::EventStatus>);
static_assert(std::is_same_v<VSDKResponse, services::iabtcf::cmpApi::response::Response>);
static_assert(std::is_same_v<VSDKPing, services::iabtcf::cmpApi::response::Ping>);
static_assert(std::is_same_v<VSDKTCData, services::iabtcf::cmpApi::response::TCData>);
static_assert(std::is_same_v<VSDKInAppTCData, services::iabtcf::cmpApi::response::InAppTCData>);
static_assert(std::is_same_v<VSDKGVLData, services::iabtcf::cmpApi::response::GVLData>);
// CmpApi in the alias keeps this ConsentData apart from the one in services::api, which holds the
// plain VSDKConsentData.
static_assert(std::is_same_v<VSDKCmpApiConsentData, services::iabtcf::cmpApi::response::ConsentData>);
static_assert(std::is_same_v<VSDKOutOfBand, services::iabtcf::cmpApi::response::OutOfBand>);
static_assert(std::is_same_v<VSDKPublisherData, services::iabtcf::cmpApi::response::PublisherData>);
static_assert(std::is_same_v<VSDKBooleanVectorOrString, services::iabtcf::cmpApi::response::BooleanVectorOrString>);
static_assert(std::is_same_v<VSDKRestrictions, services::iabtcf::cmpApi::response::Restrictions>);
// VSDKResponseContainer takes a type argument and is_same_v compares types, so the alias is
// checked through one instantiation, with LocationData. An alias template is transparent: filling
// in its argument gives the very type it stands for. A class derived from ResponseContainer and
// exported in its place would be a new type and fail. The template itself can't be an element of
// the mp_list below, which holds types.
static_assert(std::is_same_v<VSDKResponseContainer<services::api::LocationData>,
                             services::api::ResponseContainer<services::api::LocationData>>);

// mp_is_set is true when no type occurs twice. A list of A, B passes and a list of A, B, A fails;
// order doesn't matter. Aliases are resolved before the comparison, so this also catches two
// namespaced types that have been merged: if services::location::Constants became another name for
// services::api::Constants, both comparisons above would still hold and this would fail. An alias
// missing from the list is not checked for uniqueness, and one entered twice fails just as two
// aliases of one type do.
static_assert(
    boost::mp11::mp_is_set<boost::mp11::mp_list<
        VSDKVXError, VSDKUserOptions, VSDKUserDecision, VSDKCustomAssets, VSDKInitialUIValues, VSDKUserAgentInfo,
        VSDKINITIAL_VIEW, VSDKUI_VARIANT, VSDKStorage, VSDKNsQueueDispatcher, VSDKHttpRequests, VSDKOptionalOptions,
        VSDKConstants, VSDKVardenix, VSDKVardenixView, VSDKEvent, VSDKConsentStatusObject, VSDKEventManager,
        VSDKEventDispatcher, VSDKApi, VSDKErrors, VSDKGraphQLQuery, VSDKGetConsentsVariables, VSDKGraphQLQueryMutation,
        VSDKGraphQLConsent, VSDKSaveConsentsVariables, VSDKLanguageData, VSDKCountryData, VSDKLocationData,
        VSDKConsentData, VSDKConsentsList, VSDKSaveConsents, VSDKServiceGenerateData, VSDKUserConsentResponse,
        VSDKConsentBufferSender, VSDKServicesRequest, VSDKApiConstants, VSDKCONSENT_ACTION, VSDKCONSENT_TYPE,
        VSDKVersions, VSDKConsentHistory, VSDKConsent_, VSDKDataFacade, VSDKDataTransferObject,
        VSDKDataTransferObjectConsent, VSDKDataTransferObjectSettings, VSDKDataTransferObjectService,
        VSDKMergedServicesSettings, VSDKEssentialServices, VSDKDeviceStorage, VSDKBufferedConsent, VSDKIABTCF_KEYS,
        VSDKStorageKeys, VSDKStorageService, VSDKStorageSettings, VSDKStorageTCF, VSDKLanguage_, VSDKWarningMessages,
        VSDKLocation, VSDKUserCountry, VSDKConstants_, VSDKSettingsService, VSDKExtendedSettings, VSDKSettings,
        VSDKDataExchangeSetting, VSDKTCFOptions, VSDKCategory, VSDKService, VSDKBaseService, VSDKConsent,
        VSDKDataDistribution, VSDKURLs, VSDKProcessingCompany, VSDKLanguage, VSDKGeneralLabels, VSDKDescriptionTitle,
        VSDKDataDistributionTitle, VSDKURLsTitle, VSDKServiceLabels, VSDKLabels, VSDKTCFGeneralLabels, VSDKVendor_,
        VSDKTCFLabels, VSDKTCFTabs, VSDKTCFSecondLayer, VSDKTCFButtons, VSDKTCFFirstLayerDescription, VSDKTCFFirstLayer,
        VSDKToggles, VSDKTCFUISettings, VSDKButtons, VSDKFirstLayerDescription, VSDKFirstLayer, VSDKTabs,
        VSDKSecondLayer, VSDKUISettings, VSDKCustomizationColor, VSDKCustomizationFont, VSDKCustomization, VSDKLink,
        VSDKLinks, VSDKPoweredBy, VSDKButton, VSDKLabel, VSDKLabelOnOff, VSDKUISettingsInterface, VSDKTHEME,
        VSDKCONSENT_STATUS, VSDKDATA_EXCHANGE_TYPE, VSDKVERSION, VSDKTCF_SCOPE, VSDKLEGACY_BACKGROUND_OVERLAY_TARGET,
        VSDKLEGACY_DATA_EXCHANGE_TYPE, VSDKLEGACY_STRING_TO_LIST_PROPERTIES, VSDKLEGACY_VERSION, VSDKSettingsConstants,
        VSDKServiceHashArrayObject, VSDKLegacySettings, VSDKLegacyBackgroundOverlay, VSDKLegacyBaseService,
        VSDKLegacyBaseServiceInterface, VSDKLegacyCategory, VSDKLegacyCustomizationColor, VSDKLegacyCustomizationFont,
        VSDKLegacyCustomization, VSDKLegacyDataExchangeSetting, VSDKLegacyHashService, VSDKLegacyLabels,
        VSDKLegacyService, VSDKLegacyTCF2, VSDKLegacyVersionSerializer, VSDKTCF, VSDKTCF_DECISION_UI_LAYER,
        VSDKTCFUserDecisionOnPurpose, VSDKTCFUserDecisionOnSpecialFeature, VSDKTCFUserDecisionOnVendor,
        VSDKTCFUserDecisions, VSDKTCFFeature, VSDKTCFPurpose, VSDKTCFSpecialFeature, VSDKTCFSpecialPurpose,
        VSDKTCFStack, VSDKIdAndName, VSDKTCFVendor, VSDKTCFData, VSDKBasePurpose, VSDKTCModelInitOptions,
        VSDKTCFConstants, VSDKTCF_WARN_MESSAGES, VSDKTCModel, VSDKTCString, VSDKGVL, VSDKTCFError, VSDKDecodingError,
        VSDKEncodingError, VSDKGVLError, VSDKTCModelError, VSDKCmpApi, VSDKCallResponder, VSDKCmpApiModel,
        VSDKCustomCommands, VSDKCmpApiValue, VSDKCmpStatus, VSDKDisplayStatus, VSDKEventStatus, VSDKResponse, VSDKPing,
        VSDKTCData, VSDKInAppTCData, VSDKGVLData, VSDKCmpApiConsentData, VSDKOutOfBand, VSDKPublisherData,
        VSDKBooleanVectorOrString, VSDKRestrictions>>::value);

}  // namespace
}  // namespace vardenix
