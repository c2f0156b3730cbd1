/*
 * Holds the values of one consent model, checks them as they are set and reads some of them from
 * the attached vendor list. The setters that take a number or a text validate first and throw
 * TCModelError before storing, so a refused value leaves the old one in place. While a list is
 * attached, the policy and list versions come from it and the stored ones are only a fallback. The
 * setters here do not touch lastUpdated; updated() stamps it.
 */
#include "services/iabtcf/core/TCModel.h"

#include <algorithm>
#include <ctime>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "services/iabtcf/core/GVL.h"
#include "services/iabtcf/core/encoder/field/FieldTable.h"

namespace vardenix::services::iabtcf::core {

using model::StringOrNumber;

namespace {

model::Date now(const platform::Clock& clock)
{
    return model::Date(std::chrono::milliseconds(clock.wallMs()));
}

// Gives error messages a printable value even when the caller passed none.
std::string valueText(const std::optional<StringOrNumber>& value)
{
    return value ? value->text() : "null";
}

// The integer case at or above `minimum`, else TCModelError naming `field`.
std::int32_t intAtLeast(const std::optional<StringOrNumber>& value, std::int32_t minimum, std::string_view field)
{
    // Text is refused even when it is numeric: "5" fails here, while countOf accepts it.
    if (!value || !value->isInt() || value->asInt() < minimum) throw errors::TCModelError(field, valueText(value), "");
    return value->asInt();
}

// The integer case or a decimal text, at or above 0.
std::int32_t countOf(const std::optional<StringOrNumber>& value, std::string_view field)
{
    if (!value) throw errors::TCModelError(field, std::nullopt, "");
    std::int32_t number = 0;
    if (value->isInt()) {
        number = value->asInt();
    } else {
        try {
            // parseId reports unreadable text as std::invalid_argument; it is translated so that
            // the caller gets a TCModelError naming the field.
            number = model::Vector::parseId(value->asString());
        } catch (const std::invalid_argument&) {
            throw errors::TCModelError(field, value->asString(), "");
        }
    }
    // Checked after both branches, so a negative number is refused whichever form it came in.
    if (number < 0) throw errors::TCModelError(field, value->text(), "");
    return number;
}

// Formats in UTC with whole seconds, dropping milliseconds; in the C locale the epoch gives "Thu,
// 01 Jan 1970 00:00:00 UTC". gmtime_r fills the local struct, so no static buffer is shared.
std::string dateText(const std::optional<model::Date>& date)
{
    if (!date) return "null";
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S UTC", &utc);
    return buffer;
}

}  // namespace

TCModel::TCModel(platform::Context& context, std::shared_ptr<GVL> gvl)
    : TCModel(context.clock(), GVL::consentLanguages(context), std::move(gvl))
{
}

// Only a pointer to the clock is kept, so the clock must outlive the model and whatever copy() or
// clone() makes from it. The language set is shared with its other holders; a null one is replaced
// by a set of the model's own.
TCModel::TCModel(const platform::Clock& clock, std::shared_ptr<model::ConsentLanguages> consentLanguages,
                 std::shared_ptr<GVL> gvl)
    : gvl_(std::move(gvl)), clock_(&clock), consentLanguages_(std::move(consentLanguages))
{
    if (!consentLanguages_) consentLanguages_ = std::make_shared<model::ConsentLanguages>();
    created = now(*clock_);
    // Reads the clock a second time, so lastUpdated can differ slightly from created even on a new
    // model.
    updated();
}

void TCModel::setGvl(std::shared_ptr<GVL> gvl)
{
    // Copied first and moved second: the model and its publisher restrictions must end up with the
    // same list.
    gvl_ = gvl;
    publisherRestrictions.setGvl(std::move(gvl));
}

void TCModel::setPublisherCountryCode(std::string_view code)
{
    // Tests ASCII ranges by hand so that the result does not depend on the locale.
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (code.size() != 2 || !letter(code[0]) || !letter(code[1]))
        throw errors::TCModelError("publisherCountryCode", code, "");
    publisherCountryCode_ = std::string(code);
    // Stored in upper case, so "de" is kept as "DE".
    for (char& c : publisherCountryCode_)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void TCModel::setVersion(const std::optional<StringOrNumber>& num)
{
    // Null is ignored here, whereas the other number setters throw on it.
    if (!num) return;
    if (num->isInt()) {
        version_ = num->asInt();
        return;
    }
    try {
        version_ = model::Vector::parseId(num->asString());
    } catch (const std::invalid_argument&) {
        throw errors::TCModelError("version", num->asString(), "");
    }
}

void TCModel::setConsentScreen(const std::optional<StringOrNumber>& value)
{
    consentScreen_ = StringOrNumber::Int(intAtLeast(value, 0, "consentScreen"));
}

void TCModel::setCmpId(const std::optional<StringOrNumber>& value)
{
    // The smallest accepted value is 2; 0 and 1 throw.
    cmpId_ = StringOrNumber::Int(intAtLeast(value, 2, "cmpId"));
}

void TCModel::setCmpVersion(const std::optional<StringOrNumber>& value)
{
    cmpVersion_ = StringOrNumber::Int(intAtLeast(value, 0, "cmpVersion"));
}

void TCModel::setVendorListVersion(const std::optional<StringOrNumber>& value)
{
    vendorListVersion_ = StringOrNumber::Int(intAtLeast(value, 0, "vendorListVersion"));
}

void TCModel::setPolicyVersion(const std::optional<StringOrNumber>& num)
{
    // Accepts decimal text too: "4" is stored as the integer 4.
    policyVersion_ = StringOrNumber::Int(countOf(num, "policyVersion"));
}

void TCModel::setNumCustomPurposes(const std::optional<StringOrNumber>& num)
{
    numCustomPurposes_ = countOf(num, "numCustomPurposes");
}

// An attached list hides whatever setPolicyVersion stored. A list that has no policy version yet,
// such as a loader not populated, raises std::logic_error and does not fall back to the stored
// value.
StringOrNumber TCModel::getPolicyVersion() const
{
    if (gvl_) {
        if (!gvl_->tcfPolicyVersion()) throw std::logic_error("the vendor list has no tcfPolicyVersion");
        return StringOrNumber::Int(*gvl_->tcfPolicyVersion());
    }
    return policyVersion_;
}

StringOrNumber TCModel::getVendorListVersion() const
{
    if (gvl_) {
        if (!gvl_->vendorListVersion()) throw std::logic_error("the vendor list has no vendorListVersion");
        return StringOrNumber::Int(*gvl_->vendorListVersion());
    }
    return vendorListVersion_;
}

// The answer is the highest purpose id, not the number of entries: keys "1" and "3" give 3. Ids
// are compared as numbers, since as text "10" would sort before "9". The stored count is used only
// while the map is empty.
StringOrNumber TCModel::getNumCustomPurposes() const
{
    if (customPurposes.empty()) return StringOrNumber::Int(numCustomPurposes_);
    std::int32_t highest = 0;
    for (const auto& entry : customPurposes) highest = std::max(highest, model::Vector::parseId(entry.first));
    return StringOrNumber::Int(highest);
}

// Takes the ids from the list's current vendor map, so a narrowed list yields only its selected
// vendors. Without a list, or before its map exists, nothing changes; the setAll methods below
// follow the same pattern.
void TCModel::setAllVendorConsents()
{
    if (gvl_ && gvl_->vendors()) vendorConsents.setAll(*gvl_->vendors());
}
void TCModel::setAllVendorLegitimateInterests()
{
    if (gvl_ && gvl_->vendors()) vendorLegitimateInterests.setAll(*gvl_->vendors());
}
void TCModel::setAllVendorsAllowed()
{
    if (gvl_ && gvl_->vendors()) vendorsAllowed.setAll(*gvl_->vendors());
}
void TCModel::setAllVendorsDisclosed()
{
    if (gvl_ && gvl_->vendors()) vendorsDisclosed.setAll(*gvl_->vendors());
}
void TCModel::setAllPurposeConsents()
{
    if (gvl_ && gvl_->purposes()) purposeConsents.setAll(*gvl_->purposes());
}
void TCModel::setAllPurposeLegitimateInterests()
{
    if (gvl_ && gvl_->purposes()) purposeLegitimateInterests.setAll(*gvl_->purposes());
}
void TCModel::setAllSpecialFeatureOptins()
{
    if (gvl_ && gvl_->specialFeatures()) specialFeatureOptins.setAll(*gvl_->specialFeatures());
}

// Leaves out vendorsAllowed and vendorsDisclosed, which have to be set through their own calls.
void TCModel::setAll()
{
    setAllVendorConsents();
    setAllPurposeLegitimateInterests();
    setAllSpecialFeatureOptins();
    setAllPurposeConsents();
    setAllVendorLegitimateInterests();
}

void TCModel::unsetAll()
{
    unsetAllVendorConsents();
    unsetAllPurposeLegitimateInterests();
    unsetAllSpecialFeatureOptins();
    unsetAllPurposeConsents();
    unsetAllVendorLegitimateInterests();
}

void TCModel::updated()
{
    lastUpdated = now(*clock_);
}

// Reads through the field table, so a field is readable only if its table entry has a getter; one
// without it throws with the field's name.
model::TCModelPropType TCModel::getField(model::Fields field)
{
    const auto& entry = encoder::field::describe(field);
    if (!entry.get) throw errors::TCModelError("Unable to get field from TCModel", entry.name, "");
    return entry.get(*this);
}

// Resolves the label to a field and then relies on getField; an unknown label throws under the
// same heading as an unreadable field.
model::TCModelPropType TCModel::getFieldByName(std::string_view name)
{
    const std::optional<model::Fields> field = model::fieldByLabel(name);
    if (!field) throw errors::TCModelError("Unable to get field from TCModel", name, "");
    return getField(*field);
}

// Starts a new model on the given list with the same clock and language set. No consents are
// carried over and both dates are the current time; clone() builds on this.
TCModel TCModel::copy(std::shared_ptr<GVL> gvl) const
{
    return TCModel(*clock_, consentLanguages_, std::move(gvl));
}

TCModel TCModel::clone() const
{
    TCModel out = copy(gvl_);
    // copy() has just stamped the current time, so the source's dates are put back.
    out.created = created;
    out.lastUpdated = lastUpdated;
    // Rebuilds a vector from its set ids alone: a source holding 2 and 5 gives a new vector with 2
    // and 5 set. Later changes to either model's vectors do not reach the other, while the list
    // itself stays shared.
    const auto fresh = [](const model::Vector& from) {
        model::Vector to;
        from.forEachSetId([&](std::int32_t id) { to.set(id); });
        return to;
    };
    out.specialFeatureOptins = fresh(specialFeatureOptins);
    out.purposeConsents = fresh(purposeConsents);
    out.purposeLegitimateInterests = fresh(purposeLegitimateInterests);
    out.publisherConsents = fresh(publisherConsents);
    out.publisherLegitimateInterests = fresh(publisherLegitimateInterests);
    out.publisherCustomConsents = fresh(publisherCustomConsents);
    out.publisherCustomLegitimateInterests = fresh(publisherCustomLegitimateInterests);
    out.customPurposes = customPurposes;
    out.vendorConsents = fresh(vendorConsents);
    out.vendorLegitimateInterests = fresh(vendorLegitimateInterests);
    out.vendorsDisclosed = fresh(vendorsDisclosed);
    out.vendorsAllowed = fresh(vendorsAllowed);
    out.publisherRestrictions = publisherRestrictions.clone();
    return out;
}

// Prints the stored members and not the getters' answers, so with a list attached the version
// lines can differ from getPolicyVersion() and getVendorListVersion().
void TCModel::readablePrint() const
{
    using platform::Console;
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    Console::line("===TCMODEL===");
    Console::line("Version: " + std::to_string(version_));
    Console::line("Created: " + dateText(created));
    Console::line("lastUpdated: " + dateText(lastUpdated));
    Console::line("cmpId_: " + cmpId_.text());
    Console::line("cmpVersion_: " + cmpVersion_.text());
    Console::line("consentScreen_: " + consentScreen_.text());
    Console::line("consentLanguage_: " + consentLanguage_);
    Console::line("vendorListVersion_: " + vendorListVersion_.text());
    Console::line("policyVersion_: " + policyVersion_.text());
    Console::line(std::string("isServiceSpecific_: ") + flag(isServiceSpecific_));
    Console::line(std::string("useNonStandardStacks_: ") + flag(useNonStandardStacks_));
    Console::line(std::string("purposeOneTreatment_: ") + flag(purposeOneTreatment_));
    Console::line("publisherCountryCode_: " + publisherCountryCode_);
    Console::line("numCustomPurposes_: " + std::to_string(numCustomPurposes_));
}

// Equality rests on the list alone: consents and dates take no part, and two models without a list
// are equal. Different list objects are still equal when GVL's own comparison says so.
bool TCModel::operator==(const TCModel& other) const
{
    if (gvl_ == other.gvl_) return true;
    return gvl_ && other.gvl_ && *gvl_ == *other.gvl_;
}

// Must stay consistent with operator==. A model without a list and one whose list has no version
// both give 0, an allowed collision between unequal models.
std::int32_t TCModel::hashCode() const
{
    if (!gvl_) return 0;
    // Equal lists have equal versions; the version stands for the list.
    return gvl_->vendorListVersion().value_or(0);
}

// Shows only the list's version, for example "TCModel(gvl_=GVL(vendorListVersion=48))" for version
// 48.
std::string TCModel::toString() const
{
    if (!gvl_) return "TCModel(gvl_=null)";
    return "TCModel(gvl_=GVL(vendorListVersion=" +
           (gvl_->vendorListVersion() ? std::to_string(*gvl_->vendorListVersion()) : std::string("null")) + "))";
}

}  // namespace vardenix::services::iabtcf::core
