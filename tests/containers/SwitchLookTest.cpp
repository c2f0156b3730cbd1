// A switch a person cannot flip looks it wherever it stands: its track is
// the theme's grey, never the colour of a switch that is on, and its knob
// stands out from that track, on and off. The TCF first layer's Essential
// switch was disabled yet drawn as an enabled switch that is on (in the
// secondary brand colour): a tap on it did nothing.

#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "components/CustomSwitch.h"
#include "controllers/Layer.h"
#include "models/Theme.h"
#include "tests/containers/ScreenFixture.h"
#include "tests/containers/ScreenStates.h"
#include "utils/Colors.h"
#include "utils/ScreenValues.h"

namespace vardenix::screentest {
namespace {

using components::CustomSwitch;
using controllers::Layer;

struct Look {
    QColor knob;
    QColor track;
};

// The knob's centre and the track's middle on the knob's free side.
Look lookOf(CustomSwitch& aSwitch)
{
    const QImage picture = aSwitch.grab().toImage();
    const int middle = picture.height() / 2;
    const int knobX = aSwitch.isOn() ? picture.width() - picture.height() / 2 : picture.height() / 2;
    const int trackX = aSwitch.isOn() ? picture.height() / 2 : picture.width() - picture.height() / 2;
    return {picture.pixelColor(knobX, middle), picture.pixelColor(trackX, middle)};
}

struct Where {
    const char* name;
    sdk::UI_VARIANT variant;
    std::function<void(ScreenHarness&, QWidget&)> reach;
};

TEST(SwitchLookTest, ADisabledSwitchLooksDisabledOnAndOffInBothVariants)
{
    const auto layer = [](Layer shown) {
        return [shown](ScreenHarness& screen, QWidget&) {
            screen.controller().setCurrentLayer(shown);
            ScreenHarness::settle();
        };
    };
    const Where places[] = {
        {"categories", sdk::UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget& window) { expandEveryCard(window); }},
        {"services", sdk::UI_VARIANT::DEFAULT, [](ScreenHarness&, QWidget& window) { showTab(window, 1); }},
        {"TCF first layer", sdk::UI_VARIANT::TCF, [](ScreenHarness&, QWidget&) {}},
        {"TCF purposes", sdk::UI_VARIANT::TCF, layer(Layer::SECOND_PURPOSE)},
        {"TCF vendors", sdk::UI_VARIANT::TCF, layer(Layer::SECOND_VENDORLIST)},
    };
    for (const Where& place : places) {
        SCOPED_TRACE(place.name);
        ScreenHarness screen(place.variant == sdk::UI_VARIANT::TCF ? sampleTcf("en") : sampleGdpr("en"));
        QWidget& window = screen.show();
        place.reach(screen, window);
        endMotion(window);
        const models::Theme& theme = screen.controller().screenState().theme();
        const QColor grey = CustomSwitch::disabledTrackColor(theme.fontTertiaryColor, Qt::white);
        ASSERT_GE(utils::contrastRatio(theme.brandSecondaryColor, grey), 1.1) << "the case needs a grey of its own";

        int disabled = 0;
        for (CustomSwitch* aSwitch : window.findChildren<CustomSwitch*>()) {
            if (!aSwitch->isVisible() || aSwitch->isEnabled()) continue;
            ++disabled;
            const bool was = aSwitch->isOn();
            for (const bool on : {was, !was}) {
                SCOPED_TRACE(aSwitch->accessibleName().toStdString() + (on ? ", on" : ", off"));
                aSwitch->setOn(on);
                const Look look = lookOf(*aSwitch);
                EXPECT_EQ(look.track.rgb(), grey.rgb()) << look.track.name().toStdString();
                EXPECT_EQ(look.knob.rgb(), QColor(Qt::white).rgb()) << look.knob.name().toStdString();
                EXPECT_GE(utils::contrastRatio(look.knob, look.track), CustomSwitch::minimumDisabledKnobContrast);
            }
            aSwitch->setOn(was);
        }
        EXPECT_GT(disabled, 0) << "the sample has an essential category";
    }
}

}  // namespace
}  // namespace vardenix::screentest
