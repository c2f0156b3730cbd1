#include "services/iabtcf/core/TCString.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

#include "services/iabtcf/core/encoder/Base64Url.h"
#include "services/iabtcf/core/encoder/BitLength.h"
#include "services/iabtcf/core/encoder/SegmentEncoder.h"
#include "services/iabtcf/core/encoder/SemanticPreEncoder.h"
#include "services/iabtcf/core/encoder/sequence/SegmentSequence.h"

namespace vardenix::services::iabtcf::core {

using encoder::EncodingOptions;
using model::Segment;

namespace {

std::vector<Segment> segmentsFor(const TCModel& tcModel, const std::optional<EncodingOptions>& options)
{
    if (options) return options->segments;
    const encoder::sequence::SegmentSequence sequence(tcModel, std::nullopt);
    if (tcModel.getVersion() == 2) return sequence.two;
    if (tcModel.getVersion() == 1) return sequence.one;
    return {};
}

bool blank(const std::string& text)
{
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

void merge(encoder::EncodedTCFKeys& into, const encoder::EncodedTCFKeys& from)
{
    const auto takeInt = [](std::optional<std::int32_t>& to, const std::optional<std::int32_t>& value) {
        if (value) to = value;
    };
    const auto takeText = [](std::string& to, const std::string& value) {
        if (!blank(value)) to = value;
    };
    takeInt(into.version, from.version);
    takeText(into.numCustomPurposes, from.numCustomPurposes);
    takeInt(into.cmpId, from.cmpId);
    takeInt(into.cmpVersion, from.cmpVersion);
    takeText(into.consentScreen, from.consentScreen);
    takeText(into.vendorListVersion, from.vendorListVersion);
    takeInt(into.policyVersion, from.policyVersion);
    takeText(into.segmentType, from.segmentType);
    takeText(into.created, from.created);
    takeText(into.lastUpdated, from.lastUpdated);
    takeText(into.consentLanguage, from.consentLanguage);
    if (!blank(from.publisherCountryCode) && from.publisherCountryCode != "AA")
        into.publisherCountryCode = from.publisherCountryCode;
    takeText(into.isServiceSpecific, from.isServiceSpecific);
    takeText(into.useNonStandardStacks, from.useNonStandardStacks);
    takeInt(into.purposeOneTreatment, from.purposeOneTreatment);
    takeText(into.specialFeatureOptins, from.specialFeatureOptins);
    takeText(into.purposeConsents, from.purposeConsents);
    takeText(into.purposeLegitimateInterests, from.purposeLegitimateInterests);
    takeText(into.publisherConsents, from.publisherConsents);
    takeText(into.publisherLegitimateInterests, from.publisherLegitimateInterests);
    takeText(into.publisherCustomConsents, from.publisherCustomConsents);
    takeText(into.publisherCustomLegitimateInterests, from.publisherCustomLegitimateInterests);
    takeText(into.vendorConsents, from.vendorConsents);
    takeText(into.vendorLegitimateInterests, from.vendorLegitimateInterests);
    takeText(into.vendorsDisclosed, from.vendorsDisclosed);
    takeText(into.vendorsAllowed, from.vendorsAllowed);
    takeText(into.publisherRestrictions, from.publisherRestrictions);
}

std::int32_t decimal(const std::string& text)
{
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        throw std::invalid_argument("For input string: \"" + text + "\"");
    return value;
}

}  // namespace

std::string TCString::encode(TCModel& tcModel, const std::optional<EncodingOptions>& options)
{
    encoder::SemanticPreEncoder::process(tcModel, options);
    std::string out;
    for (Segment segment : segmentsFor(tcModel, options)) {
        if (!out.empty()) out.push_back('.');
        out += encoder::SegmentEncoder::encode(tcModel, segment);
    }
    return out;
}

TCModel& TCString::decode(std::string_view encodedTCString, TCModel& tcModel)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = encodedTCString.find('.', start);
        const std::string_view piece =
            encodedTCString.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty()) throw errors::DecodingError("Empty segment in TC string");
        const encoder::PackedBits bits = encoder::Base64Url::decodeToBits(piece);
        encoder::BitReader in = bits.reader();
        const std::uint64_t typeId = encoder::BitReader(in).read(encoder::BitLength::segmentType);
        const std::optional<Segment> segment = model::SegmentIDs::ID_TO_KEY(static_cast<std::int64_t>(typeId));
        if (!segment) throw errors::DecodingError("Invalid segment type " + std::to_string(typeId));
        encoder::SegmentEncoder::read(in, tcModel, *segment);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return tcModel;
}

TCModel TCString::decode(std::string_view encodedTCString, platform::Context& context)
{
    TCModel tcModel(context);
    decode(encodedTCString, tcModel);
    return tcModel;
}

IABTCF_KEYS TCString::encodeIabTCFKeys(TCModel& tcModel, const std::optional<EncodingOptions>& options)
{
    encoder::SemanticPreEncoder::process(tcModel, options);
    encoder::EncodedTCFKeys merged;
    for (Segment segment : segmentsFor(tcModel, options))
        merge(merged, encoder::SegmentEncoder::encodeIabTCFKeys(tcModel, segment));

    IABTCF_KEYS keys;
    keys.IABTCF_CmpSdkID = merged.cmpId;
    keys.IABTCF_CmpSdkVersion = merged.cmpVersion;
    keys.IABTCF_PolicyVersion = merged.policyVersion;
    keys.IABTCF_PublisherCC = merged.publisherCountryCode;
    keys.IABTCF_PurposeOneTreatment = merged.purposeOneTreatment;
    keys.IABTCF_UseNonStandardStacks = decimal(merged.useNonStandardStacks);
    keys.IABTCF_VendorConsents = merged.vendorConsents;
    keys.IABTCF_VendorLegitimateInterests = merged.vendorLegitimateInterests;
    keys.IABTCF_PurposeConsents = merged.purposeConsents;
    keys.IABTCF_PurposeLegitimateInterests = merged.purposeLegitimateInterests;
    keys.IABTCF_SpecialFeaturesOptIns = merged.specialFeatureOptins;
    keys.IABTCF_PublisherRestrictions = merged.publisherRestrictions;
    keys.IABTCF_PublisherConsent = merged.publisherConsents;
    keys.IABTCF_PublisherLegitimateInterests = merged.publisherLegitimateInterests;
    keys.IABTCF_PublisherCustomPurposesConsents = merged.publisherCustomConsents;
    keys.IABTCF_PublisherCustomPurposesLegitimateInterests = merged.publisherCustomLegitimateInterests;
    return keys;
}

}  // namespace vardenix::services::iabtcf::core
