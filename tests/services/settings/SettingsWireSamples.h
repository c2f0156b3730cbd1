/*
 * Builds JSON trees in memory for the settings tests. settingsObject assembles a whole settings
 * document from the label, customization, TCF and reference objects, while templateObject makes a
 * consent template that stands alone. The builders return a new object on each call, so a test can
 * erase or overwrite keys without affecting another test. Once the changes are made, text turns
 * the tree into the string that the readers take.
 */
#pragma once

// Minimal complete wire documents, as JSON objects that a test changes key by
// key before serializing: every required key present, optional keys absent.

#include <string>

#include <boost/json.hpp>

namespace vardenix::services::settings::samples {

// Each value is its own key with "L:" in front, so "copy" holds "L:copy". If a text lands in the
// wrong field, the value itself tells which key it came from. A required label left out of the
// list would make readers refuse every document built by settingsObject.
inline boost::json::object labelsObject()
{
    boost::json::object labels;
    for (const char* key : {"accepted",
                            "btnAcceptAll",
                            "btnBannerReadMore",
                            "btnDeny",
                            "btnMore",
                            "btnSave",
                            "categories",
                            "consentType",
                            "cookiePolicyInfo",
                            "cookiePolicyLinkText",
                            "copy",
                            "dataCollectedInfo",
                            "dataCollectedList",
                            "dataRecipientsList",
                            "dataRecipientsListInfo",
                            "dataPurposes",
                            "dataPurposesInfo",
                            "date",
                            "decision",
                            "denied",
                            "descriptionOfService",
                            "explicit",
                            "firstLayerTitle",
                            "furtherInformationOptOut",
                            "headerCenterSecondary",
                            "headerCorner",
                            "history",
                            "historyDescription",
                            "implicit",
                            "imprintLinkText",
                            "legalBasisList",
                            "legalBasisInfo",
                            "linkToDpaInfo",
                            "locationOfProcessing",
                            "optOut",
                            "partnerPoweredByLinkText",
                            "policyOf",
                            "poweredBy",
                            "privacyPolicyLinkText",
                            "processingCompanyTitle",
                            "retentionPeriod",
                            "showMore",
                            "technologiesUsed",
                            "technologiesUsedInfo",
                            "titleCenterSecondary",
                            "titleCorner",
                            "transferToThirdCountries"}) {
        // The std::string is needed for the concatenation, since two character pointers can't be
        // added.
        labels[key] = std::string("L:") + key;
    }
    return labels;
}

inline boost::json::object customizationObject()
{
    // Boost.JSON makes an object from a braced list whose elements are all pairs that start with a
    // text, which is how "color" and "font" become nested objects here.
    return boost::json::object{{"color", {{"primary", "#0045A5"}}},
                               {"font", {{"family", "Inter"}, {"size", 16}}},
                               {"logoUrl", "https://pub.example/logo.png"}};
}

// The texts carry the prefix "T:" to keep them apart from the labels. The key "firstLayerTitle"
// occurs in both objects, with "T:firstLayerTitle" here and "L:firstLayerTitle" there, so a mix-up
// is visible.
inline boost::json::object tcf2Object()
{
    boost::json::object tcf;
    for (const char* key : {"buttonsAcceptAllLabel",
                            "buttonsDenyAllLabel",
                            "buttonsSaveLabel",
                            "firstLayerDescription",
                            "firstLayerTitle",
                            "labelsDisclaimer",
                            "labelsFeatures",
                            "labelsIabVendors",
                            "labelsNonIabPurposes",
                            "labelsNonIabVendors",
                            "labelsPurposes",
                            "linksManageSettingsLabel",
                            "linksVendorListLinkLabel",
                            "publisherCountryCode",
                            "secondLayerDescription",
                            "secondLayerTitle",
                            "tabsPurposeLabel",
                            "tabsVendorsLabel",
                            "togglesConsentToggleLabel",
                            "togglesLegIntToggleLabel",
                            "togglesSpecialFeaturesToggleOff",
                            "togglesSpecialFeaturesToggleOn"}) {
        tcf[key] = std::string("T:") + key;
    }
    // Keys that need a flag, a number, a list or a particular text can't take the generated value
    // and are set one by one.
    tcf["buttonsDenyAllIsEnabled"] = true;
    tcf["cmpId"] = 12;
    tcf["cmpVersion"] = 2;
    tcf["consensuDomain"] = "https://bridge.example";
    tcf["consensuScriptPath"] = "/bridge.html";
    tcf["firstLayerAdditionalInfo"] = "more";
    tcf["firstLayerHideToggles"] = false;
    tcf["gdprApplies"] = true;
    tcf["purposeOneTreatment"] = false;
    // The braces make arrays, even with a single element: the result is [8,10] here and [1] on the
    // next line.
    tcf["selectedVendorIds"] = {8, 10};
    tcf["selectedStacks"] = {1};
    tcf["scope"] = "SERVICE";
    return tcf;
}

// A consent-template reference of the settings document.
inline boost::json::object referenceObject(const char* templateId = "B7qLx2Zp9", const char* version = "1.2.0")
{
    // The default id and version equal those of templateObject, so an unchanged reference and an
    // unchanged template belong together. The slug "marketing" is that of the only category in
    // settingsObject. The list of sub-consents is empty but present, because a reference without
    // that key is refused.
    return boost::json::object{
        {"description", "ref"},        {"templateId", templateId},           {"version", version},
        {"categorySlug", "marketing"}, {"defaultConsentStatus", false},      {"isDeactivated", false},
        {"isHidden", false},           {"subConsents", boost::json::array{}}};
}

inline boost::json::object settingsObject()
{
    // The lists of categories and consent templates hold one element each, so a test can reach it
    // with index 0 and change it in place. The two addresses without a value are written as null
    // and not left out. The TCF block is filled although tcf2Enabled is false. Elements that are
    // objects are spelled out as boost::json::object inside boost::json::array, because a bare
    // braced list of pairs would itself become an object.
    return boost::json::object{
        {"showInitialViewForVersionChange", {"major"}},
        {"backgroundOverlay", boost::json::array{boost::json::object{{"darken", 1}, {"target", {1}}}}},
        {"bannerMessage", "banner"},
        {"bannerMobileDescription", "short"},
        {"bannerMobileDescriptionIsActive", false},
        {"btnDenyIsVisible", true},
        {"btnMoreInfoActionSelection", 0},
        {"btnMoreInfoIsVisible", true},
        {"categories", boost::json::array{boost::json::object{{"categorySlug", "marketing"},
                                                              {"description", "d"},
                                                              {"isEssential", false},
                                                              {"isHidden", false},
                                                              {"label", "Marketing"}}}},
        {"consentTemplates", boost::json::array{referenceObject()}},
        {"dataExchangeOnPage", boost::json::array{boost::json::object{{"names", {"dl"}}, {"type", 1}}}},
        {"displayOnlyForEU", false},
        {"enablePoweredBy", true},
        {"labels", labelsObject()},
        {"language", "en"},
        {"languagesAvailable", {"en"}},
        {"moreInfoButtonUrl", nullptr},
        {"partnerPoweredByUrl", nullptr},
        {"privacyButtonIsVisible", true},
        {"privacyPolicyUrl", "https://pub.example/privacy"},
        {"settingsId", "S1"},
        {"showLanguageDropdown", false},
        {"customization", customizationObject()},
        {"tcf2", tcf2Object()},
        {"tcf2Enabled", false},
        {"version", "1.0.0"},
    };
}

// A consent template with its twelve required keys only.
inline boost::json::object templateObject(const char* templateId = "B7qLx2Zp9", const char* version = "1.2.0")
{
    // The description "template" differs from the "ref" of a reference, which shows which of the
    // two was read. The tests that compare a whole record repeat these values as literals, so a
    // change here must be made there too. List values are arrays, since "dataProcessors" and
    // "dataPurposes" don't accept a lone text.
    return boost::json::object{{"description", "template"},
                               {"templateId", templateId},
                               {"version", version},
                               {"dataProcessors", {"Processor Ltd."}},
                               {"dataPurposes", {"Analytics"}},
                               {"language", "en"},
                               {"legalGround", "Art. 6 (1) (a) GDPR"},
                               {"linkToDpa", "https://p.example/dpa"},
                               {"locationOfProcessing", "European Union"},
                               {"optOutUrl", "https://p.example/opt-out"},
                               {"policyOfProcessorUrl", "https://p.example/privacy"},
                               {"processingCompany", "Processor Ltd."}};
}

// The output is compact, without whitespace between the parts, and an object's text ends in its
// closing brace. Tests that cut off this last character to append another key rely on that.
// Passing an object or array works through the implicit conversion to boost::json::value.
inline std::string text(const boost::json::value& value)
{
    return boost::json::serialize(value);
}

}  // namespace vardenix::services::settings::samples
