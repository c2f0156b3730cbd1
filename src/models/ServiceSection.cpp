/*
 * Computes a section's hash and text form by walking its fields in order, each function handing
 * the content variant to a helper that branches on text or list.
 */
#include "models/ServiceSection.h"

#include "modules/records/TextHash.h"

namespace vardenix::models {

namespace {

std::uint32_t contentHash(const ServiceSectionContent& content)
{
    if (const auto* text = std::get_if<std::string>(&content)) {
        return static_cast<std::uint32_t>(modules::records::textHash(*text));
    }
    // Starting at 1 sets a one-element list apart from its bare text: with an element hash of 5
    // the list gives 31 * 1 + 5 = 36, the text alone 5. An empty list stays at 1.
    std::uint32_t hash = 1;
    for (const auto& element : std::get<std::vector<std::string>>(content)) {
        hash = 31 * hash + static_cast<std::uint32_t>(modules::records::textHash(element));
    }
    return hash;
}

void appendContent(std::string& out, const ServiceSectionContent& content)
{
    if (const auto* text = std::get_if<std::string>(&content)) {
        out += *text;
        return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : std::get<std::vector<std::string>>(content)) {
        if (!first) {
            out += ", ";
        }
        first = false;
        // Elements go in unescaped, so a list holding "a, b" prints the same as one holding "a"
        // and "b".
        out += element;
    }
    out += ']';
}

}  // namespace

std::int32_t hashOf(const ServiceSection& section)
{
    using modules::records::textHash;
    // Unsigned arithmetic lets the products wrap; overflow in signed integers would be undefined.
    // The cast back comes last.
    auto hash = static_cast<std::uint32_t>(textHash(section.category));
    hash = 31 * hash + static_cast<std::uint32_t>(textHash(section.type));
    hash = 31 * hash + static_cast<std::uint32_t>(textHash(section.title));
    hash = 31 * hash + (section.description ? static_cast<std::uint32_t>(textHash(*section.description)) : 0U);
    hash = 31 * hash + contentHash(section.content);
    return static_cast<std::int32_t>(hash);
}

std::string toString(const ServiceSection& section)
{
    std::string out = "ServiceSection(category=" + section.category + ", type=" + section.type +
                      ", title=" + section.title + ", description=" + section.description.value_or("null") +
                      ", content=";
    appendContent(out, section.content);
    out += ')';
    return out;
}

}  // namespace vardenix::models
