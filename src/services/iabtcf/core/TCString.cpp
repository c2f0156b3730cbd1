/*
 * Turns a model into dot-joined Base64url segments and back, and collects the in-app key values on
 * the way. Encoding first pre-encodes the model in place, then picks the segments, then gives each
 * one its own bit buffer. Decoding splits the text at the dots and lets the type at the head of
 * each piece choose how the piece is read into the model. Key values gather in one merged table,
 * which is flattened into the result struct at the end. The only state kept between calls is a
 * per-thread pair of counters.
 */
#include "services/iabtcf/core/TCString.h"

#include <charconv>
#include <stdexcept>

#include "services/iabtcf/core/encoder/Base64Url.h"
#include "services/iabtcf/core/encoder/BitLength.h"
#include "services/iabtcf/core/encoder/SegmentEncoder.h"
#include "services/iabtcf/core/encoder/SemanticPreEncoder.h"
#include "services/iabtcf/core/encoder/field/FieldTable.h"
#include "services/iabtcf/core/encoder/sequence/SegmentSequence.h"

namespace vardenix::services::iabtcf::core {

using encoder::EncodingOptions;
using model::Segment;

namespace {

// Given options win outright, even with an empty segment list. Otherwise the model's version
// decides, and a version other than 1 or 2 yields no segments, so the encoded string is empty.
std::vector<Segment> segmentsFor(const TCModel& tcModel, const std::optional<EncodingOptions>& options)
{
    if (options) return options->segments;
    const encoder::sequence::SegmentSequence sequence(tcModel, std::nullopt);
    if (tcModel.getVersion() == 2) return sequence.two;
    if (tcModel.getVersion() == 1) return sequence.one;
    return {};
}

// The whole text must be one number that fits 32 bits: "12" gives 12, while "", "12a" and an
// overflowing value all throw.
std::int32_t decimal(const std::string& text)
{
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        throw std::invalid_argument("For input string: \"" + text + "\"");
    return value;
}

thread_local TCString::Counts counted;

// An integer key whose merged value holds neither text nor a number keeps its default in the
// result.
IABTCF_KEYS keysOf(const encoder::EncodedTCFKeys& merged)
{
    IABTCF_KEYS keys;
    for (const auto& entry : encoder::field::FieldTable::entries) {
        const encoder::EncodedTCFKeys::Value& value = merged[entry.field];
        const auto* text = std::get_if<std::string>(&value);
        if (entry.textKey) {
            keys.*entry.textKey = *text;
        } else if (entry.intKey) {
            // An integer key from bits ("0"/"1") takes their decimal value.
            if (text)
                keys.*entry.intKey = decimal(*text);
            else if (const auto* number = std::get_if<std::int32_t>(&value))
                keys.*entry.intKey = *number;
        }
    }
    return keys;
}

// The one walk behind `encode` and `encodeAll`: the string, and what the
// outputs given ask for.
std::string encodeInto(TCModel& tcModel, const std::optional<EncodingOptions>& options, encoder::EncodedTCFKeys* keys,
                       TCModel* asRead)
{
    ++counted.encodes;
    // Must come before the segments are chosen and written, since it changes the model that both
    // steps read.
    encoder::SemanticPreEncoder::process(tcModel, options);
    std::string out;
    for (Segment segment : segmentsFor(tcModel, options)) {
        // An encoded segment has at least four characters, so `out` is empty only before the first
        // one and no leading dot appears.
        if (!out.empty()) out.push_back('.');
        encoder::BitWriter bits;
        encoder::SegmentEncoder::write(bits, tcModel, segment, keys, asRead);
        out += encoder::Base64Url::encode(bits);
    }
    return out;
}

}  // namespace

std::string TCString::encode(TCModel& tcModel, const std::optional<EncodingOptions>& options)
{
    return encodeInto(tcModel, options, nullptr, nullptr);
}

TCString::Encoded TCString::encodeAll(TCModel& tcModel, const std::optional<EncodingOptions>& options)
{
    // Version 2 is known once the options have been applied; a model that
    // ends up at another version is read back from its string.
    const bool readBack = (options && options->version) ? *options->version == encoder::EncodingOptionsVersion::TWO
                                                        : tcModel.getVersion() == 2;
    Encoded encoded;
    encoder::EncodedTCFKeys merged;
    auto decoded = std::make_shared<TCModel>(tcModel.copy(nullptr));
    // With `readBack` set, the walk itself fills `decoded` while writing, which saves a decode;
    // otherwise the model is left out here and built from the string below.
    encoded.tcString = encodeInto(tcModel, options, &merged, readBack ? decoded.get() : nullptr);
    encoded.keys = keysOf(merged);
    if (!readBack) {
        decoded = std::make_shared<TCModel>(tcModel.copy(nullptr));
        // A string that can't be decoded costs only the `decoded` model; the text and keys are
        // still returned. This path also adds one to the decode counter.
        try {
            decode(encoded.tcString, *decoded);
        } catch (const std::exception&) {
            decoded = nullptr;
        }
    }
    encoded.decoded = std::move(decoded);
    return encoded;
}

TCString::Counts TCString::counts()
{
    return counted;
}

// For "A.B" the first pass takes "A" and moves `start` to 2, and the second takes "B" and stops
// for want of a dot. An empty text, a doubled dot or a trailing dot gives an empty piece and
// throws. Segment order and repeats are not checked here: each piece is read into the same model
// in turn.
TCModel& TCString::decode(std::string_view encodedTCString, TCModel& tcModel)
{
    ++counted.decodes;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = encodedTCString.find('.', start);
        const std::string_view piece =
            encodedTCString.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty()) throw errors::DecodingError("Empty segment in TC string");
        const encoder::PackedBits bits = encoder::Base64Url::decodeToBits(piece);
        encoder::BitReader in = bits.reader();
        // The type is read through a temporary copy of the reader, so `in` still stands at bit 0
        // and the segment is read from its very start.
        const std::uint64_t typeId = encoder::BitReader(in).read(encoder::BitLength::segmentType);
        const std::optional<Segment> segment = model::SegmentIDs::ID_TO_KEY(static_cast<std::int64_t>(typeId));
        if (!segment) throw errors::DecodingError("Invalid segment type " + std::to_string(typeId));
        encoder::SegmentEncoder::read(in, tcModel, *segment);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return tcModel;
}

// On failure the half-filled local model is dropped with the exception, unlike the overload that
// writes into the caller's model.
TCModel TCString::decode(std::string_view encodedTCString, platform::Context& context)
{
    TCModel tcModel(context);
    decode(encodedTCString, tcModel);
    return tcModel;
}

// Writes no bits, but shares the pre-encoding and segment choice of `encodeInto`, so the keys
// cover the same segments as the string would.
IABTCF_KEYS TCString::encodeIabTCFKeys(TCModel& tcModel, const std::optional<EncodingOptions>& options)
{
    ++counted.encodes;
    encoder::SemanticPreEncoder::process(tcModel, options);
    encoder::EncodedTCFKeys merged;
    for (Segment segment : segmentsFor(tcModel, options))
        encoder::SegmentEncoder::addIabTCFKeys(merged, tcModel, segment);
    return keysOf(merged);
}

}  // namespace vardenix::services::iabtcf::core
