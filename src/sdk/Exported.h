/*
 * Gives types from many namespaces a second, global name, through aliases alone: a VSDK name and
 * its namespaced name are one type, so values pass between them without conversion and overloads
 * cannot tell them apart. Since the aliases share one scope, a name may stand for one type only.
 * Where two namespaces use the same class name, one alias takes a trailing underscore or an extra
 * word: VSDKConsent is the settings' Consent and VSDKConsent_ the data facade's. Before adding an
 * alias, check that its name is free, because redeclaring it for another type does not compile.
 */
#pragma once

// The SDK's exported names: every public class, record and enumeration is
// also reachable as `VSDK` followed by its name, for hosts that prefer the
// flat names to the namespaces.

#include "modules/helpers/Helpers.h"
#include "modules/helpers/OptionalOptions.h"
#include "modules/httpRequests/Constants.h"
#include "modules/httpRequests/HttpRequests.h"
#include "sdk/ApplicationDispatcher.h"
#include "sdk/PublicRecords.h"
#include "sdk/Storage.h"
#include "sdk/VardenixView.h"

using VSDKVXError = vardenix::sdk::VXError;
using VSDKUserOptions = vardenix::sdk::UserOptions;
using VSDKUserDecision = vardenix::sdk::UserDecision;
using VSDKCustomAssets = vardenix::sdk::CustomAssets;
using VSDKInitialUIValues = vardenix::sdk::InitialUIValues;
using VSDKUserAgentInfo = vardenix::sdk::UserAgentInfo;
using VSDKINITIAL_VIEW = vardenix::sdk::INITIAL_VIEW;
using VSDKUI_VARIANT = vardenix::sdk::UI_VARIANT;
using VSDKStorage = vardenix::sdk::Storage;
using VSDKNsQueueDispatcher = vardenix::sdk::NsQueueDispatcher;
using VSDKHttpRequests = vardenix::modules::httpRequests::HttpRequests;
using VSDKOptionalOptions = vardenix::modules::helpers::OptionalOptions;
using VSDKConstants = vardenix::modules::httpRequests::Constants;

// The facade and the services below it, their records and enumerations.

#include "containers/Content.h"
#include "controllers/Layer.h"
#include "models/TCFGlobalState.h"
#include "models/ViewData.h"
#include "modules/events/Event.h"
#include "modules/events/EventManager.h"
#include "sdk/Vardenix.h"
#include "sdk/VardenixView.h"
#include "services/api/Api.h"
#include "services/api/ConsentBufferSender.h"
#include "services/api/Constants.h"
#include "services/api/Errors.h"
#include "services/api/GraphQLQuery.h"
#include "services/api/GraphQLQueryMutation.h"
#include "services/api/LanguageData.h"
#include "services/api/LocationData.h"
#include "services/api/ResponseContainer.h"
#include "services/api/SaveConsents.h"
#include "services/api/ServiceGenerateData.h"
#include "services/api/ServicesRequest.h"
#include "services/api/UserConsentResponse.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/dataFacade/ConsentHistory.h"
#include "services/dataFacade/DataFacade.h"
#include "services/dataFacade/DataTransferObject.h"
#include "services/dataFacade/MergedServicesSettings.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/deviceStorage/StorageKeys.h"
#include "services/deviceStorage/StorageSettings.h"
#include "services/deviceStorage/StorageTCF.h"
#include "services/eventDispatcher/EventDispatcher.h"
#include "services/iabtcf/cmpApi/CallResponder.h"
#include "services/iabtcf/cmpApi/CmpApi.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/cmpApi/Status.h"
#include "services/iabtcf/cmpApi/Value.h"
#include "services/iabtcf/cmpApi/response/BooleanVectorOrString.h"
#include "services/iabtcf/cmpApi/response/ConsentData.h"
#include "services/iabtcf/cmpApi/response/GVLData.h"
#include "services/iabtcf/cmpApi/response/InAppTCData.h"
#include "services/iabtcf/cmpApi/response/Ping.h"
#include "services/iabtcf/cmpApi/response/Response.h"
#include "services/iabtcf/cmpApi/response/Restrictions.h"
#include "services/iabtcf/cmpApi/response/TCData.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/IABTCF_KEYS.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/TCString.h"
#include "services/iabtcf/core/errors/Errors.h"
#include "services/language/Language.h"
#include "services/location/Constants.h"
#include "services/location/Location.h"
#include "services/settings/Category.h"
#include "services/settings/Constants.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Labels.h"
#include "services/settings/Language.h"
#include "services/settings/LegacyBackgroundOverlay.h"
#include "services/settings/LegacyBaseService.h"
#include "services/settings/LegacyBaseServiceInterface.h"
#include "services/settings/LegacyCategory.h"
#include "services/settings/LegacyCustomization.h"
#include "services/settings/LegacyDataExchangeSetting.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacyLabels.h"
#include "services/settings/LegacyService.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/LegacyTCF2.h"
#include "services/settings/LegacyVersionSerializer.h"
#include "services/settings/Service.h"
#include "services/settings/ServiceHashArrayObject.h"
#include "services/settings/SettingsEnums.h"
#include "services/settings/SettingsService.h"
#include "services/settings/TCFLabels.h"
#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"
#include "services/settings/UISettingsInterface.h"
#include "services/tcf/Constants.h"
#include "services/tcf/TCF.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "services/tcf/interfaces/BasePurpose.h"
#include "services/tcf/interfaces/TCFData.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"
#include "services/tcf/interfaces/TCModelInitOptions.h"

using VSDKVardenix = vardenix::sdk::Vardenix;
// generateVardenixView is also VSDKVardenixView::generateVardenixView.
using VSDKVardenixView = vardenix::sdk::VardenixView;

// The consent screen's entry: the snapshot it is built from, its layers, its
// content switcher and the TCF working copy it edits.
using VSDKViewData = vardenix::models::ViewData;
using VSDKLayer = vardenix::controllers::Layer;
using VSDKContent = vardenix::containers::Content;
using VSDKTCFGlobalState = vardenix::models::TCFGlobalState;

using VSDKEvent = vardenix::modules::events::Event;
using VSDKConsentStatusObject = vardenix::modules::events::ConsentStatusObject;
using VSDKEventManager = vardenix::modules::events::EventManager;
using VSDKEventDispatcher = vardenix::services::eventDispatcher::EventDispatcher;

using VSDKApi = vardenix::services::api::Api;
using VSDKConsentBufferSender = vardenix::services::api::ConsentBufferSender;
using VSDKErrors = vardenix::services::api::Errors;
using VSDKGraphQLQuery = vardenix::services::api::GraphQLQuery;
using VSDKGetConsentsVariables = vardenix::services::api::GetConsentsVariables;
using VSDKGraphQLQueryMutation = vardenix::services::api::GraphQLQueryMutation;
using VSDKGraphQLConsent = vardenix::services::api::GraphQLConsent;
using VSDKSaveConsentsVariables = vardenix::services::api::SaveConsentsVariables;
using VSDKLanguageData = vardenix::services::api::LanguageData;
using VSDKCountryData = vardenix::services::api::CountryData;
using VSDKLocationData = vardenix::services::api::LocationData;
using VSDKConsentData = vardenix::services::api::ConsentData;
using VSDKConsentsList = vardenix::services::api::ConsentsList;
using VSDKSaveConsents = vardenix::services::api::SaveConsents;
using VSDKServiceGenerateData = vardenix::services::api::ServiceGenerateData;
using VSDKUserConsentResponse = vardenix::services::api::UserConsentResponse;
using VSDKServicesRequest = vardenix::services::api::ServicesRequest;
// ResponseContainer is a class template, so its flat name has to be an alias template that passes
// T through. For example, VSDKResponseContainer<VSDKLocationData> is the same type as
// api::ResponseContainer<api::LocationData>. A specialisation cannot be written through this name
// and has to name the template itself.
template <class T>
using VSDKResponseContainer = vardenix::services::api::ResponseContainer<T>;
// Four classes are named Constants: VSDKConstants and VSDKConstants_ above
// and below; a further underscore would make a name with two in a row, which
// C++ reserves, so the api's and the settings' carry their folder's name.
using VSDKApiConstants = vardenix::services::api::Constants;

using VSDKCONSENT_ACTION = vardenix::services::dataFacade::CONSENT_ACTION;
using VSDKCONSENT_TYPE = vardenix::services::dataFacade::CONSENT_TYPE;
using VSDKVersions = vardenix::services::dataFacade::Versions;
using VSDKConsentHistory = vardenix::services::dataFacade::ConsentHistory;
using VSDKConsent_ = vardenix::services::dataFacade::Consent;
using VSDKDataFacade = vardenix::services::dataFacade::DataFacade;
using VSDKDataTransferObject = vardenix::services::dataFacade::DataTransferObject;
using VSDKDataTransferObjectConsent = vardenix::services::dataFacade::DataTransferObjectConsent;
using VSDKDataTransferObjectSettings = vardenix::services::dataFacade::DataTransferObjectSettings;
using VSDKDataTransferObjectService = vardenix::services::dataFacade::DataTransferObjectService;
using VSDKMergedServicesSettings = vardenix::services::dataFacade::MergedServicesSettings;
using VSDKEssentialServices = vardenix::services::dataFacade::EssentialServices;

using VSDKDeviceStorage = vardenix::services::deviceStorage::DeviceStorage;
using VSDKBufferedConsent = vardenix::services::deviceStorage::BufferedConsent;
using VSDKIABTCF_KEYS = vardenix::services::iabtcf::core::IABTCF_KEYS;
using VSDKStorageKeys = vardenix::services::deviceStorage::StorageKeys;
using VSDKStorageService = vardenix::services::deviceStorage::StorageService;
using VSDKStorageSettings = vardenix::services::deviceStorage::StorageSettings;
using VSDKStorageTCF = vardenix::services::deviceStorage::StorageTCF;

using VSDKLanguage_ = vardenix::services::language::Language;
using VSDKWarningMessages = vardenix::services::language::WarningMessages;
using VSDKLocation = vardenix::services::location::Location;
using VSDKUserCountry = vardenix::services::location::UserCountry;
using VSDKConstants_ = vardenix::services::location::Constants;

using VSDKSettingsService = vardenix::services::settings::SettingsService;
using VSDKExtendedSettings = vardenix::services::settings::ExtendedSettings;
using VSDKSettings = vardenix::services::settings::Settings;
using VSDKDataExchangeSetting = vardenix::services::settings::DataExchangeSetting;
using VSDKTCFOptions = vardenix::services::settings::TCFOptions;
using VSDKCategory = vardenix::services::settings::Category;
using VSDKService = vardenix::services::settings::Service;
using VSDKBaseService = vardenix::services::settings::BaseService;
using VSDKConsent = vardenix::services::settings::Consent;
using VSDKDataDistribution = vardenix::services::settings::DataDistribution;
using VSDKURLs = vardenix::services::settings::URLs;
using VSDKProcessingCompany = vardenix::services::settings::ProcessingCompany;
using VSDKLanguage = vardenix::services::settings::Language;
using VSDKGeneralLabels = vardenix::services::settings::GeneralLabels;
using VSDKDescriptionTitle = vardenix::services::settings::DescriptionTitle;
using VSDKDataDistributionTitle = vardenix::services::settings::DataDistributionTitle;
using VSDKURLsTitle = vardenix::services::settings::URLsTitle;
using VSDKServiceLabels = vardenix::services::settings::ServiceLabels;
using VSDKLabels = vardenix::services::settings::Labels;
using VSDKTCFGeneralLabels = vardenix::services::settings::TCFGeneralLabels;
using VSDKVendor_ = vardenix::services::settings::Vendor;
using VSDKTCFLabels = vardenix::services::settings::TCFLabels;
using VSDKTCFTabs = vardenix::services::settings::TCFTabs;
using VSDKTCFSecondLayer = vardenix::services::settings::TCFSecondLayer;
using VSDKTCFButtons = vardenix::services::settings::TCFButtons;
using VSDKTCFFirstLayerDescription = vardenix::services::settings::TCFFirstLayerDescription;
using VSDKTCFFirstLayer = vardenix::services::settings::TCFFirstLayer;
using VSDKToggles = vardenix::services::settings::Toggles;
using VSDKTCFUISettings = vardenix::services::settings::TCFUISettings;
using VSDKButtons = vardenix::services::settings::Buttons;
using VSDKFirstLayerDescription = vardenix::services::settings::FirstLayerDescription;
using VSDKFirstLayer = vardenix::services::settings::FirstLayer;
using VSDKTabs = vardenix::services::settings::Tabs;
using VSDKSecondLayer = vardenix::services::settings::SecondLayer;
using VSDKUISettings = vardenix::services::settings::UISettings;
using VSDKCustomizationColor = vardenix::services::settings::CustomizationColor;
using VSDKCustomizationFont = vardenix::services::settings::CustomizationFont;
using VSDKCustomization = vardenix::services::settings::Customization;
using VSDKLink = vardenix::services::settings::Link;
using VSDKLinks = vardenix::services::settings::Links;
using VSDKPoweredBy = vardenix::services::settings::PoweredBy;
using VSDKButton = vardenix::services::settings::Button;
using VSDKLabel = vardenix::services::settings::Label;
using VSDKLabelOnOff = vardenix::services::settings::LabelOnOff;
using VSDKUISettingsInterface = vardenix::services::settings::UISettingsInterface;
using VSDKTHEME = vardenix::services::settings::THEME;
using VSDKCONSENT_STATUS = vardenix::services::settings::CONSENT_STATUS;
using VSDKDATA_EXCHANGE_TYPE = vardenix::services::settings::DATA_EXCHANGE_TYPE;
using VSDKVERSION = vardenix::services::settings::VERSION;
using VSDKTCF_SCOPE = vardenix::services::settings::TCF_SCOPE;
using VSDKLEGACY_BACKGROUND_OVERLAY_TARGET = vardenix::services::settings::LEGACY_BACKGROUND_OVERLAY_TARGET;
using VSDKLEGACY_DATA_EXCHANGE_TYPE = vardenix::services::settings::LEGACY_DATA_EXCHANGE_TYPE;
using VSDKLEGACY_STRING_TO_LIST_PROPERTIES = vardenix::services::settings::LEGACY_STRING_TO_LIST_PROPERTIES;
using VSDKLEGACY_VERSION = vardenix::services::settings::LEGACY_VERSION;
using VSDKSettingsConstants = vardenix::services::settings::Constants;
using VSDKServiceHashArrayObject = vardenix::services::settings::ServiceHashArrayObject;

// The settings document as the backend sends it.
using VSDKLegacySettings = vardenix::services::settings::LegacySettings;
using VSDKLegacyBackgroundOverlay = vardenix::services::settings::LegacyBackgroundOverlay;
using VSDKLegacyBaseService = vardenix::services::settings::LegacyBaseService;
using VSDKLegacyBaseServiceInterface = vardenix::services::settings::LegacyBaseServiceInterface;
using VSDKLegacyCategory = vardenix::services::settings::LegacyCategory;
using VSDKLegacyCustomizationColor = vardenix::services::settings::LegacyCustomizationColor;
using VSDKLegacyCustomizationFont = vardenix::services::settings::LegacyCustomizationFont;
using VSDKLegacyCustomization = vardenix::services::settings::LegacyCustomization;
using VSDKLegacyDataExchangeSetting = vardenix::services::settings::LegacyDataExchangeSetting;
using VSDKLegacyHashService = vardenix::services::settings::LegacyHashService;
using VSDKLegacyLabels = vardenix::services::settings::LegacyLabels;
using VSDKLegacyService = vardenix::services::settings::LegacyService;
using VSDKLegacyTCF2 = vardenix::services::settings::LegacyTCF2;
using VSDKLegacyVersionSerializer = vardenix::services::settings::LegacyVersionSerializer;

using VSDKTCF = vardenix::services::tcf::TCF;
using VSDKTCF_DECISION_UI_LAYER = vardenix::services::tcf::TCF_DECISION_UI_LAYER;
using VSDKTCFUserDecisionOnPurpose = vardenix::services::tcf::interfaces::TCFUserDecisionOnPurpose;
using VSDKTCFUserDecisionOnSpecialFeature = vardenix::services::tcf::interfaces::TCFUserDecisionOnSpecialFeature;
using VSDKTCFUserDecisionOnVendor = vardenix::services::tcf::interfaces::TCFUserDecisionOnVendor;
using VSDKTCFUserDecisions = vardenix::services::tcf::interfaces::TCFUserDecisions;
using VSDKTCFFeature = vardenix::services::tcf::interfaces::TCFFeature;
using VSDKTCFPurpose = vardenix::services::tcf::interfaces::TCFPurpose;
using VSDKTCFSpecialFeature = vardenix::services::tcf::interfaces::TCFSpecialFeature;
using VSDKTCFSpecialPurpose = vardenix::services::tcf::interfaces::TCFSpecialPurpose;
using VSDKTCFStack = vardenix::services::tcf::interfaces::TCFStack;
using VSDKIdAndName = vardenix::services::tcf::interfaces::IdAndName;
using VSDKTCFVendor = vardenix::services::tcf::interfaces::TCFVendor;
using VSDKTCFData = vardenix::services::tcf::interfaces::TCFData;
using VSDKBasePurpose = vardenix::services::tcf::interfaces::BasePurpose;
using VSDKTCModelInitOptions = vardenix::services::tcf::interfaces::TCModelInitOptions;
using VSDKTCFConstants = vardenix::services::tcf::Constants;
using VSDKTCF_WARN_MESSAGES = vardenix::services::tcf::TCF_WARN_MESSAGES;

// The TC core: the model, the string, the vendor list and their failures.
using VSDKTCModel = vardenix::services::iabtcf::core::TCModel;
using VSDKTCString = vardenix::services::iabtcf::core::TCString;
using VSDKGVL = vardenix::services::iabtcf::core::GVL;
using VSDKTCFError = vardenix::services::iabtcf::core::errors::TCFError;
using VSDKDecodingError = vardenix::services::iabtcf::core::errors::DecodingError;
using VSDKEncodingError = vardenix::services::iabtcf::core::errors::EncodingError;
using VSDKGVLError = vardenix::services::iabtcf::core::errors::GVLError;
using VSDKTCModelError = vardenix::services::iabtcf::core::errors::TCModelError;

// The CMP API, for host code that answers the standard's calls. Its value
// and consent-data records carry "CmpApi" in their names: VSDKConsentData
// is the backend's record.
using VSDKCmpApi = vardenix::services::iabtcf::cmpApi::CmpApi;
using VSDKCallResponder = vardenix::services::iabtcf::cmpApi::CallResponder;
using VSDKCmpApiModel = vardenix::services::iabtcf::cmpApi::CmpApiModel;
using VSDKCustomCommands = vardenix::services::iabtcf::cmpApi::CustomCommands;
using VSDKCmpApiValue = vardenix::services::iabtcf::cmpApi::Value;
using VSDKCmpStatus = vardenix::services::iabtcf::cmpApi::CmpStatus;
using VSDKDisplayStatus = vardenix::services::iabtcf::cmpApi::DisplayStatus;
using VSDKEventStatus = vardenix::services::iabtcf::cmpApi::EventStatus;
using VSDKResponse = vardenix::services::iabtcf::cmpApi::response::Response;
using VSDKPing = vardenix::services::iabtcf::cmpApi::response::Ping;
using VSDKTCData = vardenix::services::iabtcf::cmpApi::response::TCData;
using VSDKInAppTCData = vardenix::services::iabtcf::cmpApi::response::InAppTCData;
using VSDKGVLData = vardenix::services::iabtcf::cmpApi::response::GVLData;
using VSDKCmpApiConsentData = vardenix::services::iabtcf::cmpApi::response::ConsentData;
using VSDKOutOfBand = vardenix::services::iabtcf::cmpApi::response::OutOfBand;
using VSDKPublisherData = vardenix::services::iabtcf::cmpApi::response::PublisherData;
using VSDKBooleanVectorOrString = vardenix::services::iabtcf::cmpApi::response::BooleanVectorOrString;
using VSDKRestrictions = vardenix::services::iabtcf::cmpApi::response::Restrictions;
