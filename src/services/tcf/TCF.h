#pragma once

#include <optional>
#include <string>

#include "modules/helpers/Callbacks.h"
#include "sdk/PublicRecords.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "services/tcf/interfaces/TCFData.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"

namespace vardenix::services::api {
class Api;
}
namespace vardenix::services::settings {
class SettingsService;
}
namespace vardenix::services::deviceStorage {
class DeviceStorage;
}

namespace vardenix::services::tcf {

// The service through which the SDK uses TCF: the TC model, the TC string,
// the IAB in-app keys and the CMP API.
//
// This build carries no TC model, so the service is never ready:
// - `initialize` prints INIT_TCF_ERROR and answers `onFailure` with it;
// - every decision and UI-state operation answers `onError`, before it
//   returns, with its operation's fixed text (`setUIAsOpen` prints its line
//   first), and `changeLanguage` answers `onError` with RESET_GVL_FAILURE
//   followed by ": " and the reason;
// - `getTCFData` answers nothing.
// Nothing is stored on the device and nothing is sent. Each operation calls
// exactly one of its callbacks, exactly once.
//
// Main thread only. The collaborators must outlive the service.
class TCF {
public:
    static constexpr const char* INIT_TCF_ERROR = "Vardenix: Unable to init TCF";
    static constexpr const char* RESET_GVL_FAILURE = "Vardenix: Unable to reset Global Vendor List";
    static constexpr const char* ACCEPT_ALL_DISCLOSED_ERROR = "Something went wrong with TCF acceptAllDisclosed method";
    static constexpr const char* DENY_ALL_DISCLOSED_ERROR = "Something went wrong with TCF denyAllDisclosed method";
    static constexpr const char* UPDATE_CHOICES_ERROR = "Something went wrong with TCF updateChoices method";
    static constexpr const char* SET_UI_AS_OPEN_ERROR = "Something went wrong with TCF setUIAsOpen method";
    static constexpr const char* SET_UI_AS_CLOSED_ERROR = "Something went wrong with TCF setUIAsClosed method";

    // Stores its collaborators; does no other work.
    TCF(settings::SettingsService& settings, deviceStorage::DeviceStorage& storage, api::Api& api);
    TCF(const TCF&) = delete;
    TCF& operator=(const TCF&) = delete;

    void initialize(modules::helpers::Done callback, modules::helpers::OnError onFailure);

    void acceptAllDisclosed(TCF_DECISION_UI_LAYER fromLayer, modules::helpers::Done onSuccess,
                            modules::helpers::OnError onError);
    void denyAllDisclosed(TCF_DECISION_UI_LAYER fromLayer, modules::helpers::Done onSuccess,
                          modules::helpers::OnError onError);
    void updateChoices(const interfaces::TCFUserDecisions& decisions, TCF_DECISION_UI_LAYER fromLayer,
                       modules::helpers::Done onSuccess, modules::helpers::OnError onError);

    void setUIAsOpen(modules::helpers::Done onSuccess, modules::helpers::OnError onError);
    void setUIAsClosed(modules::helpers::Done onSuccess, modules::helpers::OnError onError);

    void changeLanguage(const std::string& language, modules::helpers::Done onSuccess,
                        modules::helpers::OnError onError);

    std::optional<interfaces::TCFData> getTCFData() const;

private:
    settings::SettingsService& settings_;
    deviceStorage::DeviceStorage& storage_;
    api::Api& api_;
};

}  // namespace vardenix::services::tcf
