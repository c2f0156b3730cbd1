#include "sdk/VardenixView.h"

namespace vardenix::sdk {

void VardenixView::initialize(Vardenix& vardenix)
{
    vardenix_ = &vardenix;
}

std::shared_ptr<platform::ui::ViewController> VardenixView::getView(
    const std::shared_ptr<platform::Context>& /*context*/, const std::optional<Fonts>& /*customFont*/,
    DismissView /*dismissView*/)
{
    return nullptr;
}

}  // namespace vardenix::sdk
