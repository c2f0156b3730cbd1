#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>

#include "modules/helpers/Callbacks.h"
#include "modules/helpers/DebugLog.h"
#include "modules/helpers/Lifetime.h"
#include "sdk/PublicRecords.h"

namespace vardenix::services::api {
class Api;
}

namespace vardenix::services::deviceStorage {
class DeviceStorage;
}

namespace vardenix::services::language {

// The warnings that tell the integrator that the session language is a
// fallback rather than a language that was asked for.
BOOST_DEFINE_ENUM_CLASS(WarningMessages, DEFAULT_DEVICE_LANGUAGE, DEFAULT_FIRST_AVAILABLE_LANGUAGE)

// The warning's text, as the debug logger receives it. The first-available
// warning names English whatever language was taken.
constexpr std::string_view text(WarningMessages message)
{
    switch (message) {
    case WarningMessages::DEFAULT_DEVICE_LANGUAGE:
        return "Vardenix: The language has been defaulted to the device language.";
    case WarningMessages::DEFAULT_FIRST_AVAILABLE_LANGUAGE:
        return "Vardenix: The language has been defaulted to English.";
    }
    return "";
}

// Settles the language in which a session's settings are loaded and writes
// it into the backend client's language parameter (Api::setJsonFileLanguage).
//
// A resolution asks the backend for the publisher's available languages and
// takes the first of these that the publisher offers (exact, case-sensitive
// comparison): the language of the settings record stored on the device, the
// language the client already holds (the host's default language, or one set
// earlier), the device language, and finally the first available language.
// A blank language (empty or only white space) is never taken. Taking the
// device language or the first available one logs the matching
// WarningMessages text through the debug logger.
//
// The resolver writes nothing to the device and keeps no state besides the
// device language: every run reads the stored and the client's language
// afresh when the answer arrives. Main queue only.
class Language {
public:
    // `api` and `storage` must outlive the resolver. `debug` may be empty.
    // The device language starts as "".
    Language(api::Api& api, deviceStorage::DeviceStorage& storage, modules::helpers::Debug debug);
    ~Language();
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;

    // Sets the device language; absent is kept as "".
    void init(std::optional<std::string> language);
    const std::string& deviceLanguage() const;

    // Resolves the session language. Returns at once; exactly one callback
    // (either may be empty) runs exactly once, later, on the main queue:
    // - `onSuccess` once the language parameter holds the chosen language;
    // - `onError` with the backend client's error when the languages cannot
    //   be fetched, or with Errors::FETCH_AVAILABLE_LANGUAGES when the
    //   publisher offers no language that can be taken, or when the resolver
    //   is destroyed before the answer arrives.
    // On failure the language parameter keeps its value. An exception thrown
    // by `onSuccess` is not turned into a failure: it goes on to the main
    // queue's task boundary.
    void resolveLanguage(modules::helpers::Done onSuccess, modules::helpers::OnError onError);

    // The device language back to "".
    void resetInstance();

private:
    // Writes the chosen language into the client; false when none can be
    // taken. Reads the stored and the client's language afresh.
    bool apply(const std::vector<std::string>& available);

    api::Api& api_;
    deviceStorage::DeviceStorage& storage_;
    modules::helpers::DebugLog log_;
    std::string deviceLanguage_;
    // Last, so that it ends first: an answer arriving while the resolver
    // goes down finds it gone.
    modules::helpers::Lifetime lifetime_;
};

}  // namespace vardenix::services::language
