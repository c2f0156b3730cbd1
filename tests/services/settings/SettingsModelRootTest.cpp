/*
 * Checks Category and the two root records, Settings and ExtendedSettings, for what they do as
 * values: defaults, printed text, equality and hash, plus the reading rules of Category, whose
 * keys may all be absent. Expected hashes are written out as numbers, so they fix the order of the
 * fields and the 31-based rule that joins them. The later tests copy the full sample, change one
 * thing in the copy and compare it with the original.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "modules/records/Record.h"
#include "services/settings/Category.h"
#include "services/settings/ExtendedSettings.h"
#include "tests/services/settings/SettingsModelSamples.h"

namespace vardenix::services::settings {
namespace {

using modules::records::hashOf;
using modules::records::ReadMode;
using modules::records::toString;

// Category differs from its nested records here: an empty object is a complete text for it, in
// strict mode too. For the hash, five fields give 0, the list gives 0 * 31 + 1 = 1, and the empty
// slug gives 1 * 31 + 0 = 31.
TEST(SettingsModelCategory, EmptyObjectReadsAsTheEmptyCategoryAndWritesEveryKeyBack)
{
    for (const ReadMode mode : {ReadMode::Strict, ReadMode::Lenient}) {
        const Category category = readCategoryJson("{}", mode);
        EXPECT_EQ(category, Category{});
        EXPECT_EQ(toString(category),
                  "Category(description=, categoryDescription=, isEssential=false, isHidden=false, label=, "
                  "services=[], slug=)");
        EXPECT_EQ(writeCategoryJson(category),
                  R"({"description":"","categoryDescription":"","isEssential":false,"isHidden":false,)"
                  R"("label":"","services":[],"slug":""})");
        // description, categoryDescription, both flags and label hash as 0, the empty list as 1.
        EXPECT_EQ(hashOf(category), 31);
    }
}

TEST(SettingsModelCategory, AbsentKeysTakeTheirDefaultsWhilePresentOnesAreKept)
{
    // The keys stand in another order than declared. The reader does not copy description into its
    // absent twin: categoryDescription stays empty although description is d. Only make() fills
    // both from one text.
    const Category category =
        readCategoryJson(R"({"slug":"none","isHidden":true,"description":"d"})", ReadMode::Strict);
    EXPECT_EQ(category, (Category{"d", "", false, true, "", {}, "none"}));
}

TEST(SettingsModelCategory, AnExtraKeyFailsTheStrictReaderOnlyAndChangesNothing)
{
    const std::string text = R"({"label":"Marketing","unknown":{"nested":[1,2]},"slug":"marketing"})";
    // The lenient read of the longer text is compared with a strict read of the same text without
    // the extra key, so the skipped value must leave no trace, and slug behind it must still be
    // read.
    EXPECT_EQ(readCategoryJson(text, ReadMode::Lenient),
              readCategoryJson(R"({"label":"Marketing","slug":"marketing"})", ReadMode::Strict));
    // The message is checked and not only the exception: it must quote the key that names no
    // field.
    try {
        (void)readCategoryJson(text, ReadMode::Strict);
        ADD_FAILURE() << "a key naming no field was accepted";
    } catch (const modules::records::JsonReadError& error) {
        EXPECT_NE(std::string(error.what()).find("'unknown'"), std::string::npos) << error.what();
    }
}

TEST(SettingsModelCategory, WrongJsonTypesFailEvenThoughEveryKeyIsOptional)
{
    // In turn: a string for a flag, an object for a list, null for a text, a number for a text,
    // and an array for the record itself. The last text fails one level down: an empty object will
    // do for a Category but not for a Service, which has required keys.
    for (const char* text : {R"({"isEssential":"true"})", R"({"services":{}})", R"({"label":null})", R"({"slug":7})",
                             R"([])", R"({"services":[{}]})"}) {
        EXPECT_THROW(readCategoryJson(text, ReadMode::Lenient), modules::records::JsonReadError) << text;
    }
}

TEST(SettingsModelCategory, SecondConstructorFillsTheTwinDescription)
{
    const std::vector<Service> services = {modelSamples::service("a", "s"), modelSamples::service("b", "s")};
    // Six arguments fill seven fields; desc goes into both description and categoryDescription.
    // The change below then shows that the two are separate, and that equality looks at the twin
    // as well.
    Category made = Category::make("desc", true, false, "Label", services, "s");
    EXPECT_EQ(made, (Category{"desc", "desc", true, false, "Label", services, "s"}));

    made.categoryDescription = "changed";
    EXPECT_EQ(made.description, "desc");
    EXPECT_NE(made, Category::make("desc", true, false, "Label", services, "s"));
}

// The hash joins the fields in order as previous * 31 + next, with a list starting from 1. A text
// of one character counts as its character code, 97 for a and 98 for b.
TEST(SettingsModelRoot, DataExchangeSettingTextFormAndHash)
{
    EXPECT_EQ(toString(DataExchangeSetting{{"a", "b"}, 1}), "DataExchangeSetting(names=[a, b], type=1)");
    // [] hashes as 1, then 31 * 1 + 1.
    EXPECT_EQ(hashOf(DataExchangeSetting{{}, 1}), 32);
    // ["a", "b"]: (31 + 97) * 31 + 98 = 4066; then 4066 * 31 + 1.
    EXPECT_EQ(hashOf(DataExchangeSetting{{"a", "b"}, 1}), 126047);
    // A kind outside the two known ones is kept.
    EXPECT_EQ(toString(DataExchangeSetting{{}, 7}), "DataExchangeSetting(names=[], type=7)");
}

TEST(SettingsModelRoot, EmptySettingsPrintEveryFieldWithNullsForTheAbsentRecords)
{
    // An absent record prints as null, an empty text as nothing after the equals sign and an empty
    // list as a pair of brackets, so the three can be told apart in the output.
    EXPECT_EQ(toString(ExtendedSettings{}),
              "ExtendedSettings(controllerId=, id=, isTcfEnabled=false, ui=null, tcfui=null, version=, "
              "acceptAllImplicitlyOutsideEU=false, categories=[], dataExchangeSettings=[], "
              "showFirstLayerOnVersionChange=[], tcf=null)");
    EXPECT_EQ(toString(Settings{}), "Settings(controllerId=, id=, ui=null, tcfui=null, version=)");
    // The two lists at the end stand side by side; one is filled and one empty, so a mix-up of
    // vendorIds and stackIds would show.
    EXPECT_EQ(toString(TCFOptions{5, 3, "/p", "https://s:443", true, false, "DE", true, {1, 2}, {}}),
              "TCFOptions(cmpId=5, cmpVersion=3, consensuScriptPath=/p, consensuSubdomain=https://s:443, "
              "gdprApplies=true, isServiceSpecific=false, publisherCountryCode=DE, purposeOneTreatment=true, "
              "vendorIds=[1, 2], stackIds=[])");
}

// Five lists are swapped and each pair must differ in equality and in hash. By the rule worked out
// above, the list a, b hashes to 4066, while b, a gives (31 + 98) * 31 + 97 = 4096.
TEST(SettingsModelRoot, OrderOfListElementsMatters)
{
    const Service first = modelSamples::service("a", "s");
    const Service second = modelSamples::service("b", "s");
    const ExtendedSettings settings = modelSamples::extendedSettings();

    // Returns whether the two are equal and whether their hashes are. It is generic because the
    // calls below pass four different record types.
    auto compare = [](const auto& left, const auto& right) {
        return std::pair{left == right, hashOf(left) == hashOf(right)};
    };
    const auto categories = compare(Category::make("d", false, false, "l", {first, second}, "s"),
                                    Category::make("d", false, false, "l", {second, first}, "s"));
    ExtendedSettings reordered = settings;
    std::swap(reordered.showFirstLayerOnVersionChange[0], reordered.showFirstLayerOnVersionChange[1]);
    const auto versionRules = compare(settings, reordered);
    const auto languages = compare(Language{{"de", "en"}, true, "de"}, Language{{"en", "de"}, true, "de"});
    // The sample sets tcf, which this dereference relies on. The options are copied before the
    // swap, so settings keeps 1, 8, 755 while the copy has 8, 1, 755.
    TCFOptions vendorsSwapped = *settings.tcf;
    std::swap(vendorsSwapped.vendorIds[0], vendorsSwapped.vendorIds[1]);
    const auto vendorIds = compare(*settings.tcf, vendorsSwapped);
    Consent historySwapped = first.consent;
    std::swap(historySwapped.history[0], historySwapped.history[1]);
    const auto history = compare(first.consent, historySwapped);

    // Both halves of a result must be false; the name in front tells which list failed.
    for (const auto& [what, result] :
         std::vector<std::pair<const char*, std::pair<bool, bool>>>{{"services of a category", categories},
                                                                    {"version-change rules", versionRules},
                                                                    {"available languages", languages},
                                                                    {"vendor ids", vendorIds},
                                                                    {"consent history", history}}) {
        EXPECT_FALSE(result.first) << what;
        EXPECT_FALSE(result.second) << what;
    }
}

TEST(SettingsModelRoot, EqualSettingsHashAlikeAndAnyFieldChangeIsSeen)
{
    const ExtendedSettings settings = modelSamples::extendedSettings();
    const ExtendedSettings copy = settings;
    EXPECT_EQ(copy, settings);
    EXPECT_EQ(hashOf(copy), hashOf(settings));

    ExtendedSettings deepChange = settings;
    // The change sits five steps down, from ui to a single title, and differs by one character. It
    // must still reach the equality and the hash of the root.
    deepChange.ui->labels.service.urls.optOutTitle = "Opt-out";
    EXPECT_NE(deepChange, settings);
    EXPECT_NE(hashOf(deepChange), hashOf(settings));

    // For these two changes only inequality is demanded. Unequal records may share a hash, while
    // equal ones must not differ in it.
    ExtendedSettings noOptions = settings;
    noOptions.tcf.reset();
    EXPECT_NE(noOptions, settings);

    ExtendedSettings bothVariants = settings;
    // The sample has ui but no tcfui. The record can hold both at once, and setting the second
    // makes it a different value.
    bothVariants.tcfui = modelSamples::tcfUISettings();
    EXPECT_NE(bothVariants, settings);
}

}  // namespace
}  // namespace vardenix::services::settings
