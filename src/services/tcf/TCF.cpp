#include "services/tcf/TCF.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include <boost/core/demangle.hpp>

#include "modules/helpers/Answer.h"
#include "modules/helpers/Text.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "services/api/Api.h"
#include "services/dataFacade/ConsentEnums.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "services/iabtcf/cmpApi/CmpApi.h"
#include "services/iabtcf/cmpApi/CmpApiModel.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/TCString.h"
#include "services/settings/SettingsService.h"
#include "services/tcf/Constants.h"

namespace vardenix::services::tcf {

using iabtcf::core::GVL;
using iabtcf::core::TCModel;
using iabtcf::core::TCString;
using iabtcf::core::model::StringOrNumber;
using modules::helpers::Answer;
using modules::helpers::asciiUpper;
using modules::helpers::Done;
using modules::helpers::isBlank;
using modules::helpers::OnError;
using modules::helpers::reasonOr;

namespace {

// Raised when an operation needs the TC model and there is none. It carries
// no message, so the operation reports its fixed text.
struct NoTCModel : std::exception {
    const char* what() const noexcept override { return ""; }
};

std::string typeNameOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return boost::core::demangle(typeid(e).name());
    } catch (...) {
        return "unknown";
    }
}

// The error `prefix` + ": " + the failure's message ("null" when it has none).
Answer<>::ErrorOf prefixed(const char* prefix)
{
    return [prefix](const std::exception_ptr& failure) {
        return sdk::VXError{std::string(prefix) + ": " + reasonOr(failure, "null")};
    };
}

// The error of a decision or UI-state operation: the failure's message, or
// the operation's fixed text when it has none.
Answer<>::ErrorOf messageOr(const char* fixedText)
{
    return [fixedText](const std::exception_ptr& failure) { return sdk::VXError{reasonOr(failure, fixedText)}; };
}

// One decision or UI-state operation: `body`, then `onSuccess`, answered
// once; a failure of either (a throwing onSuccess too) reaches `onError`
// through `errorOf`.
template <class Body>
void decide(const char* operation, Done onSuccess, OnError onError, const Answer<>::ErrorOf& errorOf, Body&& body)
{
    const auto answer = std::make_shared<Answer<>>(operation, std::move(onSuccess), std::move(onError));
    answer->failWhenSuccessThrows(errorOf);
    answer->run(
        [&] {
            body();
            answer->succeed();
        },
        errorOf);
}

}  // namespace

std::string_view message(TCF_WARN_MESSAGES warning)
{
    switch (warning) {
    case TCF_WARN_MESSAGES::COOKIE_BRIDGE_NOT_AVAILABLE: return "Vardenix: Cookie bridge is not available.";
    case TCF_WARN_MESSAGES::COOKIE_BRIDGE_OPTIONS_NOT_SET: return "Vardenix: Cookie bridge options are not set";
    case TCF_WARN_MESSAGES::GET_GLOBAL_TC_STRING_FAILURE: return "Vardenix: Unable to get the Global TC string";
    case TCF_WARN_MESSAGES::INIT_TCF_ERROR: return TCF::INIT_TCF_ERROR;
    case TCF_WARN_MESSAGES::SET_GLOBAL_TC_STRING_FAILURE: return "Vardenix: Unable to set the Global TC string";
    case TCF_WARN_MESSAGES::RESET_GVL_FAILURE: return TCF::RESET_GVL_FAILURE;
    case TCF_WARN_MESSAGES::VENDOR_REMOVED:
        return "The following vendor is not part of the official vendors list anymore:";
    }
    return "";
}

TCF::TCF(settings::SettingsService& settings, deviceStorage::DeviceStorage& storage, api::Api& api,
         std::shared_ptr<platform::Context> context)
    : settings_(settings), storage_(storage), api_(api), context_(std::move(context))
{
    if (!context_) throw std::invalid_argument("TCF needs a context");
}

TCF::~TCF()
{
    lifetime_.end();
}

// ---- Set-up ----

void TCF::initialize(Done callback, OnError onFailure)
{
    const auto answer = std::make_shared<Answer<>>("TCF initialize", std::move(callback), std::move(onFailure));
    // A callback that throws while the set-up ends is reported like a
    // failure of the steps after the language switch.
    answer->failWhenSuccessThrows(prefixed(RESET_GVL_FAILURE));
    std::optional<interfaces::TCModelInitOptions> initOptions;
    answer->run(
        [&] {
            const auto& options = settings_.settings().tcf;
            if (!options) return answer->fail(sdk::VXError{TCF_OPTIONS_EMPTY});
            initOptions = interfaces::TCModelInitOptions{options->cmpId, options->cmpVersion, storage_.fetchTCString()};
        },
        prefixed(INIT_TCF_ERROR));
    if (initOptions) initTCModel(*initOptions, answer);
}

void TCF::initTCModel(const interfaces::TCModelInitOptions& options, const SetUpAnswer& answer)
{
    platform::Context& context = *context_;
    // A set-up still waiting for its vendor list would never hear back once
    // a newer one replaces the model (its loader goes with it): it is
    // answered with a failure first.
    if (pendingSetUp_) {
        pendingSetUp_->fail(sdk::VXError{std::string(INIT_TCF_ERROR) + ": a newer set-up replaced this one"});
    }
    pendingSetUp_ = answer;
    const auto initFailure = prefixed(INIT_TCF_ERROR);
    answer->run(
        [&] {
            GVL::setBaseUrl(context, Constants::GVL_BASE_URL(context));
            GVL::setLanguageFilename(context, Constants::GVL_LANGUAGE_FILENAME);
            GVL::setLatestFilename(context, Constants::GVL_LATEST_FILENAME);
            tcModel_ = std::make_shared<TCModel>(context, std::make_shared<GVL>(context_));
        },
        initFailure);
    if (answer->answered()) return;

    // A stored string that cannot be read costs the user's earlier choices,
    // not the set-up. The model starts afresh then, as on a first run (what
    // the decoder wrote before it stopped is no choice of the user's), the
    // user is asked again, and the string is replaced by the fresh one once
    // the set-up is done. That replacement was made on no consent screen
    // (screen 0, which a decision never writes): until the user decides, a
    // later start takes it up as the first-run state it is, with no vendor
    // disclosed on a screen yet, and asks again, without meeting the
    // unusable string again or making another.
    bool resumed = false;
    bool replaceStored = false;
    mustDecide_ = false;
    if (options.tcString && !isBlank(*options.tcString)) {
        try {
            TCString::decode(*options.tcString, *tcModel_);
            const StringOrNumber& screen = tcModel_->getConsentScreen();
            // An older version-1 string keeps its choices; what the device
            // writes from now on is version 2.
            tcModel_->setVersion(2);
            resumed = true;
            if (screen.isInt() && screen.asInt() == NO_CONSENT_SCREEN) {
                tcModel_->unsetAllVendorsDisclosed();
                mustDecide_ = true;
            } else if (!storage_.saveTCString(*options.tcString)) {
                platform::Console::line(std::string(INIT_TCF_ERROR) + ": the TC string was not stored again");
            }
        } catch (...) {
            platform::Console::line(initFailure(std::current_exception()).message);
            tcModel_ = std::make_shared<TCModel>(context, tcModel_->getGvl());
            mustDecide_ = true;
            replaceStored = true;
        }
    }
    TCModel& model = *tcModel_;

    answer->run(
        [&] {
            model.setCmpId(StringOrNumber::Int(options.cmpId));
            model.setCmpVersion(StringOrNumber::Int(options.cmpVersion));
            model.setPublisherCountryCode(settings_.getTCFPublisherCountryCode());
            model.setPurposeOneTreatment(settings_.getTCFPurposeOneTreatment());
        },
        initFailure);
    if (answer->answered()) return;

    const std::int32_t cmpId = options.cmpId;
    const std::int32_t cmpVersion = options.cmpVersion;
    // Every step after the list runs inside the set-up's answer, which
    // catches what it raises, also after a download.
    auto seeded = [this, cmpId, cmpVersion, resumed, replaceStored, answer] {
        seedAfterLanguage(cmpId, cmpVersion, resumed);
        if (replaceStored) replaceStoredString();
        answer->succeed();
    };
    auto listReady = lifetime_.guard([this, seeded, answer] {
        answer->run(
            [&] {
                const auto& tcfui = settings_.settings().tcfui;
                const std::string language = tcfui && !isBlank(tcfui->language.selected) ? tcfui->language.selected
                                                                                         : Constants::FALLBACK_LANGUAGE;
                // A translation that cannot be had right now costs the texts,
                // not the start: the list's own English texts stay, and the
                // next start or language switch asks for the file again.
                auto englishForNow = [seeded, language](const iabtcf::core::errors::GVLError& error) {
                    platform::Console::line(std::string(RESET_GVL_FAILURE) + ": " + error.what() +
                                            "; the texts stay in English for now, \"" + language +
                                            "\" is asked for again at the next attempt");
                    seeded();
                };
                resetGVLWithLanguage(resolveLanguage(*context_, language), answer, seeded, std::move(englishForNow));
            },
            prefixed(RESET_GVL_FAILURE));
    });
    auto listFailed = lifetime_.guard([answer](const iabtcf::core::errors::GVLError& error) {
        answer->fail(sdk::VXError{std::string(INIT_TCF_ERROR) + ": " + error.what()});
    });
    answer->run([&] { model.getGvl()->readyPromise(std::move(listReady), std::move(listFailed)); }, initFailure);
}

void TCF::seedAfterLanguage(std::int32_t cmpId, std::int32_t cmpVersion, bool resumed)
{
    if (!tcModel_ || !tcModel_->getGvl()) throw std::runtime_error("no TC model");
    TCModel& model = *tcModel_;
    GVL& gvl = *model.getGvl();

    // Taken from the full list: a selected id the list does not hold (or
    // marks deleted) is dropped here, so none of the steps below meets it.
    const std::vector<std::int32_t> selected = getSelectedVendorIds();
    for (const std::int32_t id : settings_.getTCFVendorIds()) {
        if (id < 1 || id > 65535) {
            platform::Console::line("TCF settings: vendor id " + std::to_string(id) +
                                    " left out: it is not between 1 and 65535");
        }
    }
    const bool serviceSpecific = settings_.getTCFIsServiceSpecific();
    // Without a usable string the user made no choice that the record's
    // vendors were disclosed for: they are disclosed anew.
    if (serviceSpecific && !mustDecide_) {
        // The record is the device's, not the encoder's: an id that no vendor
        // can have is dropped rather than failing every start.
        for (const std::int32_t id : storage_.fetchTCFData().vendorsDisclosed) {
            if (id > 0) model.vendorsDisclosed.set(id);
        }
    }

    gvl.narrowVendorsTo(selected);

    // Only what the user has not been shown yet gets legitimate interest:
    // the bits of disclosed vendors, and of the purposes the user saw with
    // them, are the user's own choices and survive every start.
    std::vector<std::int32_t> notDisclosed;
    std::unordered_set<std::int32_t> disclosedPurposes;
    std::unordered_set<std::int32_t> newPurposes;
    for (const std::int32_t id : selected) {
        const bool disclosed = model.vendorsDisclosed.has(id);
        if (!disclosed) notDisclosed.push_back(id);
        const auto* vendor = gvl.vendors() ? gvl.vendors()->find(id) : nullptr;
        if (!vendor) continue;
        auto& into = disclosed ? disclosedPurposes : newPurposes;
        into.insert(vendor->purposes.begin(), vendor->purposes.end());
        into.insert(vendor->legIntPurposes.begin(), vendor->legIntPurposes.end());
    }
    model.vendorLegitimateInterests.set(std::span<const std::int32_t>(notDisclosed));
    for (const std::int32_t purposeId : getPurposeIdsFromVendorsAndStacks()) {
        if (disclosedPurposes.contains(purposeId)) continue;
        // After a stored string, a purpose that only a stack offers was on
        // the screen the user last decided on; only a purpose that a newly
        // disclosed vendor brings is new.
        if (resumed && !newPurposes.contains(purposeId)) continue;
        model.purposeLegitimateInterests.set(purposeId);
    }
    if (!notDisclosed.empty()) selectedVendorsIncludeNonDisclosed_ = true;
    if (!serviceSpecific) model.vendorsDisclosed.set(std::span<const std::int32_t>(selected));

    cmpApi_ = std::make_unique<iabtcf::cmpApi::CmpApi>(context_, cmpId, cmpVersion, false, std::nullopt);
}

void TCF::replaceStoredString()
{
    // A replacement that does not reach the device costs nothing but this:
    // the next start meets the unusable string again and tries once more.
    bool stored = false;
    std::string reason = "the device store did not take it";
    try {
        TCString::Encoded encoded = TCString::encodeAll(*tcModel_);
        iabtcf::core::IABTCF_KEYS& keys = encoded.keys;
        keys.IABTCF_TCString = encoded.tcString;
        keys.IABTCF_gdprApplies = gdprApplies() ? 1 : 0;
        // No vendor was disclosed on a consent screen yet.
        stored = storage_.saveTCFState(deviceStorage::StorageTCF{{}, encoded.tcString}, keys);
    } catch (...) {
        reason = reasonOr(std::current_exception(), "null");
    }
    if (!stored) {
        platform::Console::line(std::string(INIT_TCF_ERROR) +
                                ": the unusable TC string could not be replaced: " + reason);
    }
}

void TCF::resetGVLWithLanguage(const std::string& language, const SetUpAnswer& answer, std::function<void()> then,
                               std::function<void(const iabtcf::core::errors::GVLError&)> onLoadFailed)
{
    if (!tcModel_ || !tcModel_->getGvl()) {
        return answer->fail(sdk::VXError{std::string(RESET_GVL_FAILURE) + ": no TC model"});
    }
    const auto failure = prefixed(RESET_GVL_FAILURE);
    auto done = lifetime_.guard([answer, then, failure] { answer->run(then, failure); });
    auto failed = lifetime_.guard([answer, onLoadFailed, failure](const iabtcf::core::errors::GVLError& error) {
        if (!onLoadFailed) return answer->fail(sdk::VXError{std::string(RESET_GVL_FAILURE) + ": " + error.what()});
        answer->run([&] { onLoadFailed(error); }, failure);
    });
    answer->run([&] { tcModel_->getGvl()->changeLanguage(language, std::move(done), std::move(failed)); }, failure);
}

void TCF::changeLanguage(const std::string& language, Done onSuccess, OnError onError)
{
    const auto answer = std::make_shared<Answer<>>("TCF changeLanguage", std::move(onSuccess), std::move(onError));
    answer->failWhenSuccessThrows(prefixed(RESET_GVL_FAILURE));
    answer->run(
        [&] {
            resetGVLWithLanguage(resolveLanguage(*context_, language), answer, [this, answer] {
                if (tcModel_ && tcModel_->getGvl()) tcModel_->getGvl()->narrowVendorsTo(getSelectedVendorIds());
                answer->succeed();
            });
        },
        prefixed(RESET_GVL_FAILURE));
}

std::string TCF::resolveLanguage(platform::Context& context, const std::string& language)
{
    return GVL::consentLanguages(context)->has(asciiUpper(language)) ? language : Constants::FALLBACK_LANGUAGE;
}

std::optional<std::string> TCF::getCmpId() const
{
    if (!tcModel_) return std::nullopt;
    return tcModel_->getCmpId().text();
}

void TCF::resetInstance()
{
    cmpApi_.reset();
    tcModel_.reset();
    selectedVendorsIncludeNonDisclosed_ = false;
    mustDecide_ = false;
}

// ---- Decisions ----

void TCF::acceptAllDisclosed(TCF_DECISION_UI_LAYER fromLayer, Done onSuccess, OnError onError)
{
    decide("TCF acceptAllDisclosed", std::move(onSuccess), std::move(onError), messageOr(ACCEPT_ALL_DISCLOSED_ERROR),
           [&] {
               if (!tcModel_) throw NoTCModel();
               TCModel& model = *tcModel_;
               model.setAllVendorConsents();
               model.setAllVendorLegitimateInterests();
               const std::vector<std::int32_t> purposes = getPurposeIdsFromVendorsAndStacks();
               model.purposeConsents.set(std::span<const std::int32_t>(purposes));
               model.purposeLegitimateInterests.set(std::span<const std::int32_t>(purposes));
               const std::vector<std::int32_t> specialFeatures = getSpecialFeatureIdsFromVendorsAndStacks();
               model.specialFeatureOptins.set(std::span<const std::int32_t>(specialFeatures));
               updateTCString(fromLayer);
           });
}

void TCF::denyAllDisclosed(TCF_DECISION_UI_LAYER fromLayer, Done onSuccess, OnError onError)
{
    decide("TCF denyAllDisclosed", std::move(onSuccess), std::move(onError), messageOr(DENY_ALL_DISCLOSED_ERROR), [&] {
        if (!tcModel_) throw NoTCModel();
        TCModel& model = *tcModel_;
        model.unsetAllVendorConsents();
        model.unsetAllVendorLegitimateInterests();
        const std::vector<std::int32_t> purposes = getPurposeIdsFromVendorsAndStacks();
        model.purposeConsents.unset(std::span<const std::int32_t>(purposes));
        model.purposeLegitimateInterests.unset(std::span<const std::int32_t>(purposes));
        const std::vector<std::int32_t> specialFeatures = getSpecialFeatureIdsFromVendorsAndStacks();
        model.specialFeatureOptins.unset(std::span<const std::int32_t>(specialFeatures));
        updateTCString(fromLayer);
    });
}

void TCF::updateChoices(const interfaces::TCFUserDecisions& decisions, TCF_DECISION_UI_LAYER fromLayer, Done onSuccess,
                        OnError onError)
{
    decide("TCF updateChoices", std::move(onSuccess), std::move(onError), messageOr(UPDATE_CHOICES_ERROR), [&] {
        if (!decisions.purposes && !decisions.specialFeatures && !decisions.vendors) return;
        if (!tcModel_) throw NoTCModel();
        TCModel& model = *tcModel_;
        const auto apply = [](iabtcf::core::model::Vector& vector, std::int32_t id, bool on) {
            if (on) {
                vector.set(id);
            } else {
                vector.unset(id);
            }
        };
        for (const auto& item : decisions.purposes.value_or(std::vector<interfaces::TCFUserDecisionOnPurpose>{})) {
            apply(model.purposeConsents, item.id, item.consent);
            apply(model.purposeLegitimateInterests, item.id, item.legitimateInterestConsent);
        }
        if (decisions.specialFeatures) {
            for (const auto& item : *decisions.specialFeatures)
                apply(model.specialFeatureOptins, item.id, item.consent);
        }
        if (decisions.vendors) {
            for (const auto& item : *decisions.vendors) {
                apply(model.vendorConsents, item.id, item.consent);
                apply(model.vendorLegitimateInterests, item.id, item.legitimateInterestConsent);
            }
        }
        updateTCString(fromLayer);
    });
}

bool TCF::gdprApplies() const
{
    try {
        const auto& options = settings_.settings().tcf;
        return options && options->gdprApplies;
    } catch (...) {
        return false;
    }
}

void TCF::updateTCString(TCF_DECISION_UI_LAYER fromLayer)
{
    if (!tcModel_) throw NoTCModel();
    TCModel& model = *tcModel_;
    const settings::ExtendedSettings& settings = settings_.settings();

    model.setConsentScreen(StringOrNumber::Int(value(fromLayer)));
    model.updated();
    TCString::Encoded encoded = TCString::encodeAll(model);
    const std::string& tcString = encoded.tcString;
    iabtcf::core::IABTCF_KEYS& keys = encoded.keys;
    const bool applies = gdprApplies();
    keys.IABTCF_TCString = tcString;
    keys.IABTCF_gdprApplies = applies ? 1 : 0;

    // The string, its keys, the record and the buffered post go to the device
    // in one write, so neither a later failure nor a killed process can leave
    // them telling different stories; the post is sent only after that.
    const deviceStorage::StorageTCF tcfRecord{getSelectedVendorIds(), tcString};
    std::optional<dataFacade::DataTransferObject> save;
    try {
        save = api_.tcfConsentRecord(settings, dataFacade::CONSENT_ACTION::TCF_STRING_CHANGE,
                                     dataFacade::CONSENT_TYPE::IMPLICIT);
    } catch (const std::exception&) {
        // No record can be built from these settings: the save takes its own
        // way, which reports why.
    }
    bool stored = false;
    if (save) {
        stored = storage_.saveTCFState(tcfRecord, keys, deviceStorage::BufferedConsent{*save, tcString});
        api_.sendBufferedConsents(*save, tcString);
    } else {
        stored = storage_.saveTCFState(tcfRecord, keys);
        api_.saveTCFConsents(
            tcString, settings, dataFacade::CONSENT_ACTION::TCF_STRING_CHANGE, dataFacade::CONSENT_TYPE::IMPLICIT,
            [] {}, [](const sdk::VXError&) {});
    }
    if (stored) mustDecide_ = false;
    publishToCmpApi(encoded, false, applies);
    if (!stored) throw std::runtime_error("the TC string could not be stored on the device");
}

void TCF::publishToCmpApi(TCString::Encoded& encoded, bool uiVisible, bool applies)
{
    if (!cmpApi_) return;
    // The model the string decodes to, which the encoding made alongside:
    // the CMP API answers exactly what a host that decodes the string reads.
    cmpApi_->update(encoded.tcString, std::move(encoded.decoded), uiVisible, applies);
    // The CMP API's own model comes from the string, which carries no vendor
    // list: it is told the service's, so that getVendorList answers without
    // a version of its own.
    if (tcModel_) iabtcf::cmpApi::CmpApiModel::of(*context_).vendorList = tcModel_->getGvl();
}

// ---- UI state ----

void TCF::publishForUI(bool uiVisible)
{
    if (!tcModel_) throw NoTCModel();
    TCModel& model = *tcModel_;
    TCString::Encoded encoded = TCString::encodeAll(model);
    iabtcf::core::IABTCF_KEYS& keys = encoded.keys;
    const bool applies = gdprApplies();
    keys.IABTCF_TCString = encoded.tcString;
    keys.IABTCF_gdprApplies = applies ? 1 : 0;
    const bool stored = storage_.saveIABTCFKeys(keys);
    publishToCmpApi(encoded, uiVisible, applies);
    if (!stored) throw std::runtime_error("the IABTCF_ keys could not be stored on the device");
}

void TCF::setUIAsOpen(Done onSuccess, OnError onError)
{
    // Every failure is also printed, with its type.
    const auto errorOf = [fixed = messageOr(SET_UI_AS_OPEN_ERROR)](const std::exception_ptr& failure) {
        const std::string reason = reasonOr(failure, "");
        platform::Console::line(std::string(SET_UI_AS_OPEN_ERROR) + ": " + typeNameOf(failure) +
                                (reason.empty() ? "" : " " + reason));
        return fixed(failure);
    };
    decide("TCF setUIAsOpen", std::move(onSuccess), std::move(onError), errorOf, [&] { publishForUI(true); });
}

void TCF::setUIAsClosed(Done onSuccess, OnError onError)
{
    decide("TCF setUIAsClosed", std::move(onSuccess), std::move(onError), messageOr(SET_UI_AS_CLOSED_ERROR),
           [&] { publishForUI(false); });
}

}  // namespace vardenix::services::tcf
