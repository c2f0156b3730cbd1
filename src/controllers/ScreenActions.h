#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/ViewData.h"
#include "sdk/PublicRecords.h"
#include "services/tcf/TCFDecisionUILayer.h"
#include "services/tcf/interfaces/TCFUserDecisions.h"

namespace vardenix::controllers {

// What a consent screen asks of the SDK: the one boundary between the
// screen's controller and the facade (sdk::VardenixView implements it).
//
// Each operation answers exactly once, `onSuccess` or `onError`, either
// before it returns or later on the main thread; a screen that is gone by
// then must not be touched by the answer (the controller guards its own).
// Main thread only.
class ScreenActions {
public:
    using Done = std::function<void()>;
    using DecisionLayer = std::optional<services::tcf::TCF_DECISION_UI_LAYER>;
    using OnLanguageChanged = std::function<void(const models::ViewData&)>;

    virtual ~ScreenActions() = default;

    // Switches the SDK to `language`; success hands over the new snapshot.
    virtual void changeLanguage(const std::string& language, OnLanguageChanged onSuccess, Done onError) = 0;
    // Accepts (denies) every service and, in the TCF variant, every TCF
    // choice of `fromLayer`.
    virtual void acceptAll(DecisionLayer fromLayer, Done onSuccess, Done onError) = 0;
    virtual void denyAll(DecisionLayer fromLayer, Done onSuccess, Done onError) = 0;
    // Saves the services' decisions and, in the TCF variant, the TCF choices.
    virtual void saveDecisions(DecisionLayer fromLayer, std::optional<std::vector<sdk::UserDecision>> gdprUserDecisions,
                               std::optional<services::tcf::interfaces::TCFUserDecisions> tcfUserDecisions,
                               Done onSuccess, Done onError) = 0;
};

}  // namespace vardenix::controllers
