#pragma once

// One detail section of an expanded service card: a fixed English key that
// finds the section again after a language change, how the card renders it,
// the translated heading, an optional explanation and the content.
//
// A plain value record: equality over all five fields, copies are copies.
// Every field may be reassigned; re-texting after a language change writes
// `title`, `description` and `content` in place and never `category` or
// `type`.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vardenix::models {

// A section shows either one text or a list of texts.
using ServiceSectionContent = std::variant<std::string, std::vector<std::string>>;

struct ServiceSection {
    // One of the thirteen fixed English keys ("Service Description",
    // "Processing Company", ...); never translated.
    std::string category;
    // How the card renders it: "description", "vertical", "tags" or "url".
    std::string type;
    // The heading in the current language.
    std::string title;
    // The explanation under the heading: the label's description for "tags"
    // sections, the empty text (present) for all others.
    std::optional<std::string> description;
    // A text, or a list of texts ("vertical", "tags" and the data
    // recipients' "description" section).
    ServiceSectionContent content;

    bool operator==(const ServiceSection&) const = default;

    // The content when it is a text, else null.
    const std::string* contentText() const { return std::get_if<std::string>(&content); }
    // The content when it is a list of texts, else null.
    const std::vector<std::string>* contentList() const { return std::get_if<std::vector<std::string>>(&content); }
};

// The record hash: the first field's hash, then h = 31 * h + the next one's,
// in field order; texts by the system's text hash, an absent description as
// 0, a list as 1 extended the same way over its texts. Equal sections hash
// alike.
std::int32_t hashOf(const ServiceSection& section);

// "ServiceSection(category=..., type=..., title=..., description=...,
// content=...)": texts unquoted, an absent description as "null", a list as
// "[a, b]".
std::string toString(const ServiceSection& section);

}  // namespace vardenix::models
