/*
 * Builds snapshots from the sample files on disk and runs a screen on them without a real SDK.
 * Settings are read, filtered and mapped, then flattened into a view snapshot; the TCF variant
 * also gets a small data set built in code. The harness wraps a snapshot in a controller whose
 * actions and dismiss write to the harness's public members. Both hold a pointer or reference back
 * to it, so it must stay in place and outlive the controller. Event processing is explicit:
 * layouts and deferred deletes run when a test settles.
 */
#include "tests/containers/ScreenFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/foundation/Random.h"
#include "services/settings/Constants.h"
#include "services/settings/LegacyHashService.h"
#include "services/settings/LegacySettings.h"
#include "services/settings/MappingServices.h"
#include "services/settings/ServicesRequest.h"

namespace vardenix::screentest {

namespace {

namespace fs = std::filesystem;
using namespace services::settings;
using namespace services::tcf::interfaces;

// Throws on a file that cannot be opened, so a wrong id or language fails here with its path; an
// empty file gives an empty string.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("no sample file " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The settings of a sample publisher as a settings load maps them.
ExtendedSettings sampleSettings(const std::string& settingsId, const std::string& language)
{
    const fs::path root(VARDENIX_FIXTURES_DIR);
    LegacySettings legacy =
        readLegacySettings(fileText(root / "settings" / settingsId / "latest" / (language + ".json")));
    // Both removals come before the hash, because the name of the templates file is computed from
    // the services that remain. Hashing the full list would ask for a different file name.
    std::erase_if(legacy.consentTemplates,
                  [](const LegacyService& service) { return service.templateId == Constants::FIRST_LAYER_SERVICE_ID; });
    removeDeactivatedServices(legacy);
    const std::string fileName = createServicesJsonHash(mapServicesHashArray(legacy));
    const auto templates = readConsentTemplates(fileText(root / "consent-templates" / (fileName + ".json")));
    return mapSettings(legacy, templates, std::string("controller-1"), *platform::secureRandom());
}

// The snapshot the facade would hand out for these settings.
models::ViewData snapshotOf(const ExtendedSettings& settings)
{
    models::ViewData data;
    data.controllerId = settings.controllerId;
    // A service listed in two categories stays in both of them but enters the flat list once, at
    // its first place. A category with the slug "none" is left out together with its services,
    // unless another category lists them too.
    std::set<std::string> seen;
    for (const Category& category : settings.categories) {
        if (category.slug == "none") continue;
        data.categories.push_back(category);
        for (const Service& service : category.services) {
            if (seen.insert(service.id).second) data.services.push_back(service);
        }
    }
    data.gdprUI = settings.ui;
    data.tcfUI = settings.tcfui;
    // The GDPR settings decide alone: if they are present the variant is DEFAULT, even beside TCF
    // settings.
    data.uiVariant = settings.ui ? sdk::UI_VARIANT::DEFAULT : sdk::UI_VARIANT::TCF;
    return data;
}

}  // namespace

models::ViewData gdprViewData(const std::string& language)
{
    return publisherViewData("Qm7vR2xLd", language);
}

models::ViewData publisherViewData(const std::string& settingsId, const std::string& language)
{
    return snapshotOf(sampleSettings(settingsId, language));
}

models::ViewData tcfViewData(const std::string& languageTag)
{
    // The settings are read in English whatever the tag is; only the appended tag makes one
    // snapshot's texts differ from another's.
    models::ViewData data = snapshotOf(sampleSettings("Tc9pW4kHs", "en"));
    data.tcfData = smallTCFData(languageTag);
    if (data.tcfUI) {
        data.tcfUI->firstLayer.title += languageTag;
        data.tcfUI->secondLayer.title += languageTag;
    }
    return data;
}

TCFData smallTCFData(const std::string& languageTag)
{
    const auto text = [&](const std::string& value) { return value + languageTag; };
    TCFData data;
    data.features.emplace_back(text("Match offline data"), text("Legal: match"), 1, text("Feature one"));
    // The trailing 1 puts a purpose in stack 1, and std::nullopt leaves it outside. It must agree
    // with the id lists of the stack below: purposes 1 and 2 and special feature 1 carry it,
    // purpose 3 and special feature 2 do not.
    data.purposes.emplace_back(text("Store information"), text("Legal: store"), 1, text("Purpose one"), false, true,
                               false, false, 1);
    data.purposes.emplace_back(text("Basic ads"), text("Legal: ads"), 2, text("Purpose two"), false, true, false, true,
                               1);
    data.purposes.emplace_back(text("Measure content"), text("Legal: measure"), 3, text("Purpose three"), false, false,
                               false, false, std::nullopt);
    data.specialFeatures.emplace_back(text("Precise location"), text("Legal: location"), 1, text("Special feature one"),
                                      false, true, 1);
    data.specialFeatures.emplace_back(text("Scan device"), text("Legal: scan"), 2, text("Special feature two"), false,
                                      false, std::nullopt);
    data.specialPurposes.emplace_back(text("Security"), text("Legal: security"), 1, text("Special purpose one"));
    TCFStack stack;
    stack.description = text("Stack description");
    stack.id = 1;
    stack.name = text("Stack one");
    stack.purposeIds = {1, 2};
    stack.specialFeatureIds = {1};
    data.stacks.push_back(stack);
    // Each vendor refers to purposes 1 and 3 by the same tagged names as above. With the last flag
    // set, as for vendor 12, purpose 2 is added under legitimate interest. The policy address
    // carries no tag.
    const auto vendor = [&](std::int32_t id, bool consent, bool legitimateInterestToggle) {
        TCFVendor made;
        made.id = id;
        made.name = text("Vendor " + std::to_string(id));
        made.policyUrl = "https://vendor" + std::to_string(id) + ".example/privacy";
        made.consent = consent;
        made.purposes = {{1, text("Purpose one")}, {3, text("Purpose three")}};
        made.features = {{1, text("Feature one")}};
        made.specialPurposes = {{1, text("Special purpose one")}};
        made.showConsentToggle = true;
        if (legitimateInterestToggle) {
            made.legitimateInterestPurposes = {{2, text("Purpose two")}};
            made.showLegitimateInterestConsentToggle = true;
        }
        return made;
    };
    data.vendors = {vendor(10, true, false), vendor(11, false, false), vendor(12, false, true)};
    return data;
}

// Records what reaches the SDK into the harness and answers at once (a
// language change as the harness says).
class ScreenHarness::RecordingActions final : public controllers::ScreenActions {
public:
    explicit RecordingActions(ScreenHarness& harness) : harness_(harness) {}

    void changeLanguage(const std::string& language, OnLanguageChanged onSuccess, Done onError) override
    {
        if (harness_.answerLanguagesAtOnce) {
            // The answer lives only until this if statement ends, so onSuccess gets a reference
            // valid just for the call. Nothing is added to languageRequests on this path.
            if (const auto answer = harness_.answerLanguagesAtOnce(language)) {
                onSuccess(*answer);
            } else {
                onError();
            }
            return;
        }
        // The callbacks are moved into the request, so a test can run either one after this call
        // has returned.
        harness_.languageRequests.push_back({language, std::move(onSuccess), std::move(onError)});
    }
    void acceptAll(DecisionLayer layer, Done onSuccess, Done) override
    {
        // The decision is stored before the callback runs, so a callback that closes the screen
        // already finds it recorded. The error callback is unnamed because decisions here always
        // succeed.
        harness_.decisions.push_back({"acceptAll", layer, std::nullopt, std::nullopt});
        if (onSuccess) onSuccess();
    }
    void denyAll(DecisionLayer layer, Done onSuccess, Done) override
    {
        harness_.decisions.push_back({"denyAll", layer, std::nullopt, std::nullopt});
        if (onSuccess) onSuccess();
    }
    void saveDecisions(DecisionLayer layer, std::optional<std::vector<sdk::UserDecision>> gdpr,
                       std::optional<TCFUserDecisions> tcf, Done onSuccess, Done) override
    {
        // Recorded as "updateServices", not under the method's own name; tests must compare with
        // that text.
        harness_.decisions.push_back({"updateServices", layer, std::move(gdpr), std::move(tcf)});
        if (onSuccess) onSuccess();
    }

private:
    ScreenHarness& harness_;
};

ScreenHarness::ScreenHarness(models::ViewData data, std::shared_ptr<platform::Context> context,
                             std::optional<models::CustomFonts> fonts)
    : context_(context ? std::move(context) : std::make_shared<platform::Context>())
{
    auto dismiss = [this] {
        ++dismissCount;
        // Comes last because it may destroy the controller that is calling dismiss; nothing is
        // touched afterwards.
        if (onDismiss) onDismiss();
    };
    controller_ = std::make_unique<controllers::MainViewController>(
        context_, std::make_shared<const models::ViewData>(std::move(data)), std::move(dismiss),
        std::make_shared<RecordingActions>(*this), fonts);
}

ScreenHarness::~ScreenHarness()
{
    // Done here rather than left to the members' own destruction, so that the deferred deletes run
    // while the context and the recorded lists still exist.
    destroyController();
}

QWidget& ScreenHarness::show()
{
    // Needs a living controller, so it must not follow destroyController. The size is set before
    // showing, so the first visible layout already uses it.
    QWidget* view = controller_->view();
    view->resize(375, 812);
    view->show();
    settle();
    return *view;
}

void ScreenHarness::settle()
{
    QCoreApplication::processEvents();
    // processEvents does not deliver deferred deletes by itself, so they are sent explicitly, for
    // all receivers. The second pass handles what those deletions posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void ScreenHarness::destroyController()
{
    // Makes a second call harmless, such as the destructor's after a test has already deleted the
    // controller.
    if (!controller_) return;
    controller_.reset();
    settle();
}

}  // namespace vardenix::screentest
