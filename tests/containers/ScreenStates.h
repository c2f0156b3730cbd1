#pragma once

// The states of the consent screen a person reaches (the tabs, every card
// open, every history open, the language picker, a language change, the TCF
// layers, scrolled to the bottom), each reached through the real widgets,
// and the publishers they are shown with: the sample publishers, a
// publisher of long multi-word names, and a stress publisher (long texts,
// German, histories) at several base sizes.

#include <QString>
#include <QTabBar>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "components/Select.h"
#include "models/ViewData.h"
#include "sdk/PublicRecords.h"
#include "tests/containers/ScreenFixture.h"

namespace vardenix::screentest {

// Real settings carry a 64-character controller id, one unbroken word.
extern const std::string realControllerId;

struct Publisher {
    std::string name;
    // The snapshot in a language ("en", "de").
    std::function<models::ViewData(const std::string&)> data;
};

// The sample publishers with the real controller id, the language
// selector and five decisions of history per service.
models::ViewData sampleGdpr(const std::string& language);
models::ViewData sampleTcf(const std::string& language);
// `sample` with every text grown (plain texts by a long tail with an
// unbroken 30-letter word, addresses by a long path), histories, every
// option offered and the base font size `baseSize`.
Publisher stress(const Publisher& sample, int baseSize);
// The variant's sample publisher, (default variant) the publisher of long
// multi-word names with 30 services, then the stress publisher at 8, 14
// and 22.
std::vector<Publisher> publishers(sdk::UI_VARIANT variant);

// What a person does, through the real widgets; each lets the screen settle.
void click(QWidget* widget);
// The visible tab row of the content pane (the header has none).
QTabBar* tabRow(QWidget& window);
void showTab(QWidget& window, int index);
// Opens every closed card on the shown tab, by its arrow.
void expandEveryCard(QWidget& window);
// Opens every visible consent history by its show-more label.
void expandEveryHistory(QWidget& window);
// Runs every animation of the screen to its end and ends every scroll
// gesture, then lets the screen settle: no test waits on a wall clock for
// the state they lead to. Every state's `reach` ends with it.
void endMotion(QWidget& window);
components::Select* languageButton(QWidget& window);
void openPicker(QWidget& window);
void pickLanguage(QWidget& window, const QString& code);

struct State {
    std::string name;
    sdk::UI_VARIANT variant;
    std::function<void(ScreenHarness&, QWidget&)> reach;
};

// Every state, in the order a person meets them, for both variants.
const std::vector<State>& states();

}  // namespace vardenix::screentest
