#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Font.h"

namespace vardenix::platform {
class Context;
namespace ui {
class ViewController;
}
}  // namespace vardenix::platform

namespace vardenix::sdk {

class Vardenix;

// The entry to the predefined consent screen: it binds the facade whose
// settings the screen shows and whose operations its buttons call, and
// builds the screen's view controller.
//
// This build has no consent screen: `getView` answers no controller.
class VardenixView {
public:
    using DismissView = std::function<void()>;
    // "Regular" and "Bold" to the host's fonts.
    using Fonts = std::map<std::string, platform::ui::Font>;

    // Binds the facade, which must outlive this view.
    void initialize(Vardenix& vardenix);
    bool isBound() const { return vardenix_ != nullptr; }

    std::shared_ptr<platform::ui::ViewController> getView(const std::shared_ptr<platform::Context>& context,
                                                          const std::optional<Fonts>& customFont,
                                                          DismissView dismissView);

private:
    Vardenix* vardenix_ = nullptr;
};

}  // namespace vardenix::sdk
