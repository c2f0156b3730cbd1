/*
 * Turns the text of a vendor list or of a translation file into the typed records of the model.
 * Both entry points let parseTop build one simdjson tree and pick out the known top-level members,
 * then hand each member to a reader that descends through maps and items to single numbers, texts
 * and id lists. The elements passed along are views into the parser's buffers, so the parser must
 * outlive the reading and must not parse again until it is finished; the records hold copies. The
 * readers share no other state, and a failure leaves them by exception, so no caller receives a
 * half-filled result.
 */
#include "services/iabtcf/core/model/gvl/VendorListReader.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

#include "modules/helpers/Text.h"
#include "platform/foundation/Console.h"

namespace vardenix::services::iabtcf::core::model::gvl {

namespace {

using modules::records::JsonReadError;
using simdjson::dom::element;
using simdjson::dom::element_type;

// Gives the wording for the "but found" half of an error message. The three number types of
// simdjson read alike, so a message built from it cannot tell 1.5 from an integer that is too
// large.
std::string_view kindOf(element value)
{
    switch (value.type()) {
    case element_type::OBJECT: return "an object";
    case element_type::ARRAY: return "an array";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE: return "a number";
    case element_type::STRING: return "a string";
    case element_type::BOOL: return "a boolean";
    case element_type::NULL_VALUE: return "null";
    }
    // The switch has no default, so this return serves a type value that none of the cases lists.
    return "a value";
}

// Never returns, which the readers rely on: they test the type, call this on a mismatch, and go
// straight on to the unchecked value access.
[[noreturn]] void mismatch(std::string_view key, std::string_view expected, element found)
{
    // For an id given as text this yields: Field 'id' expected a whole number within 32 bits, but
    // found a string.
    throw JsonReadError("Field '" + std::string(key) + "' expected " + std::string(expected) + ", but found " +
                        std::string(kindOf(found)));
}

[[noreturn]] void missing(std::string_view key)
{
    throw JsonReadError("Field '" + std::string(key) + "' is required, but it was missing");
}

// Accepts a number only if simdjson stored it as INT64. A value written 1.0 is a DOUBLE and fails
// although it is whole, and one above the signed 64-bit range is a UINT64; both end in mismatch as
// "a number".
inline std::int32_t readInt32(element value, std::string_view key)
{
    constexpr std::string_view expected = "a whole number within 32 bits";
    if (value.type() == element_type::INT64) {
        const std::int64_t number = value.get_int64().value_unsafe();
        // The range test must come before the cast, which would otherwise wrap: 2147483648 passes
        // the type test but is one above the maximum, so it is reported with its own digits.
        if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()) {
            return static_cast<std::int32_t>(number);
        }
        throw JsonReadError("Field '" + std::string(key) + "' expected " + std::string(expected) + ", but found " +
                            std::to_string(number));
    }
    mismatch(key, expected, value);
}

// Every text of the list and its translations is kept to
// modules::helpers::kMaxTextBytes, cut on a character boundary: one hostile
// name or description must not cost the consent screen seconds and
// megabytes.
std::string readString(element value, std::string_view key)
{
    if (value.type() != element_type::STRING) mismatch(key, "a string", value);
    std::string_view text = value.get_string().value_unsafe();
    if (text.size() <= modules::helpers::kMaxTextBytes) return std::string(text);
    // The copy takes one byte more than the limit, so capText still receives a text that is too
    // long and has to cut it, while the remainder of a very long text is never copied.
    std::string capped(text.substr(0, modules::helpers::kMaxTextBytes + 1));
    modules::helpers::capText(capped);
    return capped;
}

// An empty array gives an empty list. A bad entry fails the whole list and is reported under the
// list's key, without its index.
std::vector<std::int32_t> readIdList(element value, std::string_view key)
{
    if (value.type() != element_type::ARRAY) mismatch(key, "an array", value);
    const simdjson::dom::array array = value.get_array().value_unsafe();
    std::vector<std::int32_t> ids;
    // The size only serves as a reservation: simdjson caps the count it reports for very large
    // arrays, and push_back grows the vector beyond it if needed.
    ids.reserve(array.size());
    for (element id : array) ids.push_back(readInt32(id, key));
    return ids;
}

// The object returned is a view into the parsed tree, not a copy. Null is rejected here like any
// other wrong type, so callers that allow null must test for it first.
simdjson::dom::object objectOf(element value, std::string_view key)
{
    if (value.type() != element_type::OBJECT) mismatch(key, "an object", value);
    return value.get_object().value_unsafe();
}

// The top-level members a reader looks at; the last of a repeated key wins.
enum Top {
    LAST_UPDATED,
    SPEC_VERSION,
    LIST_VERSION,
    POLICY_VERSION,
    PURPOSES,
    SPECIAL_PURPOSES,
    FEATURES,
    SPECIAL_FEATURES,
    STACKS,
    VENDORS,
    TOP_COUNT
};
// Indexed by Top, so both must stay in the same order: STACKS is 8 and entry 8 is "stacks". A text
// left out at the end would still compile and leave an empty key.
constexpr std::array<std::string_view, TOP_COUNT> TOP_KEYS{"lastUpdated",
                                                           "gvlSpecificationVersion",
                                                           "vendorListVersion",
                                                           "tcfPolicyVersion",
                                                           "purposes",
                                                           "specialPurposes",
                                                           "features",
                                                           "specialFeatures",
                                                           "stacks",
                                                           "vendors"};

// A member with its place among the top-level members.
struct Member {
    // Counts all top-level members, unknown ones included, so that readDeclarations can restore
    // the file's order. An empty optional in TopMembers means the key is absent; a key given as
    // null has a Member whose value is null.
    std::size_t position = 0;
    element value;
};
using TopMembers = std::array<std::optional<Member>, TOP_COUNT>;

// The indexes of this array are written out as numbers in vendorKeyIndex, in the switch of
// readVendor and in its required flags. Reordering or inserting a key means changing all of them
// together.
constexpr std::array<std::string_view, 11> VENDOR_KEYS{"purposes",
                                                       "legIntPurposes",
                                                       "flexiblePurposes",
                                                       "specialPurposes",
                                                       "features",
                                                       "specialFeatures",
                                                       "policyUrl",
                                                       "deletedDate",
                                                       "overflow",
                                                       "id",
                                                       "name"};

// Which of a record's keys were present, in field order; the first absent
// required one names the failure.
template <std::size_t N>
void requireAll(const std::array<bool, N>& seen, const std::array<std::string_view, N>& keys,
                const std::array<bool, N>& required)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (required[i] && !seen[i]) missing(keys[i]);
    }
}

// Returns -1 for an unknown key, which the callers skip before using the result as an index.
template <std::size_t N>
int indexOf(const std::array<std::string_view, N>& keys, std::string_view key)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// indexOf over the vendor's keys, decided mostly by length: a vendor object
// carries a dozen members and there are a thousand vendors.
int vendorKeyIndex(std::string_view key)
{
    // The length, with one letter where lengths collide, leaves a single candidate, and the full
    // comparison at the end confirms it. An unknown key of eight letters such as "language" gets
    // candidate 8, differs from "overflow" and gives -1. A new key whose length has no case here
    // would be skipped as unknown.
    int candidate = -1;
    switch (key.size()) {
    case 2: candidate = 9; break;                                          // id
    case 4: candidate = 10; break;                                         // name
    case 8: candidate = key[0] == 'p' ? 0 : key[0] == 'f' ? 4 : 8; break;  // purposes, features, overflow
    case 9: candidate = 6; break;                                          // policyUrl
    case 11: candidate = 7; break;                                         // deletedDate
    case 14: candidate = 1; break;                                         // legIntPurposes
    // Both keys begin with the seven letters "special", so index 7 holds the first letter that
    // differs, P or F.
    case 15: candidate = key[7] == 'P' ? 3 : 5; break;                     // specialPurposes, specialFeatures
    case 16: candidate = 2; break;                                         // flexiblePurposes
    default: return -1;
    }
    return VENDOR_KEYS[static_cast<std::size_t>(candidate)] == key ? candidate : -1;
}

// Purpose and Feature share their four fields.
template <class Item>
Item readTextItem(element value, std::string_view key)
{
    static constexpr std::array<std::string_view, 4> keys{"description", "descriptionLegal", "id", "name"};
    static constexpr std::array<bool, 4> required{true, true, true, true};
    Item item;
    std::array<bool, 4> seen{};
    for (auto [memberKey, memberValue] : objectOf(value, key)) {
        const int index = indexOf(keys, memberKey);
        switch (index) {
        case 0: item.description = readString(memberValue, memberKey); break;
        case 1: item.descriptionLegal = readString(memberValue, memberKey); break;
        case 2: item.id = readInt32(memberValue, memberKey); break;
        case 3: item.name = readString(memberValue, memberKey); break;
        // This continues the for loop, not just the switch, so an unknown key never reaches the
        // line that marks seen, where -1 would be out of bounds.
        default: continue;
        }
        // A repeated key simply assigns again, so the last value stays. Each occurrence is still
        // read on the way, so an earlier one of the wrong type fails the item even if a later one
        // is valid.
        seen[static_cast<std::size_t>(index)] = true;
    }
    requireAll(seen, keys, required);
    return item;
}

Stack readStack(element value, std::string_view key)
{
    static constexpr std::array<std::string_view, 5> keys{"purposes", "specialFeatures", "description", "id", "name"};
    static constexpr std::array<bool, 5> required{true, true, true, true, true};
    Stack stack;
    std::array<bool, 5> seen{};
    for (auto [memberKey, memberValue] : objectOf(value, key)) {
        const int index = indexOf(keys, memberKey);
        switch (index) {
        case 0: stack.purposes = readIdList(memberValue, memberKey); break;
        case 1: stack.specialFeatures = readIdList(memberValue, memberKey); break;
        case 2: stack.description = readString(memberValue, memberKey); break;
        case 3: stack.id = readInt32(memberValue, memberKey); break;
        case 4: stack.name = readString(memberValue, memberKey); break;
        default: continue;
        }
        seen[static_cast<std::size_t>(index)] = true;
    }
    requireAll(seen, keys, required);
    return stack;
}

Overflow readOverflow(element value, std::string_view key)
{
    Overflow overflow;
    bool seen = false;
    for (auto [memberKey, memberValue] : objectOf(value, key)) {
        if (memberKey != "httpGetLimit") continue;
        overflow.httpGetLimit = readInt32(memberValue, memberKey);
        seen = true;
    }
    if (!seen) missing("httpGetLimit");
    return overflow;
}

Vendor readVendor(element value, std::string_view key)
{
    constexpr const std::array<std::string_view, 11>& keys = VENDOR_KEYS;
    // The two false entries are indexes 7 and 8, deletedDate and overflow.
    static constexpr std::array<bool, 11> required{true, true, true, true, true, true, true, false, false, true, true};
    Vendor vendor;
    std::array<bool, 11> seen{};
    for (auto [memberKey, memberValue] : objectOf(value, key)) {
        const int index = vendorKeyIndex(memberKey);
        switch (index) {
        case 0: vendor.purposes = readIdList(memberValue, memberKey); break;
        case 1: vendor.legIntPurposes = readIdList(memberValue, memberKey); break;
        case 2: vendor.flexiblePurposes = readIdList(memberValue, memberKey); break;
        case 3: vendor.specialPurposes = readIdList(memberValue, memberKey); break;
        case 4: vendor.features = readIdList(memberValue, memberKey); break;
        case 5: vendor.specialFeatures = readIdList(memberValue, memberKey); break;
        case 6: vendor.policyUrl = readString(memberValue, memberKey); break;
        case 7:
            // Null clears the field rather than leaving it alone, so a null that follows an
            // earlier deletedDate in the same object wins, as the last value of a repeated key
            // must.
            if (memberValue.is_null()) {
                vendor.deletedDate.reset();
            } else {
                vendor.deletedDate = readString(memberValue, memberKey);
            }
            break;
        case 8:
            if (memberValue.is_null()) {
                vendor.overflow.reset();
            } else {
                vendor.overflow = readOverflow(memberValue, memberKey);
            }
            break;
        case 9: vendor.id = readInt32(memberValue, memberKey); break;
        case 10: vendor.name = readString(memberValue, memberKey); break;
        default: continue;
        }
        seen[static_cast<std::size_t>(index)] = true;
    }
    requireAll(seen, keys, required);
    return vendor;
}

template <class Item, class ReadItem>
std::shared_ptr<const IdMap<Item>> readMap(element value, std::string_view key, ReadItem readItem)
{
    const simdjson::dom::object object = objectOf(value, key);
    auto map = std::make_shared<IdMap<Item>>();
    map->reserve(object.size());
    // The map key doubles as the name in error messages: an entry "3" that holds a number is
    // reported as Field '3' expected an object. The first item that fails discards the whole map.
    for (auto [itemKey, itemValue] : object) map->put(std::string(itemKey), readItem(itemValue, itemKey));
    return map;
}

// A map of a translation file: required, and null reads as absent.
template <class Item, class ReadItem>
std::shared_ptr<const IdMap<Item>> readNullableMap(element value, std::string_view key, ReadItem readItem)
{
    // Null gives a null pointer, whereas an empty object gives a map without entries, so the two
    // remain distinguishable.
    if (value.is_null()) return nullptr;
    return readMap<Item>(value, key, readItem);
}

template <class Item, class ReadItem>
std::shared_ptr<const IdMap<Item>> readRequiredMap(const std::optional<Member>& member, std::string_view key,
                                                   ReadItem readItem)
{
    // Only absence is handled here. A member that is present but null goes on to readMap and fails
    // there as a type mismatch.
    if (!member) missing(key);
    return readMap<Item>(member->value, key, readItem);
}

std::optional<std::int32_t> readOptionalInt32(const std::optional<Member>& member, std::string_view key)
{
    // Absent and null both give none, but a value of another type, or a number outside 32 bits,
    // still throws.
    if (!member || member->value.is_null()) return std::nullopt;
    return readInt32(member->value, key);
}

// The highest vendor id a TC string can carry.
constexpr std::int32_t MAX_VENDOR_ID = 65535;

// The vendors, without those whose id no TC string could carry: one bad
// entry of a publisher's list must not stop TCF for every user, so it is
// left out with one line.
std::shared_ptr<const IdMap<Vendor>> readVendors(const std::optional<Member>& member, std::string_view key)
{
    if (!member) missing(key);
    const simdjson::dom::object object = objectOf(member->value, key);
    auto map = std::make_shared<IdMap<Vendor>>();
    map->reserve(object.size());
    for (auto [itemKey, itemValue] : object) {
        // The vendor is read in full before its id is judged, so only a well-formed vendor can be
        // left out: id 0 or 65536 skips the entry, while a missing name or an id beyond 32 bits
        // fails the whole list.
        Vendor vendor = readVendor(itemValue, itemKey);
        if (vendor.id < 1 || vendor.id > MAX_VENDOR_ID) {
            // Map keys do not pass through readString and so have no length limit; the log line
            // takes at most their first 32 bytes.
            platform::Console::line("Vendor list: vendor \"" + std::string(itemKey).substr(0, 32) + "\" left out: id " +
                                    std::to_string(vendor.id) + " is not between 1 and " +
                                    std::to_string(MAX_VENDOR_ID));
            continue;
        }
        map->put(std::string(itemKey), std::move(vendor));
    }
    return map;
}

// A version read as absent, with one line, when it does not fit the field
// a TC string gives it.
std::optional<std::int32_t> fitting(std::optional<std::int32_t> version, std::string_view key, std::int32_t highest)
{
    // An absent version passes through without a log line. With a highest value of 4095, 4095 is
    // kept, while 4096 and -1 are logged and become absent.
    if (!version || (*version >= 0 && *version <= highest)) return version;
    platform::Console::line("Vendor list: " + std::string(key) + " " + std::to_string(*version) +
                            " left out: it is not between 0 and " + std::to_string(highest));
    return std::nullopt;
}

// Parses `json` once into `parser` (grown when it is too small) and collects
// its top-level members.
TopMembers parseTop(simdjson::dom::parser& parser, std::string_view json)
{
    // Allocates only when the buffers are too small or were set up for another depth, so a reused
    // parser normally skips this. SUCCESS is zero, so the branch is entered only for a real error
    // code.
    if (const auto error = parser.capacity() >= json.size() && parser.max_depth() == VENDOR_LIST_MAX_DEPTH
                               ? simdjson::SUCCESS
                               : parser.allocate(std::max<std::size_t>(json.size(), 64), VENDOR_LIST_MAX_DEPTH)) {
        throw JsonReadError(std::string("Malformed JSON: ") + simdjson::error_message(error));
    }
    // The last argument lets simdjson work on a padded copy of the input. It reads in blocks that
    // may run past the end, and a string_view promises no readable bytes there.
    const auto parsed = parser.parse(json.data(), json.size(), true);
    if (parsed.error()) throw JsonReadError(std::string("Malformed JSON: ") + simdjson::error_message(parsed.error()));
    const element root = parsed.value_unsafe();
    TopMembers members;
    std::size_t position = 0;
    for (auto [key, value] : objectOf(root, "")) {
        const int index = indexOf(TOP_KEYS, key);
        // A repeated key replaces both the value and the position. Unlike inside an item, the
        // earlier value is never read, so its type does not matter.
        if (index >= 0) members[static_cast<std::size_t>(index)] = Member{position, value};
        ++position;
    }
    return members;
}

}  // namespace

std::shared_ptr<VendorList> readVendorList(std::string_view json)
{
    // One parser per thread, reused: its buffers are sized for the largest
    // list read so far, and allocating them afresh (page faults included)
    // cost more than the parse itself.
    thread_local simdjson::dom::parser parser;
    // These members stay valid only until the next parse on this thread, which reuses the same
    // buffers. Everything below copies what it needs before the function returns.
    const TopMembers top = parseTop(parser, json);

    ParsedBaseParams base;
    if (top[LAST_UPDATED] && !top[LAST_UPDATED]->value.is_null()) {
        base.lastUpdated = readString(top[LAST_UPDATED]->value, TOP_KEYS[LAST_UPDATED]);
    }
    // Unlike the two versions below, this one has no range limit beyond 32 bits.
    base.gvlSpecificationVersion = readOptionalInt32(top[SPEC_VERSION], TOP_KEYS[SPEC_VERSION]);
    // 12 and 6 bits in the TC string.
    base.vendorListVersion =
        fitting(readOptionalInt32(top[LIST_VERSION], TOP_KEYS[LIST_VERSION]), TOP_KEYS[LIST_VERSION], 4095);
    base.tcfPolicyVersion =
        fitting(readOptionalInt32(top[POLICY_VERSION], TOP_KEYS[POLICY_VERSION]), TOP_KEYS[POLICY_VERSION], 63);

    // Each map is read in a statement of its own because the order of evaluation of function
    // arguments is not fixed in C++; reading them inside the constructor call could change which
    // error a broken document reports.
    auto purposes = readRequiredMap<Purpose>(top[PURPOSES], TOP_KEYS[PURPOSES], readTextItem<Purpose>);
    auto specialPurposes =
        readRequiredMap<Purpose>(top[SPECIAL_PURPOSES], TOP_KEYS[SPECIAL_PURPOSES], readTextItem<Purpose>);
    auto features = readRequiredMap<Feature>(top[FEATURES], TOP_KEYS[FEATURES], readTextItem<Feature>);
    auto specialFeatures =
        readRequiredMap<Feature>(top[SPECIAL_FEATURES], TOP_KEYS[SPECIAL_FEATURES], readTextItem<Feature>);
    auto stacks = readRequiredMap<Stack>(top[STACKS], TOP_KEYS[STACKS], readStack);
    auto vendors = readVendors(top[VENDORS], TOP_KEYS[VENDORS]);

    // The constructor's order differs from the reading order: vendors come first and
    // specialPurposes follows both feature maps. The two purpose maps share one type, as do the
    // two feature maps, so swapping a pair would still compile.
    return std::make_shared<VendorList>(std::move(base.lastUpdated), base.gvlSpecificationVersion,
                                        base.vendorListVersion, base.tcfPolicyVersion, std::move(vendors),
                                        std::move(purposes), std::move(features), std::move(specialFeatures),
                                        std::move(specialPurposes), std::move(stacks));
}

// Versions and vendors that appear in a translation file are collected by parseTop but not looked
// at, so their content cannot cause a type error here.
std::shared_ptr<Declarations> readDeclarations(std::string_view json)
{
    simdjson::dom::parser parser;
    const TopMembers top = parseTop(parser, json);
    // One record: its members are read in the file's order, and only then is
    // the first missing key, in field order, named.
    std::array<std::pair<std::size_t, Top>, 5> present{};
    std::size_t count = 0;
    // The position comes first in each pair, so comparing pairs sorts by place in the file.
    // Positions are unique, so the key never decides.
    for (const Top key : {PURPOSES, SPECIAL_PURPOSES, FEATURES, SPECIAL_FEATURES, STACKS}) {
        if (top[key]) present[count++] = {top[key]->position, key};
    }
    // At most five entries: an insertion sort (std::sort here trips a false
    // array-bounds warning of g++ 12 in optimised builds).
    for (std::size_t i = 1; i < count; ++i)
        for (std::size_t j = i; j > 0 && present[j] < present[j - 1]; --j) std::swap(present[j], present[j - 1]);
    PurposeMap purposes;
    PurposeMap specialPurposes;
    FeatureMap features;
    FeatureMap specialFeatures;
    StackMap stacks;
    // With a malformed "stacks" ahead of a malformed "purposes", the error names stacks;
    // readVendorList, with its fixed order, would name purposes.
    for (std::size_t i = 0; i < count; ++i) {
        const Top key = present[i].second;
        const element value = top[key]->value;
        const std::string_view name = TOP_KEYS[key];
        switch (key) {
        case PURPOSES: purposes = readNullableMap<Purpose>(value, name, readTextItem<Purpose>); break;
        case SPECIAL_PURPOSES: specialPurposes = readNullableMap<Purpose>(value, name, readTextItem<Purpose>); break;
        case FEATURES: features = readNullableMap<Feature>(value, name, readTextItem<Feature>); break;
        case SPECIAL_FEATURES: specialFeatures = readNullableMap<Feature>(value, name, readTextItem<Feature>); break;
        case STACKS: stacks = readNullableMap<Stack>(value, name, readStack); break;
        default: break;
        }
    }
    for (const Top key : {PURPOSES, SPECIAL_PURPOSES, FEATURES, SPECIAL_FEATURES, STACKS}) {
        // Tests whether the key was present, not whether its map is set, so a map given as null
        // passes and stays a null pointer.
        if (!top[key]) missing(TOP_KEYS[key]);
    }
    return std::make_shared<Declarations>(std::move(purposes), std::move(specialPurposes), std::move(features),
                                          std::move(specialFeatures), std::move(stacks));
}

}  // namespace vardenix::services::iabtcf::core::model::gvl
