/*
 * Builds the sample records that the settings tests share. Small builders feed larger ones:
 * subService() and historyEntry() go into service(), services into category(), and these with
 * uiSettings() into extendedSettings(). Each call returns a new value, so a test may change its
 * copy freely. The samples mix filled, empty and absent fields and set some twin fields apart, so
 * that a reader or writer that drops or merges them is noticed. Tests search the written JSON for
 * some of these literals, so a change here may need one there.
 */
#include "tests/services/settings/SettingsModelSamples.h"

namespace vardenix::services::settings::modelSamples {

using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;

// The caller chooses what sets entries apart; language and versions are the same in each. The
// language stands between type and timestamp in the record, so the arguments do not map one to one
// onto its fields.
dataFacade::ConsentHistory historyEntry(CONSENT_ACTION action, bool status, CONSENT_TYPE type, double timestamp)
{
    return dataFacade::ConsentHistory{action, status,    type,
                                      "de",   timestamp, dataFacade::Versions{"SDK-1.0.0", "2.4.1", "7.0.3"}};
}

Language screenLanguage()
{
    return Language{{"de", "en", "fr"}, true, "de"};
}

Customization customization()
{
    // The 1 is the theme, and a test looks for it in the written text in order to replace it with
    // a fraction.
    return Customization{CustomizationColor{"#0045A5"}, CustomizationFont{"Inter, Helvetica", 14}, 1,
                         "https://cdn.example.test/logo.png"};
}

Links links()
{
    // The first link has no url and the other two have one, so both states of the optional field
    // go through each test that uses this sample.
    return Links{Link{"Cookie policy", std::nullopt}, Link{"Imprint", "https://example.test/imprint"},
                 Link{"Privacy policy", "https://example.test/privacy"}};
}

PoweredBy poweredBy()
{
    // The partner address is absent while its label is set: the two are separate fields, and
    // neither depends on the other here.
    return PoweredBy{true,          "Powered by",           std::nullopt,
                     "Our partner", "https://vardenix.com", "Vardenix Consent Management"};
}

Labels labels()
{
    GeneralLabels general =
        GeneralLabels::make("Accepted", "Denied", "Consent type", "Controller ID", "Copy", "Date", "Decision",
                            "Explicit", "Implicit", "Processor ID", "Show more", "Read more");
    // make() gives both twins the same text. Setting one afterwards is what lets a test notice a
    // reader that copies one field into the other.
    general.explicitLabel = "Explicit (by you)";
    DescriptionTitle history = DescriptionTitle::make("Your decisions so far", "History");
    history.descriptionTitleDescription = "Set apart from its twin";
    // The fields are filled by position. The changed history goes in sixth place, behind the
    // description title, and several neighbours have the same type, so a swap would compile.
    return Labels{
        general,
        ServiceLabels{DescriptionTitle::make("What is collected", "Data collected"),
                      DataDistributionTitle{"Processing location", "Transfer to third countries"},
                      DescriptionTitle::make("Why it is collected", "Data purposes"), "Data recipients", trickyText,
                      history, DescriptionTitle::make("On what grounds", "Legal basis"), "Processing company",
                      "Retention period", DescriptionTitle::make("How it works", "Technologies used"),
                      URLsTitle{"Cookie policy", "Data processing agreement", "Opt out", "Privacy policy"}}};
}

UISettings uiSettings()
{
    // The banner has no short text although its short form is switched on. FirstLayer::make() puts
    // it into both descriptions of the layer, and the assignment below then gives only the twin a
    // short text, so the first one is still written with a null.
    FirstLayerDescription banner = FirstLayerDescription::make(trickyText, std::nullopt, true);
    FirstLayer firstLayer = FirstLayer::make(banner, true, "We use cookies");
    firstLayer.firstLayerDescription.shortDescription = "Only the twin has a short text";
    // The first six values are the fields that both UI records share, from customization to the
    // privacy button; the record's own four follow.
    return UISettings{
        customization(),
        true,
        screenLanguage(),
        links(),
        poweredBy(),
        Button{false, "", std::nullopt},
        Buttons{Label{"Accept all"}, Button{true, "Deny", std::nullopt}, Label{"Save"},
                Button{true, "More", "https://example.test/more"}},
        firstLayer,
        labels(),
        SecondLayer::make("Privacy settings", "Choose what we may do", true,
                          Tabs{Button{true, "Categories", std::nullopt}, Button{true, "Services", std::nullopt}})};
}

TCFUISettings tcfUISettings()
{
    TCFFirstLayer firstLayer = TCFFirstLayer::make(TCFFirstLayerDescription::make(std::nullopt, "We and our partners"),
                                                   false, true, "Your privacy", "You can change this at any time.");
    // A test cuts this twin out of the JSON up to the first closing brace, so its texts must not
    // contain one.
    firstLayer.tcfFirstLayerDescription.additionalInfo = "Only the twin has additional information";
    TCFSecondLayer secondLayer =
        TCFSecondLayer::make("Manage settings", trickyText, false, TCFTabs{Label{"Purposes"}, Label{"Vendors"}});
    // Takes the edge values that uiSettings() leaves out: empty colour and font family, a negative
    // font size, theme 0, no logo, an empty language list and an unset selector flag. The selected
    // language is therefore not among the available ones, and the record has to keep it all the
    // same.
    return TCFUISettings{Customization{CustomizationColor{""}, CustomizationFont{"", -3}, 0, std::nullopt},
                         true,
                         Language{{}, std::nullopt, "en"},
                         links(),
                         poweredBy(),
                         Button{true, "", std::nullopt},
                         TCFButtons{Label{"Accept all"}, Button{false, "Deny all", std::nullopt}, Label{"Save"},
                                    Label{"Manage settings"}, Label{"Vendor list"}},
                         firstLayer,
                         TCFLabels{TCFGeneralLabels{"Disclaimer", "Features", "IAB vendors", "Non-IAB purposes",
                                                    "Non-IAB vendors", "Purposes"},
                                   labels(),
                                   Vendor{"Features", "Purposes processed by Legitimate Interest", "Privacy Policy",
                                          "Purposes processed by Consent", "Special Features", "Special Purposes"}},
                         secondLayer,
                         Toggles{Label{"Consent"}, Label{"Legitimate interest"}, LabelOnOff{"On", "Off"}}};
}

// Designated initializers must follow the order in which the fields are declared, so a new field
// goes in its declared place. The recipients are an empty list and the retention text is empty but
// present, which differs from service(), where both are filled.
BaseService subService(const std::string& id)
{
    return BaseService::make({
        .dataCollected = {"IP address"},
        .dataDistribution = DataDistribution{"Ireland", "United States"},
        .dataPurposes = {"Analytics"},
        .dataRecipients = {},
        .description = "Sub-consent " + id,
        .id = id,
        .language = Language{{"en"}, std::nullopt, "en"},
        .legalBasis = {"Art. 6 (1) (a)"},
        .name = "Sub processor",
        .processingCompany = ProcessingCompany{"Street 1, Dublin", "dpo@example.test", "Sub Ltd."},
        .retentionPeriodDescription = "",
        .technologiesUsed = {"Cookies", "Pixel"},
        .urls = URLs{"https://c", "https://d", "https://o", "https://p"},
        .version = "1.0." + id,
    });
}

// The id runs through the texts, so two services with different ids are unequal and easy to tell
// apart. For svc1 the name is Processor svc1, the version 3.1.svc1 and the sub-services svc1-a and
// svc1-b. Only the id hidden gives a hidden service.
Service service(const std::string& id, const std::string& categorySlug)
{
    // The history needs at least two entries that differ, because a test swaps the first two. One
    // timestamp ends in .5, which a double holds exactly, the other in .456, which it does not, so
    // the writer has to give enough digits to restore it.
    Service made = Service::make({
        .dataCollected = {"Clicks", "Device information"},
        .dataDistribution = DataDistribution{"European Union", trickyText},
        .dataPurposes = {"Marketing", "Analytics"},
        .dataRecipients = {"Processor GmbH", "Subprocessor Inc."},
        .description = "Service " + id,
        .id = id,
        .language = Language{{"de", "en"}, std::nullopt, "en"},
        .legalBasis = {"Consent"},
        .name = "Processor " + id,
        .processingCompany = ProcessingCompany{"Main street 5", "Ms. Officer", "Processor GmbH"},
        .retentionPeriodDescription = "Two years",
        .technologiesUsed = {"Cookies"},
        .urls = URLs{"https://cookies", "https://dpa", "https://opt-out", "https://privacy"},
        .version = "3.1." + id,
        .categorySlug = categorySlug,
        .consent =
            Consent{{historyEntry(CONSENT_ACTION::INITIAL_PAGE_LOAD, false, CONSENT_TYPE::IMPLICIT, 1700000000.5),
                     historyEntry(CONSENT_ACTION::UPDATE_SERVICES, true, CONSENT_TYPE::EXPLICIT, 1700000123.456)},
                    true},
        .isEssential = false,
        .isHidden = id == "hidden",
        .processorId = "processor-" + id,
        .subServices = {subService(id + "-a"), subService(id + "-b")},
    });
    return made;
}

Category category()
{
    // Both services carry the slug of their category. svc1 has to come first, since tests edit the
    // first match in the written text.
    return Category::make("Measure how the app is used", false, false, "Marketing",
                          {service("svc1", "marketing"), service("svc2", "marketing")}, "marketing");
}

ExtendedSettings extendedSettings()
{
    // The list settings hold two or more elements where a test swaps the first two, and tcf is set
    // because tests dereference it. The second category is the opposite of the first: hidden, with
    // empty texts and a single hidden service. The version rules include a negative number.
    return ExtendedSettings{"controller-1",
                            "settings-1",
                            false,
                            uiSettings(),
                            std::nullopt,
                            "7.0.3",
                            true,
                            {category(), Category::make("", false, true, "", {service("hidden", "none")}, "none")},
                            {DataExchangeSetting{{"dataLayer"}, 0}, DataExchangeSetting{{"consent", "ucEvent"}, 1}},
                            {0, 2, -1},
                            TCFOptions{5,
                                       3,
                                       "/browser-sdk/1.7.1/cookie-bridge.html",
                                       "https://bridge.example.test:443",
                                       true,
                                       false,
                                       "DE",
                                       false,
                                       {1, 8, 755},
                                       {2, 42}}};
}

}  // namespace vardenix::services::settings::modelSamples
