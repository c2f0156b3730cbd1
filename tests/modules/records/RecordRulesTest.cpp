#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "modules/records/Record.h"

namespace vardenix::modules::records::misdeclared {
namespace {

// `hidden` has a rule but is missing from the field list.
struct UnlistedMember {
    std::string name;
    bool hidden = false;
    bool operator==(const UnlistedMember&) const = default;
};
VARDENIX_RECORD(UnlistedMember, (name))
VARDENIX_RECORD_RULES(UnlistedMember, field(&Self::hidden).optional(true))

// Two fields renamed to one key.
struct SharedKey {
    std::string default_;
    std::string other;
    bool operator==(const SharedKey&) const = default;
};
VARDENIX_RECORD(SharedKey, (default_, other))
VARDENIX_RECORD_RULES(SharedKey, field(&Self::default_).key("other"))

TEST(RecordRules, MisdeclaredRulesAreRefusedOnFirstUse)
{
    EXPECT_THROW(toJson(UnlistedMember{}), std::logic_error);
    EXPECT_THROW(fromJson<SharedKey>(R"({"other":"a"})", ReadMode::Strict), std::logic_error);
}

}  // namespace
}  // namespace vardenix::modules::records::misdeclared
