/*
 * Converts integers, dates, language codes, id vectors and publisher restrictions to and from the
 * bits of a TC string. Everything that is written rests on IntEncoder::write or on raw bits, and
 * the string forms wrap a bit writer or check the exact length first. Each `asRead` gives the
 * value that reading the written bits would yield, so it has to change together with the matching
 * `read`. Vendor sections and restrictions share the same range entries, and both record in
 * bitLength how many bits the whole section took.
 */
#include "services/iabtcf/core/encoder/field/FieldEncoders.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>
#include <vector>

#include "modules/helpers/Text.h"
#include "services/iabtcf/core/encoder/BitLength.h"
#include "services/iabtcf/core/encoder/field/VectorEncodingType.h"

namespace vardenix::services::iabtcf::core::encoder::field {

namespace {

// The number of bits needed to write the value: 5 is 101 and gives 3. Zero is set apart because
// __builtin_clzll is undefined for it, and it still needs one bit.
int binaryDigits(std::uint64_t value)
{
    return value == 0 ? 1 : 64 - __builtin_clzll(value);
}

// Serves negative values as well as those that are too wide.
errors::EncodingError tooLarge(std::int64_t value, std::int32_t numBits)
{
    return errors::EncodingError(std::to_string(value) + " too large to encode into " + std::to_string(numBits));
}

template <class Read>
auto readFromBitString(std::string_view bits, Read&& read)
{
    // The packed bits stay in a local so that they last until `read` has returned.
    const PackedBits packed = PackedBits::fromBitString(bits);
    BitReader reader = packed.reader();
    return read(reader);
}

// Consecutive runs of the ids `visit` walks in ascending order.
template <class Walk>
std::vector<std::pair<std::int32_t, std::int32_t>> runsOf(Walk&& walk)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    walk([&](std::int32_t id) {
        // Ids 1, 2, 3, 7 become the runs 1-3 and 7-7. This relies on ascending ids without
        // repeats, as a repeated id would open a run of its own. The sum is made in 64 bits so
        // that the largest id cannot overflow.
        if (!runs.empty() && std::int64_t{runs.back().second} + 1 == id)
            runs.back().second = id;
        else
            runs.emplace_back(id, id);
    });
    return runs;
}

// The count comes first, in 12 bits, so more than 4095 runs throw. A single id takes 17 bits and a
// range 33: the runs 1-3 and 7-7 need 12 + 33 + 17 = 62 bits.
void writeRangeEntries(BitWriter& out, const std::vector<std::pair<std::int32_t, std::int32_t>>& runs)
{
    IntEncoder::write(out, static_cast<std::int64_t>(runs.size()), BitLength::numEntries);
    for (const auto& [first, last] : runs) {
        out.writeBit(first != last);
        IntEncoder::write(out, first, BitLength::vendorId);
        if (first != last) IntEncoder::write(out, last, BitLength::vendorId);
    }
}

// Says what readRangeEntry does with a range whose last id is below its first: Empty returns the
// pair as read, Refused throws.
enum class Backwards { Empty, Refused };

// One range entry: the flag, the first id and for a range the last. A range
// that ends before it starts is empty in a vendor section and malformed in
// the restrictions.
std::pair<std::int32_t, std::int32_t> readRangeEntry(BitReader& in, Backwards backwards)
{
    const bool isRange = in.readBit();
    const auto first = static_cast<std::int32_t>(in.read(BitLength::vendorId));
    const auto last = isRange ? static_cast<std::int32_t>(in.read(BitLength::vendorId)) : first;
    // Ids start at 1, so 0 is malformed in either place. For a single id, `last` equals `first`
    // and the one test covers both.
    if (first == 0 || last == 0) throw errors::DecodingError("Invalid RangeEntry: vendorId 0");
    if (last < first && backwards == Backwards::Refused)
        throw errors::DecodingError("Invalid RangeEntry: endVendorId " + std::to_string(last) + " is less than " +
                                    std::to_string(first));
    return {first, last};
}

}  // namespace

// --- IntEncoder ---

void IntEncoder::write(BitWriter& out, std::int64_t value, std::int32_t numBits)
{
    // The sign is tested before the cast, which would turn a negative number into a huge one. In
    // 12 bits 4095 passes, while 4096 needs 13 and is refused instead of being cut.
    if (value < 0 || binaryDigits(static_cast<std::uint64_t>(value)) > numBits) throw tooLarge(value, numBits);
    out.write(static_cast<std::uint64_t>(value), numBits);
}

std::string IntEncoder::encodeLong(std::int64_t value, std::int32_t numBits)
{
    BitWriter out;
    write(out, value, numBits);
    return out.toBitString();
}

// Text must be a plain decimal number that fits 32 signed bits. A minus sign parses, but the width
// check in write then refuses the negative value.
std::string IntEncoder::encode(const model::StringOrNumber& value, std::int32_t numBits)
{
    if (value.isInt()) return encodeLong(value.asInt(), numBits);
    const std::string& text = value.asString();
    std::int32_t parsed = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars does not accept a plus sign, so one is stepped over. "+-5" keeps its plus
    // and fails instead of passing as -5, and a lone "+" fails too.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, parsed);
    // The whole text has to be used up, so "", "12a", " 12" and "3000000000" are all refused.
    if (begin == end || ec != std::errc() || ptr != end) throw errors::EncodingError("IntEncoder value: " + text);
    return encodeLong(parsed, numBits);
}

// The length must match exactly, and a leading sign counts as one of the characters: "101" with
// width 3 gives 5, and "-1" with width 2 gives -1.
std::int64_t IntEncoder::decode(std::string_view value, std::int32_t numBits)
{
    if (value.size() != static_cast<std::size_t>(numBits)) throw errors::DecodingError("Invalid Bit Length");
    std::string_view digits = value;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t parsed = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 2);
    // Catches digits other than 0 and 1, a value too big for 64 bits, a lone sign and a width of
    // 0. It raises std::invalid_argument, unlike the length check, which raises a DecodingError.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size())
        throw std::invalid_argument("For input string: \"" + std::string(value) + "\"");
    return negative ? -parsed : parsed;
}

// --- DateEncoder ---

void DateEncoder::write(BitWriter& out, const model::Date& value, std::int32_t numBits)
{
    // Time is stored in tenths of a second: 1700000000123 ms is written as 17000000001. The
    // division rounds towards zero, so -50 ms is written as 0 while -100 ms becomes -1 and is
    // refused.
    IntEncoder::write(out, value.time_since_epoch().count() / 100, numBits);
}

std::string DateEncoder::encode(const model::Date& value, std::int32_t numBits)
{
    BitWriter out;
    write(out, value, numBits);
    return out.toBitString();
}

model::Date DateEncoder::read(BitReader& in, std::int32_t numBits)
{
    // The inverse of write, in milliseconds: 17000000001 comes back as 1700000000100.
    return model::Date(std::chrono::milliseconds(static_cast<std::int64_t>(in.read(numBits)) * 100));
}

model::Date DateEncoder::asRead(const model::Date& value)
{
    // Dividing and multiplying again is what drops the last two digits, just as a write followed
    // by a read does.
    return model::Date(std::chrono::milliseconds(value.time_since_epoch().count() / 100 * 100));
}

model::Date DateEncoder::decode(std::string_view value, std::int32_t numBits)
{
    if (value.size() != static_cast<std::size_t>(numBits)) throw errors::DecodingError("Invalid bit length");
    return model::Date(std::chrono::milliseconds(IntEncoder::decode(value, numBits) * 100));
}

// --- LangEncoder ---

void LangEncoder::write(BitWriter& out, std::string_view value, std::int32_t numBits)
{
    // Upper case comes first, so "en" and "EN" write the same bits.
    const std::string upper = modules::helpers::asciiUpper(value);
    if (upper.size() < 2)
        throw std::out_of_range("Index " + std::to_string(upper.size()) + " out of bounds for length " +
                                std::to_string(upper.size()));
    // Only the first two characters are checked and written, so "EN-US" is written as EN.
    for (int i = 0; i < 2; ++i)
        if (upper[static_cast<std::size_t>(i)] < 'A' || upper[static_cast<std::size_t>(i)] > 'Z')
            throw errors::EncodingError("Invalid Language Code: " + upper);
    if (numBits % 2 != 0)
        throw errors::EncodingError("numBits must be even, " + std::to_string(numBits) + " is not valid");
    // Each letter takes half the width as its distance from A. With 12 bits, EN is 4 and 13, that
    // is 000100 001101.
    IntEncoder::write(out, upper[0] - 'A', numBits / 2);
    IntEncoder::write(out, upper[1] - 'A', numBits / 2);
}

std::string LangEncoder::encode(std::string_view value, std::int32_t numBits)
{
    BitWriter out;
    write(out, value, numBits);
    return out.toBitString();
}

std::string LangEncoder::read(BitReader& in, std::int32_t numBits)
{
    if (numBits % 2 != 0 || numBits <= 0) throw errors::DecodingError("Invalid bit length for language");
    std::string out;
    // The reads are separate statements because their order matters: the first half is the first
    // letter.
    out.push_back(static_cast<char>('A' + in.read(numBits / 2)));
    out.push_back(static_cast<char>('A' + in.read(numBits / 2)));
    return out;
}

std::string LangEncoder::asRead(std::string_view value)
{
    // Takes two characters, as write does. Shorter text would come back short, so this is meant
    // for a value that write has already accepted.
    return modules::helpers::asciiUpper(value.substr(0, 2));
}

std::string LangEncoder::decode(std::string_view value, std::int32_t numBits)
{
    if (value.size() != static_cast<std::size_t>(numBits) || numBits % 2 != 0)
        throw errors::DecodingError("Invalid bit length for language");
    const auto half = static_cast<std::size_t>(numBits / 2);
    std::string out;
    out.push_back(static_cast<char>('A' + IntEncoder::decode(value.substr(0, half), numBits / 2)));
    out.push_back(static_cast<char>('A' + IntEncoder::decode(value.substr(half), numBits / 2)));
    return out;
}

// --- FixedVectorEncoder ---

void FixedVectorEncoder::write(BitWriter& out, const model::Vector& value, std::int32_t numBits)
{
    // Goes in chunks of up to 64 ids: 100 bits are ids 1 to 64, then 36 bits from id 65. Ids above
    // numBits are left out, and a width of 0 or less writes nothing.
    for (std::int32_t id = 1; id <= numBits; id += 64) {
        const int take = numBits - id + 1 < 64 ? numBits - id + 1 : 64;
        out.write(value.bitsAt(id, take), take);
    }
}

std::string FixedVectorEncoder::encode(const model::Vector& value, std::int32_t numBits)
{
    BitWriter out;
    write(out, value, numBits);
    return out.toBitString();
}

model::Vector FixedVectorEncoder::read(BitReader& in, std::int32_t numBits)
{
    // The whole length is required before the first chunk is read, not piece by piece. A negative
    // width counts as 0 here and runs no loop below.
    in.require(static_cast<std::size_t>(numBits < 0 ? 0 : numBits));
    model::Vector vector;
    for (std::int32_t id = 1; id <= numBits; id += 64) {
        const int take = numBits - id + 1 < 64 ? numBits - id + 1 : 64;
        vector.setBitsAt(id, in.read(take), take);
    }
    // The width read, whatever ids are set. The vendor section overwrites it with the length of
    // the whole section.
    vector.bitLength = numBits;
    return vector;
}

// Copies the chunks from vector to vector as read would take them from the bits, so ids above
// numBits are dropped here as well.
model::Vector FixedVectorEncoder::asRead(const model::Vector& value, std::int32_t numBits)
{
    model::Vector vector;
    for (std::int32_t id = 1; id <= numBits; id += 64) {
        const int take = numBits - id + 1 < 64 ? numBits - id + 1 : 64;
        vector.setBitsAt(id, value.bitsAt(id, take), take);
    }
    vector.bitLength = numBits;
    return vector;
}

model::Vector FixedVectorEncoder::decode(std::string_view value, std::int32_t numBits)
{
    if (value.size() != static_cast<std::size_t>(numBits))
        throw errors::DecodingError("bitfield encoding length mismatch");
    model::Vector vector;
    // Position k stands for id k + 1, so "0101" sets ids 2 and 4. Any character other than '1'
    // counts as not set.
    for (std::size_t k = 0; k < value.size(); ++k)
        if (value[k] == '1') vector.set(static_cast<std::int32_t>(k + 1));
    vector.bitLength = numBits;
    return vector;
}

// --- VendorVectorEncoder ---

// The range form is chosen by a running estimate that only grows while it
// still favours ranges: E starts at maxId + type + count (29) and each run
// adds 17 at its start and 16 at its end; the choice is "E < bit-field
// length" as it stands just before the highest id's own contribution. The
// estimate undercounts single ids by one bit, so ranges can come out as long
// as the bit field or longer; readers accept either form.
void VendorVectorEncoder::write(BitWriter& out, const model::Vector& value, model::Vector* asRead)
{
    const std::size_t start = out.size();
    const std::int32_t maxId = value.getMaxId();
    IntEncoder::write(out, maxId, BitLength::maxId);
    bool useRanges = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    // Comes to 32 + 1 + 12 = 45. Up to that highest id the bit field is used without gathering any
    // runs.
    const std::int64_t threshold = 2 * BitLength::vendorId + BitLength::singleOrRange + BitLength::numEntries;
    if (maxId > threshold) {
        runs = runsOf([&](auto&& visit) { value.forEachSetId(visit); });
        // The bit field costs 17 bits plus one for each id. With ids 1-50 and 100 that is 117; the
        // estimate goes from 29 to 62 after the first run, and the second starts at the highest
        // id, so ranges are chosen, at 79 bits.
        const std::int64_t fieldLength = BitLength::maxId + BitLength::encodingType + std::int64_t{maxId};
        std::int64_t estimate = BitLength::maxId + BitLength::encodingType + BitLength::numEntries;
        bool decided = false;
        for (const auto& [first, last] : runs) {
            // Once the estimate reaches the bit field's length the choice is final, and useRanges
            // stays false.
            if (estimate >= fieldLength) {
                decided = true;
                break;
            }
            // The highest id opens this run, so the estimate is judged without the run's own cost.
            if (first == maxId) {
                useRanges = true;
                decided = true;
                break;
            }
            if (first == last) {
                estimate += BitLength::vendorId;
                continue;
            }
            estimate += BitLength::singleOrRange + BitLength::vendorId;
            if (estimate >= fieldLength) {
                decided = true;
                break;
            }
            // Here the highest id closes a range: the cost of its start has been counted, that of
            // its end has not.
            if (last == maxId) {
                useRanges = true;
                decided = true;
                break;
            }
            estimate += BitLength::vendorId;
        }
        // Reached when no run contains the highest id, which can be larger than any set id. An
        // empty vector with highest id 100 has the estimate 29 against 117 and becomes a range
        // section with no entries.
        if (!decided) useRanges = estimate < fieldLength;
    }
    if (useRanges) {
        out.writeBit(true);
        writeRangeEntries(out, runs);
    } else {
        out.writeBit(false);
        FixedVectorEncoder::write(out, value, maxId);
    }
    if (!asRead) return;
    // As `read` builds it from the section.
    if (useRanges) {
        *asRead = model::Vector();
        // The runs are exactly the entries just written, so setting them gives what reading the
        // section would.
        for (const auto& [first, last] : runs) asRead->setRange(first, last);
    } else {
        *asRead = FixedVectorEncoder::asRead(value, maxId);
    }
    // Keeps the section's highest id even when that id is not set, as read does.
    asRead->raiseMaxId(maxId);
    asRead->bitLength = static_cast<std::int32_t>(out.size() - start);
}

std::string VendorVectorEncoder::encode(const model::Vector& value)
{
    BitWriter out;
    write(out, value);
    return out.toBitString();
}

model::Vector VendorVectorEncoder::read(BitReader& in)
{
    // The start is noted because bitLength covers the whole section, with its highest id and form
    // bit.
    const std::size_t start = in.position();
    const auto maxId = static_cast<std::int32_t>(in.read(BitLength::maxId));
    const VectorEncodingType type =
        getVectorEncodingTypeByValue(static_cast<std::int64_t>(in.read(BitLength::encodingType)));
    model::Vector vector;
    if (type == VectorEncodingType::RANGE) {
        const auto entries = in.read(BitLength::numEntries);
        for (std::uint64_t i = 0; i < entries; ++i) {
            // A range that runs backwards is let through here and passed on as it was read.
            const auto [first, last] = readRangeEntry(in, Backwards::Empty);
            vector.setRange(first, last);
        }
    } else {
        vector = FixedVectorEncoder::read(in, maxId);
    }
    // The section's own highest id stays, also when it is not set (a
    // vendor objected to after being set): the vector then writes the same
    // section again, so a stored string and what is published from it agree.
    vector.raiseMaxId(maxId);
    // Comes last, as the bit-field branch has replaced the vector along with its bitLength.
    vector.bitLength = static_cast<std::int32_t>(in.position() - start);
    return vector;
}

model::Vector VendorVectorEncoder::readVersionOne(BitReader& in)
{
    const std::size_t start = in.position();
    const auto maxId = static_cast<std::int32_t>(in.read(BitLength::maxId));
    const VectorEncodingType type =
        getVectorEncodingTypeByValue(static_cast<std::int64_t>(in.read(BitLength::encodingType)));
    model::Vector vector;
    if (type == VectorEncodingType::RANGE) {
        // The default applies to every id up to maxId; the entries list the
        // exceptions to it.
        const bool defaultConsent = in.readBit();
        const auto entries = in.read(BitLength::numEntries);
        model::Vector listed;
        for (std::uint64_t i = 0; i < entries; ++i) {
            const auto [first, last] = readRangeEntry(in, Backwards::Empty);
            // An entry is cut at the section's highest id: 5-20 with a highest id of 10 becomes
            // 5-10.
            listed.setRange(first, std::min(last, maxId));
        }
        // With consent as the default, all ids are set and the listed ones removed: a highest id
        // of 10 and the entry 3-4 leave 1, 2 and 5 to 10.
        if (defaultConsent) {
            vector.setRange(1, maxId);
            vector.unsetRangeOf(listed, 1, maxId);
        } else {
            // With no consent as the default, the exceptions are themselves the vendors that have
            // consent.
            vector = std::move(listed);
        }
    } else {
        vector = FixedVectorEncoder::read(in, maxId);
    }
    vector.bitLength = static_cast<std::int32_t>(in.position() - start);
    return vector;
}

model::Vector VendorVectorEncoder::decode(std::string_view value)
{
    return readFromBitString(value, [](BitReader& in) { return read(in); });
}

// --- PurposeRestrictionVectorEncoder ---

void PurposeRestrictionVectorEncoder::write(BitWriter& out, const model::PurposeRestrictionVector& prVector,
                                            model::PurposeRestrictionVector* asRead)
{
    const std::size_t start = out.size();
    // Built up on the side and moved out at the end, so a write that throws leaves `asRead`
    // unchanged.
    model::PurposeRestrictionVector read;
    // A reader takes this count as the number of blocks that follow, so it has to agree with the
    // entries walked below.
    IntEncoder::write(out, prVector.getNumRestrictions(), BitLength::numRestrictions);
    for (const auto& [hash, tree] : prVector.entries()) {
        const model::PurposeRestriction restriction = model::PurposeRestriction::unHash(hash);
        IntEncoder::write(out, *restriction.getPurposeId(), BitLength::purposeId);
        IntEncoder::write(out, model::value(restriction.restrictionType()), BitLength::restrictionType);
        // A named reference: clang 14 cannot capture a structured binding.
        const auto& vendors = tree;
        // runsOf needs the vendors in ascending order; otherwise neighbouring ids would end up in
        // separate entries.
        const auto runs = runsOf([&](auto&& visit) { vendors->forEach(visit); });
        writeRangeEntries(out, runs);
        if (asRead) {
            const model::PurposeRestriction asDecoded(*restriction.getPurposeId(), restriction.restrictionType());
            // Adds the same ranges in the same order as read does for the entries just written.
            for (const auto& [first, last] : runs) read.addRange(first, last, asDecoded);
        }
    }
    if (!asRead) return;
    read.bitLength = static_cast<std::int32_t>(out.size() - start);
    *asRead = std::move(read);
}

std::string PurposeRestrictionVectorEncoder::encode(const model::PurposeRestrictionVector& prVector)
{
    BitWriter out;
    write(out, prVector);
    return out.toBitString();
}

model::PurposeRestrictionVector PurposeRestrictionVectorEncoder::read(BitReader& in)
{
    const std::size_t start = in.position();
    model::PurposeRestrictionVector vector;
    const auto count = in.read(BitLength::numRestrictions);
    for (std::uint64_t r = 0; r < count; ++r) {
        const auto purposeId = static_cast<std::int32_t>(in.read(BitLength::purposeId));
        // Two bits hold 3 too, which no restriction type has: the string is
        // malformed, so the decoder's own error, with the enumeration's text.
        const auto typeValue = static_cast<std::int64_t>(in.read(BitLength::restrictionType));
        if (typeValue > model::value(model::RestrictionType::REQUIRE_LI))
            throw errors::DecodingError("Invalid Value for RestrictionType: " + std::to_string(typeValue));
        const model::RestrictionType type = model::getRestrictionTypeByValue(typeValue);
        const model::PurposeRestriction restriction(purposeId, type);
        const auto entries = in.read(BitLength::numEntries);
        // Purpose 0 is refused only when vendors follow. Without entries the block adds nothing to
        // the vector and is passed over.
        if (entries > 0 && purposeId == 0)
            throw errors::DecodingError("Invalid purpose id 0 in publisher restrictions");
        for (std::uint64_t i = 0; i < entries; ++i) {
            // Unlike in a vendor section, a backwards range makes the whole read fail.
            const auto [first, last] = readRangeEntry(in, Backwards::Refused);
            vector.addRange(first, last, restriction);
        }
    }
    vector.bitLength = static_cast<std::int32_t>(in.position() - start);
    return vector;
}

model::PurposeRestrictionVector PurposeRestrictionVectorEncoder::decode(std::string_view encodedString)
{
    return readFromBitString(encodedString, [](BitReader& in) { return read(in); });
}

}  // namespace vardenix::services::iabtcf::core::encoder::field
