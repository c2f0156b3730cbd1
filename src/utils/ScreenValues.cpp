/*
 * Holds the consent screen's shared values and the switchable layout rules. Setters take their
 * argument by value and move it in; the getters here return a reference to the stored value, after
 * a `present` overload has checked that it was set. The setters only store: replacing a rule
 * neither applies the new one nor lifts the old.
 */
#include "utils/ScreenValues.h"

#include "platform/foundation/Context.h"

namespace vardenix::utils {

ScreenValueUnset::ScreenValueUnset(const std::string& name)
    : std::logic_error("screen value " + name + " read before it was set")
{
}

void LayoutConstraint::setActive(bool active)
{
    // A repeated call must not run the callback again.
    if (active == active_) return;
    // Stored before the callback runs, so a callback that asks isActive() sees the new state.
    active_ = active;
    // An empty function is skipped, as calling it would throw std::bad_function_call; the state
    // still changes.
    if (apply_) apply_(active);
}

ScreenState& ScreenState::of(const platform::Context& context)
{
    return context.processState().get<ScreenState>();
}

namespace {

template <class T>
const T& present(const std::optional<T>& value, const char* name)
{
    if (!value) throw ScreenValueUnset(name);
    return *value;
}

// For rules a null pointer means unset, so storing null makes the getter throw again.
const ScreenState::Constraint& present(const ScreenState::Constraint& value, const char* name)
{
    if (!value) throw ScreenValueUnset(name);
    return value;
}

}  // namespace

const ScreenState::UISettingsInterface& ScreenState::localizedSettings() const
{
    return present(localizedSettings_, "localizedSettings");
}

void ScreenState::setLocalizedSettings(UISettingsInterface settings)
{
    // Destroys the old settings first, so references into them from an earlier localizedSettings()
    // call must not be used afterwards.
    localizedSettings_.emplace(std::move(settings));
}

const models::FontTheme& ScreenState::fontTheme() const
{
    return present(fontTheme_, "fontTheme");
}

void ScreenState::setFontTheme(models::FontTheme fontTheme)
{
    fontTheme_ = std::move(fontTheme);
}

const models::Theme& ScreenState::theme() const
{
    return present(theme_, "theme");
}

void ScreenState::setTheme(models::Theme theme)
{
    theme_ = std::move(theme);
}

const ScreenState::Constraint& ScreenState::headerContainerTopConstraint() const
{
    return present(headerContainerTopConstraint_, "headerContainerTopConstraint");
}

void ScreenState::setHeaderContainerTopConstraint(Constraint constraint)
{
    headerContainerTopConstraint_ = std::move(constraint);
}

const ScreenState::Constraint& ScreenState::descriptionLabelBottomConstraint() const
{
    return present(descriptionLabelBottomConstraint_, "descriptionLabelBottomConstraint");
}

void ScreenState::setDescriptionLabelBottomConstraint(Constraint constraint)
{
    descriptionLabelBottomConstraint_ = std::move(constraint);
}

const ScreenState::Constraint& ScreenState::showMoreDescriptionTopConstraint() const
{
    return present(showMoreDescriptionTopConstraint_, "showMoreDescriptionTopConstraint");
}

// Nothing here ties this rule to the description's bottom rule: switching one leaves the other as
// it was, so the caller must switch both.
void ScreenState::setShowMoreDescriptionTopConstraint(Constraint constraint)
{
    showMoreDescriptionTopConstraint_ = std::move(constraint);
}

const ScreenState::Constraint& ScreenState::showMoreDescriptionBottomConstraint() const
{
    return present(showMoreDescriptionBottomConstraint_, "showMoreDescriptionBottomConstraint");
}

void ScreenState::setShowMoreDescriptionBottomConstraint(Constraint constraint)
{
    showMoreDescriptionBottomConstraint_ = std::move(constraint);
}

}  // namespace vardenix::utils
