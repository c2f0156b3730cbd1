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

}  // namespace
}  // namespace vardenix::demo
