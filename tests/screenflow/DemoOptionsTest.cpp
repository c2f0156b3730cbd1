/*
 * Checks how command-line arguments become DemoOptions, and that a bad line ends in a UsageError.
 * Most tests stop at the parser, comparing fields or expecting the exception. The last one goes on
 * to run a DemoHost on a temporary store, because its error shows only during the run, and then
 * opens the same store again to see that nothing was recorded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "demo/DemoHost.h"
#include "demo/DemoOptions.h"
#include "platform/foundation/Context.h"
#include "sdk/Storage.h"
#include "services/deviceStorage/DeviceStorage.h"
#include "tests/support/TempDir.h"

namespace vardenix::demo {
namespace {

// Lets a test pass a braced list. The views do not own their text, so whatever they point to must
// live through the call.
DemoOptions parse(const std::vector<std::string_view>& arguments)
{
    return parseArguments(arguments);
}

TEST(DemoOptionsTest, ScreenFlagsAskForTheScreenInTheirOrder)
{
    const DemoOptions none = parse({"--accept-all"});
    EXPECT_FALSE(none.showsScreen());

    const DemoOptions screenOnly = parse({"--screen", "consent.png"});
    EXPECT_TRUE(screenOnly.showsScreen());
    EXPECT_EQ(screenOnly.screen, std::filesystem::path("consent.png"));
    // The layer when no --screen-layer is given.
    EXPECT_EQ(screenOnly.screenLayer, 1);
    EXPECT_FALSE(screenOnly.window);

    // Mixes "--flag=value" with "--flag value" on purpose; both must fill the same fields, and
    // repeated --tap flags add up in the order given.
    const DemoOptions all = parse({"--screen=out/c.png", "--screen-layer", "2", "--tap", "switch:Ad4Qw9Zn2", "--tap=de",
                                   "--tap", "pt-BR", "--tap", "save", "--window", "--tcf"});
    EXPECT_EQ(all.screen, std::filesystem::path("out/c.png"));
    EXPECT_EQ(all.screenLayer, 2);
    EXPECT_EQ(all.taps, (std::vector<std::string>{"switch:Ad4Qw9Zn2", "de", "pt-BR", "save"}));
    EXPECT_TRUE(all.window);
    EXPECT_TRUE(all.tcf);

    // Any one of them is enough for the screen.
    EXPECT_TRUE(parse({"--window"}).showsScreen());
    EXPECT_TRUE(parse({"--tap", "accept-all"}).showsScreen());
    EXPECT_TRUE(parse({"--screen-layer", "2"}).showsScreen());
}

TEST(DemoOptionsTest, MalformedScreenFlagsAreUsageErrors)
{
    // Covers missing and empty values, a layer out of range or not a number, and tap names with a
    // space, a slash or nothing after "switch:". In "--screen --window" the second flag must not
    // be taken for the file name.
    const std::vector<std::vector<std::string_view>> cases = {
        {"--screen"},
        {"--screen="},
        {"--screen", "--window"},
        {"--screen-layer", "3"},
        {"--screen-layer", "first"},
        {"--tap"},
        {"--tap", "switch:"},
        {"--tap", "accept all"},
        {"--tap", "de/../x"},
        {"--tap="},
    };
    for (const auto& arguments : cases) {
        std::string line;
        for (const auto argument : arguments) line += std::string(argument) + " ";
        SCOPED_TRACE(line);
        EXPECT_THROW(parse(arguments), UsageError);
    }
}

TEST(DemoOptionsTest, BackendFaultFlagsTakeTheirValuesAndRejectOthers)
{
    const DemoOptions failing = parse({"--failing-saves", "500", "--unreadable-history=account", "--unreadable-history",
                                       "other", "--backend-history", "h.json"});
    EXPECT_EQ(failing.failingSaves, 500);
    EXPECT_FALSE(failing.unconfirmedSaves);
    EXPECT_EQ(failing.unreadableHistories, (std::vector<std::string>{"account", "other"}));
    // The accepted range is 400 to 599: both ends pass here, while 399 and 600 are among the
    // rejected lines below.
    EXPECT_EQ(parse({"--failing-saves=599"}).failingSaves, 599);
    EXPECT_EQ(parse({"--failing-saves", "400"}).failingSaves, 400);
    EXPECT_EQ(parse({"--unconfirmed-saves", "drop"}).unconfirmedSaves, "drop");

    // The number must be plain digits, so "50x" and "+500" fail although they begin with or
    // contain one. The two kinds of save fault exclude each other, whichever comes first.
    const std::vector<std::vector<std::string_view>> rejected = {
        {"--failing-saves"},
        {"--failing-saves", "200"},
        {"--failing-saves", "399"},
        {"--failing-saves", "600"},
        {"--failing-saves", "50x"},
        {"--failing-saves", "+500"},
        {"--failing-saves", "5000"},
        {"--failing-saves", "500", "--unconfirmed-saves", "500"},
        {"--unconfirmed-saves", "late", "--failing-saves=503"},
        {"--unconfirmed-saves", "404"},
        {"--unreadable-history"},
        {"--unreadable-history="},
    };
    for (const auto& arguments : rejected) {
        std::string line;
        for (const auto argument : arguments) line += std::string(argument) + " ";
        SCOPED_TRACE(line);
        EXPECT_THROW(parse(arguments), UsageError);
    }
}

// A --service id the publisher lacks is known only once the settings are
// loaded; the run then stops before its first step, whatever comes before
// the id on the command line, so that no decision of the line is taken.
TEST(DemoOptionsTest, AServiceIdThePublisherLacksStopsTheRunBeforeAnyDecision)
{
    // The unknown id stands alone, after a service that is known, and after a decision that would
    // otherwise be taken first.
    const std::vector<std::vector<std::string_view>> cases = {
        {"--service", "NOSUCH=on"},
        {"--service", "Fg6Yt1Rb4=on", "--service", "NOSUCH=off"},
        {"--accept-all", "--service", "NOSUCH=on"},
    };
    for (const auto& arguments : cases) {
        std::string line;
        for (const auto argument : arguments) line += std::string(argument) + " ";
        SCOPED_TRACE(line);
        // A new folder per case, so a record left by one case cannot show up in the next.
        const testing::TempDir store;
        std::vector<std::string_view> withStore = arguments;
        // Needs a name of its own: withStore keeps only a view of it, which is read later by the
        // parser.
        const std::string storeFlag = "--store=" + store.path().string();
        withStore.push_back(storeFlag);

        std::ostringstream report;
        // Stays empty when the run ends normally, which sets that apart from an error with an
        // empty message.
        std::optional<std::string> error;
        try {
            // The host lives only inside the try block, so it is destroyed before the store is
            // opened again below.
            DemoHost host(parse(withStore), report);
            host.run();
        } catch (const UsageError& e) {
            error = e.what();
        }
        ASSERT_TRUE(error) << report.str();
        EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
        EXPECT_NE(error->find("NOSUCH"), std::string::npos) << *error;
        // The message must also list the known ids. The comma and space tell a list entry from the
        // argument "Fg6Yt1Rb4=on" of the second case.
        EXPECT_NE(error->find("Fg6Yt1Rb4, "), std::string::npos) << *error;
        EXPECT_EQ(report.str().find("Decision:"), std::string::npos) << report.str();

        // A second storage on the same folder checks what was kept on disk, which the report alone
        // would not show.
        platform::Context context;
        context.storeDirectory = store.path();
        const services::deviceStorage::DeviceStorage device(std::make_shared<sdk::Storage>(std::nullopt, context));
        EXPECT_FALSE(device.fetchUserActionPerformed());
        EXPECT_TRUE(device.fetchConsentBuffer().empty());
    }
}

}  // namespace
}  // namespace vardenix::demo
