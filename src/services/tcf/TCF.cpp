#include "services/tcf/TCF.h"

#include <string>

#include "platform/foundation/Console.h"

namespace vardenix::services::tcf {

namespace {

// The failure every operation meets: there is no TC model to work on.
constexpr const char* NO_TC_MODEL = "no TC model";

void fail(const TCF::OnError& onError, const char* message)
{
    if (onError) onError(sdk::VXError{message});
}

}  // namespace

TCF::TCF(settings::SettingsService& settings, deviceStorage::DeviceStorage& storage, api::Api& api)
    : settings_(settings), storage_(storage), api_(api)
{
}

void TCF::initialize(OnSuccess /*callback*/, OnError onFailure)
{
    platform::Console::line(std::string(INIT_TCF_ERROR) + ": " + NO_TC_MODEL);
    fail(onFailure, INIT_TCF_ERROR);
}

void TCF::acceptAllDisclosed(TCF_DECISION_UI_LAYER /*fromLayer*/, OnSuccess /*onSuccess*/, OnError onError)
{
    fail(onError, ACCEPT_ALL_DISCLOSED_ERROR);
}

void TCF::denyAllDisclosed(TCF_DECISION_UI_LAYER /*fromLayer*/, OnSuccess /*onSuccess*/, OnError onError)
{
    fail(onError, DENY_ALL_DISCLOSED_ERROR);
}

void TCF::updateChoices(const interfaces::TCFUserDecisions& /*decisions*/, TCF_DECISION_UI_LAYER /*fromLayer*/,
                        OnSuccess /*onSuccess*/, OnError onError)
{
    fail(onError, UPDATE_CHOICES_ERROR);
}

void TCF::setUIAsOpen(OnSuccess /*onSuccess*/, OnError onError)
{
    platform::Console::line(std::string(SET_UI_AS_OPEN_ERROR) + ": " + NO_TC_MODEL);
    fail(onError, SET_UI_AS_OPEN_ERROR);
}

void TCF::setUIAsClosed(OnSuccess /*onSuccess*/, OnError onError)
{
    fail(onError, SET_UI_AS_CLOSED_ERROR);
}

void TCF::changeLanguage(const std::string& /*language*/, OnSuccess /*onSuccess*/, OnError onError)
{
    fail(onError, (std::string(RESET_GVL_FAILURE) + ": " + NO_TC_MODEL).c_str());
}

std::optional<interfaces::TCFData> TCF::getTCFData() const
{
    return std::nullopt;
}

}  // namespace vardenix::services::tcf
