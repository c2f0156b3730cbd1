/*
 * Builds categories whose two description fields agree, and turns one category or a list of them
 * into JSON and back through the shared record helpers.
 */
#include "services/settings/Category.h"

#include <utility>

namespace vardenix::services::settings {

Category Category::make(std::string description, bool isEssential, bool isHidden, std::string label,
                        std::vector<Service> services, std::string slug)
{
    // Copied while `description` still holds its text; the initializer below moves from it.
    std::string categoryDescription = description;
    // The values go in by position, so they must follow the field order of the struct; swapping
    // the two flags would still compile.
    return Category{std::move(description),
                    std::move(categoryDescription),
                    isEssential,
                    isHidden,
                    std::move(label),
                    std::move(services),
                    std::move(slug)};
}

std::string writeCategoryJson(const Category& category)
{
    return modules::records::toJson(category);
}

std::string writeCategoriesJson(const std::vector<Category>& categories)
{
    return modules::records::toJson(categories);
}

Category readCategoryJson(std::string_view json, modules::records::ReadMode mode)
{
    return modules::records::fromJson<Category>(json, mode);
}

std::vector<Category> readCategoriesJson(std::string_view json, modules::records::ReadMode mode)
{
    return modules::records::fromJson<std::vector<Category>>(json, mode);
}

}  // namespace vardenix::services::settings
