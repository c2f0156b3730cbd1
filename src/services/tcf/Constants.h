#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Context.h"

namespace vardenix::services::tcf {

// The fixed values of the TCF service.
struct Constants {
    // The vendor-list folder on the backend's file host, ending with "/".
    // Taken from the context, so that every context (a test's sample backend
    // included) loads its own lists.
    static std::string GVL_BASE_URL(const platform::Context& context) { return context.backend.cdn + "/tcf2/"; }
    // The file of the latest list, and of one language's texts ("[LANG]" is
    // replaced by the language code as given).
    static constexpr const char* GVL_LATEST_FILENAME = "en.json";
    static constexpr const char* GVL_LANGUAGE_FILENAME = "[LANG].json";
    // The texts' language when the consent screen's is no consent language.
    static constexpr const char* FALLBACK_LANGUAGE = "en";
    static constexpr std::int32_t PURPOSE_ONE_ID = 1;
};

}  // namespace vardenix::services::tcf
