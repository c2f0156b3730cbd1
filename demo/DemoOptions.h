#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/PublicRecords.h"

namespace vardenix::demo {

// The settings id the demo uses unless told otherwise: the sample backend's
// GDPR publisher.
inline constexpr const char* DEFAULT_SETTINGS_ID = "Qm7vR2xLd";
inline constexpr const char* DEFAULT_COUNTRY = "DE";
// The sample backend's TCF publisher, which --tcf selects.
inline constexpr const char* TCF_SETTINGS_ID = "Tc9pW4kHs";

// One thing the demo does after initialize, in command-line order.
struct DemoStep {
    enum class Kind { AcceptAll, DenyAll, UpdateServices, Reset, Restore };

    Kind kind = Kind::AcceptAll;
    // UpdateServices: the decisions of consecutive --service flags, in order.
    std::vector<sdk::UserDecision> decisions;
    // Restore: the controller id, or PREVIOUS_CONTROLLER_ID.
    std::string controllerId;
};

// The word --restore takes for "the controller id in effect before the
// latest --reset or --restore of this run".
inline constexpr const char* PREVIOUS_CONTROLLER_ID = "previous";

struct DemoOptions {
    bool help = false;
    std::vector<DemoStep> steps;
    // Upper-case ISO 3166-1 alpha-2 code the sample backend places the user in.
    std::string country = DEFAULT_COUNTRY;
    std::optional<std::string> language;
    std::string settingsId = DEFAULT_SETTINGS_ID;
    // --tcf: the TCF sample settings, unless --settings-id names others.
    bool tcf = false;
    // The key-value store's folder; absent: a fresh temporary folder.
    std::optional<std::filesystem::path> store;
    // Base address of another backend, without a trailing slash.
    std::optional<std::string> backend;
    bool debug = false;
    // --backend-history: the file in which the sample backend keeps the
    // consents saved to it, so that later runs find them as a real backend
    // would.
    std::optional<std::filesystem::path> backendHistory;
    // --unconfirmed-saves: how the sample backend answers each save it has
    // stored: "500", "drop" (the connection ends before any answer) or
    // "late" (after the SDK's time limit).
    std::optional<std::string> unconfirmedSaves;
    // --failing-saves: the status the sample backend answers to every save,
    // storing nothing.
    std::optional<int> failingSaves;
    // --unreadable-history: controller ids whose history the sample backend
    // answers once with a body that cannot be read, as a failing backend may.
    std::vector<std::string> unreadableHistories;

    // The consent screen, shown after initialize and before the decisions.
    // --screen: the PNG file it is rendered to, at 375 x 812.
    std::optional<std::filesystem::path> screen;
    // --screen-layer: 1 (the first layer) or 2 (the second layer).
    int screenLayer = 1;
    // --tap: what to act on, in order, before the PNG is written: "accept-all",
    // "deny-all", "save", "switch:<serviceId>" or a language code.
    std::vector<std::string> taps;
    // --window: show the screen in a real window.
    bool window = false;

    // Whether the screen is wanted, and with it a QApplication.
    bool showsScreen() const { return screen || window || !taps.empty() || screenLayer != 1; }
};

// A command line the demo cannot run; what() is one line for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. Flags take their value as the
// next argument or after "=" (--country=US). Throws UsageError.
DemoOptions parseArguments(const std::vector<std::string_view>& arguments);

// The --help text.
std::string usageText(std::string_view program);

}  // namespace vardenix::demo
