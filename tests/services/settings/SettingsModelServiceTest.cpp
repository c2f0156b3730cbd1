/*
 * Pins down how a service record and the records nested in it move between memory, JSON and text
 * form. Many of the tests start from the shared sample service, write it as JSON or copy it, take
 * keys away or change one field, and compare the outcome with the sample. Together they settle
 * which key may be absent, which missing key an error names, and that equality and hash follow the
 * fields. Each test builds its own data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/Service.h"
#include "tests/services/settings/SettingsModelJsonChecks.h"
#include "tests/services/settings/SettingsModelSamples.h"

namespace vardenix::services::settings {
namespace {

using dataFacade::CONSENT_ACTION;
using dataFacade::CONSENT_TYPE;
using modules::records::fromJson;
using modules::records::hashOf;
using modules::records::JsonReadError;
using modules::records::ReadMode;
using modules::records::toJson;
using modules::records::toString;

using testing::model::withoutKeys;

TEST(SettingsModelService, AbsentRetentionPeriodReadsAsEmptyAndIsWrittenAgain)
{
    const Service sample = modelSamples::service("svc1", "marketing");
    const std::string text = withoutKeys(toJson(sample), {"retentionPeriodDescription"});
    // Guards the setup: 20 keys must be left after the removal. If the key had stayed in the text,
    // the read below would prove nothing about an absent one.
    ASSERT_EQ(testing::model::writtenKeys(text).size(), 20u);

    const Service read = fromJson<Service>(text, ReadMode::Strict);
    Service expected = sample;
    expected.retentionPeriodDescription = "";
    EXPECT_EQ(read, expected);
    // The gap is not preserved: an absent key becomes an empty text, and writing puts the key
    // back. The comma in the pattern also requires another key to follow it.
    EXPECT_NE(toJson(read).find(R"("retentionPeriodDescription":"",)"), std::string::npos);

    const BaseService sub = sample.subServices.front();
    // A sub-service is a type of its own, so its default for this key is checked separately. The
    // version shows that a field next to the gap still arrives.
    const BaseService readSub =
        fromJson<BaseService>(withoutKeys(toJson(sub), {"retentionPeriodDescription"}), ReadMode::Strict);
    EXPECT_EQ(readSub.retentionPeriodDescription, "");
    EXPECT_EQ(readSub.version, sub.version);
}

TEST(SettingsModelService, ServiceWithoutNameAndUrlsFailsNamingName)
{
    // Both removed keys are required, and urls comes first in the removal list, yet the error has
    // to name "name". The message depends on the reader's field order, not on the order of
    // removal.
    const std::string text = withoutKeys(toJson(modelSamples::service("svc1", "marketing")), {"urls", "name"});
    try {
        (void)fromJson<Service>(text, ReadMode::Lenient);
        ADD_FAILURE() << "read without name and urls";
    } catch (const JsonReadError& error) {
        EXPECT_EQ(std::string(error.what()), "Field 'name' is required, but it was missing");
    }
}

TEST(SettingsModelService, ConsentNeedsBothKeysAndReadsItsHistoryAsConsentHistoryEntries)
{
    const std::string entry =
        R"({"action":"DENY_ALL_SERVICES","status":false,"type":"EXPLICIT","language":"en","timestamp":1700000000,)"
        R"("versions":{"application":"SDK-1.0.0","service":"1","settings":"2"}})";
    // Status stands before history here although the record holds history first, so even strict
    // reading must accept keys in another order. The whole number 1700000000 arrives as the double
    // 1700000000.0.
    const Consent read = fromJson<Consent>(R"({"status":false,"history":[)" + entry + "]}", ReadMode::Strict);
    EXPECT_EQ(read,
              (Consent{{dataFacade::ConsentHistory{CONSENT_ACTION::DENY_ALL_SERVICES, false, CONSENT_TYPE::EXPLICIT,
                                                   "en", 1700000000.0, dataFacade::Versions{"SDK-1.0.0", "1", "2"}}},
                       false}));

    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // With both keys gone the message names history, the record's first field. The last case fails
    // one level down: the outer keys are present, and the error names the nested key without a
    // path to it.
    const std::vector<Case> cases = {
        {"no history", R"({"status":true})", "Field 'history' is required, but it was missing"},
        {"no status", R"({"history":[]})", "Field 'status' is required, but it was missing"},
        {"neither", R"({})", "Field 'history' is required, but it was missing"},
        {"an entry without versions",
         R"({"status":true,"history":[{"action":"DENY_ALL_SERVICES","status":false,"type":"EXPLICIT",)"
         R"("language":"en","timestamp":1}]})",
         "Field 'versions' is required, but it was missing"},
    };
    // Lenient mode does not excuse a missing required key, so these reads have to throw as well.
    for (const Case& test : cases) {
        try {
            (void)fromJson<Consent>(test.text, ReadMode::Lenient);
            ADD_FAILURE() << test.what << " was read";
        } catch (const JsonReadError& error) {
            EXPECT_EQ(std::string(error.what()), test.message) << test.what;
        }
    }
}

TEST(SettingsModelService, SecondConstructorsFillTheTwinDescriptions)
{
    // The id runs through the sample's texts: "svc1" gives "Service svc1", "processor-svc1" and
    // "3.1.svc1". A value that lands in the wrong field therefore shows up here.
    const Service service = modelSamples::service("svc1", "marketing");
    EXPECT_EQ(service.serviceDescription, "Service svc1");
    EXPECT_EQ(service.description, "Service svc1");
    EXPECT_EQ(service.categorySlug, "marketing");
    EXPECT_EQ(service.processorId, "processor-svc1");
    EXPECT_EQ(service.version, "3.1.svc1");
    // Stops the test on a wrong count, because element 1 is indexed further down.
    ASSERT_EQ(service.subServices.size(), 2u);
    for (const BaseService& sub : service.subServices) {
        EXPECT_EQ(sub.baseServiceDescription, sub.description);
    }
    EXPECT_EQ(service.subServices[1].id, "svc1-b");
    EXPECT_EQ(service.subServices[1].version, "1.0.svc1-b");
    EXPECT_EQ(service.subServices[1].name, "Sub processor");
}

TEST(SettingsModelService, ServicesDifferingInAnyOneFieldAreNotEqual)
{
    const Service sample = modelSamples::service("svc1", "marketing");
    struct Case {
        const char* what;
        void (*change)(Service&);
    };
    // A change only counts if it departs from the sample. The first history entry's status and
    // isHidden are set to true, so both must be false there, while the consent status is flipped
    // and works from either value. The timestamp case needs a second history entry.
    const std::vector<Case> cases = {
        {"processorId", [](Service& s) { s.processorId = "other"; }},
        {"serviceDescription", [](Service& s) { s.serviceDescription = "other"; }},
        {"consent status", [](Service& s) { s.consent.status = !s.consent.status; }},
        {"a history entry's status", [](Service& s) { s.consent.history[0].status = true; }},
        {"a history entry's timestamp", [](Service& s) { s.consent.history[1].timestamp += 0.001; }},
        {"a sub-service's twin", [](Service& s) { s.subServices[0].baseServiceDescription = "other"; }},
        {"isHidden", [](Service& s) { s.isHidden = true; }},
    };
    // Each round starts from a fresh copy, so changes do not add up. Unequal records may share a
    // hash in general; for these values it must differ, which shows that the changed field takes
    // part in it.
    for (const Case& test : cases) {
        Service changed = sample;
        test.change(changed);
        EXPECT_NE(changed, sample) << test.what;
        EXPECT_NE(hashOf(changed), hashOf(sample)) << test.what;
    }
}

TEST(SettingsModelService, TextForms)
{
    // The half second keeps the fraction visible: 1700000000.5 has to appear as 1.7000000005E9,
    // with one digit before the point and the exponent after E.
    const dataFacade::ConsentHistory entry{
        CONSENT_ACTION::ACCEPT_ALL_SERVICES,        true, CONSENT_TYPE::EXPLICIT, "en", 1700000000.5,
        dataFacade::Versions{"SDK-1.0.0", "1", "2"}};
    EXPECT_EQ(toString(Consent{{}, true}), "Consent(history=[], status=true)");
    EXPECT_EQ(toString(Consent{{entry}, false}),
              "Consent(history=[ConsentHistory(action=ACCEPT_ALL_SERVICES, status=true, type=EXPLICIT, language=en, "
              "timestamp=1.7000000005E9, versions=Versions(application=SDK-1.0.0, service=1, settings=2))], "
              "status=false)");
    EXPECT_EQ(toString(DataDistribution{"EU", "none"}),
              "DataDistribution(processingLocation=EU, thirdPartyCountries=none)");
    EXPECT_EQ(toString(ProcessingCompany{"a", "b", "c"}),
              "ProcessingCompany(address=a, dataProtectionOfficer=b, name=c)");
    EXPECT_EQ(toString(URLs{"c", "d", "o", "p"}),
              "URLs(cookiePolicy=c, dataProcessingAgreement=d, optOut=o, privacyPolicy=p)");
}

TEST(SettingsModelService, HashFollowsTheFieldRule)
{
    // [] hashes as 1; 1 * 31 + 1 for status true.
    EXPECT_EQ(hashOf(Consent{{}, true}), 32);
    // available ["en"]: 31 + ("e" * 31 + "n" = 3241) = 3272; 3272 * 31 + 0 (null);
    // then * 31 + ("d" * 31 + "e" = 3201).
    EXPECT_EQ(hashOf(Language{{"en"}, std::nullopt, "de"}), 3147593);
    // False adds 0 just as null does: 3272 * 31 + 0 = 101432, then 101432 * 31 + 3201 = 3147593.
    // The hashes collide, so only equality can tell the two records apart, as the next check
    // demands.
    EXPECT_EQ(hashOf(Language{{"en"}, false, "de"}), 3147593);
    EXPECT_NE(Language({{"en"}, false, "de"}), Language({{"en"}, std::nullopt, "de"}));
}

TEST(SettingsModelService, ServiceLanguageWritesItsNullSelectorSwitch)
{
    // The null switch is written out, not dropped. Searching for the whole nested object also
    // fixes the order of its keys.
    const Service service = modelSamples::service("svc1", "marketing");
    EXPECT_NE(toJson(service).find(R"("language":{"available":["de","en"],"isSelectorEnabled":null,"selected":"en"})"),
              std::string::npos);
}

}  // namespace
}  // namespace vardenix::services::settings
