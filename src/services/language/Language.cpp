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

Language::Language(api::Api& api, deviceStorage::DeviceStorage& storage, modules::helpers::Debug debug)
    : api_(api), storage_(storage), log_(std::move(debug))
{
}

Language::~Language() = default;

void Language::init(std::optional<std::string> language)
{
    deviceLanguage_ = std::move(language).value_or("");
}

const std::string& Language::deviceLanguage() const
{
    return deviceLanguage_;
}

bool Language::apply(const std::vector<std::string>& available)
{
    const Choice choice =
        choose(available, storage_.getSettingsLanguage(), api_.getJsonFileLanguage(), deviceLanguage_);
    // Logged before anything is written, so a logger that throws leaves the
    // client's language as it was.
    if (choice.warning) log_(text(*choice.warning));
    if (!choice.language) return false;
    api_.setJsonFileLanguage(*choice.language);
    return true;
}

void Language::resolveLanguage(modules::helpers::Done onSuccess, modules::helpers::OnError onError)
{
    auto refuse = [onError] {
        if (onError) onError(sdk::VXError{api::Errors::FETCH_AVAILABLE_LANGUAGES});
    };
    auto chosen = [this, onSuccess = std::move(onSuccess), refuse](std::vector<std::string> available) {
        bool applied = false;
        try {
            applied = apply(available);
        } catch (...) {
            // A fault while choosing fails the resolution like a fetch that
            // fails; the caller still hears exactly once.
            applied = false;
        }
        if (!applied) return refuse();
        // Outside the guard above: what the caller's own callback throws is
        // not a failed resolution and must not reach onError as well.
        if (onSuccess) onSuccess();
    };
    api_.fetchAvailableLanguages(lifetime_.guardOr(std::move(chosen), refuse), std::move(onError));
}

void Language::resetInstance()
{
    deviceLanguage_.clear();
}

}  // namespace vardenix::services::language
