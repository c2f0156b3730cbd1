#pragma once

// Small records that exercise what the public records do not: every field
// kind at once, renamed keys, optional keys, lone strings, wire values and a
// custom decoder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe.hpp>

#include "modules/records/Record.h"

namespace vardenix::modules::records::samples {

BOOST_DEFINE_ENUM_CLASS(Colour, RED, GREEN, BLUE)

// Entries with a text wire value; the last one's wire value is empty.
enum class Action { ACCEPT_ALL, DENY_ALL, NONE_ACTION };
BOOST_DESCRIBE_ENUM(Action, ACCEPT_ALL, DENY_ALL, NONE_ACTION)
constexpr std::string_view wireValue(Action action)
{
    switch (action) {
    case Action::ACCEPT_ALL: return "onAcceptAll";
    case Action::DENY_ALL: return "onDenyAll";
    case Action::NONE_ACTION: return "";
    }
    return "";
}

// Entries with an integer wire value that differs from the ordinal.
enum class Target { FIRST_LAYER, SECOND_LAYER };
BOOST_DESCRIBE_ENUM(Target, FIRST_LAYER, SECOND_LAYER)
constexpr std::int32_t wireValue(Target target)
{
    return target == Target::FIRST_LAYER ? 1 : 3;
}

struct Tag {
    std::string name;
    bool operator==(const Tag&) const = default;
};
VARDENIX_RECORD(Tag, (name))

// One field of every kind the machinery handles.
struct Item {
    std::string name;
    bool enabled = false;
    std::int32_t count = 0;
    std::int64_t big = 0;
    double ratio = 0;
    Colour colour = Colour::RED;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    std::optional<Tag> tag;
    std::vector<Tag> children;
    bool operator==(const Item&) const = default;
};
VARDENIX_RECORD(Item, (name, enabled, count, big, ratio, colour, note, tags, tag, children))

// Members named after C++ keywords; additionalInfo must be present but may be null.
struct Description {
    std::optional<std::string> additionalInfo;
    std::string default_;
    std::string short_;
    bool operator==(const Description&) const = default;
};
VARDENIX_RECORD(Description, (additionalInfo, default_, short_))
VARDENIX_RECORD_RULES(Description, field(&Self::default_).key("default"), field(&Self::short_).key("short"))

// Optional keys with defaults, and a list that accepts a lone string beside
// one that does not.
struct Template {
    std::string templateId;
    std::vector<std::string> dataCollectedList;
    std::vector<std::string> dataPurposes;
    std::optional<std::string> dataProcessor;
    std::optional<std::string> cookiePolicyURL;
    std::string retention;
    bool hidden = false;
    bool operator==(const Template&) const = default;
};
VARDENIX_RECORD(Template,
                (templateId, dataCollectedList, dataPurposes, dataProcessor, cookiePolicyURL, retention, hidden))
VARDENIX_RECORD_RULES(Template, field(&Self::dataCollectedList).optional().loneStringAsList(),
                      field(&Self::dataProcessor).optional(""), field(&Self::cookiePolicyURL).optional(),
                      field(&Self::retention).optional("unknown"), field(&Self::hidden).optional(true))

// A size that the backend may send as digits in quotes.
struct FontSpec {
    std::string family;
    std::int32_t size = 0;
    bool operator==(const FontSpec&) const = default;
};
VARDENIX_RECORD(FontSpec, (family, size))
VARDENIX_RECORD_RULES(FontSpec, field(&Self::size).decoder(&int32FromNumberOrDigits))

// Enums by wire value where the rule says so, by entry name otherwise.
struct Decision {
    Action action = Action::NONE_ACTION;
    Action actionName = Action::NONE_ACTION;
    std::vector<Target> targets;
    std::optional<Target> target;
    bool operator==(const Decision&) const = default;
};
VARDENIX_RECORD(Decision, (action, actionName, targets, target))
VARDENIX_RECORD_RULES(Decision, field(&Self::action).byWireValue(), field(&Self::targets).byWireValue(),
                      field(&Self::target).byWireValue())

// A timestamped record like the ones kept on the device.
struct Stamp {
    double timestamp = 0;
    bool operator==(const Stamp&) const = default;
};
VARDENIX_RECORD(Stamp, (timestamp))

// Keys of one length that differ in a single inner letter: the lookup by key
// must tell them apart, and must not take a third such key for either.
struct Lookalikes {
    std::string dataList;
    std::string dateList;
    std::string dataLists;
    bool operator==(const Lookalikes&) const = default;
};
VARDENIX_RECORD(Lookalikes, (dataList, dateList, dataLists))

}  // namespace vardenix::modules::records::samples
