#include "services/iabtcf/core/encoder/SegmentEncoder.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <variant>

#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/encoder/Base64Url.h"
#include "services/iabtcf/core/encoder/BitLength.h"
#include "services/iabtcf/core/encoder/field/FieldEncoders.h"

namespace vardenix::services::iabtcf::core::encoder {

using model::Fields;
using model::Segment;
using namespace field;

namespace {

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
    return none;
}

std::int64_t intOf(const model::StringOrNumber& value)
{
    if (value.isInt()) return value.asInt();
    return IntEncoder::decode(IntEncoder::encode(value, 32), 32);
}

std::int32_t customPurposeCount(const TCModel& tcModel)
{
    return static_cast<std::int32_t>(intOf(tcModel.getNumCustomPurposes()));
}

const model::Date& dateOf(const std::optional<model::Date>& date)
{
    if (!date) throw std::runtime_error("null");
    return *date;
}

std::int32_t widthOf(Fields field)
{
    const auto entry = BitLength::getByName(model::label(field));
    return entry ? entry->integer : 0;
}

template <class Write>
void wrapped(Segment segment, Fields field, Write&& write)
{
    try {
        write();
    } catch (const std::exception& error) {
        const std::string reason = *error.what() != '\0' ? error.what() : "null";
        throw errors::EncodingError("Error encoding " + std::string(model::name(segment)) + "->" +
                                    std::string(model::label(field)) + ": " + reason);
    }
}

void writeField(BitWriter& out, TCModel& tcModel, Fields field)
{
    const model::TCModelPropType value = tcModel.getField(field);
    switch (field) {
    case Fields::version:
        IntEncoder::write(out, std::get<std::int32_t>(value), BitLength::version);
        return;
    case Fields::created:
    case Fields::lastUpdated:
        DateEncoder::write(out, dateOf(std::get<std::optional<model::Date>>(value)), widthOf(field));
        return;
    case Fields::cmpId:
    case Fields::cmpVersion:
    case Fields::consentScreen:
    case Fields::vendorListVersion:
    case Fields::policyVersion:
        IntEncoder::write(out, intOf(std::get<model::StringOrNumber>(value)), widthOf(field));
        return;
    case Fields::numCustomPurposes:
        // The count the custom-purpose bit fields below are written with.
        IntEncoder::write(out, customPurposeCount(tcModel), BitLength::numCustomPurposes);
        return;
    case Fields::consentLanguage:
    case Fields::publisherCountryCode:
        LangEncoder::write(out, std::get<std::string>(value), widthOf(field));
        return;
    case Fields::isServiceSpecific:
    case Fields::useNonStandardStacks:
    case Fields::purposeOneTreatment:
        out.writeBit(std::get<bool>(value));
        return;
    case Fields::publisherCustomConsents:
    case Fields::publisherCustomLegitimateInterests:
        FixedVectorEncoder::write(out, std::get<std::reference_wrapper<model::Vector>>(value).get(),
                                  customPurposeCount(tcModel));
        return;
    case Fields::specialFeatureOptins:
    case Fields::purposeConsents:
    case Fields::purposeLegitimateInterests:
    case Fields::publisherConsents:
    case Fields::publisherLegitimateInterests:
        FixedVectorEncoder::write(out, std::get<std::reference_wrapper<model::Vector>>(value).get(), widthOf(field));
        return;
    case Fields::vendorConsents:
    case Fields::vendorLegitimateInterests:
    case Fields::vendorsDisclosed:
    case Fields::vendorsAllowed:
        VendorVectorEncoder::write(out, std::get<std::reference_wrapper<model::Vector>>(value).get());
        return;
    case Fields::publisherRestrictions:
        PurposeRestrictionVectorEncoder::write(
            out, std::get<std::reference_wrapper<model::PurposeRestrictionVector>>(value).get());
        return;
    case Fields::supportOOB:
        break;
    }
    throw errors::EncodingError("Unable to encode field " + std::string(model::label(field)));
}

void readField(BitReader& in, TCModel& tcModel, Fields field)
{
    switch (field) {
    case Fields::version:
        tcModel.setVersion(static_cast<std::int32_t>(in.read(BitLength::version)));
        return;
    case Fields::created:
        tcModel.created = DateEncoder::read(in, BitLength::created);
        return;
    case Fields::lastUpdated:
        tcModel.lastUpdated = DateEncoder::read(in, BitLength::lastUpdated);
        return;
    case Fields::cmpId:
        tcModel.setCmpId(model::StringOrNumber::Int(static_cast<std::int32_t>(in.read(BitLength::cmpId))));
        return;
    case Fields::cmpVersion:
        tcModel.setCmpVersion(model::StringOrNumber::Int(static_cast<std::int32_t>(in.read(BitLength::cmpVersion))));
        return;
    case Fields::consentScreen:
        tcModel.setConsentScreen(
            model::StringOrNumber::Int(static_cast<std::int32_t>(in.read(BitLength::consentScreen))));
        return;
    case Fields::vendorListVersion:
        tcModel.setVendorListVersion(
            model::StringOrNumber::Int(static_cast<std::int32_t>(in.read(BitLength::vendorListVersion))));
        return;
    case Fields::policyVersion:
        tcModel.setPolicyVersion(
            model::StringOrNumber::Int(static_cast<std::int32_t>(in.read(BitLength::policyVersion))));
        return;
    case Fields::numCustomPurposes:
        tcModel.setNumCustomPurposes(
            model::StringOrNumber::Int(static_cast<std::int32_t>(in.read(BitLength::numCustomPurposes))));
        return;
    case Fields::consentLanguage:
        tcModel.setConsentLanguage(LangEncoder::read(in, BitLength::consentLanguage));
        return;
    case Fields::publisherCountryCode:
        tcModel.setPublisherCountryCode(LangEncoder::read(in, BitLength::publisherCountryCode));
        return;
    case Fields::isServiceSpecific:
        tcModel.setIsServiceSpecific(in.readBit());
        return;
    case Fields::useNonStandardStacks:
        tcModel.setUseNonStandardStacks(in.readBit());
        return;
    case Fields::purposeOneTreatment:
        tcModel.setPurposeOneTreatment(in.readBit());
        return;
    case Fields::specialFeatureOptins:
        tcModel.specialFeatureOptins = FixedVectorEncoder::read(in, BitLength::specialFeatureOptins);
        return;
    case Fields::purposeConsents:
        tcModel.purposeConsents = FixedVectorEncoder::read(in, BitLength::purposeConsents);
        return;
    case Fields::purposeLegitimateInterests:
        tcModel.purposeLegitimateInterests = FixedVectorEncoder::read(in, BitLength::purposeLegitimateInterests);
        return;
    case Fields::publisherConsents:
        tcModel.publisherConsents = FixedVectorEncoder::read(in, BitLength::publisherConsents);
        return;
    case Fields::publisherLegitimateInterests:
        tcModel.publisherLegitimateInterests = FixedVectorEncoder::read(in, BitLength::publisherLegitimateInterests);
        return;
    case Fields::publisherCustomConsents:
    case Fields::publisherCustomLegitimateInterests: {
        // No custom purposes is an empty vector, not "keep what was there":
        // a later publisher segment replaces an earlier one whole.
        const std::int32_t width = std::max(customPurposeCount(tcModel), 0);
        (field == Fields::publisherCustomConsents ? tcModel.publisherCustomConsents
                                                  : tcModel.publisherCustomLegitimateInterests) =
            FixedVectorEncoder::read(in, width);
        return;
    }
    case Fields::vendorConsents:
        tcModel.vendorConsents = VendorVectorEncoder::read(in);
        return;
    case Fields::vendorLegitimateInterests:
        tcModel.vendorLegitimateInterests = VendorVectorEncoder::read(in);
        return;
    case Fields::vendorsDisclosed:
        tcModel.vendorsDisclosed = VendorVectorEncoder::read(in);
        return;
    case Fields::vendorsAllowed:
        tcModel.vendorsAllowed = VendorVectorEncoder::read(in);
        return;
    case Fields::publisherRestrictions:
        tcModel.publisherRestrictions = PurposeRestrictionVectorEncoder::read(in);
        return;
    case Fields::supportOOB:
        break;
    }
    throw errors::DecodingError("Unable to set decoded version of the key: " + std::string(model::label(field)));
}

std::string bitsOf(auto&& write)
{
    BitWriter out;
    write(out);
    return out.toBitString();
}

void keyField(EncodedTCFKeys& keys, TCModel& tcModel, Fields field)
{
    const model::TCModelPropType value = tcModel.getField(field);
    const auto vectorOf = [&]() -> const model::Vector& {
        return std::get<std::reference_wrapper<model::Vector>>(value).get();
    };
    const auto fixedBits = [&](std::int32_t width) {
        return bitsOf([&](BitWriter& out) { FixedVectorEncoder::write(out, vectorOf(), width); });
    };
    const auto intBits = [&](std::int64_t v, std::int32_t width) {
        return bitsOf([&](BitWriter& out) { IntEncoder::write(out, v, width); });
    };
    switch (field) {
    case Fields::version: keys.version = std::get<std::int32_t>(value); return;
    case Fields::numCustomPurposes:
        keys.numCustomPurposes = intBits(customPurposeCount(tcModel), BitLength::numCustomPurposes);
        return;
    case Fields::cmpId: keys.cmpId = static_cast<std::int32_t>(intOf(std::get<model::StringOrNumber>(value))); return;
    case Fields::cmpVersion:
        keys.cmpVersion = static_cast<std::int32_t>(intOf(std::get<model::StringOrNumber>(value)));
        return;
    case Fields::policyVersion:
        keys.policyVersion = static_cast<std::int32_t>(intOf(std::get<model::StringOrNumber>(value)));
        return;
    case Fields::consentScreen:
        keys.consentScreen = intBits(intOf(std::get<model::StringOrNumber>(value)), BitLength::consentScreen);
        return;
    case Fields::vendorListVersion:
        keys.vendorListVersion = intBits(intOf(std::get<model::StringOrNumber>(value)), BitLength::vendorListVersion);
        return;
    case Fields::created:
    case Fields::lastUpdated:
        (field == Fields::created ? keys.created : keys.lastUpdated) = bitsOf([&](BitWriter& out) {
            DateEncoder::write(out, dateOf(std::get<std::optional<model::Date>>(value)), widthOf(field));
        });
        return;
    case Fields::consentLanguage:
        keys.consentLanguage = bitsOf(
            [&](BitWriter& out) { LangEncoder::write(out, std::get<std::string>(value), BitLength::consentLanguage); });
        return;
    case Fields::publisherCountryCode: keys.publisherCountryCode = std::get<std::string>(value); return;
    case Fields::isServiceSpecific: keys.isServiceSpecific = std::get<bool>(value) ? "1" : "0"; return;
    case Fields::useNonStandardStacks: keys.useNonStandardStacks = std::get<bool>(value) ? "1" : "0"; return;
    case Fields::purposeOneTreatment: keys.purposeOneTreatment = std::get<bool>(value) ? 1 : 0; return;
    case Fields::specialFeatureOptins: keys.specialFeatureOptins = fixedBits(widthOf(field)); return;
    case Fields::purposeConsents: keys.purposeConsents = fixedBits(widthOf(field)); return;
    case Fields::purposeLegitimateInterests: keys.purposeLegitimateInterests = fixedBits(widthOf(field)); return;
    case Fields::publisherConsents: keys.publisherConsents = fixedBits(widthOf(field)); return;
    case Fields::publisherLegitimateInterests: keys.publisherLegitimateInterests = fixedBits(widthOf(field)); return;
    case Fields::publisherCustomConsents: keys.publisherCustomConsents = fixedBits(customPurposeCount(tcModel)); return;
    case Fields::publisherCustomLegitimateInterests:
        keys.publisherCustomLegitimateInterests = fixedBits(customPurposeCount(tcModel));
        return;
    case Fields::vendorConsents: keys.vendorConsents = fixedBits(vectorOf().getMaxId()); return;
    case Fields::vendorLegitimateInterests: keys.vendorLegitimateInterests = fixedBits(vectorOf().getMaxId()); return;
    case Fields::vendorsDisclosed:
    case Fields::vendorsAllowed:
        (field == Fields::vendorsDisclosed ? keys.vendorsDisclosed : keys.vendorsAllowed) =
            bitsOf([&](BitWriter& out) { VendorVectorEncoder::write(out, vectorOf()); });
        return;
    case Fields::publisherRestrictions:
        keys.publisherRestrictions = bitsOf([&](BitWriter& out) {
            PurposeRestrictionVectorEncoder::write(
                out, std::get<std::reference_wrapper<model::PurposeRestrictionVector>>(value).get());
        });
        return;
    case Fields::supportOOB: break;
    }
    throw std::runtime_error("unknown field");
}

}  // namespace

void SegmentEncoder::write(BitWriter& out, TCModel& tcModel, Segment segment)
{
    const std::vector<Fields>& fields = fieldsToWrite(tcModel, segment);
    if (segment != Segment::CORE) IntEncoder::write(out, model::SegmentIDs::KEY_TO_ID(segment), BitLength::segmentType);
    for (Fields field : fields) wrapped(segment, field, [&] { writeField(out, tcModel, field); });
}

std::string SegmentEncoder::encode(TCModel& tcModel, Segment segment)
{
    BitWriter out;
    write(out, tcModel, segment);
    return Base64Url::encode(out);
}

void SegmentEncoder::read(BitReader& in, TCModel& tcModel, Segment segment)
{
    if (segment == Segment::CORE) {
        BitReader peek = in;
        const auto version = static_cast<std::int32_t>(peek.read(BitLength::version));
        // Only versions 1 and 2 have a layout; anything else is not a TC
        // string this reader could take for one.
        if (version != 1 && version != 2) throw errors::DecodingError("Invalid version " + std::to_string(version));
        tcModel.setVersion(version);
    } else {
        in.read(BitLength::segmentType);
    }
    const auto& sequence = fieldSequence();
    if (tcModel.getVersion() == 1) {
        for (Fields field : sequence.one) {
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

EncodedTCFKeys SegmentEncoder::encodeIabTCFKeys(TCModel& tcModel, Segment segment)
{
    const std::vector<Fields>& fields = fieldsToWrite(tcModel, segment);
    EncodedTCFKeys keys;
    for (Fields field : fields) wrapped(segment, field, [&] { keyField(keys, tcModel, field); });
    return keys;
}

}  // namespace vardenix::services::iabtcf::core::encoder
