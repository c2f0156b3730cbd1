#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

class QPainter;

namespace vardenix::models {
struct Theme;
}

namespace vardenix::components {

// What a switch controls. The panes' switch handlers tell their switches
// apart by kind first, then by the ids the switch carries.
enum class SwitchKind {
    Category,        // a category: identified by categorySlug (cards) or switchId (first-layer rows)
    Service,         // a service: serviceId and categorySlug; isChildren tells a row in a category card
    Purpose,         // consent of an IAB purpose: switchId
    PurposeLegInt,   // legitimate interest of an IAB purpose: switchId
    Stack,           // a stack row of the TCF first layer: switchId
    SpecialFeature,  // opt-in of an IAB special feature: switchId
    Vendor,          // consent of an IAB vendor: switchId
    VendorLegInt,    // legitimate interest of an IAB vendor: switchId
    VendorService,   // a non-IAB vendor (a service) in the vendors table: serviceId and categorySlug
};

// The kind's fixed text: "category", "service", "purpose", "purpose:legInt",
// "stack", "specialFeature", "vendor", "vendor:legInt", "vendorService".
std::string_view switchKindText(SwitchKind kind);
// The kind whose text is exactly `text`; nothing for any other text.
std::optional<SwitchKind> switchKindFromText(std::string_view text);

// The on/off switch of every pane: a painted toggle that carries what it
// controls, so that one handler per pane can serve all of its switches.
//
// - `userToggled` is emitted only when a person flips the switch (a click or
//   the space key; `click()` counts as one). Setting the state from code
//   (`setChecked`, `setOn`) emits no `userToggled`.
// - The carried fields are written once by the pane that builds the switch,
//   before it is shown; until then the texts are empty and `type()` is empty.
// - A disabled switch takes no flips, looks disabled and still shows its
//   state: on or off, its track is drawn in the disabled colour (a grey,
//   whatever the on and off colours are), darker where that would not set
//   the knob off by `minimumDisabledKnobContrast`, inside a darker outline,
//   and its knob is drawn whole where the state puts it.
//
// Main thread only.
class CustomSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit CustomSwitch(QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    // Sets the state from code: no `userToggled`.
    void setOn(bool on) { setChecked(on); }

    const std::string& categorySlug() const { return categorySlug_; }
    void setCategorySlug(std::string slug) { categorySlug_ = std::move(slug); }
    const std::string& serviceId() const { return serviceId_; }
    void setServiceId(std::string id) { serviceId_ = std::move(id); }
    std::optional<SwitchKind> type() const { return type_; }
    void setType(SwitchKind kind) { type_ = kind; }
    // The id of the item the switch controls, as decimal text (TCF rows and cards).
    const std::string& switchId() const { return switchId_; }
    void setSwitchId(std::string id) { switchId_ = std::move(id); }
    // True for a service row inside a category card; false for the card's
    // own switch and for a service card's switch.
    bool isChildren() const { return isChildren_; }
    void setIsChildren(bool isChildren) { isChildren_ = isChildren; }

    // The identifier tests and automation find the switch by; it is also the
    // objectName. The accessible name (what a screen reader says) is left to
    // the pane, which gives the caption the switch stands beside. A null
    // QString is ignored and keeps the stored identifier; before any is set
    // the answer is null.
    QString accessibilityIdentifier() const { return identifier_; }
    void setAccessibilityIdentifier(const QString& identifier);

    // The track colour when on and when off, the track colour of a disabled
    // switch in either state, and the knob's colour.
    QColor onTintColor() const { return onTint_; }
    void setOnTintColor(const QColor& color);
    QColor offTintColor() const { return offTint_; }
    void setOffTintColor(const QColor& color);
    QColor disabledTintColor() const { return disabledTint_; }
    void setDisabledTintColor(const QColor& color);
    QColor thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const QColor& color);
    // Scales the switch's size (1 = 51 x 31); values of zero or less count as 1.
    double scale() const { return scale_; }
    void setScale(double scale);

    // The least contrast between a disabled switch's knob and its track.
    static constexpr double minimumDisabledKnobContrast = 3.0;
    // The track a disabled switch of track colour `track` and knob `thumb` shows.
    static QColor disabledTrackColor(const QColor& track, const QColor& thumb);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void userToggled(vardenix::components::CustomSwitch* source, bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawLook(QPainter& painter, const QColor& trackColor) const;

    std::string categorySlug_;
    std::string serviceId_;
    std::optional<SwitchKind> type_;
    QString identifier_;
    std::string switchId_;
    bool isChildren_ = false;
    QColor onTint_;
    QColor offTint_;
    QColor disabledTint_;
    QColor thumbTint_;
    double scale_ = 1.0;
};

// Gives a pane's switch the screen's colours: the secondary brand colour on,
// the secondary font colour off, the tertiary font colour (a grey) when
// disabled, a white knob. Every pane styles its switches here, so a switch
// the pane disables looks disabled wherever it stands.
void styleSwitch(CustomSwitch& aSwitch, const models::Theme& theme);

}  // namespace vardenix::components
