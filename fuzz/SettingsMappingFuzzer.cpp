// A settings document and a consent-template file, as a settings load meets
// them: read, trimmed, listed for the template request, then mapped to the
// settings model. The input is the document, a NUL byte, and the templates
// (a NUL cannot appear in JSON text). Every step may refuse its input with
// an exception, as the load catches them all; none may crash or hang.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "modules/records/Record.h"
#include "services/settings/Constants.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/MappingServices.h"
#include "services/settings/ServicesRequest.h"

using namespace vardenix;
using namespace vardenix::services::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    static fuzz::FixedRandom random;
    fuzz::InputReader input(data, size);
    const std::string_view documentText = input.until('\0');
    const std::string_view templatesText = input.rest();

    std::optional<LegacySettings> document;
    try {
        document = readLegacySettings(documentText);
        std::erase_if(document->consentTemplates, [](const LegacyService& service) {
            return service.templateId == Constants::FIRST_LAYER_SERVICE_ID;
        });
        removeDeactivatedServices(*document);
        createServicesJsonHash(mapServicesHashArray(*document));
    } catch (const std::exception&) {
        document.reset();
    }

    std::vector<LegacyHashService> templates;
    try {
        templates = readConsentTemplates(templatesText);
    } catch (const std::exception&) {
        return 0;
    }
    if (!document) return 0;

    try {
        const ExtendedSettings settings = mapSettings(*document, templates, std::nullopt, random);
        modules::records::toString(settings);
    } catch (const std::exception&) {
    }
    return 0;
}
