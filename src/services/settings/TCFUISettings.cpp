/*
 * Builds the TCF first layer's records with their twin fields filled from one value, and turns the
 * whole TCF settings record into JSON and back through the generic record functions.
 */
#include "services/settings/TCFUISettings.h"

#include <utility>

namespace vardenix::services::settings {

TCFFirstLayerDescription TCFFirstLayerDescription::make(std::optional<std::string> additionalInfo,
                                                        std::string defaultText)
{
    // The copy has to come before `defaultText` is moved into the record.
    std::string defaultDescription = defaultText;
    return TCFFirstLayerDescription{std::move(additionalInfo), std::move(defaultText), std::move(defaultDescription)};
}

TCFFirstLayer TCFFirstLayer::make(TCFFirstLayerDescription description, bool hideToggles, bool isOverlayEnabled,
                                  std::string title, std::string appLayerNoteResurface)
{
    // A deep copy, so a later change to one description does not reach the other.
    TCFFirstLayerDescription tcfFirstLayerDescription = description;
    return TCFFirstLayer{std::move(description),
                         hideToggles,
                         isOverlayEnabled,
                         std::move(title),
                         std::move(appLayerNoteResurface),
                         std::move(tcfFirstLayerDescription)};
}

std::string writeTCFUISettingsJson(const TCFUISettings& settings)
{
    return modules::records::toJson(settings);
}

TCFUISettings readTCFUISettingsJson(std::string_view json, modules::records::ReadMode mode)
{
    // `mode` goes through unchanged; a JsonReadError passes on to the caller.
    return modules::records::fromJson<TCFUISettings>(json, mode);
}

}  // namespace vardenix::services::settings
