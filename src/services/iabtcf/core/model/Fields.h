#pragma once

#include <boost/describe/enum.hpp>

namespace vardenix::services::iabtcf::core::model {

// The names of the TC model's fields. Each one has its description (name,
// width, encoder, model access, in-app key) in encoder/field/FieldTable.h,
// in this order; that table refuses to compile when one is missing.
BOOST_DEFINE_ENUM_CLASS(Fields, cmpId, cmpVersion, consentLanguage, consentScreen, created, supportOOB,
                        isServiceSpecific, lastUpdated, numCustomPurposes, policyVersion, publisherCountryCode,
                        publisherCustomConsents, publisherCustomLegitimateInterests, publisherLegitimateInterests,
                        publisherConsents, publisherRestrictions, purposeConsents, purposeLegitimateInterests,
                        purposeOneTreatment, specialFeatureOptins, useNonStandardStacks, vendorConsents,
                        vendorLegitimateInterests, vendorListVersion, vendorsAllowed, vendorsDisclosed, version)

}  // namespace vardenix::services::iabtcf::core::model
