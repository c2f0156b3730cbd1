/*
 * Runs the device from systemDevice() against the real process environment and the running kernel.
 * The language test walks a table of LC_ALL, LC_MESSAGES and LANG values, setting all three
 * variables before each call; it changes state the whole process shares, which is why a second
 * test checks that a scope of ScopedEnvironment puts a variable back. The last test takes its
 * expected value from uname.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

namespace vardenix::platform {
namespace {

using testing::ScopedEnvironment;

// One row of the table. In the three variables nullopt means unset, which is kept apart from set
// but empty; in the result it means that no language is named.
struct LanguageCase {
    std::optional<std::string> lcAll;
    std::optional<std::string> lcMessages;
    std::optional<std::string> lang;
    std::optional<std::string> expected;
};

TEST(Device, LanguageCodeFollowsLcAllLcMessagesLang)
{
    const auto none = std::nullopt;
    const std::vector<LanguageCase> cases = {
        {none, none, none, none},
        {none, none, "de_DE.UTF-8", "de"},
        {none, none, "fr", "fr"},
        {none, none, "pt_BR", "pt"},
        {none, none, "sr_RS@latin", "sr"},
        {none, none, "en_US.ISO-8859-1", "en"},
        {none, none, "EN_gb", "en"},
        {none, none, "ast_ES.UTF-8", "ast"},
        {none, "it_IT.UTF-8", "de_DE.UTF-8", "it"},
        {"es_ES.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8", "es"},
        // Empty counts as not set.
        {"", "", "nl_NL.UTF-8", "nl"},
        {"", "sv_SE", "", "sv"},
        {"", "", "", none},
        // C and POSIX name no language, and they decide when they come first.
        {none, none, "C", none},
        {none, none, "POSIX", none},
        {none, none, "C.UTF-8", none},
        {"C", none, "de_DE.UTF-8", none},
        {none, "POSIX", "de_DE.UTF-8", none},
        {"ja_JP.UTF-8", "C", "C", "ja"},
        // Anything else that is not a language code gives nothing.
        {none, none, "/usr/lib/locale/x", none},
        {none, none, "1234", none},
        {none, none, "x", none},
    };
    const ScopedEnvironment environment({"LC_ALL", "LC_MESSAGES", "LANG"});
    // One device serves every row, so an answer remembered from the first row, nullopt, would fail
    // at the second, which expects "de".
    const auto device = systemDevice();
    for (const auto& c : cases) {
        ScopedEnvironment::set("LC_ALL", c.lcAll);
        ScopedEnvironment::set("LC_MESSAGES", c.lcMessages);
        ScopedEnvironment::set("LANG", c.lang);
        EXPECT_EQ(device->languageCode(), c.expected)
            << "LC_ALL=" << c.lcAll.value_or("<unset>") << " LC_MESSAGES=" << c.lcMessages.value_or("<unset>")
            << " LANG=" << c.lang.value_or("<unset>");
    }
}

TEST(Device, LanguageEnvironmentIsRestoredAfterTheTable)
{
    const char* before = std::getenv("LANG");
    // Copied into a string because the pointer from getenv may no longer hold once the variable is
    // set again.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    {
        const ScopedEnvironment environment({"LANG"});
        ScopedEnvironment::set("LANG", "de_DE.UTF-8");
    }
    const char* after = std::getenv("LANG");
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, saved);
}

TEST(Device, OsVersionIsTheKernelRelease)
{
    struct utsname info {};
    ASSERT_EQ(::uname(&info), 0);
    EXPECT_EQ(systemDevice()->osVersion(), info.release);
    EXPECT_FALSE(systemDevice()->osVersion().empty());
}

}  // namespace
}  // namespace vardenix::platform
