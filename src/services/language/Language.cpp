#include "services/language/Language.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "modules/helpers/Text.h"
#include "services/api/Api.h"
#include "services/api/Errors.h"
#include "services/deviceStorage/DeviceStorage.h"

namespace vardenix::services::language {

namespace {

using modules::helpers::isBlank;

// The outcome of the preference order: the language to take (none when the
// publisher offers nothing that can be taken) and the warning to log.
struct Choice {
    std::optional<std::string> language;
    std::optional<WarningMessages> warning;
};

Choice choose(const std::vector<std::string>& available, const std::string& stored, const std::string& current,
              const std::string& device)
{
    // A blank language can never name a settings file, so a blank entry of
    // the list does not count as offered.
    const auto offered = [&](const std::string& language) {
        return !isBlank(language) && std::find(available.begin(), available.end(), language) != available.end();
    };
    if (offered(stored)) return {stored, std::nullopt};
    if (offered(current)) return {current, std::nullopt};
    if (offered(device)) return {device, WarningMessages::DEFAULT_DEVICE_LANGUAGE};
    const auto first = std::find_if(available.begin(), available.end(),
                                    [](const std::string& language) { return !isBlank(language); });
    if (first == available.end()) return {std::nullopt, WarningMessages::DEFAULT_FIRST_AVAILABLE_LANGUAGE};
    return {*first, WarningMessages::DEFAULT_FIRST_AVAILABLE_LANGUAGE};
}

}  // namespace

// Held apart from the resolver so that an answer arriving after the resolver
// is gone finds it gone instead of reaching freed memory.
struct Language::State {
    api::Api& api;
    deviceStorage::DeviceStorage& storage;
    Debug debug;
    std::string deviceLanguage;

    // Writes the chosen language into the client; false when none can be
    // taken. The warning is logged before anything is written, so a logger
    // that throws leaves the client's language as it was.
    bool apply(const std::vector<std::string>& available) const
    {
        const Choice choice = choose(available, storage.getSettingsLanguage(), api.getJsonFileLanguage(),
                                     deviceLanguage);
        if (choice.warning && debug) debug(std::string(text(*choice.warning)));
        if (!choice.language) return false;
        api.setJsonFileLanguage(*choice.language);
        return true;
    }
};

Language::Language(api::Api& api, deviceStorage::DeviceStorage& storage, Debug debug)
    : state_(std::make_shared<State>(State{api, storage, std::move(debug), ""}))
{
}

Language::~Language() = default;

void Language::init(std::optional<std::string> language)
{
    state_->deviceLanguage = std::move(language).value_or("");
}

const std::string& Language::deviceLanguage() const
{
    return state_->deviceLanguage;
}

void Language::resolveLanguage(OnSuccess onSuccess, OnError onError)
{
    std::weak_ptr<State> weakState = state_;
    auto choose = [weakState, onSuccess = std::move(onSuccess), onError](std::vector<std::string> available) {
        bool chosen = false;
        if (const auto state = weakState.lock()) {
            try {
                chosen = state->apply(available);
            } catch (...) {
                // A fault while choosing fails the resolution like a fetch
                // that fails; the caller still hears exactly once.
                chosen = false;
            }
        }
        if (!chosen) {
            if (onError) onError(sdk::VXError{api::Errors::FETCH_AVAILABLE_LANGUAGES});
            return;
        }
        // Outside the guard above: what the caller's own callback throws is
        // not a failed resolution and must not reach onError as well.
        if (onSuccess) onSuccess();
    };
    state_->api.fetchAvailableLanguages(std::move(choose), std::move(onError));
}

void Language::resetInstance()
{
    state_->deviceLanguage.clear();
}

}  // namespace vardenix::services::language
