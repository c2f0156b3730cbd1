// The facade's screen entry. It lives in the screen library so that the
// facade itself, and every host that never shows the consent screen, builds
// without Qt.

#include <utility>

#include "modules/helpers/Answer.h"
#include "platform/foundation/Console.h"
#include "platform/ui/Application.h"
#include "sdk/Vardenix.h"
#include "sdk/VardenixView.h"

namespace vardenix::sdk {

std::unique_ptr<controllers::MainViewController> Vardenix::getPredefinedUI(
    const std::optional<CustomAssets>& customAssets, std::function<void()> dismissView)
{
    using platform::Console;
    if (!isReady()) return nullptr;
    if (!predefinedUI_) {
        Console::line(NOT_PREDEFINED_UI_ERROR);
        return nullptr;
    }
    if (!platform::ui::hasWidgetApplication()) {
        Console::line(NO_WIDGET_APPLICATION_ERROR);
        return nullptr;
    }
    auto view = modules::helpers::answerOf("getPredefinedUI", [&] {
        if (!vardenixViewInstance_) vardenixViewInstance_ = std::make_shared<VardenixView>();
        auto& entry = *std::static_pointer_cast<VardenixView>(vardenixViewInstance_);
        entry.initialize(*this);
        std::optional<VardenixView::Fonts> fonts;
        if (customAssets && customAssets->customFontRegular && customAssets->customFontBold) {
            fonts = VardenixView::Fonts{{"Regular", *customAssets->customFontRegular},
                                        {"Bold", *customAssets->customFontBold}};
        }
        return entry.getView(context_, fonts, std::move(dismissView));
    });
    return view ? std::move(*view) : nullptr;
}

}  // namespace vardenix::sdk
