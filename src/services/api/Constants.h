#pragma once

namespace vardenix::services::api {

// Fixed values of the backend client. The base addresses of the backend
// services are deployment settings and come from the platform context.
struct Constants {
    // The settings version used until the host names another.
    static constexpr const char* FALLBACK_VERSION = "latest";
};

}  // namespace vardenix::services::api
