#pragma once

namespace vardenix::services::settings {

// Fixed texts of the settings.
struct Constants {
    // Slug of the catch-all category that the mapping appends after the
    // publisher's categories; the facade leaves it out of getCategories.
    static constexpr const char* CATEGORY_NONE = "none";
    // A consent template that the backend client drops from every settings
    // document it loads.
    static constexpr const char* FIRST_LAYER_SERVICE_ID = "HJI5SmLm7";
    // The link of the "Powered by" notice.
    static constexpr const char* VARDENIX_URL = "https://vardenix.com";
};

}  // namespace vardenix::services::settings
