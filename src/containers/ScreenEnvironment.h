#pragma once

#include <vector>

#include "controllers/Layer.h"
#include "models/ViewData.h"
#include "sdk/PublicRecords.h"
#include "utils/ServiceSections.h"

class QWidget;

namespace vardenix::platform {
class Context;
}
namespace vardenix::models {
class TCFGlobalState;
}
namespace vardenix::utils {
class ScreenState;
}

namespace vardenix::containers {

class Header;
class ScreenLayout;

// What the parts of a consent screen (header, content switcher, panes,
// bottom bar) read: the screen's one snapshot and working copy, its
// screen-wide state and lists, and the views they are placed in. The screen's
// root controller implements it; the parts hold it by reference and never
// learn who that is. What a part has to say goes out through its own Qt
// signals, which the controller connects.
//
// Main thread only.
class ScreenEnvironment {
public:
    // The context the screen was built in (its main queue and transport).
    virtual platform::Context& context() const = 0;
    virtual utils::ScreenState& screenState() const = 0;
    // The screen's working copy (see models::TCFGlobalState).
    virtual models::TCFGlobalState& tcfGlobalState() const = 0;
    // The snapshot the screen was built from; lives as long as the screen.
    virtual const models::ViewData& data() const = 0;
    virtual controllers::Layer currentLayer() const = 0;

    // The screen's views; null until the view is loaded.
    virtual QWidget* rootView() const = 0;
    virtual QWidget* contentContainer() const = 0;
    virtual ScreenLayout* screenLayout() const = 0;
    // The header shown now; null while none is.
    virtual Header* header() const = 0;

    // Shared by index with the content panes; they live as long as the screen.
    virtual std::vector<sdk::UserDecision>& servicesUpdated() = 0;
    virtual std::vector<bool>& toggledCategories() = 0;
    virtual std::vector<bool>& toggledServices() = 0;
    virtual utils::ExpandedServicesInfo& expandedServicesInfo() = 0;

    // Closes an open language picker; every tap action calls it first.
    virtual void viewTapped() = 0;

protected:
    virtual ~ScreenEnvironment() = default;
};

}  // namespace vardenix::containers
