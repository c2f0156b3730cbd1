#pragma once

// The texts of the TCF variant that are neither buttons, links nor
// switches: section headings, a vendor card's headings, the labels borrowed
// from the default variant for the publisher's own services, and the second
// layer with its two tabs. Every key is required and no field may be null.
//
// Twin texts: TCFSecondLayer.TCFSecondLayerDescription carries the same text
// as TCFSecondLayer.description wherever the system builds one
// (TCFSecondLayer::make takes it once and fills both); each is still a field
// of its own in equality, hash, text form and JSON.

#include <string>

#include "modules/records/Record.h"
#include "services/settings/Labels.h"
#include "services/settings/UISettingsInterface.h"

namespace vardenix::services::settings {

// The section headings of the TCF screen and its disclaimer.
struct TCFGeneralLabels {
    std::string disclaimer;
    std::string features;
    std::string iabVendors;
    std::string nonIabPurposes;
    std::string nonIabVendors;
    std::string purposes;
    bool operator==(const TCFGeneralLabels&) const = default;
};
VARDENIX_RECORD(TCFGeneralLabels, (disclaimer, features, iabVendors, nonIabPurposes, nonIabVendors, purposes))

// The headings of an IAB vendor card's detail lists and the text of its
// privacy-policy link; fixed English texts whatever the settings language.
// Not the vendor of the vendor list.
struct Vendor {
    std::string features;
    std::string legitimateInterest;
    std::string privacyPolicy;
    std::string purposes;
    std::string specialFeatures;
    std::string specialPurposes;
    bool operator==(const Vendor&) const = default;
};
VARDENIX_RECORD(Vendor, (features, legitimateInterest, privacyPolicy, purposes, specialFeatures, specialPurposes))

// The label texts of the TCF screen.
struct TCFLabels {
    TCFGeneralLabels general;
    // The default variant's labels, used for the publisher's own categories and services.
    Labels nonTCFLabels;
    Vendor vendor;
    bool operator==(const TCFLabels&) const = default;
};
VARDENIX_RECORD(TCFLabels, (general, nonTCFLabels, vendor))

// The titles of the second layer's purposes and vendors tabs.
struct TCFTabs {
    Label purposes;
    Label vendors;
    bool operator==(const TCFTabs&) const = default;
};
VARDENIX_RECORD(TCFTabs, (purposes, vendors))

// The texts of the TCF second layer.
struct TCFSecondLayer {
    std::string description;
    bool isOverlayEnabled = false;
    TCFTabs tabs;
    std::string title;
    // Twin of `description`; the one the header shows on the second layer.
    std::string TCFSecondLayerDescription;
    bool operator==(const TCFSecondLayer&) const = default;

    // Takes the title FIRST, unlike the field order; `TCFSecondLayerDescription`
    // takes `description`.
    static TCFSecondLayer make(std::string title, std::string description, bool isOverlayEnabled, TCFTabs tabs);
};
VARDENIX_RECORD(TCFSecondLayer, (description, isOverlayEnabled, tabs, title, TCFSecondLayerDescription))

}  // namespace vardenix::services::settings
