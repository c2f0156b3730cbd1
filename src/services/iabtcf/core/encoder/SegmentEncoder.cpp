/*
 * Turns one segment of a TC string into bits and back, and collects the in-app key values from the
 * same fields. The model's version and the segment pick a list of fields, and each field's table
 * entry says how to get, write, read and set it. Writing goes from valueOf to writeValue, reading
 * from readValue to the entry's setter, and keys from keyValueOf to putKey. The custom-purpose
 * vectors take their width from the model, so order matters: the core must be read before other
 * segments, and the count before those vectors.
 */
#include "services/iabtcf/core/encoder/SegmentEncoder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <variant>

#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/encoder/Base64Url.h"
#include "services/iabtcf/core/encoder/BitLength.h"
#include "services/iabtcf/core/encoder/field/FieldEncoders.h"
#include "services/iabtcf/core/encoder/field/FieldTable.h"

namespace vardenix::services::iabtcf::core::encoder {

using model::Fields;
using model::Segment;
using namespace field;

namespace {

// Picks the field list by the model's version. It throws for version 1 with a segment other than
// CORE, and the callers ask for the list before they write a bit, so that failure leaves the
// writer as it was.
const std::vector<Fields>& fieldsToWrite(const TCModel& tcModel, Segment segment)
{
    static const std::vector<Fields> none;
    const auto& sequence = SegmentEncoder::fieldSequence();
    if (tcModel.getVersion() == 2) return sequence.forSegment(segment);
    if (tcModel.getVersion() == 1) {
        if (segment == Segment::CORE) return sequence.one;
        throw errors::EncodingError("Unable to encode version " + std::to_string(tcModel.getVersion()) +
                                    ", segment: " + std::string(model::name(segment)));
    }
    // Any other version gives no fields. A CORE write then adds no bits at all, while another
    // segment still gets its segment type.
    return none;
}

// A number given as text goes through the 32-bit encoder and back, which applies that encoder's
// checks: "12" gives 12, while "12a" and "-1" throw. A value already held as an integer is
// returned unchecked, negative ones included.
std::int64_t intOf(const model::StringOrNumber& value)
{
    if (value.isInt()) return value.asInt();
    return IntEncoder::decode(IntEncoder::encode(value, 32), 32);
}

// The width in bits of the custom-purpose vectors, for writing and for reading alike. It may be
// negative here; the users treat that as no bits.
std::int32_t customPurposeCount(const TCModel& tcModel)
{
    return static_cast<std::int32_t>(intOf(tcModel.getNumCustomPurposes()));
}

// The text "null" ends up as the reason in the message that wrapped builds, so an absent date
// reads "Error encoding <SEGMENT>-><field>: null".
const model::Date& dateOf(const std::optional<model::Date>& date)
{
    if (!date) throw std::runtime_error("null");
    return *date;
}

// Runs one field's step and turns any standard exception into an EncodingError that names the
// segment and field. Nothing is rolled back: bits written before the failure stay in the writer.
template <class Write>
void wrapped(Segment segment, Fields field, Write&& write)
{
    try {
        write();
    } catch (const std::exception& error) {
        // An exception without text still needs a reason after the colon, so it gets "null".
        const std::string reason = *error.what() != '\0' ? error.what() : "null";
        throw errors::EncodingError("Error encoding " + std::string(model::name(segment)) + "->" +
                                    std::string(model::label(field)) + ": " + reason);
    }
}

// Brings the three integer-like alternatives to one type, with true as 1 and false as 0. Any other
// alternative makes the last std::get throw std::bad_variant_access.
std::int64_t integerOf(const model::TCModelPropType& value)
{
    if (const auto* number = std::get_if<std::int32_t>(&value)) return *number;
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
    return intOf(std::get<model::StringOrNumber>(value));
}

// Hands out the referenced vector without copying it, so the vector has to outlive the use of the
// result.
const model::Vector& vectorOf(const model::TCModelPropType& value)
{
    return std::get<std::reference_wrapper<model::Vector>>(value).get();
}

// The value the field writes into a TC string.
model::TCModelPropType valueOf(const FieldDescription& entry, TCModel& tcModel)
{
    // The getter must exist even for a field whose `encoded` function supplies the value, because
    // this check comes first.
    if (!entry.get) throw errors::EncodingError("Unable to encode field " + std::string(entry.name));
    return entry.encoded ? entry.encoded(tcModel) : entry.get(tcModel);
}

// Writes the field's value. With `asRead`, also stores there the value that
// `readValue` would give back from the bits written.
void writeValue(BitWriter& out, const FieldDescription& entry, const model::TCModelPropType& value, TCModel& tcModel,
                std::optional<Decoded>* asRead = nullptr)
{
    switch (entry.encoder) {
    case FieldEncoder::IntEncoder: {
        const std::int64_t number = integerOf(value);
        // The write comes before the store, so a negative or too wide number throws while `asRead`
        // is still untouched. The other cases keep the same order.
        IntEncoder::write(out, number, entry.width);
        if (asRead) asRead->emplace(std::in_place_type<std::int32_t>, static_cast<std::int32_t>(number));
        return;
    }
    case FieldEncoder::DateEncoder: {
        const model::Date& date = dateOf(std::get<std::optional<model::Date>>(value));
        // Writing drops what is below a tenth of a second, so the stored date is the shortened one
        // and not the model's own.
        DateEncoder::write(out, date, entry.width);
        if (asRead) asRead->emplace(std::in_place_type<model::Date>, DateEncoder::asRead(date));
        return;
    }
    case FieldEncoder::LangEncoder:
        LangEncoder::write(out, std::get<std::string>(value), entry.width);
        if (asRead) asRead->emplace(std::in_place_type<std::string>, LangEncoder::asRead(std::get<std::string>(value)));
        return;
    case FieldEncoder::BooleanEncoder:
        out.writeBit(std::get<bool>(value));
        if (asRead) asRead->emplace(std::in_place_type<bool>, std::get<bool>(value));
        return;
    case FieldEncoder::FixedVectorEncoder: {
        // A negative custom count writes no bits. The clamp to 0 below gives the stored vector the
        // length that readValue would give it.
        const std::int32_t width = entry.sizing == Width::CustomPurposes ? customPurposeCount(tcModel) : entry.width;
        FixedVectorEncoder::write(out, vectorOf(value), width);
        if (asRead)
            asRead->emplace(std::in_place_type<model::Vector>,
                            FixedVectorEncoder::asRead(vectorOf(value), std::max(width, 0)));
        return;
    }
    case FieldEncoder::VendorVectorEncoder: {
        if (!asRead) return VendorVectorEncoder::write(out, vectorOf(value));
        model::Vector read;
        // The encoder fills `read` itself because only it knows which form it chose and how many
        // bits the section took.
        VendorVectorEncoder::write(out, vectorOf(value), &read);
        asRead->emplace(std::in_place_type<model::Vector>, std::move(read));
        return;
    }
    case FieldEncoder::PurposeRestrictionVectorEncoder: {
        const auto& restrictions = std::get<std::reference_wrapper<model::PurposeRestrictionVector>>(value).get();
        if (!asRead) return PurposeRestrictionVectorEncoder::write(out, restrictions);
        model::PurposeRestrictionVector read;
        PurposeRestrictionVectorEncoder::write(out, restrictions, &read);
        asRead->emplace(std::in_place_type<model::PurposeRestrictionVector>, std::move(read));
        return;
    }
    case FieldEncoder::None: break;
    }
    // Reached by a field that has no encoder, which breaks out of the switch instead of returning.
    throw errors::EncodingError("Unable to encode field " + std::string(entry.name));
}

// Reads one value and leaves the model unchanged; the model is consulted only for the
// custom-purpose count, which must already be set when those vectors come up.
Decoded readValue(BitReader& in, const FieldDescription& entry, TCModel& tcModel)
{
    switch (entry.encoder) {
    case FieldEncoder::IntEncoder: return static_cast<std::int32_t>(in.read(entry.width));
    case FieldEncoder::DateEncoder: return DateEncoder::read(in, entry.width);
    case FieldEncoder::LangEncoder: return LangEncoder::read(in, entry.width);
    case FieldEncoder::BooleanEncoder: return in.readBit();
    case FieldEncoder::FixedVectorEncoder:
        // No custom purposes is an empty vector, not "keep what was there":
        // a later publisher segment replaces an earlier one whole.
        return FixedVectorEncoder::read(
            in, entry.sizing == Width::CustomPurposes ? std::max(customPurposeCount(tcModel), 0) : entry.width);
    case FieldEncoder::VendorVectorEncoder: return VendorVectorEncoder::read(in);
    case FieldEncoder::PurposeRestrictionVectorEncoder: return PurposeRestrictionVectorEncoder::read(in);
    case FieldEncoder::None: break;
    }
    throw errors::DecodingError("Unable to set decoded version of the key: " + std::string(entry.name));
}

// Empty text counts as blank. The cast matters because std::isspace is undefined for negative char
// values.
bool blank(const std::string& text)
{
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

// The field's key value. `written`, when given, holds the bits the field's
// value took in the TC string, which are its Bits form.
EncodedTCFKeys::Value keyValueOf(const FieldDescription& entry, const model::TCModelPropType& value, TCModel& tcModel,
                                 std::optional<std::string> written = std::nullopt)
{
    BitWriter out;
    switch (entry.keyForm) {
    case KeyForm::Integer: return static_cast<std::int32_t>(integerOf(value));
    case KeyForm::Text: return std::get<std::string>(value);
    case KeyForm::Bits:
        // The bits are already at hand from the TC string, so the value is not encoded a second
        // time.
        if (written) return std::move(*written);
        writeValue(out, entry, value, tcModel);
        break;
    // This form is as long as the vector's own highest id, not the field's width: ids 1 and 3 give
    // "101". A highest id of 0 gives empty text, which putKey then skips.
    case KeyForm::IdBits: FixedVectorEncoder::write(out, vectorOf(value), vectorOf(value).getMaxId()); break;
    }
    return out.toBitString();
}

// A segment's value replaces what earlier segments gave unless it says
// nothing: blank bits, or the text's start value.
void putKey(EncodedTCFKeys& keys, const FieldDescription& entry, EncodedTCFKeys::Value value)
{
    // Integers skip both tests and replace the earlier value, 0 included. Bits such as "000" are
    // not blank and replace it too; a zero-length vector does not.
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (blank(*text)) return;
        if (entry.keyForm == KeyForm::Text && *text == EncodedTCFKeys::kUnsetText) return;
    }
    keys[entry.field] = std::move(value);
}

// Makes the key value without a TC string at hand, so a Bits form is encoded afresh into a writer
// of its own.
void keyField(EncodedTCFKeys& keys, TCModel& tcModel, Fields field)
{
    const FieldDescription& entry = describe(field);
    putKey(keys, entry, keyValueOf(entry, valueOf(entry, tcModel), tcModel));
}

}  // namespace

void SegmentEncoder::writeField(BitWriter& out, TCModel& tcModel, Fields field)
{
    const FieldDescription& entry = describe(field);
    writeValue(out, entry, valueOf(entry, tcModel), tcModel);
}

void SegmentEncoder::readField(BitReader& in, TCModel& tcModel, Fields field)
{
    const FieldDescription& entry = describe(field);
    // The setter runs at once, which is what lets a later field's width depend on this one.
    entry.set(tcModel, readValue(in, entry, tcModel));
}

void SegmentEncoder::write(BitWriter& out, TCModel& tcModel, Segment segment)
{
    const std::vector<Fields>& fields = fieldsToWrite(tcModel, segment);
    // CORE carries no type; its first bits are the version, which read looks at instead.
    if (segment != Segment::CORE) IntEncoder::write(out, model::SegmentIDs::KEY_TO_ID(segment), BitLength::segmentType);
    for (Fields field : fields) wrapped(segment, field, [&] { writeField(out, tcModel, field); });
}

void SegmentEncoder::write(BitWriter& out, TCModel& tcModel, Segment segment, EncodedTCFKeys* keys, TCModel* asRead)
{
    if (!keys && !asRead) return write(out, tcModel, segment);
    // Version 1 is ruled out because its vendor section is read by other rules, through
    // readVersionOne, than the ones `asRead` follows.
    if (asRead && tcModel.getVersion() != 2)
        throw errors::EncodingError("Unable to read back version " + std::to_string(tcModel.getVersion()));
    const std::vector<Fields>& fields = fieldsToWrite(tcModel, segment);
    if (segment != Segment::CORE) IntEncoder::write(out, model::SegmentIDs::KEY_TO_ID(segment), BitLength::segmentType);
    std::optional<Decoded> read;
    for (Fields field : fields) {
        const FieldDescription& entry = describe(field);
        wrapped(segment, field, [&] {
            const model::TCModelPropType value = valueOf(entry, tcModel);
            // Marks where this field's bits begin, so that they can be cut out of the shared
            // writer afterwards as its key value.
            const std::size_t start = out.size();
            writeValue(out, entry, value, tcModel, asRead ? &read : nullptr);
            if (keys && (entry.intKey || entry.textKey)) {
                std::optional<std::string> written;
                if (entry.keyForm == KeyForm::Bits) written = out.toBitString(start, out.size());
                // Comes after the write, so a field that cannot be written leaves its key as it
                // was.
                putKey(*keys, entry, keyValueOf(entry, value, tcModel, std::move(written)));
            }
        });
        // Outside the wrapper: a setter that refuses the value read back
        // fails as the decoder would, with its own error.
        if (asRead) entry.set(*asRead, std::move(*read));
    }
}

std::string SegmentEncoder::encode(TCModel& tcModel, Segment segment)
{
    BitWriter out;
    write(out, tcModel, segment);
    return Base64Url::encode(out);
}

// Sets fields one by one as they are read, so when a later field throws, the model keeps the
// earlier ones.
void SegmentEncoder::read(BitReader& in, TCModel& tcModel, Segment segment)
{
    if (segment == Segment::CORE) {
        // Looks ahead on a copy, which leaves `in` at the segment's first bit for the walk below.
        BitReader peek = in;
        const auto version = static_cast<std::int32_t>(peek.read(describe(Fields::version).width));
        // Only versions 1 and 2 have a layout; anything else is not a TC
        // string this reader could take for one.
        if (version != 1 && version != 2) throw errors::DecodingError("Invalid version " + std::to_string(version));
        // Must come before the walk, since the branch on the version below asks the model.
        tcModel.setVersion(version);
    } else {
        // The type only has to be stepped over, because the caller has already said which segment
        // this is. The layout then follows the version the model already holds.
        in.read(BitLength::segmentType);
    }
    const auto& sequence = fieldSequence();
    if (tcModel.getVersion() == 1) {
        for (Fields field : sequence.one) {
            // The one field whose version-1 form differs: its range form has a default-consent bit
            // that the version-2 reader does not expect.
            if (field == Fields::vendorConsents) {
                tcModel.vendorConsents = VendorVectorEncoder::readVersionOne(in);
            } else {
                readField(in, tcModel, field);
            }
        }
        return;
    }
    for (Fields field : sequence.forSegment(segment)) readField(in, tcModel, field);
}

TCModel& SegmentEncoder::decode(std::string_view encodedString, TCModel& tcModel, std::string_view segment)
{
    const PackedBits bits = Base64Url::decodeToBits(encodedString);
    BitReader in = bits.reader();
    read(in, tcModel, model::getSegmentByType(segment));
    return tcModel;
}

void SegmentEncoder::addIabTCFKeys(EncodedTCFKeys& keys, TCModel& tcModel, Segment segment)
{
    // Every field of the segment is stored here, whether or not it has an in-app key, and no
    // segment type is involved.
    for (Fields field : fieldsToWrite(tcModel, segment))
        wrapped(segment, field, [&] { keyField(keys, tcModel, field); });
}

}  // namespace vardenix::services::iabtcf::core::encoder
