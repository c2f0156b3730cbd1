#pragma once

// How the consent screen meets a keyboard and a screen reader.
//
// Every view that reacts to a tap is a control: it takes keyboard focus,
// acts on Space, Return and Enter exactly as on a tap, and tells assistive
// technology (Qt's accessibility tree, AT-SPI on Linux) its role, its name
// (the caption a person sees next to it) and its state (checked, disabled,
// expanded or collapsed). Keyboard focus shows as a ring around the control,
// and only when it came by the keyboard: a tap or a click never draws one.
// Focus that moves onto a control inside a scroll area scrolls the control
// into sight.
//
// The objectNames (the identifiers tests and automation use, such as
// "acceptAllButton") are left alone: names here are what a person hears.
//
// Main thread only; needs a QApplication.

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <vector>

namespace vardenix::components {

// A view with a tap recognizer (a label, an icon, an arrow) or a button: a
// keyboard stop (a label or icon by the keyboard only; a click gives it no
// focus) whose Space/Return/Enter sends it a tap (a left-button press and release
// at its centre, which reaches the recognizer of the view or of the view
// around it that takes the tap), with `role` for assistive technology.
// Its name is its accessible name when set, else the captions given by
// `nameFrom`, else its own text (a label's, without markup).
void makeTappable(QWidget& view, QAccessible::Role role);

// The role assistive technology meets for a control that handles its keys
// itself (the language field is a combo box, not a text field).
void setControlRole(QWidget& control, QAccessible::Role role);

// A control that takes focus itself (a button, a switch, a text field, a
// tab bar): the keyboard focus ring and the scroll into sight; a button
// also takes Return and Enter as a click (Space it takes itself).
void showKeyboardFocus(QWidget& control);

// A view that a person taps beside `control` for the same action (the icon
// before a link's text): no keyboard stop of its own, and the control's
// name and role for assistive technology.
void shareControl(QWidget& companion, QWidget& control);

// `control` is named after what these labels show, joined by a blank, read
// when asked: a re-texted caption renames the control. The labels are the
// captions a person sees next to the control (a row's caption; a purpose's
// title and its "legitimate interest" toggle text).
void nameFrom(QWidget& control, std::initializer_list<const QLabel*> captions);

// Marks `control` as expanding something (a card's arrow does so by
// itself) and says whether that is open now; assistive technology hears of
// the change.
void setExpanded(QWidget& control, bool expanded);

// A container (a scroll area, a frame) that takes no keyboard stop.
void takeNoStop(QWidget& container);

// The name assistive technology reads for `widget` (empty when it has none).
QString accessibleNameOf(QWidget& widget);

// The keyboard stops among `region`'s descendants (and `region` itself), in
// reading order: top to bottom, and left to right along a row (views whose
// vertical middles lie within each other's height). Hidden, disabled and
// window views are left out, and so is whatever lies inside them.
std::vector<QWidget*> focusStops(QWidget& region);

// Whether a person can see `control` now: shown, of some size, neither it
// nor a view around it faded out, and whole inside every scroll area around
// it.
bool isInSight(const QWidget& control);

// Keyboard focus on the first stop in sight inside `region` (a card a
// control opened), as the screen around it moves focus: with a ring when
// the person uses the keyboard. Nothing outside a FocusScope or without a
// stop in sight.
void focusFirstControlIn(QWidget& region);

// The root of a screen: Tab and Backtab go round the stops of its regions in
// the order the regions are given (each in reading order), wrapping at the
// ends, so focus never falls out of the screen into a host's widgets nor
// onto a container. `keyboardFocusMoved` tells whoever needs it which
// control the keyboard moved to (the screen brings its header back into
// sight when focus enters it).
//
// Focus never stays on a control a person cannot see: when the focused
// control goes out of sight (hidden with the view it belongs to), focus goes
// to the next stop that is still shown, as the last Tab round ordered them,
// else to the first stop in sight; after a change of view the owner calls
// `focusFirstControl`. Focus moved so shows its ring when the person was
// using the keyboard (the last key or button press in the screen was a key).
class FocusScope : public QWidget {
    Q_OBJECT

public:
    using Regions = std::function<std::vector<QWidget*>()>;

    explicit FocusScope(QWidget* parent = nullptr);

    // Without regions the scope is its own single region.
    void setRegions(Regions regions) { regions_ = std::move(regions); }
    // Every stop of the screen, in Tab order.
    std::vector<QWidget*> stops();
    // Focus on the first stop in sight (nothing when there is none).
    void focusFirstControl();
    // Focus on `target`, a stop of the screen, as the scope moves it.
    void moveFocus(QWidget* target, Qt::FocusReason keyboardReason = Qt::TabFocusReason);
    // Whether the last key or button press in the screen (or a popup it
    // opened) was a key.
    bool usesKeyboard() const { return keyboardInput_; }

signals:
    void keyboardFocusMoved(QWidget* control);

protected:
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongs(const QObject* object) const;
    // The stop focus goes to when the focused control went out of sight.
    QWidget* rescueTarget(const std::vector<QWidget*>& all, QWidget* lost) const;

    Regions regions_;
    // The stops of the last Tab, in order.
    std::vector<QPointer<QWidget>> lastStops_;
    bool keyboardInput_ = false;
};

}  // namespace vardenix::components
