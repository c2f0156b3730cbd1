/*
 * Turns one list row of any accepted kind into a common set of facts and answers each accessor
 * from it. factsOf dispatches on the kind held by the variant and fills type, id, texts and switch
 * state in one step; each public function calls it and returns a single field. Nothing is cached
 * or shared between calls.
 */
#include "utils/StackViewItems.h"

namespace vardenix::utils {

namespace {

using models::CategoryProps;
using models::PurposeProps;
using models::SpecialFeatureProps;
using models::StackProps;
using models::VendorProps;
using services::tcf::interfaces::TCFFeature;
using services::tcf::interfaces::TCFSpecialPurpose;

// What every accessor reads of one row, in one place so the kinds cannot
// drift apart between accessors.
struct Facts {
    // The defaults are the answer for an absent row. Field order matters, since the readers below
    // fill the struct by position.
    std::string type = "Unknown";
    std::string id = "-1";
    std::string title;
    std::string description;
    std::string descriptionLegal;
    bool checked = false;
    bool switchEnabled = true;
};

Facts factsOf(const StackViewItem& element)
{
    // std::visit needs an overload for each alternative of StackViewItem, so a kind added to the
    // variant without one here does not compile.
    struct Reader {
        Facts operator()(std::monostate) const { return {}; }
        Facts operator()(const PurposeProps& row) const
        {
            const auto& item = row.purpose;
            return {"purpose", std::to_string(item.id), item.name, item.description, item.descriptionLegal, row.checked,
                    true};
        }
        Facts operator()(const StackProps& row) const
        {
            const auto& item = row.stack;
            return {"stack", std::to_string(item.id), item.name, item.description, "", row.checked, true};
        }
        Facts operator()(const SpecialFeatureProps& row) const
        {
            const auto& item = row.specialFeature;
            return {"specialFeature",
                    std::to_string(item.id),
                    item.name,
                    item.description,
                    item.descriptionLegal,
                    row.checked,
                    true};
        }
        Facts operator()(const CategoryProps& row) const
        {
            const auto& item = row.category;
            // The id is the slug text, not a number. An essential category gives false for
            // switchEnabled, whatever its checked state.
            return {"category", item.slug, item.label, item.categoryDescription, "", row.checked, !item.isEssential};
        }
        // A vendor row has no kind of its own: the vendor cards read only its id, name and switch.
        Facts operator()(const VendorProps& row) const
        {
            const auto& item = row.vendor;
            return {"Unknown", std::to_string(item.id), item.name, "", "", row.checked, true};
        }
        Facts operator()(const TCFFeature& item) const
        {
            // The bare item carries no row state, so checked is fixed at false.
            return {"tcfFeature", std::to_string(item.id), item.name, item.description, item.descriptionLegal, false,
                    true};
        }
        Facts operator()(const TCFSpecialPurpose& item) const
        {
            return {"tcfSpecialPurpose",
                    std::to_string(item.id),
                    item.name,
                    item.description,
                    item.descriptionLegal,
                    false,
                    true};
        }
    };
    return std::visit(Reader{}, element);
}

}  // namespace

std::string getStackViewItemType(const StackViewItem& element)
{
    // Builds the full Facts, copying all its texts, to return one of them; the other accessors do
    // the same, so reading several fields of a row repeats that work.
    return factsOf(element).type;
}
std::string getStackViewItemId(const StackViewItem& element)
{
    return factsOf(element).id;
}
std::string getStackViewItemTitle(const StackViewItem& element)
{
    return factsOf(element).title;
}
std::string getStackViewItemDescription(const StackViewItem& element)
{
    return factsOf(element).description;
}
std::string getStackViewItemDescriptionLegal(const StackViewItem& element)
{
    return factsOf(element).descriptionLegal;
}
bool getStackViewItemCheckedStatus(const StackViewItem& element)
{
    return factsOf(element).checked;
}
bool getStackViewItemSwitchEnabled(const StackViewItem& element)
{
    // Independent of the checked state: an essential category can be checked and still report
    // false here.
    return factsOf(element).switchEnabled;
}

}  // namespace vardenix::utils
