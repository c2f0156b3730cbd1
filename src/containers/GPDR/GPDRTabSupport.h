#pragma once

// What the GDPR pane and its two tabs share: what they read (the
// environment), the card frame and the switch they build, and the open and
// close of a card's hidden part.

#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "components/Card.h"
#include "components/CustomSwitch.h"
#include "sdk/PublicRecords.h"
#include "services/settings/Category.h"
#include "services/settings/UISettings.h"
#include "utils/ServiceSections.h"

namespace vardenix::utils {
class ScreenState;
}
namespace vardenix::components {
class CustomScrollView;
class TopConstraint;
}  // namespace vardenix::components

namespace vardenix::containers {

// What the GDPR pane reads and writes besides its snapshot. Every pointer
// but `state` may be null (a pane built alone, as the tests do): without
// the lists an expand keeps no flag and a card has no detail sections;
// without `headerContainer` the scroll views collapse nothing.
struct GPDREnvironment {
    // Themes, fonts, the localized settings and the screen-wide heights.
    utils::ScreenState* state = nullptr;
    // The header the scroll views collapse.
    QWidget* headerContainer = nullptr;
    // Pending decisions, one per service id (see GPDRTabsContent).
    std::vector<sdk::UserDecision>* servicesUpdated = nullptr;
    // One open flag per category card and per service card.
    std::vector<bool>* toggledCategories = nullptr;
    std::vector<bool>* toggledServices = nullptr;
    // One list of detail sections per service card.
    const utils::ExpandedServicesInfo* expandedServicesInfo = nullptr;
    // Called first by every action but the copy (closes the language picker).
    std::function<void()> viewTapped;
    // The window a copy confirmation opens over.
    QWidget* alertParent = nullptr;
};

namespace gpdrtab {

constexpr int cardInset = 12;
constexpr int openBottomMargin = 12;

// The GDPR settings the pane reads its texts from; empty texts when the
// screen-wide settings are of another variant.
const services::settings::UISettings& gdprSettings(const utils::ScreenState& state);

QLabel* makeIcon(QWidget* parent, const utils::ScreenState& state, std::string_view name);
// A 16 x 16 icon of an image already drawn.
QLabel* makeIcon(QWidget* parent, const QPixmap& image);
// A card on the screen's background with a drop shadow, laid out top down.
// The corner radius of every card and card header of the pane.
inline constexpr double cardCornerRadius = components::Card::defaultCornerRadius;

components::Card* generateCard(const utils::ScreenState& state);
// A switch of `category`'s colours; disabled for an essential category.
components::CustomSwitch* makeSwitch(const utils::ScreenState& state, QWidget* parent,
                                     const services::settings::Category& category, bool on, double scale);
// A tab's scroll view over its stack of cards, named `scrollName` and
// `stackName`, in `container`; the stack's layout is the stack's own.
struct CardList {
    components::CustomScrollView* scroll;
    QWidget* stack;
};
CardList makeCardList(const GPDREnvironment& environment, std::shared_ptr<components::TopConstraint> topConstraint,
                      QWidget* container, const QString& scrollName, const QString& stackName);
// Shows or hides a card's hidden part with its children; an open part gets
// its bottom margin.
void setOpen(QWidget* hiddenPart, bool open);
// Lets posted layout requests settle, one level per round.
void layoutIfNeeded();

// The state a switch of service `serviceId` shows: the pending decision
// when there is one, else the snapshot's status.
bool shownStatus(const std::vector<sdk::UserDecision>* pending, const std::string& serviceId, bool snapshotStatus);

}  // namespace gpdrtab
}  // namespace vardenix::containers
