/*
 * Lets a test build TCF cards, click them and read back what they reported, with no controller
 * involved. A test fills the lists of a CardsWorld, asks its cards object for a card, puts the
 * card into a Stage and calls tap. The cards object works on pointers to the world's members, and
 * its callback and signals write into the same world, so a test sees the results there. The world
 * has to be declared before the Stage, so that the widgets are gone before the objects they use.
 */
#pragma once

// The TCF cards without a screen: a ScreenState with TCF UI settings whose
// texts name themselves ("Consent", "Purposes heading", ...), the working
// copy's UI settings, the controller's two per-service lists and a cards
// object that counts its viewTapped calls and records its switch flips and
// link taps.

#include <QApplication>
#include <QFont>
#include <QPoint>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "components/CustomSwitch.h"
#include "components/LinkGestureRecognizer.h"
#include "containers/TCF/TCFSecondLayerCards.h"
#include "models/FontTheme.h"
#include "models/TCFGlobalState.h"
#include "models/Theme.h"
#include "services/settings/TCFUISettings.h"
#include "tests/platform/ui/ScreenTestSupport.h"
#include "utils/ScreenValues.h"

namespace vardenix::tcfcardstest {

using containers::TCFSecondLayerCards;
using services::tcf::interfaces::IdAndName;

inline services::settings::TCFUISettings tcfSettings()
{
    services::settings::TCFUISettings ui;
    ui.customization.color.primary = "#0045A5";
    ui.customization.font.size = 14;
    ui.toggles.consent.label = "Consent";
    ui.toggles.legitimateInterest.label = "Legitimate interest";
    ui.toggles.specialFeaturesToggle.onLabel = "On";
    ui.toggles.specialFeaturesToggle.offLabel = "Off";
    ui.labels.vendor.purposes = "Purposes heading";
    ui.labels.vendor.legitimateInterest = "Legitimate interest heading";
    ui.labels.vendor.specialPurposes = "Special purposes heading";
    ui.labels.vendor.features = "Features heading";
    ui.labels.vendor.specialFeatures = "Special features heading";
    ui.labels.vendor.privacyPolicy = "Privacy policy heading";
    ui.labels.nonTCFLabels.general = services::settings::GeneralLabels::make(
        "Given", "Not given", "Type", "Controller ID", "Copy", "Date", "Decision", "Explicit", "Implicit",
        "Processor ID", "Show more", "Read more");
    ui.labels.nonTCFLabels.service.history = services::settings::DescriptionTitle::make("History text", "History");
    return ui;
}

// A world has to stay where it was constructed. The environment keeps the addresses of its members
// and the lambdas capture `this`, so moving it would leave them pointing at the old place.
struct CardsWorld {
    utils::ScreenState state;
    models::TCFGlobalState global;
    std::vector<bool> toggledServices;
    utils::ExpandedServicesInfo expandedServicesInfo;
    int viewTaps = 0;
    struct Flip {
        components::CustomSwitch* source;
        bool on;
    };
    std::vector<Flip> flips;
    std::vector<std::string> links;
    // Declared last and therefore destroyed first, while the state and lists it points to still
    // exist.
    std::unique_ptr<TCFSecondLayerCards> cards;

    explicit CardsWorld(bool withTcfUI = true)
    {
        // The settings go in before the theme is computed, because computeTheme gets nothing but
        // the state to work from. The fonts are set once the theme is there.
        state.setLocalizedSettings(tcfSettings());
        models::computeTheme(state);
        screentest::setFonts(state, QFont("DejaVu Sans", 13));
        // The global state gets its own copy of the settings. With false it is left without them,
        // while the screen state has them in either case.
        if (withTcfUI) global.tcfUI = tcfSettings();
        cards = std::make_unique<TCFSecondLayerCards>(containers::TCFCardsEnvironment{
            &state, &global, &toggledServices, &expandedServicesInfo, [this] { ++viewTaps; }});
        QObject::connect(cards.get(), &TCFSecondLayerCards::switchToggled, cards.get(),
                         [this](components::CustomSwitch* source, bool on) {
                             flips.push_back({source, on});
                         });
        QObject::connect(cards.get(), &TCFSecondLayerCards::linkTapped, cards.get(),
                         [this](components::LinkGestureRecognizer* r) { links.push_back(r->link()); });
    }
};

// A shown top-level widget of phone width holding `view`, so that clicks
// reach it as a person's would.
struct Stage {
    QWidget window;
    // The layout makes `view` a child of the window, which then deletes it. Pass a widget made
    // with new that nothing else owns. The stretch below it takes up the spare height, so a card
    // keeps its own height and grows when it opens.
    explicit Stage(QWidget* view, int width = 375)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        layout->addStretch(1);
        window.resize(width, 900);
        window.show();
        settle();
    }
    // Handling one event can post another, such as a new layout request after a widget is shown,
    // so a few rounds are run. The number is fixed, so the call cannot hang.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
};

// Clicks just inside the top left corner and then settles, so heights and visibility can be read
// right after the call.
inline void tap(QWidget* view)
{
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, 2));
    Stage::settle();
}

// Ids count up from 1 in list order: {"A", "B"} gives (1, "A") and (2, "B").
inline std::vector<IdAndName> names(std::initializer_list<const char*> list)
{
    std::vector<IdAndName> made;
    int id = 1;
    for (const char* name : list) made.push_back({id++, name});
    return made;
}

}  // namespace vardenix::tcfcardstest
