#pragma once

namespace vardenix::services::api {

// The texts that backend failures reach callers with, as the message of a
// VXError. Callers and the host may compare against them, so they never
// change.
struct Errors {
    static constexpr const char* FETCH_AVAILABLE_LANGUAGES =
        "Something went wrong while fetching the available languages.";
    static constexpr const char* AVAILABLE_LANGUAGES_NOT_FOUND =
        "Unable to find available languages using given settingsId and version.";
    static constexpr const char* FETCH_DATA_PROCESSING_SERVICES =
        "Something went wrong while fetching the data processing services.";
    static constexpr const char* GENERATE_DATA_PROCESSING_SERVICES =
        "Something went wrong while generating the data processing services.";
    static constexpr const char* FETCH_SETTINGS = "Something went wrong while fetching the settings.";
    static constexpr const char* SETTINGS_NOT_FOUND = "Unable to find settings using given settingsId and version.";
    static constexpr const char* FETCH_USER_COUNTRY = "Something went wrong while fetching the user's country.";
    static constexpr const char* FETCH_USER_CONSENTS = "Something went wrong while fetching the user's consents.";
    // Offered to the host only: a failed save is buffered and retried, never
    // reported.
    static constexpr const char* SAVE_CONSENTS = "Something went wrong while saving user consents.";
    // The languages or settings could not be fetched because the device is offline.
    static constexpr const char* FETCHING_SERVICES_FAILED = "Fetching services from backend failed.";
};

}  // namespace vardenix::services::api
