/*
 * Decides what goes into a TC string and in what order, at two levels. SegmentSequence is worked
 * out afresh from each model and its options and names the segments to write. FieldSequence is a
 * constant table, reached through shared(), whose forSegment gives the fields to write inside one
 * of those segments.
 */
#include "services/iabtcf/core/TCModel.h"
#include "services/iabtcf/core/encoder/sequence/FieldSequence.h"
#include "services/iabtcf/core/encoder/sequence/SegmentSequence.h"

namespace vardenix::services::iabtcf::core::encoder::sequence {

using model::Fields;
using model::Segment;

// List order is the order on the wire, so moving an entry changes the string. For example,
// numCustomPurposes stands before the two custom lists because their length depends on it.
FieldSequence::FieldSequence()
    : one{Fields::version,         Fields::created,       Fields::lastUpdated,     Fields::cmpId,
          Fields::cmpVersion,      Fields::consentScreen, Fields::consentLanguage, Fields::vendorListVersion,
          Fields::purposeConsents, Fields::vendorConsents},
      two{{Segment::CORE,
           {Fields::version, Fields::created, Fields::lastUpdated, Fields::cmpId, Fields::cmpVersion,
            Fields::consentScreen, Fields::consentLanguage, Fields::vendorListVersion, Fields::policyVersion,
            Fields::isServiceSpecific, Fields::useNonStandardStacks, Fields::specialFeatureOptins,
            Fields::purposeConsents, Fields::purposeLegitimateInterests, Fields::purposeOneTreatment,
            Fields::publisherCountryCode, Fields::vendorConsents, Fields::vendorLegitimateInterests,
            Fields::publisherRestrictions}},
          {Segment::PUBLISHER_TC,
           {Fields::publisherConsents, Fields::publisherLegitimateInterests, Fields::numCustomPurposes,
            Fields::publisherCustomConsents, Fields::publisherCustomLegitimateInterests}},
          {Segment::VENDORS_ALLOWED, {Fields::vendorsAllowed}},
          {Segment::VENDORS_DISCLOSED, {Fields::vendorsDisclosed}}}
{
}

const FieldSequence& FieldSequence::shared()
{
    // Built on the first call; C++ makes that initialisation thread-safe.
    static const FieldSequence sequence;
    return sequence;
}

const std::vector<Fields>& FieldSequence::forSegment(Segment segment) const
{
    // Static because the function returns a reference, which would dangle if the empty list were a
    // local.
    static const std::vector<Fields> none;
    const auto it = two.find(segment);
    return it == two.end() ? none : it->second;
}

SegmentSequence::SegmentSequence(const TCModel& tcModel, const std::optional<EncodingOptions>& options)
{
    // For another version both lists keep their default of the core alone.
    if (tcModel.getVersion() != 2) return;
    if (tcModel.getIsServiceSpecific()) {
        two.push_back(Segment::PUBLISHER_TC);
        return;
    }
    const bool forVendors = options && options->isForVendors.value_or(false);
    // Without options the result is core, disclosed. For vendors without out-of-band support it is
    // core, publisher; with support and a non-empty allowed list it is core, disclosed, allowed,
    // publisher.
    if (!forVendors || tcModel.getSupportOOB()) two.push_back(Segment::VENDORS_DISCLOSED);
    if (forVendors) {
        if (tcModel.getSupportOOB() && tcModel.vendorsAllowed.getSize() > 0) two.push_back(Segment::VENDORS_ALLOWED);
        two.push_back(Segment::PUBLISHER_TC);
    }
}

}  // namespace vardenix::services::iabtcf::core::encoder::sequence
