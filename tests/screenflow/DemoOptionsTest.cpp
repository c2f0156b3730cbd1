#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "demo/DemoOptions.h"

namespace vardenix::demo {
namespace {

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
    EXPECT_EQ(screenOnly.screenLayer, 1);
    EXPECT_FALSE(screenOnly.window);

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
    EXPECT_EQ(parse({"--failing-saves=599"}).failingSaves, 599);
    EXPECT_EQ(parse({"--failing-saves", "400"}).failingSaves, 400);
    EXPECT_EQ(parse({"--unconfirmed-saves", "drop"}).unconfirmedSaves, "drop");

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

}  // namespace
}  // namespace vardenix::demo
