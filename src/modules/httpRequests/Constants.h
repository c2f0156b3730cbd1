#pragma once

namespace vardenix::modules::httpRequests {

// Texts the backend client looks for in the text form of a request failure.
struct Constants {
    static constexpr const char* RESOURCE_NOT_FOUND = "403";
    static constexpr const char* CONNECTION_OFFLINE = "The Internet connection appears to be offline";
};

}  // namespace vardenix::modules::httpRequests
