/*
 * Checks the language code that is read from the locale variables, and the kernel release. The
 * language tests change the environment of the whole process, so a guard object saves the
 * variables first and restores them in its destructor. A table then drives the lookup through its
 * order of precedence and its rejected values.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"

namespace vardenix::platform {
namespace {

// Sets the three locale variables for one test and puts back what the
// process had when it goes.
class LocaleEnvironment {
public:
    // Copies each value, because the pointer from getenv may stop being valid once the variable is
    // changed. An unset variable is kept as nullopt, apart from an empty one.
    LocaleEnvironment()
    {
        for (const char* name : NAMES) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Saved values are matched to names by index, so both lists must keep the same order. A
    // variable that was unset before is removed again.
    ~LocaleEnvironment()
    {
        for (std::size_t i = 0; i < NAMES.size(); ++i) set(NAMES[i], saved_[i]);
    }
    // A copy would restore the environment a second time, at the end of its own life.
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

    // Sets all three on each call, so nothing is left over from the call before; nullopt removes a
    // variable.
    void apply(const std::optional<std::string>& lcAll, const std::optional<std::string>& lcMessages,
               const std::optional<std::string>& lang)
    {
        set("LC_ALL", lcAll);
        set("LC_MESSAGES", lcMessages);
        set("LANG", lang);
    }

    inline static const std::vector<const char*> NAMES{"LC_ALL", "LC_MESSAGES", "LANG"};

private:
    // The final 1 makes setenv replace an existing value. An empty string leaves the variable set
    // but empty, which the table treats as a case of its own.
    static void set(const char* name, const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::vector<std::optional<std::string>> saved_;
};

struct LanguageCase {
    std::optional<std::string> lcAll;
    std::optional<std::string> lcMessages;
    std::optional<std::string> lang;
    std::optional<std::string> expected;
};

TEST(Device, LanguageCodeFollowsLcAllLcMessagesLang)
{
    const auto none = std::nullopt;
    // In the row with LC_ALL "C" and LANG "de_DE.UTF-8" the answer is nothing: "C" is not empty,
    // so it decides and LANG is not consulted. With LC_ALL empty and LC_MESSAGES "sv_SE" the
    // search moves on and gives "sv".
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
    // One guard outside the loop is enough, since every row sets all three variables itself.
    LocaleEnvironment environment;
    for (const auto& c : cases) {
        environment.apply(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(Device::languageCode(), c.expected)
            << "LC_ALL=" << c.lcAll.value_or("<unset>") << " LC_MESSAGES=" << c.lcMessages.value_or("<unset>")
            << " LANG=" << c.lang.value_or("<unset>");
    }
}

TEST(Device, LanguageEnvironmentIsRestoredAfterTheTable)
{
    const char* before = std::getenv("LANG");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    {
        // The inner block ends the guard's life before LANG is read again below.
        LocaleEnvironment environment;
        environment.apply("de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8");
    }
    const char* after = std::getenv("LANG");
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, saved);
}

TEST(Device, OsVersionIsTheKernelRelease)
{
    struct utsname info {};
    // Stops the test on failure, as the release field would then hold nothing to compare with.
    ASSERT_EQ(::uname(&info), 0);
    EXPECT_EQ(Device::osVersion(), info.release);
    EXPECT_FALSE(Device::osVersion().empty());
}

}  // namespace
}  // namespace vardenix::platform
