#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/ViewData.h"
#include "services/settings/Category.h"
#include "services/settings/TCFUISettings.h"
#include "services/tcf/interfaces/TCFData.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::models {

// The consent screen's working copy of what the user edits: the TCF data,
// the categories with their services, the TCF UI settings and the controller
// id. It starts as a copy of a screen's ViewData; the TCF panes' switches
// write the user's choices into it (the items' consent flags, the services'
// `consent`), and the bottom bar compares it with the snapshot and turns it
// into decisions. It never shares an object with the ViewData it was filled
// from, so the snapshot keeps what the facade delivered.
//
// One per process: it lives in the context's process state, so every screen
// of one context shares it and the screen constructed last owns it:
//
//     models::TCFGlobalState& state = models::TCFGlobalState::of(context);
//
// All four fields are absent in a fresh context and nothing resets them;
// closing a screen leaves them as they are. A screen of the default variant
// fills only `categories`; one of the TCF variant fills all four, in the
// order tcfData, tcfUI, categories, controllerId.
//
// Main thread only, no locks.
class TCFGlobalState {
public:
    using TCFData = services::tcf::interfaces::TCFData;
    using Category = services::settings::Category;
    using TCFUISettings = services::settings::TCFUISettings;

    TCFGlobalState() = default;
    // Not copyable: a holder of a copy would miss the user's later choices.
    TCFGlobalState(const TCFGlobalState&) = delete;
    TCFGlobalState& operator=(const TCFGlobalState&) = delete;

    // The context's one working copy.
    static TCFGlobalState& of(const platform::Context& context);

    std::optional<TCFData> tcfData;
    std::optional<std::vector<Category>> categories;
    std::optional<TCFUISettings> tcfUI;
    std::optional<std::string> controllerId;

    // Each replaces its field with a copy of the argument, made by writing
    // it as JSON and reading it back: the TCF lists and the categories read
    // strictly, the UI settings leniently (keys they do not declare are
    // skipped). An absent `tcfUI` leaves the field absent.
    void initializeTcfData(const TCFData& data);
    void initializeUISettings(const std::optional<TCFUISettings>& settings);
    void initializeCategories(const std::vector<Category>& categoryList);
    void initializeControllerId(std::string id);

    // The stored TCF data itself (no copy), so that a flag set through it is
    // what the next reader sees; null while none is stored.
    TCFData* getGlobalState() { return tcfData ? &*tcfData : nullptr; }

    // Re-texts the working copy from the snapshot of a successful language
    // change, keeping the user's choices. Does nothing unless `newData` is of
    // the TCF variant and TCF data is stored: the default variant's screen
    // reads no TCF data, and merging its snapshot would mix in stale items.
    //
    // The TCF lists and the categories take the new data's items, order and
    // texts; the user's choices travel by id, never by position:
    // - purposes keep `consent` and `legitimateInterestConsent`, special
    //   features `consent`, vendors `consent` and `legitimateInterestConsent`
    //   of the working item with the same id;
    // - each service keeps the whole `consent` (status and history) of the
    //   working service with the same id, in whatever category it was;
    // - an item or service that the working copy lacks keeps the new data's
    //   values; one that the new data lacks is dropped.
    // Features, special purposes and stacks carry no choice and are replaced.
    // `tcfUI` becomes a copy of the new TCF UI settings; `controllerId` stays.
    void handleLanguageChange(const ViewData& newData);
};

}  // namespace vardenix::models
