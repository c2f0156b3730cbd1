/*
 * Builds label records from texts given once each, filling every twin field from the same text so
 * that a caller cannot set the two apart.
 */
#include "services/settings/Labels.h"

#include <utility>

namespace vardenix::services::settings {

GeneralLabels GeneralLabels::make(std::string consentGiven, std::string consentNotGiven, std::string consentType,
                                  std::string controllerId, std::string copy, std::string date, std::string decision,
                                  std::string explicitText, std::string implicit, std::string processorId,
                                  std::string showMore, std::string readMore)
{
    // Both copies must be taken before the return statement, which moves the parameters away.
    std::string explicitLabel = explicitText;
    std::string implicitLabel = implicit;
    // Twelve texts fill fourteen fields by position: `explicitText` goes to the eighth and ninth,
    // `implicit` to the tenth and eleventh. All are strings, so a wrong order would compile
    // unnoticed.
    return GeneralLabels{std::move(consentGiven),  std::move(consentNotGiven),
                         std::move(consentType),   std::move(controllerId),
                         std::move(copy),          std::move(date),
                         std::move(decision),      std::move(explicitText),
                         std::move(explicitLabel), std::move(implicit),
                         std::move(implicitLabel), std::move(processorId),
                         std::move(showMore),      std::move(readMore)};
}

DescriptionTitle DescriptionTitle::make(std::string description, std::string title)
{
    // Taken first, since `description` is moved from in the next statement.
    std::string descriptionTitleDescription = description;
    return DescriptionTitle{std::move(description), std::move(descriptionTitleDescription), std::move(title)};
}

}  // namespace vardenix::services::settings
