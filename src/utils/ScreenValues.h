#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "models/FontTheme.h"
#include "models/Theme.h"
#include "services/settings/UISettingsInterface.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::utils {

// The values the views of the consent screen start from. The host may change
// them at any time; they are read when used, never cached: the colours and
// factors when a screen's theme is computed, the margins whenever a view that
// uses them is built.
struct BaseValues {
    std::string baseBackgroundColor = "#FFFFFF";
    std::string baseFontColor = "#303030";
    // The brand colour when the customization's primary colour is blank.
    std::string baseBrandColor = "#0045A5";
    // Fractions of the way to white (see uiColorWithHex).
    double secondaryTintFactor = 0.2;
    double tertiaryTintFactor = 0.84;
    double quaternaryTintFactor = 0.98;
    // Constants of the leading and trailing edge of the header, the bottom
    // bar and the content panes, in points.
    double defaultLeadingMargin = 16.0;
    double defaultTrailingMargin = -16.0;
};

// A screen value read before anything set it: a fault in the caller. The
// message names the value: "screen value theme read before it was set".
class ScreenValueUnset : public std::logic_error {
public:
    explicit ScreenValueUnset(const std::string& name);
};

// A layout rule that a later action switches on or off, the Qt form of a
// stored constraint: `apply(true)` puts the rule in force (shows a widget,
// sets a margin or a size), `apply(false)` lifts it. Starts inactive;
// `setActive` calls `apply` only when the state changes. Main thread.
class LayoutConstraint {
public:
    using Apply = std::function<void(bool active)>;

    explicit LayoutConstraint(Apply apply) : apply_(std::move(apply)) {}
    void setActive(bool active);
    bool isActive() const { return active_; }

private:
    Apply apply_;
    bool active_ = false;
};

// The values every view of the consent screen shares without a reference to
// its controller: the shown variant's UI settings, the two themes, the
// header's measured and allowed heights and the header's switchable rules,
// plus the base values above.
//
// One set per process: it lives in the context's process state, so every
// screen of one context shares it and the screen constructed last owns it:
//
//     utils::ScreenState& state = utils::ScreenState::of(context);
//
// A test that builds views on their own may make its own ScreenState and
// hand it to them; a fresh context starts with a fresh one. Closing a screen
// leaves the values in place.
//
// Every value can be read and replaced at any time; a reader sees a new value
// the next time it reads, nothing is notified. Main thread only, no locks.
class ScreenState {
public:
    using UISettingsInterface = services::settings::UISettingsInterface;

    ScreenState() = default;
    // Not copyable: a view holding a copy would miss every later change.
    ScreenState(const ScreenState&) = delete;
    ScreenState& operator=(const ScreenState&) = delete;
    ScreenState(ScreenState&&) = default;
    ScreenState& operator=(ScreenState&&) = default;

    // The context's one ScreenState.
    static ScreenState& of(const platform::Context& context);

    BaseValues base;

    // Set by every screen constructor (settings, then fonts, then colours),
    // the settings again after a language change. The getters throw
    // ScreenValueUnset before the first set.
    const UISettingsInterface& localizedSettings() const;
    void setLocalizedSettings(UISettingsInterface settings);
    const models::FontTheme& fontTheme() const;
    void setFontTheme(models::FontTheme fontTheme);
    const models::Theme& theme() const;
    void setTheme(models::Theme theme);
    bool hasLocalizedSettings() const { return localizedSettings_.has_value(); }
    bool hasFontTheme() const { return fontTheme_.has_value(); }
    bool hasTheme() const { return theme_.has_value(); }

    // The full height of the header's container, in points; nothing until
    // the screen has appeared and measured it. Scroll events that arrive
    // before then must neither collapse nor snap the header.
    std::optional<double> headerOriginalHeight() const { return headerOriginalHeight_; }
    void setHeaderOriginalHeight(double height) { headerOriginalHeight_ = height; }
    // The header height the collapsing scroll views currently allow; 0.0 from the start.
    double headerHeightConstraintConstant() const { return headerHeightConstraintConstant_; }
    void setHeaderHeightConstraintConstant(double height) { headerHeightConstraintConstant_ = height; }

    // The rules of the header last built (each new header replaces them):
    // its container's top at the content container's top; the description's
    // bottom at its container's bottom; the show-more label's top at the
    // description's bottom and its bottom at the container's bottom. The
    // getters throw ScreenValueUnset before the first set.
    using Constraint = std::shared_ptr<LayoutConstraint>;
    const Constraint& headerContainerTopConstraint() const;
    void setHeaderContainerTopConstraint(Constraint constraint);
    const Constraint& descriptionLabelBottomConstraint() const;
    void setDescriptionLabelBottomConstraint(Constraint constraint);
    const Constraint& showMoreDescriptionTopConstraint() const;
    void setShowMoreDescriptionTopConstraint(Constraint constraint);
    const Constraint& showMoreDescriptionBottomConstraint() const;
    void setShowMoreDescriptionBottomConstraint(Constraint constraint);

private:
    std::optional<UISettingsInterface> localizedSettings_;
    std::optional<models::FontTheme> fontTheme_;
    std::optional<models::Theme> theme_;
    std::optional<double> headerOriginalHeight_;
    double headerHeightConstraintConstant_ = 0.0;
    Constraint headerContainerTopConstraint_;
    Constraint descriptionLabelBottomConstraint_;
    Constraint showMoreDescriptionTopConstraint_;
    Constraint showMoreDescriptionBottomConstraint_;
};

}  // namespace vardenix::utils
