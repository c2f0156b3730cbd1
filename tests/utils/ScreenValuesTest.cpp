/*
 * Checks the values a `ScreenState` starts with, how it guards those not yet set, and how
 * `ScreenState::of` ties one state to each `Context`. Values without a default throw
 * `ScreenValueUnset` when read too early, while the original header height is an optional that can
 * be asked at any time. The last tests cover the settings variant a state holds and a
 * `LayoutConstraint`, which reports only real changes to its callback.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/foundation/Context.h"
#include "services/settings/TCFUISettings.h"
#include "services/settings/UISettings.h"
#include "utils/ScreenValues.h"

namespace vardenix::utils {
namespace {

TEST(ScreenValuesTest, AFreshStateHasOnlyTheBaseValuesAndTheAllowedHeaderHeight)
{
    const ScreenState state;
    EXPECT_EQ(state.headerHeightConstraintConstant(), 0.0);
    EXPECT_FALSE(state.headerOriginalHeight().has_value());

    EXPECT_EQ(state.base.baseBackgroundColor, "#FFFFFF");
    EXPECT_EQ(state.base.baseFontColor, "#303030");
    EXPECT_EQ(state.base.baseBrandColor, "#0045A5");
    EXPECT_EQ(state.base.secondaryTintFactor, 0.2);
    EXPECT_EQ(state.base.tertiaryTintFactor, 0.84);
    EXPECT_EQ(state.base.quaternaryTintFactor, 0.98);
    EXPECT_EQ(state.base.defaultLeadingMargin, 16.0);
    EXPECT_EQ(state.base.defaultTrailingMargin, -16.0);
}

TEST(ScreenValuesTest, ReadingAValueBeforeItIsSetNamesTheValue)
{
    const ScreenState state;
    // Each name must match the one in the exception text exactly, as the expected message is built
    // from it.
    const std::pair<std::string, std::function<void()>> reads[] = {
        {"localizedSettings", [&] { state.localizedSettings(); }},
        {"fontTheme", [&] { state.fontTheme(); }},
        {"theme", [&] { state.theme(); }},
        {"headerContainerTopConstraint", [&] { state.headerContainerTopConstraint(); }},
        {"descriptionLabelBottomConstraint", [&] { state.descriptionLabelBottomConstraint(); }},
        {"showMoreDescriptionTopConstraint", [&] { state.showMoreDescriptionTopConstraint(); }},
        {"showMoreDescriptionBottomConstraint", [&] { state.showMoreDescriptionBottomConstraint(); }},
    };
    for (const auto& [name, read] : reads) {
        try {
            read();
            // Non-fatal, so one getter that fails to throw does not hide the results of the
            // remaining ones.
            ADD_FAILURE() << name << " did not throw";
        } catch (const ScreenValueUnset& error) {
            EXPECT_EQ(std::string(error.what()), "screen value " + name + " read before it was set");
        }
    }
}

TEST(ScreenValuesTest, OneStatePerContextAndAFreshContextStartsFresh)
{
    platform::Context first;
    platform::Context second;
    ScreenState& state = ScreenState::of(first);
    state.setHeaderOriginalHeight(120);
    state.base.baseBrandColor = "#FF0000";

    // The same address, not just equal values: `of` returns the stored state, so changes made
    // through one reference are seen by later callers.
    EXPECT_EQ(&ScreenState::of(first), &state);
    EXPECT_EQ(ScreenState::of(first).headerOriginalHeight(), 120.0);
    EXPECT_FALSE(ScreenState::of(second).headerOriginalHeight().has_value());
    EXPECT_EQ(ScreenState::of(second).base.baseBrandColor, "#0045A5");
}

TEST(ScreenValuesTest, LocalizedSettingsKeepTheVariantTheyWereSetWith)
{
    ScreenState state;
    services::settings::TCFUISettings tcf;
    tcf.customization.font.size = 17;
    state.setLocalizedSettings(tcf);
    EXPECT_NE(state.localizedSettings().tcfUISettings(), nullptr);
    // `customization()` works for the variant in use, here reading the size from the TCF settings
    // without the caller naming them.
    EXPECT_EQ(state.localizedSettings().customization().font.size, 17);

    state.setLocalizedSettings(services::settings::UISettings{});
    EXPECT_NE(state.localizedSettings().uiSettings(), nullptr);
    // Setting the other variant replaces the first one; its pointer getter then returns null.
    EXPECT_EQ(state.localizedSettings().tcfUISettings(), nullptr);
}

TEST(ScreenValuesTest, AConstraintAppliesOnlyWhenItsStateChanges)
{
    std::vector<bool> applied;
    // The callback holds `applied` by reference, so the vector is declared first and outlives the
    // constraint.
    auto constraint = std::make_shared<LayoutConstraint>([&](bool active) { applied.push_back(active); });
    EXPECT_FALSE(constraint->isActive());

    // A new constraint is inactive, so this call is no change. Of the four calls only the second
    // and the last switch the state, giving {true, false}.
    constraint->setActive(false);
    constraint->setActive(true);
    constraint->setActive(true);
    constraint->setActive(false);
    EXPECT_EQ(applied, (std::vector<bool>{true, false}));

    ScreenState state;
    state.setDescriptionLabelBottomConstraint(constraint);
    state.descriptionLabelBottomConstraint()->setActive(true);
    // The state shares the constraint instead of copying it, so switching it through the state
    // shows on the original pointer.
    EXPECT_TRUE(constraint->isActive());
}

}  // namespace
}  // namespace vardenix::utils
