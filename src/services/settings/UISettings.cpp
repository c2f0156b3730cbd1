/*
 * Builds the default variant's layer records, filling each pair of twin fields from one argument,
 * and converts the whole settings record to and from JSON through the generic record functions.
 */
#include "services/settings/UISettings.h"

#include <utility>

namespace vardenix::services::settings {

FirstLayerDescription FirstLayerDescription::make(std::string defaultText, std::optional<std::string> shortText,
                                                  bool isShortEnabled)
{
    std::string defaultDescription = defaultText;
    // Copies the absence too: without a short text both twins are null.
    std::optional<std::string> shortDescription = shortText;
    return FirstLayerDescription{std::move(defaultText), std::move(shortText), isShortEnabled,
                                 std::move(defaultDescription), std::move(shortDescription)};
}

FirstLayer FirstLayer::make(FirstLayerDescription description, bool isOverlayEnabled, std::string title)
{
    FirstLayerDescription firstLayerDescription = description;
    // Initialised by position: the twin comes second here, but last in SecondLayer.
    return FirstLayer{std::move(description), std::move(firstLayerDescription), isOverlayEnabled, std::move(title)};
}

SecondLayer SecondLayer::make(std::string title, std::string description, bool isOverlayEnabled, Tabs tabs)
{
    std::string secondLayerDescription = description;
    // The title goes fourth although it is the first parameter; swapping these strings would still
    // compile.
    return SecondLayer{std::move(description), isOverlayEnabled, std::move(tabs), std::move(title),
                       std::move(secondLayerDescription)};
}

std::string writeUISettingsJson(const UISettings& settings)
{
    return modules::records::toJson(settings);
}

UISettings readUISettingsJson(std::string_view json, modules::records::ReadMode mode)
{
    return modules::records::fromJson<UISettings>(json, mode);
}

}  // namespace vardenix::services::settings
