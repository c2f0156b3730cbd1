#pragma once

#include <optional>
#include <string>

#include <boost/describe.hpp>

#include "modules/records/Record.h"

namespace vardenix::sdk {

// The record every failure callback receives.
struct VXError {
    std::string message;
    bool operator==(const VXError&) const = default;
};
VARDENIX_RECORD(VXError, (message))

// The options the host passes to the facade's constructor.
struct UserOptions {
    std::optional<std::string> controllerId;
    std::optional<std::string> defaultLanguage;
    std::optional<std::string> version;
    std::optional<bool> debugMode;
    std::optional<bool> predefinedUI;
    bool operator==(const UserOptions&) const = default;
};
VARDENIX_RECORD(UserOptions, (controllerId, defaultLanguage, version, debugMode, predefinedUI))

// One per-service decision.
struct UserDecision {
    std::string serviceId;
    bool status = false;
    bool operator==(const UserDecision&) const = default;
};
VARDENIX_RECORD(UserDecision, (serviceId, status))

// CustomAssets, the host's fonts for the consent screen, is in sdk/VardenixView.h.

BOOST_DEFINE_ENUM_CLASS(INITIAL_VIEW, FIRST_LAYER, NONE)
BOOST_DEFINE_ENUM_CLASS(UI_VARIANT, DEFAULT, TCF)

// The answer of initialize, resetUserSession and restoreUserSession.
struct InitialUIValues {
    INITIAL_VIEW initialLayer = INITIAL_VIEW::FIRST_LAYER;
    UI_VARIANT variant = UI_VARIANT::DEFAULT;
    bool operator==(const InitialUIValues&) const = default;
};
VARDENIX_RECORD(InitialUIValues, (initialLayer, variant))

// The device facts of the HTTP user agent.
struct UserAgentInfo {
    std::string platform;
    std::string osVersion;
    std::string sdkVersion;
    std::string appID;
    bool operator==(const UserAgentInfo&) const = default;
};
VARDENIX_RECORD(UserAgentInfo, (platform, osVersion, sdkVersion, appID))

}  // namespace vardenix::sdk
