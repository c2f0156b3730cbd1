#pragma once

// The SDK's exported names: every public class, record and enumeration is
// also reachable as `VSDK` followed by its name, for hosts that prefer the
// flat names to the namespaces.

#include "modules/helpers/Helpers.h"
#include "modules/helpers/OptionalOptions.h"
#include "modules/httpRequests/Constants.h"
#include "modules/httpRequests/HttpRequests.h"
#include "sdk/ApplicationDispatcher.h"
#include "sdk/PublicRecords.h"
#include "sdk/Storage.h"

using VSDKVXError = vardenix::sdk::VXError;
using VSDKUserOptions = vardenix::sdk::UserOptions;
using VSDKUserDecision = vardenix::sdk::UserDecision;
using VSDKCustomAssets = vardenix::sdk::CustomAssets;
using VSDKInitialUIValues = vardenix::sdk::InitialUIValues;
using VSDKUserAgentInfo = vardenix::sdk::UserAgentInfo;
using VSDKINITIAL_VIEW = vardenix::sdk::INITIAL_VIEW;
using VSDKUI_VARIANT = vardenix::sdk::UI_VARIANT;
using VSDKStorage = vardenix::sdk::Storage;
using VSDKNsQueueDispatcher = vardenix::sdk::NsQueueDispatcher;
using VSDKHttpRequests = vardenix::modules::httpRequests::HttpRequests;
using VSDKOptionalOptions = vardenix::modules::helpers::OptionalOptions;
using VSDKConstants = vardenix::modules::httpRequests::Constants;
