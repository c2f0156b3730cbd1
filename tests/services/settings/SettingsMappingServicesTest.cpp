/*
 * Checks the mapping rules one at a time on small documents built in memory, mostly as tables of
 * cases. The sample templates carry their own id, version and key in their texts, so an expected
 * value shows exactly which field of which template was used. The tests go from categories to
 * services, then to template lookup, the fallback rules for single fields and finally the identity
 * ids. Several rules are checked twice, by calling the resolver directly and by mapping a service,
 * so that a resolver that is right but not used is noticed too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "platform/foundation/Random.h"
#include "services/settings/MappingServices.h"
#include "tests/services/settings/SettingsMappingSamples.h"

namespace vardenix::services::settings {
namespace {

// The random source of the identity ids.
platform::Random& ids()
{
    // The object behind the pointer has to outlive this call, since the tests use the reference
    // afterwards.
    return *platform::secureRandom();
}

using namespace mappingSamples;
using modules::records::toString;
using Templates = std::vector<LegacyHashService>;

// Slug and service ids of each mapped category, in order.
using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Keeps the order of categories and services and also keeps empty categories, so that comparing
// two layouts checks grouping, order and the presence of the catch-all together.
Layout layoutOf(const std::vector<Category>& categories)
{
    Layout layout;
    for (const Category& category : categories) {
        // This local list hides the function ids() inside the loop.
        std::vector<std::string> ids;
        for (const Service& service : category.services) {
            ids.push_back(service.id);
        }
        layout.emplace_back(category.slug, ids);
    }
    return layout;
}

// Makes one template per id, each in version 1. References used with these templates must ask for
// exactly that version, or the mapping throws.
Templates templatesFor(const std::vector<std::string>& ids)
{
    Templates templates;
    for (const std::string& id : ids) {
        templates.push_back(consentTemplate(id, "1"));
    }
    return templates;
}

TEST(SettingsMappingCategories, PublisherCategoriesInOrderThenTheCatchAll)
{
    // Each row gives a document's categories and references and the layout they must lead to.
    // Slugs are compared exactly, so `X` and `x ` do not match `x`. Within a category the services
    // follow the order of the references, and the catch-all closes the list even if the document
    // has a `none` category of its own.
    struct Case {
        const char* label;
        std::vector<LegacyCategory> categories;
        std::vector<LegacyService> references;
        Layout expected;
    };
    const std::vector<Case> cases = {
        {"no categories: only the catch-all, with the none services",
         {},
         {reference("A", "1", "none"), reference("B", "1", "x"), reference("C", "1", "none")},
         {{"none", {"A", "C"}}}},
        {"the catch-all exists without any none service",
         {category("x"), category("y")},
         {reference("B", "1", "y"), reference("A", "1", "x"), reference("C", "1", "y")},
         {{"x", {"A"}}, {"y", {"B", "C"}}, {"none", {}}}},
        {"a reference whose slug names no category and is not none yields nothing",
         {category("x")},
         {reference("A", "1", "X"), reference("B", "1", "x "), reference("C", "1", "x")},
         {{"x", {"C"}}, {"none", {}}}},
        {"a publisher category named none gets the none services, and so does the catch-all",
         {category("none"), category("x")},
         {reference("A", "1", "none")},
         {{"none", {"A"}}, {"x", {}}, {"none", {"A"}}}},
        {"two categories with one slug each get the service",
         {category("x"), category("x")},
         {reference("A", "1", "x")},
         {{"x", {"A"}}, {"x", {"A"}}, {"none", {}}}},
        {"nothing at all still gives the catch-all", {}, {}, {{"none", {}}}},
    };
    for (const auto& c : cases) {
        // Templates for A, B and C are supplied to every row, so a service missing from the layout
        // is due to its slug and not to its template.
        const auto categories =
            mapCategories(document(c.categories, c.references), templatesFor({"A", "B", "C"}), ids());
        EXPECT_EQ(layoutOf(categories), c.expected) << c.label;
    }
}

TEST(SettingsMappingCategories, CatchAllIsHiddenNotEssentialAndHidesItsServices)
{
    // The reference is on by default but not marked hidden. The checks below can then tell that
    // consent comes from the reference, while being hidden comes from the catch-all.
    const LegacySettings settings =
        document({category("x")}, {reference("A", "1", "none", [](auto& r) { r.defaultConsentStatus = true; })});
    const auto categories = mapCategories(settings, templatesFor({"A"}), ids());
    // One publisher category and the catch-all; the fatal check protects the reads of front() and
    // back().
    ASSERT_EQ(categories.size(), 2u);

    const Category& catchAll = categories.back();
    EXPECT_EQ(catchAll.slug, "none");
    EXPECT_EQ(catchAll.description, "");
    EXPECT_EQ(catchAll.categoryDescription, "");
    EXPECT_EQ(catchAll.label, "");
    EXPECT_FALSE(catchAll.isEssential);
    EXPECT_TRUE(catchAll.isHidden);
    ASSERT_EQ(catchAll.services.size(), 1u);
    // The reference itself is not hidden, so this value can only come from the category.
    EXPECT_TRUE(catchAll.services[0].isHidden);
    EXPECT_FALSE(catchAll.services[0].isEssential);
    EXPECT_TRUE(catchAll.services[0].consent.status);
    EXPECT_EQ(catchAll.services[0].categorySlug, "none");

    const Category& publisher = categories.front();
    // The printed form covers the whole record at once. It also shows that both description fields
    // take the same text and that a category nobody refers to keeps an empty service list.
    EXPECT_EQ(toString(publisher),
              "Category(description=about x, categoryDescription=about x, isEssential=false, "
              "isHidden=false, label=Label x, services=[], slug=x)");
}

TEST(SettingsMappingServices, ConsentStatusEssentialAndHiddenFollowCategoryAndReference)
{
    struct Case {
        bool categoryEssential;
        bool categoryHidden;
        bool defaultConsentStatus;
        bool referenceHidden;
        bool status;
        bool isHidden;
    };
    // The last two columns follow two rules: consent is on if the category is essential or the
    // reference is on by default, and a service is hidden if the category or the reference is
    // hidden. For example, the row with an essential category and a default of false still gives a
    // status of true.
    const std::vector<Case> cases = {
        {false, false, false, false, false, false}, {false, false, true, false, true, false},
        {true, false, false, false, true, false},   {true, false, true, false, true, false},
        {false, true, false, false, false, true},   {false, false, false, true, false, true},
        {false, true, true, true, true, true},      {true, true, false, false, true, true},
    };
    for (const auto& c : cases) {
        const LegacyCategory legacyCategory = category("x", c.categoryEssential, c.categoryHidden);
        const LegacyService legacyService = reference("A", "1", "x", [&](auto& r) {
            r.defaultConsentStatus = c.defaultConsentStatus;
            r.isHidden = c.referenceHidden;
        });
        // to_string prints a bool as 0 or 1, so a failing row is named by its four inputs.
        const std::string label = "essential=" + std::to_string(c.categoryEssential) +
                                  " categoryHidden=" + std::to_string(c.categoryHidden) +
                                  " default=" + std::to_string(c.defaultConsentStatus) +
                                  " referenceHidden=" + std::to_string(c.referenceHidden);

        // The two resolvers are called directly first; the mapped service below must then carry
        // the same values.
        EXPECT_EQ(resolveStatus(legacyService, legacyCategory), c.status) << label;
        EXPECT_EQ(resolveIsHidden(legacyService, legacyCategory), c.isHidden) << label;

        const Service service = mapService(legacyService, templatesFor({"A"}), legacyCategory, ids());
        EXPECT_EQ(service.consent.status, c.status) << label;
        EXPECT_TRUE(service.consent.history.empty()) << label;
        // Being essential is taken from the category alone and does not depend on the reference's
        // default.
        EXPECT_EQ(service.isEssential, c.categoryEssential) << label;
        EXPECT_EQ(service.isHidden, c.isHidden) << label;
    }
}

TEST(SettingsMappingServices, ServiceFieldsComeFromItsReferenceAndTemplate)
{
    // S brings its own description and T has none, so one sub-service shows the reference's text
    // and the other falls back to its template.
    const LegacyService legacyService = reference("A", "2", "x", [](auto& r) {
        r.defaultConsentStatus = true;
        r.subConsents = {subConsent("S", "1", std::string("sub from the reference")), subConsent("T", "1")};
    });
    // Decoys: the same ids in other versions, and a later duplicate of A@2.
    Templates templates = {consentTemplate("A", "1"), consentTemplate("T", "1"), consentTemplate("S", "2"),
                           consentTemplate("A", "2"), consentTemplate("S", "1")};
    LegacyHashService laterDuplicate = consentTemplate("A", "2");
    // Only this field differs from the earlier A@2, so a lookup that took the last match would
    // show up as a wrong name.
    laterDuplicate.dataProcessor = "later duplicate";
    templates.push_back(laterDuplicate);

    const Service service = mapService(legacyService, templates, category("x"), ids());
    // The id is random, so its form is checked here and the expected record below simply takes it
    // over.
    EXPECT_TRUE(isIdentityId(service.processorId)) << service.processorId;

    const std::string a = "A@2:";
    const Language templateLanguage{{"en", "de"}, std::nullopt, "en"};
    // Builds the expected sub-service by position, so the values must stay in the order in which
    // BaseService declares its fields. The description is passed in because it is the one text
    // that differs in origin between S and T.
    const auto sub = [&](const std::string& id, const std::string& description) {
        const std::string t = id + "@1:";
        return BaseService{
            {t + "dataCollected1", t + "dataCollected2"},
            {t + "locationOfProcessing", t + "thirdCountryTransfer"},
            {t + "dataPurposesList1", t + "dataPurposesList2"},
            {t + "dataRecipients"},
            description,
            description,
            id,
            templateLanguage,
            {t + "legalBasis1", t + "legalBasis2"},
            t + "dataProcessor",
            {t + "addressOfProcessingCompany", t + "dataProtectionOfficer", t + "nameOfProcessingCompany"},
            t + "retentionPeriodDescription",
            {t + "technology"},
            {t + "cookiePolicyURL", t + "linkToDpa", t + "optOutUrl", t + "privacyPolicyURL"},
            "1"};
    };
    // The first fifteen values match those of a sub-service, but in version 2. After them come the
    // fields that only a full service has: slug, consent, two flags, processor id and
    // sub-services.
    const Service expected{
        {a + "dataCollected1", a + "dataCollected2"},
        {a + "locationOfProcessing", a + "thirdCountryTransfer"},
        {a + "dataPurposesList1", a + "dataPurposesList2"},
        {a + "dataRecipients"},
        a + "descriptionOfService",
        a + "descriptionOfService",
        "A",
        templateLanguage,
        {a + "legalBasis1", a + "legalBasis2"},
        a + "dataProcessor",
        {a + "addressOfProcessingCompany", a + "dataProtectionOfficer", a + "nameOfProcessingCompany"},
        a + "retentionPeriodDescription",
        {a + "technology"},
        {a + "cookiePolicyURL", a + "linkToDpa", a + "optOutUrl", a + "privacyPolicyURL"},
        "2",
        "x",
        Consent{{}, true},
        false,
        false,
        service.processorId,
        {sub("S", "sub from the reference"), sub("T", "T@1:descriptionOfService")}};
    // The printed forms are compared first because a difference is easier to find there; the
    // second comparison uses the record's own equality.
    EXPECT_EQ(toString(service), toString(expected));
    EXPECT_EQ(service, expected);
}

TEST(SettingsMappingServices, AReferenceWithoutItsTemplateFailsTheWholeMapping)
{
    // Each row holds input that cannot be mapped and the exact message expected. The message has
    // to name the template and version at fault, which for a missing sub-consent is the
    // sub-consent's template and not that of its parent.
    struct Case {
        const char* label;
        std::vector<LegacyService> references;
        Templates templates;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the template exists only in another version",
         {reference("A", "2", "x")},
         {consentTemplate("A", "1"), consentTemplate("A", "2.0")},
         "The consent templates lack template A in version 2"},
        {"a sub-consent's template is missing",
         {reference("A", "1", "x", [](auto& r) { r.subConsents = {subConsent("S", "1")}; })},
         {consentTemplate("A", "1")},
         "The consent templates lack template S in version 1"},
        {"the template list is empty",
         {reference("A", "1", "none")},
         {},
         "The consent templates lack template A in version 1"},
        {"a template names no data processor",
         {reference("A", "1", "x")},
         {[] {
             // The sample template fills both processor fields, and one of them is enough for a
             // name. Both must be emptied to reach this failure.
             LegacyHashService t = consentTemplate("A", "1");
             t.dataProcessor = std::nullopt;
             t.dataProcessors.clear();
             return t;
         }()},
         "Consent template A in version 1 names no data processor"},
    };
    for (const auto& c : cases) {
        const LegacySettings settings = document({category("x")}, c.references);
        // A try block is used instead of EXPECT_THROW because the message is compared as well. An
        // exception of another type is not caught here and fails the test.
        try {
            mapSettings(settings, c.templates, std::nullopt, ids());
            // Reached only if the mapping returns normally, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << c.label << ": mapped without failing";
        } catch (const SettingsMappingError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.label;
        }
        // The failure already arises while categories are mapped, so a caller of mapCategories
        // alone gets it too.
        EXPECT_THROW(mapCategories(settings, c.templates, ids()), SettingsMappingError) << c.label;
    }
}

TEST(SettingsMappingServices, TemplateLookupTakesTheFirstExactIdAndVersion)
{
    LegacyHashService first = consentTemplate("A", "1");
    // The two templates share id and version, and their different processors make it possible to
    // tell them apart.
    first.dataProcessor = "first";
    LegacyHashService second = consentTemplate("A", "1");
    second.dataProcessor = "second";
    const Templates templates = {consentTemplate("A", "1.0"), consentTemplate("a", "1"), first, second};

    // Comparing addresses shows that the lookup returns the element of the given list itself. Of
    // the two equal entries at positions 2 and 3, the first one wins. The list must stay alive as
    // long as the result is used.
    EXPECT_EQ(&findServicesFromHashArray(reference("A", "1", "x"), templates), &templates[2]);
    // Versions are compared as text, so 1.0 and 1 are different.
    EXPECT_EQ(&findServicesFromHashArray(subConsent("A", "1.0"), templates), &templates[0]);
    // A template can itself serve as the key. It also shows that ids are case-sensitive, since `a`
    // does not find `A`.
    EXPECT_EQ(&findServicesFromHashArray(templates[1], templates), &templates[1]);
    // An empty version matches only an empty version; it does not stand for whichever is there.
    EXPECT_THROW(findServicesFromHashArray(subConsent("A", ""), templates), SettingsMappingError);
}

TEST(SettingsMappingServices, EveryMappedReferenceUsesTheTemplateTheLookupFinds)
{
    // Ids that sort close together or are prefixes of each other, versions
    // that differ only slightly, and pairs given twice with different facts,
    // in no particular order.
    Templates templates;
    // The processor text marks each entry, so the name of a mapped service reveals which template
    // it was made from.
    const auto add = [&](const std::string& id, const std::string& version, const std::string& processor) {
        LegacyHashService t = consentTemplate(id, version);
        t.dataProcessor = processor;
        templates.push_back(t);
    };
    // The order is deliberately unsorted, and A and B in version 1 both occur twice. A lookup that
    // sorted the list without keeping equal entries in their original order could pick the second
    // one.
    add("B", "1", "B1");
    add("A", "1.0", "A1.0");
    add("AB", "1", "AB1");
    add("A", "1", "A1-first");
    add("A ", "1", "A space");
    add("B", "1", "B1-second");
    add("a", "1", "a1");
    add("A", "1", "A1-second");
    add("A", "10", "A10");
    // An entry with empty id and version is a key like the others and is asked for by a
    // sub-consent below.
    add("", "", "empty");

    // The references also reach templates through their sub-consents, so services and sub-services
    // are both compared with the plain lookup.
    LegacySettings settings = document(
        {category("x")}, {reference("A", "1", "x",
                                    [](LegacyService& r) {
                                        r.subConsents = {subConsent("AB", "1"), subConsent("A", "10")};
                                    }),
                          reference("B", "1", "x", [](LegacyService& r) { r.subConsents = {subConsent("", "")}; }),
                          reference("A ", "1", "x"), reference("a", "1", "x"), reference("A", "1.0", "x")});
    const std::vector<Category> categories = mapCategories(settings, templates, ids());

    // All references name the category x, so service i belongs to reference i. The fatal check has
    // to hold before the two lists are read side by side.
    ASSERT_EQ(categories.front().services.size(), settings.consentTemplates.size());
    for (std::size_t i = 0; i < settings.consentTemplates.size(); ++i) {
        const LegacyService& legacy = settings.consentTemplates[i];
        const Service& mapped = categories.front().services[i];
        // Tests agreement with the single lookup, whose own behaviour is fixed by the test before.
        EXPECT_EQ(mapped.name, *findServicesFromHashArray(legacy, templates).dataProcessor) << legacy.templateId;
        ASSERT_EQ(mapped.subServices.size(), legacy.subConsents.size());
        for (std::size_t k = 0; k < legacy.subConsents.size(); ++k) {
            EXPECT_EQ(mapped.subServices[k].name,
                      *findServicesFromHashArray(legacy.subConsents[k], templates).dataProcessor)
                << legacy.subConsents[k].templateId;
        }
    }
    // These fixed names catch the case in which the lookup and the mapping are wrong in the same
    // way: for each doubled pair the first entry must win.
    EXPECT_EQ(categories.front().services[0].name, "A1-first");
    EXPECT_EQ(categories.front().services[1].name, "B1");

    // The reference is added behind several that can be mapped, so one missing template is enough
    // to fail the mapping although the others are found.
    settings.consentTemplates.push_back(reference("A", "2", "x"));
    try {
        (void)mapCategories(settings, templates, ids());
        ADD_FAILURE() << "a reference without its template must fail the mapping";
    } catch (const SettingsMappingError& error) {
        EXPECT_STREQ(error.what(), "The consent templates lack template A in version 2");
    }
}

// One resolution rule over a template changed by `change`.
struct RuleCase {
    const char* label;
    // Changes the complete sample template before the rule is applied. A function that does
    // nothing therefore tests the preferred field, and a case only has to empty what it wants to
    // be passed over.
    std::function<void(LegacyHashService&)> change;
    // Holds the whole list for a list rule and exactly one element for a text rule.
    std::vector<std::string> expected;
};

// Applies one list resolver to a fresh template for each case, so changes do not carry over from
// one case to the next.
void checkListRule(const char* rule, std::vector<std::string> (*resolve)(const LegacyHashService&),
                   const std::vector<RuleCase>& cases)
{
    for (const auto& c : cases) {
        LegacyHashService t = consentTemplate("A", "1");
        c.change(t);
        EXPECT_EQ(resolve(t), c.expected) << rule << ": " << c.label;
    }
}

void checkTextRule(const char* rule, std::string (*resolve)(const LegacyHashService&),
                   const std::vector<RuleCase>& cases)
{
    for (const auto& c : cases) {
        LegacyHashService t = consentTemplate("A", "1");
        c.change(t);
        // A fatal check ends only this helper and not the calling test, but that is enough to keep
        // front() from being called on an empty list.
        ASSERT_EQ(c.expected.size(), 1u) << c.label;
        EXPECT_EQ(resolve(t), c.expected.front()) << rule << ": " << c.label;
    }
}

TEST(SettingsMappingRules, ListsWithTheirFallbacks)
{
    // The fallback depends on the number of elements and not on their content. A list holding one
    // empty text is therefore kept, and if both lists are empty the result is empty.
    checkListRule(
        "dataPurposes", resolveDataPurposesList,
        {{"the list when it holds something", [](auto&) {}, {"A@1:dataPurposesList1", "A@1:dataPurposesList2"}},
         {"dataPurposes when the list is empty", [](auto& t) { t.dataPurposesList.clear(); }, {"A@1:dataPurposes"}},
         {"both empty",
          [](auto& t) {
              t.dataPurposesList.clear();
              t.dataPurposes.clear();
          },
          {}},
         {"a list of one empty text is not empty", [](auto& t) { t.dataPurposesList = {""}; }, {""}}});
    // The fallback here is a single text that gets wrapped in a list. That is why an empty
    // legalGround gives a list of one empty text, where the rule above gives an empty list.
    checkListRule(
        "legalBasis", resolveLegalBasisList,
        {{"the list when it holds something", [](auto&) {}, {"A@1:legalBasis1", "A@1:legalBasis2"}},
         {"legalGround when the list is empty", [](auto& t) { t.legalBasisList.clear(); }, {"A@1:legalGround"}},
         {"an empty legalGround still gives one element",
          [](auto& t) {
              t.legalBasisList.clear();
              t.legalGround = "";
          },
          {""}}});
}

TEST(SettingsMappingRules, LoneStringListsAreTakenByTheirKey)
{
    // A template file holds lone texts where lists are expected; the reader
    // makes them lists of one, and each property names its own key.
    const LegacyHashService t = readConsentTemplates(R"([{"description":null,"templateId":"A","version":"1",
        "dataProcessors":["P"],"dataPurposes":["fallback"],"language":"en","legalGround":"g","linkToDpa":"",
        "locationOfProcessing":"","optOutUrl":"","policyOfProcessorUrl":"","processingCompany":"",
        "dataCollectedList":"IP address","dataPurposesList":"Analytics","dataRecipientsList":"Recipient",
        "technologyUsed":"Cookies"}])")
                                    .front();
    struct Case {
        LEGACY_STRING_TO_LIST_PROPERTIES property;
        std::vector<std::string> expected;
    };
    // Every property has a different text, so mixing up two keys cannot go unnoticed.
    const std::vector<Case> cases = {
        {LEGACY_STRING_TO_LIST_PROPERTIES::DATA_COLLECTED_LIST, {"IP address"}},
        {LEGACY_STRING_TO_LIST_PROPERTIES::DATA_PURPOSES_LIST, {"Analytics"}},
        {LEGACY_STRING_TO_LIST_PROPERTIES::DATA_RECIPIENTS_LIST, {"Recipient"}},
        {LEGACY_STRING_TO_LIST_PROPERTIES::TECHNOLOGY_USED, {"Cookies"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveStringToList(t, c.property), c.expected) << s(c.property);
    }
    // The lone text became a list with one element, which takes precedence over the value
    // `fallback` in dataPurposes.
    EXPECT_EQ(resolveDataPurposesList(t), (std::vector<std::string>{"Analytics"}));

    // The same four lists are checked once more in a mapped record, to show that each one lands in
    // the right field.
    const BaseService base = mapBaseService(subConsent("A", "1"), {t});
    EXPECT_EQ(base.dataCollected, (std::vector<std::string>{"IP address"}));
    EXPECT_EQ(base.dataPurposes, (std::vector<std::string>{"Analytics"}));
    EXPECT_EQ(base.dataRecipients, (std::vector<std::string>{"Recipient"}));
    EXPECT_EQ(base.technologiesUsed, (std::vector<std::string>{"Cookies"}));

    LegacyHashService empty = t;
    // An empty list stays empty; this resolver has no fallback field.
    empty.dataCollectedList.clear();
    EXPECT_TRUE(resolveStringToList(empty, LEGACY_STRING_TO_LIST_PROPERTIES::DATA_COLLECTED_LIST).empty());
}

TEST(SettingsMappingRules, TextsWithTheirFallbacks)
{
    // The preferred text is passed over if it is null or consists only of blanks, including the
    // no-break space. The blanks are only tested for and not removed: ` P ` is returned with its
    // spaces.
    checkTextRule(
        "dataProcessor", resolveDataProcessor,
        {{"dataProcessor when it holds text", [](auto&) {}, {"A@1:dataProcessor"}},
         {"the first of dataProcessors when it is null",
          [](auto& t) { t.dataProcessor = std::nullopt; },
          {"A@1:dataProcessors1"}},
         {"the first of dataProcessors when it is blank",
          [](auto& t) { t.dataProcessor = " \t\n"; },
          {"A@1:dataProcessors1"}},
         {"a no-break space is blank too", [](auto& t) { t.dataProcessor = "\xC2\xA0"; }, {"A@1:dataProcessors1"}},
         {"text around a blank stays", [](auto& t) { t.dataProcessor = " P "; }, {" P "}}});
    // Here only an empty name leads to the fallback. A single space counts as a name, unlike in
    // the rule for dataProcessor.
    checkTextRule("processingCompanyName", resolveProcessingCompanyName,
                  {{"the name when it is set", [](auto&) {}, {"A@1:nameOfProcessingCompany"}},
                   {"processingCompany when the name is empty",
                    [](auto& t) { t.nameOfProcessingCompany = ""; },
                    {"A@1:processingCompany"}},
                   {"a name of one blank stays the name", [](auto& t) { t.nameOfProcessingCompany = " "; }, {" "}}});
    checkTextRule("retentionPeriodDescription", resolveRetentionPeriodDescription,
                  {{"the description when it is set", [](auto&) {}, {"A@1:retentionPeriodDescription"}},
                   {"the first of the list when it is empty",
                    [](auto& t) {
                        t.retentionPeriodDescription = "";
                        // Two periods are given so that the case shows that only the first is used
                        // and the list is not joined.
                        t.retentionPeriodList = {"13 months", "2 years"};
                    },
                    {"13 months"}},
                   {"empty when both are empty",
                    [](auto& t) {
                        t.retentionPeriodDescription = "";
                        t.retentionPeriodList.clear();
                    },
                    {""}},
                   {"a blank description stays", [](auto& t) { t.retentionPeriodDescription = "  "; }, {"  "}}});
    // This rule treats blank like empty, as dataProcessor does, so a text of line breaks and a
    // space also leads to policyOfProcessorUrl.
    checkTextRule("privacyPolicyUrl", resolvePrivacyPolicyUrl,
                  {{"privacyPolicyURL when it is set", [](auto&) {}, {"A@1:privacyPolicyURL"}},
                   {"policyOfProcessorUrl when it is empty",
                    [](auto& t) { t.privacyPolicyURL = ""; },
                    {"A@1:policyOfProcessorUrl"}},
                   {"policyOfProcessorUrl when it is blank",
                    [](auto& t) { t.privacyPolicyURL = "\r\n "; },
                    {"A@1:policyOfProcessorUrl"}}});
}

TEST(SettingsMappingRules, DescriptionPrefersTheReferenceThenTheTemplate)
{
    struct Case {
        const char* label;
        std::optional<std::string> referenceDescription;
        std::string descriptionOfService;
        std::optional<std::string> templateDescription;
        std::string expected;
    };
    // The order is the reference's description, then descriptionOfService, then the template's
    // description, and at the end the empty text. A blank value is skipped at each step and is not
    // handed on: in the last row the template holds two spaces and the result is still empty.
    const std::vector<Case> cases = {
        {"the reference's own text", "own", "of service", "template", "own"},
        {"a null reference description", std::nullopt, "of service", "template", "of service"},
        {"a blank reference description", " \t", "of service", "template", "of service"},
        {"an ideographic space is blank", "\xE3\x80\x80", "of service", "template", "of service"},
        {"then the template's description", "", "", "template", "template"},
        {"a blank descriptionOfService", std::nullopt, "\n", "template", "template"},
        {"nothing usable gives the empty text", "", " ", std::nullopt, ""},
        {"a blank template description gives the empty text", std::nullopt, "", "  ", ""},
    };
    for (const auto& c : cases) {
        LegacyHashService t = consentTemplate("A", "1");
        t.descriptionOfService = c.descriptionOfService;
        t.description = c.templateDescription;
        const LegacyService service =
            reference("A", "1", "x", [&](auto& r) { r.description = c.referenceDescription; });
        // A sub-consent gets the same inputs as the full reference, because both kinds have to
        // follow one order of preference.
        const LegacyBaseService sub = subConsent("A", "1", c.referenceDescription);
        EXPECT_EQ(resolveDescription(service, t), c.expected) << c.label;
        EXPECT_EQ(resolveDescription(sub, t), c.expected) << c.label;

        // The mapped records hold the text in two fields each, and both must carry the resolved
        // description.
        const Service mapped = mapService(service, {t}, category("x"), ids());
        EXPECT_EQ(mapped.description, c.expected) << c.label;
        EXPECT_EQ(mapped.serviceDescription, c.expected) << c.label;
        const BaseService mappedSub = mapBaseService(sub, {t});
        EXPECT_EQ(mappedSub.description, c.expected) << c.label;
        EXPECT_EQ(mappedSub.baseServiceDescription, c.expected) << c.label;
    }
}

TEST(SettingsMappingIdentity, ControllerIdIsKeptOrDrawnAndProcessorIdsAreFresh)
{
    // Template A is used in two categories, x and the catch-all, so the test can tell whether ids
    // are drawn for each mapped service or for each template.
    const LegacySettings settings =
        document({category("x"), category("y")},
                 {reference("A", "1", "x"), reference("B", "1", "y"), reference("A", "1", "none")});
    const Templates templates = templatesFor({"A", "B"});

    EXPECT_EQ(mapSettings(settings, templates, std::string("ctrl-7"), ids()).controllerId, "ctrl-7");
    // An empty text counts as a given id and is kept; only a missing value causes one to be drawn.
    EXPECT_EQ(mapSettings(settings, templates, std::string(), ids()).controllerId, "");

    // The set is shared by both runs and by both kinds of id. Each run adds one controller id and
    // three processor ids, so eight different values are expected in the end.
    std::set<std::string> seen;
    for (int run = 0; run < 2; ++run) {
        // The input is the same in both runs, so ids derived from the settings instead of drawn at
        // random would repeat in the second one.
        const ExtendedSettings mapped = mapSettings(settings, templates, std::nullopt, ids());
        EXPECT_TRUE(isIdentityId(mapped.controllerId)) << mapped.controllerId;
        EXPECT_TRUE(seen.insert(mapped.controllerId).second) << "controller id repeated";
        for (const Category& category : mapped.categories) {
            for (const Service& service : category.services) {
                EXPECT_TRUE(isIdentityId(service.processorId)) << service.processorId;
                EXPECT_TRUE(seen.insert(service.processorId).second) << "processor id repeated for " << service.id;
            }
        }
    }
}

}  // namespace
}  // namespace vardenix::services::settings
