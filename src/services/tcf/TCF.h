#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/helpers/Answer.h"
#include "modules/helpers/Callbacks.h"
#include "modules/helpers/Lifetime.h"
#include "sdk/PublicRecords.h"
#include "services/iabtcf/core/TCString.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "services/tcf/interfaces/TCFData.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"
#include "services/tcf/interfaces/TCModelInitOptions.h"

namespace vardenix::platform {
class Context;
}
namespace vardenix::services::api {
class Api;
}
namespace vardenix::services::settings {
class SettingsService;
}
namespace vardenix::services::deviceStorage {
class DeviceStorage;
}
namespace vardenix::services::iabtcf::cmpApi {
class CmpApi;
}
namespace vardenix::services::iabtcf::core::errors {
class GVLError;
}

namespace vardenix::services::tcf {

// The warnings of the TCF service; the first text of each failure it reports
// about set-up and the vendor list. Some are only offered to the host.
enum class TCF_WARN_MESSAGES {
    COOKIE_BRIDGE_NOT_AVAILABLE,
    COOKIE_BRIDGE_OPTIONS_NOT_SET,
    GET_GLOBAL_TC_STRING_FAILURE,
    INIT_TCF_ERROR,
    SET_GLOBAL_TC_STRING_FAILURE,
    RESET_GVL_FAILURE,
    VENDOR_REMOVED,
};
std::string_view message(TCF_WARN_MESSAGES warning);

// The service through which the SDK uses TCF: the TC model, the TC string,
// the IAB in-app keys and the CMP API.
//
// Set-up (`initialize`) builds the TC model from the publisher's TCF options
// and the TC string stored on the device, points the context's vendor-list
// loader at GVL_BASE_URL, waits for the latest list, switches its texts to
// the consent screen's language, narrows it to the selected vendors, seeds
// the disclosed-vendor and legitimate-interest state and creates the CMP API.
//
// Every operation answers one of its callbacks once and never lets an
// exception out; only a success callback that throws is followed by the
// failure callback with what it threw. Set-up and `changeLanguage` may answer
// later on the main queue (after a download); the decisions and the UI-state
// operations answer before they return. Without a TC model every operation
// but `getTCFData` answers its failure callback (updateChoices without any
// list answers success: there is nothing to do).
//
// A decision writes the TC string, the IABTCF_ keys and "vx_tcf" in one
// durable write, then starts the backend post (write-ahead into the consent
// buffer), then updates the CMP API; a failure of the CMP API update is
// reported through `onError` after the decision has been stored and posted.
//
// Main thread only. The collaborators must outlive the service. The service
// holds its model and CMP API itself: nothing of it goes into the context's
// process state.
class TCF {
public:
    static constexpr const char* TCF_OPTIONS_EMPTY = "TCF Options are empty";
    static constexpr const char* INIT_TCF_ERROR = "Vardenix: Unable to init TCF";
    static constexpr const char* RESET_GVL_FAILURE = "Vardenix: Unable to reset Global Vendor List";
    static constexpr const char* ACCEPT_ALL_DISCLOSED_ERROR = "Something went wrong with TCF acceptAllDisclosed method";
    static constexpr const char* DENY_ALL_DISCLOSED_ERROR = "Something went wrong with TCF denyAllDisclosed method";
    static constexpr const char* UPDATE_CHOICES_ERROR = "Something went wrong with TCF updateChoices method";
    static constexpr const char* SET_UI_AS_OPEN_ERROR = "Something went wrong with TCF setUIAsOpen method";
    static constexpr const char* SET_UI_AS_CLOSED_ERROR = "Something went wrong with TCF setUIAsClosed method";
    // The consent screen of a TC string no screen was shown for; a decision
    // writes its layer (1 or 2).
    static constexpr std::int32_t NO_CONSENT_SCREEN = 0;

    // Stores its collaborators; does no other work. Throws
    // std::invalid_argument without a context.
    TCF(settings::SettingsService& settings, deviceStorage::DeviceStorage& storage, api::Api& api,
        std::shared_ptr<platform::Context> context);
    TCF(const TCF&) = delete;
    TCF& operator=(const TCF&) = delete;
    ~TCF();

    // ---- Set-up and vendor list ----

    // Failures: "TCF Options are empty" without TCF options (nothing
    // changes); INIT_TCF_ERROR + ": " + reason when the settings are not
    // loaded, a start value is refused or the vendor list cannot be loaded;
    // RESET_GVL_FAILURE + ": " + reason when the steps after the language
    // switch fail. A stored TC string that cannot be read is printed, the
    // set-up starts from the state of a first run and replaces the string
    // with that state's, and userMustDecide() answers true. A language file
    // that cannot be loaded is printed and ignored (the list's English texts
    // stay, and the next attempt asks for the file again).
    void initialize(modules::helpers::Done callback, modules::helpers::OnError onFailure);
    // Switches the vendor-list texts to `language` (see resolveLanguage) and
    // narrows the list to the selected vendors again. Without a model:
    // `onError` with RESET_GVL_FAILURE + ": " + reason.
    void changeLanguage(const std::string& language, modules::helpers::Done onSuccess,
                        modules::helpers::OnError onError);
    // `language` unchanged when its upper-case form is a consent language of
    // the context, else FALLBACK_LANGUAGE.
    static std::string resolveLanguage(platform::Context& context, const std::string& language);

    // The model's CMP id as text; none without a model.
    std::optional<std::string> getCmpId() const;
    // Back to the state after construction: no model, no CMP API, the flag
    // false. Stored values and the context's shared state stay.
    void resetInstance();

    // Set by a set-up that found no choice of the user's in the stored TC
    // string (it could not be used, or is the fresh string that replaced
    // such a one), until a decision is stored: the user is to be asked.
    bool userMustDecide() const { return mustDecide_; }

    // Set when set-up met a selected vendor that was not disclosed before;
    // the host may read and reset it.
    bool selectedVendorsIncludeNonDisclosed() const { return selectedVendorsIncludeNonDisclosed_; }
    void setSelectedVendorsIncludeNonDisclosed(bool value) { selectedVendorsIncludeNonDisclosed_ = value; }

    // ---- Decisions and UI state ----

    void acceptAllDisclosed(TCF_DECISION_UI_LAYER fromLayer, modules::helpers::Done onSuccess,
                            modules::helpers::OnError onError);
    void denyAllDisclosed(TCF_DECISION_UI_LAYER fromLayer, modules::helpers::Done onSuccess,
                          modules::helpers::OnError onError);
    // Items apply in list order (a later item wins); a TC string is made
    // when at least one list is present, even empty.
    void updateChoices(const interfaces::TCFUserDecisions& decisions, TCF_DECISION_UI_LAYER fromLayer,
                       modules::helpers::Done onSuccess, modules::helpers::OnError onError);

    // Re-publish the current string with the UI shown / hidden: the IABTCF_
    // keys are rewritten and the CMP API updated; "vx_tcf" is not touched
    // and nothing is posted.
    void setUIAsOpen(modules::helpers::Done onSuccess, modules::helpers::OnError onError);
    void setUIAsClosed(modules::helpers::Done onSuccess, modules::helpers::OnError onError);

    // ---- What the consent screen shows (read only) ----

    // Always holds a value; the lists are empty without a model or a loaded
    // vendor list.
    std::optional<interfaces::TCFData> getTCFData() const;
    std::vector<interfaces::TCFVendor> getVendors() const;
    std::vector<interfaces::TCFStack> getStacks() const;
    // The selected vendor ids that the model's vendor list holds, in settings
    // order, repetitions kept.
    std::vector<std::int32_t> getSelectedVendorIds() const;

    // The model, none before set-up. Set-up replaces it.
    const std::shared_ptr<iabtcf::core::TCModel>& tcModel() const { return tcModel_; }
    // Installs a model built elsewhere (tests build one from a vendor-list
    // record); the CMP API stays as it is.
    void setTCModel(std::shared_ptr<iabtcf::core::TCModel> model) { tcModel_ = std::move(model); }

private:
    // The one answer of a set-up or language switch, which its steps share.
    using SetUpAnswer = std::shared_ptr<modules::helpers::Answer<>>;

    void initTCModel(const interfaces::TCModelInitOptions& options, const SetUpAnswer& answer);
    // `resumed`: the model was read from the stored TC string, so the user has
    // decided on a screen before.
    void seedAfterLanguage(std::int32_t cmpId, std::int32_t cmpVersion, bool resumed);
    // Switches the list's texts, then runs `then`, which answers. A failure
    // of either answers RESET_GVL_FAILURE + ": " + reason; `onLoadFailed`,
    // when given, takes the loader's failure to load the language's texts.
    void resetGVLWithLanguage(const std::string& language, const SetUpAnswer& answer, std::function<void()> then,
                              std::function<void(const iabtcf::core::errors::GVLError&)> onLoadFailed = {});
    // Stores the fresh model's string, keys and an empty disclosed list in
    // place of an unusable stored string.
    void replaceStoredString();
    void updateTCString(TCF_DECISION_UI_LAYER fromLayer);
    void publishForUI(bool uiVisible);
    // Hands the CMP API the string and the model it decodes to (taken).
    void publishToCmpApi(iabtcf::core::TCString::Encoded& encoded, bool uiVisible, bool applies);
    bool gdprApplies() const;

    // Distinct ids, in the order of first mention by the vendors and then the
    // selected stacks; purpose 1 left out under purpose-one treatment.
    std::vector<std::int32_t> getPurposeIdsFromVendorsAndStacks() const;
    std::vector<std::int32_t> getSpecialFeatureIdsFromVendorsAndStacks() const;

    settings::SettingsService& settings_;
    deviceStorage::DeviceStorage& storage_;
    api::Api& api_;
    std::shared_ptr<platform::Context> context_;
    std::shared_ptr<iabtcf::core::TCModel> tcModel_;
    // The last set-up's answer: a newer set-up fails it when it has not
    // answered yet.
    SetUpAnswer pendingSetUp_;
    std::unique_ptr<iabtcf::cmpApi::CmpApi> cmpApi_;
    bool selectedVendorsIncludeNonDisclosed_ = false;
    bool mustDecide_ = false;
    // Ends the continuations of a set-up or language switch whose service is
    // gone.
    modules::helpers::Lifetime lifetime_;
};

}  // namespace vardenix::services::tcf
