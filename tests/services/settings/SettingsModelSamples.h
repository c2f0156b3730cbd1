#pragma once

// Filled-in settings-model records for the tests: every list holds more than
// one element, nullable fields hold a value in some places and null in
// others, texts carry characters JSON must escape, and a few twin pairs are
// deliberately set apart so a reader that copies one twin into the other
// would be caught.

#include <optional>
#include <string>
#include <vector>

#include "services/dataFacade/ConsentHistory.h"
#include "services/settings/Category.h"
#include "services/settings/ExtendedSettings.h"
#include "services/settings/Labels.h"
#include "services/settings/Service.h"
#include "services/settings/TCFLabels.h"
#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"
#include "services/settings/UISettingsInterface.h"

namespace vardenix::services::settings::modelSamples {

// A text with quotes, a backslash, a line break, a control character,
// accented letters and a character outside the basic plane.
inline const std::string trickyText = "Caf\xC3\xA9 \"quoted\" \\ line\nbreak \x01 \xF0\x9F\x98\x80";

dataFacade::ConsentHistory historyEntry(dataFacade::CONSENT_ACTION action, bool status, dataFacade::CONSENT_TYPE type,
                                        double timestamp);
Language screenLanguage();
Customization customization();
Links links();
PoweredBy poweredBy();
Labels labels();
UISettings uiSettings();
TCFUISettings tcfUISettings();
BaseService subService(const std::string& id);
Service service(const std::string& id, const std::string& categorySlug);
Category category();
ExtendedSettings extendedSettings();

}  // namespace vardenix::services::settings::modelSamples
