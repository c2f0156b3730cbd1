#pragma once

// One consent category with its services.
//
// JSON: every key is optional; an absent key takes "", false or [].
//
// Twin texts: `categoryDescription` carries the same text as `description`
// wherever the system builds a category (Category::make takes it once and
// fills both); each is still a field of its own in equality, hash, text
// form and JSON.

#include <string>
#include <string_view>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/Service.h"

namespace vardenix::services::settings {

struct Category {
    std::string description;
    // Twin of `description`.
    std::string categoryDescription;
    // Each service of an essential category is essential and consented.
    bool isEssential = false;
    // Each service of a hidden category is hidden; the catch-all category is hidden.
    bool isHidden = false;
    // The display name.
    std::string label;
    // In the settings document's order.
    std::vector<Service> services;
    // The key each of its services names in `categorySlug`; "none" for the catch-all category.
    std::string slug;
    bool operator==(const Category&) const = default;

    // Every field but `categoryDescription`, which takes `description`.
    static Category make(std::string description, bool isEssential, bool isHidden, std::string label,
                         std::vector<Service> services, std::string slug);
};
VARDENIX_RECORD(Category, (description, categoryDescription, isEssential, isHidden, label, services, slug))
VARDENIX_RECORD_RULES(Category, field(&Self::description).optional(), field(&Self::categoryDescription).optional(),
                      field(&Self::isEssential).optional(), field(&Self::isHidden).optional(),
                      field(&Self::label).optional(), field(&Self::services).optional(), field(&Self::slug).optional())

// The compact JSON of one category, every field written.
std::string writeCategoryJson(const Category& category);

// The compact JSON array of `categories` with their services, sub-services
// and consent histories, every field written.
std::string writeCategoriesJson(const std::vector<Category>& categories);

// Read what the writers above write. Throw modules::records::JsonReadError
// naming the key or value at fault; in ReadMode::Strict a key naming no
// field fails too, in ReadMode::Lenient it is skipped.
Category readCategoryJson(std::string_view json, modules::records::ReadMode mode);
std::vector<Category> readCategoriesJson(std::string_view json, modules::records::ReadMode mode);

}  // namespace vardenix::services::settings
