#include "services/tcf/TCF.h"

#include <string>

#include "platform/foundation/Console.h"

namespace vardenix::services::tcf {

using modules::helpers::Done;
using modules::helpers::OnError;

namespace {

// The failure every operation meets: there is no TC model to work on.
constexpr const char* NO_TC_MODEL = "no TC model";

void fail(const OnError& onError, const char* message)
{
    if (onError) onError(sdk::VXError{message});
}

}  // namespace

TCF::TCF(settings::SettingsService& settings, deviceStorage::DeviceStorage& storage, api::Api& api)
    : settings_(settings), storage_(storage), api_(api)
{
}

void TCF::initialize(Done /*callback*/, OnError onFailure)
{
    platform::Console::line(std::string(INIT_TCF_ERROR) + ": " + NO_TC_MODEL);
    fail(onFailure, INIT_TCF_ERROR);
}

void TCF::acceptAllDisclosed(TCF_DECISION_UI_LAYER /*fromLayer*/, Done /*onSuccess*/, OnError onError)
{
    fail(onError, ACCEPT_ALL_DISCLOSED_ERROR);
}

void TCF::denyAllDisclosed(TCF_DECISION_UI_LAYER /*fromLayer*/, Done /*onSuccess*/, OnError onError)
{
    fail(onError, DENY_ALL_DISCLOSED_ERROR);
}

void TCF::updateChoices(const interfaces::TCFUserDecisions& /*decisions*/, TCF_DECISION_UI_LAYER /*fromLayer*/,
                        Done /*onSuccess*/, OnError onError)
{
    fail(onError, UPDATE_CHOICES_ERROR);
}

void TCF::setUIAsOpen(Done /*onSuccess*/, OnError onError)
{
    platform::Console::line(std::string(SET_UI_AS_OPEN_ERROR) + ": " + NO_TC_MODEL);
    fail(onError, SET_UI_AS_OPEN_ERROR);
}

void TCF::setUIAsClosed(Done /*onSuccess*/, OnError onError)
{
    fail(onError, SET_UI_AS_CLOSED_ERROR);
}

void TCF::changeLanguage(const std::string& /*language*/, Done /*onSuccess*/, OnError onError)
{
    fail(onError, (std::string(RESET_GVL_FAILURE) + ": " + NO_TC_MODEL).c_str());
}

std::optional<interfaces::TCFData> TCF::getTCFData() const
{
    return std::nullopt;
}

}  // namespace vardenix::services::tcf
