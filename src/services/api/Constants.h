#pragma once

#include <cstddef>

namespace vardenix::services::api {

// Fixed values of the backend client. The base addresses of the backend
// services are deployment settings and come from the platform context.
struct Constants {
    // The settings version used until the host names another.
    static constexpr const char* FALLBACK_VERSION = "latest";

    // The largest answer body each endpoint may send, in bytes. Each is a
    // generous multiple of what the endpoint really sends, and a bound on
    // what one hostile or broken answer can cost: the transfer ends at the
    // cap and the call fails as for any transport failure.
    //
    // The list of a settings' languages, and the user's country.
    static constexpr std::size_t MAX_LANGUAGES_ANSWER_BYTES = 64 * 1024;
    static constexpr std::size_t MAX_LOCATION_ANSWER_BYTES = 64 * 1024;
    // A settings document and a consent-template file (about 2 MB at most).
    static constexpr std::size_t MAX_SETTINGS_ANSWER_BYTES = 4 * 1024 * 1024;
    static constexpr std::size_t MAX_TEMPLATES_ANSWER_BYTES = 4 * 1024 * 1024;
    // The name of a generated consent-template file.
    static constexpr std::size_t MAX_GENERATE_ANSWER_BYTES = 64 * 1024;
    // A controller id's consents history. Unlike the others it grows with
    // the account: one row of about 200 bytes per service of every decision,
    // for as long as the account lives (299 services after 45 decisions are
    // 2.5 MB, after 700 decisions 42 MB), and an account that cannot fetch
    // it cannot start on a new device. So the cap is sized to what a real
    // history reaches: 64 MiB hold about 330,000 rows (299 services after
    // more than 1,100 decisions). A start holds a few times the answer at
    // most (the text, the rows read from it, the state laid out from them),
    // so that is also what a hostile answer can cost.
    static constexpr std::size_t MAX_CONSENTS_HISTORY_ANSWER_BYTES = 64 * 1024 * 1024;
    // The consent ids of a save, one per service of the decision. Too small
    // a cap would fail a save the backend took, and send it again forever.
    static constexpr std::size_t MAX_SAVE_ANSWER_BYTES = 1024 * 1024;
    // The Global Vendor List (about 1 MB today).
    static constexpr std::size_t MAX_VENDOR_LIST_ANSWER_BYTES = 4 * 1024 * 1024;
};

}  // namespace vardenix::services::api
