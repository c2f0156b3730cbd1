// The demo's screen driver against a real facade: what a --tap name does to
// the screen and what reaches the SDK.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <string>

#include "demo/DemoScreen.h"
#include "tests/sdk/VardenixFixture.h"
#include "tests/support/TempDir.h"

namespace vardenix::sdk::facadetest {
namespace {

using demo::DemoScreen;
using demo::ScreenError;
using services::dataFacade::CONSENT_ACTION;

// Taps the demo screen's controls by name and checks both ends of the tap: the returned text and
// dismiss count on the screen's side, the stored consent history on the device's side. A test
// first gets an initialized facade from started(), then builds a DemoScreen on it with the
// fixture's queue, then taps. Decisions are read back through the fixture's storage, so a tap that
// changed only the screen would not pass for a stored one.
class DemoScreenTest : public VardenixFixture {
protected:
    // Uses EXPECT rather than ASSERT because a fatal gtest assertion needs a function returning
    // void. A failed start is therefore reported here while the test goes on.
    Vardenix& started(const std::string& settingsId)
    {
        UserOptions options = englishOptions();
        options.predefinedUI = true;
        Vardenix& vardenix = create(settingsId, options);
        const auto answer = initialize(vardenix);
        EXPECT_EQ(answer.successes, 1) << answer.message;
        return vardenix;
    }

    // An unknown service and an empty history both give nullopt, which keeps back() off an empty
    // list. The newest entry is the last one.
    std::optional<CONSENT_ACTION> lastAction(const std::string& serviceId) const
    {
        const auto service = storedService(serviceId);
        if (!service || service->history.empty()) return std::nullopt;
        return service->history.back().action;
    }
};

TEST_F(DemoScreenTest, NamesThatMatchNothingAreRefusedAndChangeNothing)
{
    DemoScreen screen(started(GDPR_SETTINGS_ID), queue);
    // Taken after the screen is built, so that only what the taps do can make a difference.
    const auto before = device().fetchSettings();

    // The names fail in different ways: a valid prefix with an unknown service, a name unlike the
    // others, and one that merely begins with the valid "deny-all". Matching by prefix would let
    // the last one through as a real denial.
    for (const char* name : {"switch:no-such-service", "xx", "deny-all-please"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(screen.tap(name, 2000), ScreenError);
    }
    EXPECT_EQ(screen.dismissCount(), 0);
    EXPECT_EQ(device().fetchSettings(), before);
}

TEST_F(DemoScreenTest, ATapOnADecisionButtonReachesTheFacadeAndDismisses)
{
    struct Case {
        const char* name;
        CONSENT_ACTION action;
    };
    for (const Case& row : {Case{"accept-all", CONSENT_ACTION::ACCEPT_ALL_SERVICES},
                            Case{"deny-all", CONSENT_ACTION::DENY_ALL_SERVICES}}) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so a dismiss count of 1 belongs to this row's tap alone.
        DemoScreen screen(started(GDPR_SETTINGS_ID), queue);

        const std::string done = screen.tap(row.name);

        EXPECT_NE(done.find("clicked"), std::string::npos) << done;
        EXPECT_EQ(screen.dismissCount(), 1);
        EXPECT_EQ(lastAction(MARKETING_SERVICE), row.action);
    }
}

// A language pick waits for the reload; a switch stays on the screen until
// save hands it to the facade.
TEST_F(DemoScreenTest, LanguageSwitchAndSaveActInTheirOrder)
{
    Vardenix& vardenix = started(GDPR_SETTINGS_ID);
    DemoScreen screen(vardenix, queue);
    const auto before = lastAction(MARKETING_SERVICE);

    screen.tap("de");
    // Read straight after tap() returns, with no queue run in between, so tap() itself has to wait
    // until the German settings are loaded.
    EXPECT_EQ(vardenix.getSettings()->ui->language.selected, "de");

    const std::string switched = screen.tap(std::string("switch:") + MARKETING_SERVICE);
    EXPECT_NE(switched.find(" on "), std::string::npos) << switched;
    // The switch already reads as on, yet the stored history still ends with the same action as
    // before the tap.
    EXPECT_EQ(lastAction(MARKETING_SERVICE), before);
    EXPECT_EQ(screen.dismissCount(), 0);

    screen.tap("save");
    EXPECT_EQ(screen.dismissCount(), 1);
    EXPECT_EQ(lastAction(MARKETING_SERVICE), CONSENT_ACTION::UPDATE_SERVICES);
    const auto marketing = storedService(MARKETING_SERVICE);
    ASSERT_TRUE(marketing);
    EXPECT_TRUE(marketing->status);
    // The saved entry carries the language picked earlier, which ties the first tap to the last.
    EXPECT_EQ(marketing->history.back().language, "de");
}

// On a fresh first layer no card is open and the services tab is not built
// yet: a switch tap still reaches the service.
TEST_F(DemoScreenTest, ASwitchTapOnAFreshFirstLayerReachesTheService)
{
    DemoScreen screen(started(GDPR_SETTINGS_ID), queue);

    const std::string switched = screen.tap(std::string("switch:") + MARKETING_SERVICE);
    EXPECT_NE(switched.find(" on "), std::string::npos) << switched;
    screen.tap("save");
    const auto marketing = storedService(MARKETING_SERVICE);
    ASSERT_TRUE(marketing);
    EXPECT_TRUE(marketing->status);
}

TEST_F(DemoScreenTest, TheScreenshotIsAPngOfTheScreensSize)
{
    DemoScreen screen(started(GDPR_SETTINGS_ID), queue);
    ::vardenix::testing::TempDir folder;
    const auto file = folder.path() / "consent.png";

    screen.saveScreenshot(file);

    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(file.string()), "PNG"));
    // The image counts device pixels while the screen is 375 by 812 logical ones: at a ratio of 2
    // the file would be 750 by 1624.
    EXPECT_EQ(image.width(), 375 * static_cast<int>(image.devicePixelRatio()));
    EXPECT_EQ(image.height(), 812 * static_cast<int>(image.devicePixelRatio()));
    // The parent folder does not exist, and the screenshot reports that as an error instead of
    // creating it.
    EXPECT_THROW(screen.saveScreenshot(folder.path() / "missing" / "consent.png"), ScreenError);
}

// What the demo prints after --screen: the layout check of the screen as
// the sample backend's publishers show it.
TEST_F(DemoScreenTest, TheSamplePublishersScreensPassTheLayoutCheck)
{
    struct Case {
        const char* settingsId;
        bool secondLayer;
    };
    const Case cases[] = {{TCF_SETTINGS_ID, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settingsId) + (c.secondLayer ? ", second layer" : ", first layer"));
        DemoScreen screen(started(c.settingsId), queue);
        if (c.secondLayer) screen.showSecondLayer();
        EXPECT_EQ(screen.layoutLine(), "layout: ok");
    }
}

}  // namespace
}  // namespace vardenix::sdk::facadetest
