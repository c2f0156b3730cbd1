#pragma once

// Small pieces the two TCF panes share: the look of their labels and row
// switches, the integer tag some views carry, and the lookups and edits of
// the TCF working copy that their switch handlers make.

#include <QColor>
#include <QFont>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/settings/Category.h"
#include "services/settings/TCFUISettings.h"
#include "services/tcf/interfaces/TCFData.h"

class QLabel;
class QWidget;

namespace vardenix::components {
class CustomSwitch;
}

namespace vardenix::containers::tcfpane {

// The integer a view is tagged with (a card's or a title's index), kept as
// the dynamic property "tag"; 0 for a view never tagged.
void setTag(QWidget& view, int tag);
int tag(const QWidget& view);

// Ids on switches are the item's integer id written in decimal.
std::string decimalId(std::int32_t id);

// The first item of `items` whose decimal id equals `switchId`, or null.
template <class Item>
Item* firstWithId(std::vector<Item>& items, const std::string& switchId)
{
    for (Item& item : items) {
        if (decimalId(item.id) == switchId) return &item;
    }
    return nullptr;
}

// The first category whose slug is `slug`, or null; null for an absent list.
services::settings::Category* categoryWithSlug(std::optional<std::vector<services::settings::Category>>& categories,
                                               const std::string& slug);

// Replaces the service's consent by a new one with `status` and the same
// history (no history entry is added).
void setServiceStatus(services::settings::Service& service, bool status);

// A category counts as on when one of its services has consent; a category
// without services is off.
bool anyServiceOn(const services::settings::Category& category);

// Sets the switch's state from code (no action runs); a gone switch is skipped.
void moveSwitch(components::CustomSwitch* aSwitch, bool on);

// The headings of an IAB vendor's details. The settings hold them in English
// whatever their language. Settings in another language whose own labels
// name purposes, features, consent, legitimate interest and a processor's
// privacy policy in other words than the English ones give headings in
// those words: "<purposes> (<consent>)", "<purposes> (<legitimate
// interest>)", "<features>" and the privacy-policy title of a service's
// addresses. A heading no label has the words for stays as the settings
// give it.
services::settings::Vendor vendorHeadings(const services::settings::TCFUISettings& settings);

}  // namespace vardenix::containers::tcfpane
