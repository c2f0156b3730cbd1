#include "components/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <algorithm>
#include <optional>
#include <utility>

#include "components/CustomScrollView.h"
#include "components/ExpandArrow.h"

namespace vardenix::components {

namespace {

constexpr const char* roleProperty = "vardenixAccessibleRole";
constexpr const char* expandedProperty = "vardenixExpanded";
// How far the focus ring stands outside its control, and its width.
constexpr int ringOutset = 2;
constexpr double ringWidth = 2.0;

// The helper object of type T that `owner` holds, or null. The helpers are
// plain QObjects (no meta-object of their own), so they are told apart by
// their C++ type.
template <class T>
T* helperOf(const QObject& owner)
{
    for (QObject* child : owner.children()) {
        if (auto* helper = dynamic_cast<T*>(child)) return helper;
    }
    return nullptr;
}

// Where a control's name comes from when it has no accessible name of its
// own: the captions beside it, or the control it shares its action with.
class NameSource : public QObject {
public:
    explicit NameSource(QWidget& owner) : QObject(&owner) {}

    static NameSource& of(QWidget& owner)
    {
        if (auto* found = helperOf<NameSource>(owner)) return *found;
        return *new NameSource(owner);
    }
    static NameSource* find(const QWidget& owner) { return helperOf<NameSource>(owner); }

    std::vector<QPointer<QLabel>> captions;
    QPointer<QWidget> sharedWith;
};

QString plainText(const QLabel& label)
{
    const QString text = label.text();
    if (label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        return QTextDocumentFragment::fromHtml(text).toPlainText().simplified();
    }
    return text.simplified();
}

std::optional<bool> expandedOf(const QWidget& widget)
{
    if (const auto* arrow = qobject_cast<const ExpandArrow*>(&widget)) return arrow->isTurned();
    const QVariant expanded = widget.property(expandedProperty);
    if (!expanded.isValid()) return std::nullopt;
    return expanded.toBool();
}

// A tap on `view` as a person's finger makes it: press and release at its
// centre. A view that ignores the press (a label, an arrow) hands it up to
// the view whose recognizer takes it, as a real tap does.
// Set while a key's tap is sent: its mouse events are no person's mouse.
bool sendingKeyTap = false;

void sendTap(QWidget& view)
{
    const bool wasSending = std::exchange(sendingKeyTap, true);
    const auto restore = qScopeGuard([wasSending] { sendingKeyTap = wasSending; });
    if (auto* button = qobject_cast<QAbstractButton*>(&view)) {
        button->click();
        return;
    }
    const QPointer<QWidget> alive(&view);
    const QPointF centre = QRectF(view.rect()).center();
    const QPointF global = view.mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    if (!alive) return;
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
}

// After the key event is done: the tap may delete the view (a new header
// replaces the old one at once), which must not happen inside its own key
// event.
void tapLater(QWidget& view)
{
    const QPointer<QWidget> target(&view);
    QMetaObject::invokeMethod(
        &view,
        [target] {
            if (target) sendTap(*target);
        },
        Qt::QueuedConnection);
}

class ControlInterface : public QAccessibleWidget {
public:
    ControlInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) return accessibleNameOf(*widget());
        if (kind == QAccessible::Value) {
            if (const auto* field = qobject_cast<const QLineEdit*>(widget())) return field->text();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget()); button && button->isCheckable()) {
            state.checkable = true;
            state.checked = button->isChecked();
        }
        if (const auto* field = qobject_cast<const QLineEdit*>(widget()); field && field->isReadOnly()) {
            state.readOnly = true;
        }
        if (const std::optional<bool> open = expandedOf(*widget())) {
            state.expandable = true;
            state.expanded = *open;
            state.collapsed = !*open;
        }
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        names.prepend(state().checkable ? toggleAction() : pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() || action == toggleAction()) {
            tapLater(*widget());
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* controlFactory(const QString& /*className*/, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    const QVariant role = widget->property(roleProperty);
    if (!role.isValid()) return nullptr;
    return new ControlInterface(widget, static_cast<QAccessible::Role>(role.toInt()));
}

void setRole(QWidget& widget, QAccessible::Role role)
{
    // Installing twice keeps one entry.
    QAccessible::installFactory(controlFactory);
    widget.setProperty(roleProperty, static_cast<int>(role));
    // Qt makes (and keeps) a widget's interface as soon as the widget
    // reports a change, often while it is being built: one made before the
    // role was known is dropped, and the next query makes the control's.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(&widget);
    if (existing && !dynamic_cast<ControlInterface*>(existing)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    }
}

// The ring around a control with keyboard focus. A focus frame, so that
// assistive technology does not count it among the views.
class FocusRing : public QFocusFrame {
public:
    explicit FocusRing(QWidget* parent) : QFocusFrame(parent) { setFocusPolicy(Qt::NoFocus); }

    void follow(const QWidget& control)
    {
        // Around the control where its parent has room, else along its edge:
        // a ring cut by the parent's bounds would read as two brackets.
        QRect ring = control.geometry().adjusted(-ringOutset, -ringOutset, ringOutset, ringOutset);
        if (const QWidget* parent = parentWidget()) ring = ring.intersected(parent->rect()).united(control.geometry());
        setGeometry(ring);
        colour_ = control.palette().color(QPalette::Highlight);
        raise();
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(colour_);
        pen.setWidthF(ringWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(rect()).adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
        const double radius = std::min(6.0, ring.height() / 2);
        painter.drawRoundedRect(ring, radius, radius);
    }

private:
    QColor colour_;
};

bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

bool isActivationKey(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) return false;
    return key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

// Scrolls every scroll area around `control`, innermost first, so that the
// control is in sight.
void scrollIntoView(QWidget& control)
{
    for (QWidget* view = control.parentWidget(); view; view = view->parentWidget()) {
        if (auto* collapsing = qobject_cast<CustomScrollView*>(view)) {
            collapsing->revealWidget(&control);
        } else if (auto* area = qobject_cast<QScrollArea*>(view)) {
            area->ensureWidgetVisible(&control, ringOutset + 8, ringOutset + 8);
        }
        if (view->isWindow()) break;
    }
}

// Watches one control: its keys (when it acts on them), its focus (the ring
// and the scroll), and its geometry while the ring is up.
class KeyboardControl : public QObject {
public:
    KeyboardControl(QWidget& control, bool tapsOnKeys) : QObject(&control), control_(&control), tapsOnKeys_(tapsOnKeys)
    {
        control.installEventFilter(this);
    }
    ~KeyboardControl() override { delete ring_.data(); }

    static KeyboardControl* find(const QWidget& control) { return helperOf<KeyboardControl>(control); }
    void setTapsOnKeys(bool taps) { tapsOnKeys_ = tapsOnKeys_ || taps; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != control_) return false;
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto& key = *static_cast<QKeyEvent*>(event);
            if (!tapsOnKeys_ || !isActivationKey(key)) return false;
            if (key.isAutoRepeat()) return true;
            // A button clicks at once, as Qt's own Space does (its owners
            // delete it later when a click closes the screen); a tap on any
            // other view runs once the key event is done.
            if (qobject_cast<QAbstractButton*>(control_.data())) {
                sendTap(*control_);
            } else {
                tapLater(*control_);
            }
            return true;
        }
        case QEvent::KeyRelease: return tapsOnKeys_ && isActivationKey(*static_cast<QKeyEvent*>(event));
        case QEvent::FocusIn:
            if (isKeyboardReason(static_cast<QFocusEvent*>(event)->reason())) {
                scrollIntoView(*control_);
                showRing();
            }
            return false;
        case QEvent::FocusOut:
        case QEvent::Hide: hideRing(); return false;
        case QEvent::Move:
        case QEvent::Resize:
            if (ring_ && ring_->isVisible()) ring_->follow(*control_);
            return false;
        default: return false;
        }
    }

private:
    void showRing()
    {
        QWidget* parent = control_->parentWidget();
        if (!parent) return;
        if (!ring_ || ring_->parentWidget() != parent) {
            delete ring_.data();
            ring_ = new FocusRing(parent);
        }
        ring_->follow(*control_);
        ring_->show();
    }
    void hideRing()
    {
        if (ring_) ring_->hide();
    }

    QPointer<QWidget> control_;
    QPointer<FocusRing> ring_;
    bool tapsOnKeys_;
};

void watchKeyboard(QWidget& control, bool tapsOnKeys)
{
    if (KeyboardControl* watching = KeyboardControl::find(control)) {
        watching->setTapsOnKeys(tapsOnKeys);
        return;
    }
    new KeyboardControl(control, tapsOnKeys);
}

bool isStop(const QWidget& widget)
{
    return widget.isVisible() && widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus) && !widget.focusProxy();
}

// Siblings in reading order: rows top to bottom, each left to right.
std::vector<QWidget*> readingOrder(std::vector<QWidget*> siblings)
{
    std::stable_sort(siblings.begin(), siblings.end(),
                     [](const QWidget* a, const QWidget* b) { return a->geometry().top() < b->geometry().top(); });
    std::vector<QWidget*> ordered;
    ordered.reserve(siblings.size());
    std::size_t rowStart = 0;
    while (rowStart < siblings.size()) {
        const QRect first = siblings[rowStart]->geometry();
        std::size_t rowEnd = rowStart + 1;
        while (rowEnd < siblings.size()) {
            const QRect next = siblings[rowEnd]->geometry();
            const bool sameRow = (next.center().y() >= first.top() && next.center().y() <= first.bottom()) ||
                                 (first.center().y() >= next.top() && first.center().y() <= next.bottom());
            if (!sameRow) break;
            ++rowEnd;
        }
        std::vector<QWidget*> row(siblings.begin() + static_cast<std::ptrdiff_t>(rowStart),
                                  siblings.begin() + static_cast<std::ptrdiff_t>(rowEnd));
        std::stable_sort(row.begin(), row.end(), [](const QWidget* a, const QWidget* b) {
            return a->geometry().left() < b->geometry().left();
        });
        ordered.insert(ordered.end(), row.begin(), row.end());
        rowStart = rowEnd;
    }
    return ordered;
}

void collectStops(QWidget& widget, std::vector<QWidget*>& stops)
{
    if (isStop(widget)) stops.push_back(&widget);
    std::vector<QWidget*> children;
    for (QObject* child : widget.children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (view && !view->isWindow() && !view->isHidden()) children.push_back(view);
    }
    for (QWidget* child : readingOrder(std::move(children))) collectStops(*child, stops);
}

}  // namespace

void makeTappable(QWidget& view, QAccessible::Role role)
{
    // A button keeps taking focus from a click too; a tapped label or icon
    // takes focus from the keyboard only, as before it took none.
    // A label that takes focus would otherwise make a text control that
    // eats the taps meant for the view around it. (This sets the label's
    // focus policy too, so it comes first.)
    if (auto* label = qobject_cast<QLabel*>(&view)) label->setTextInteractionFlags(Qt::NoTextInteraction);
    if (!qobject_cast<QAbstractButton*>(&view)) view.setFocusPolicy(Qt::TabFocus);
    setRole(view, role);
    watchKeyboard(view, true);
}

void setControlRole(QWidget& control, QAccessible::Role role)
{
    setRole(control, role);
}

void showKeyboardFocus(QWidget& control)
{
    watchKeyboard(control, qobject_cast<QAbstractButton*>(&control) != nullptr);
}

void shareControl(QWidget& companion, QWidget& control)
{
    companion.setFocusPolicy(Qt::NoFocus);
    const QVariant role = control.property(roleProperty);
    if (role.isValid()) setRole(companion, static_cast<QAccessible::Role>(role.toInt()));
    NameSource::of(companion).sharedWith = &control;
}

void nameFrom(QWidget& control, std::initializer_list<const QLabel*> captions)
{
    NameSource& source = NameSource::of(control);
    source.captions.clear();
    for (const QLabel* caption : captions) {
        if (caption) source.captions.emplace_back(const_cast<QLabel*>(caption));
    }
}

void setExpanded(QWidget& control, bool expanded)
{
    const QVariant before = control.property(expandedProperty);
    control.setProperty(expandedProperty, expanded);
    if (before.isValid() && before.toBool() == expanded) return;
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(&control, changed);
    QAccessible::updateAccessibility(&event);
}

void takeNoStop(QWidget& container)
{
    container.setFocusPolicy(Qt::NoFocus);
}

QString accessibleNameOf(QWidget& widget)
{
    if (!widget.accessibleName().isEmpty()) return widget.accessibleName();
    if (const NameSource* source = NameSource::find(widget)) {
        if (source->sharedWith) return accessibleNameOf(*source->sharedWith);
        QStringList parts;
        for (const QPointer<QLabel>& caption : source->captions) {
            if (!caption) continue;
            const QString text = plainText(*caption);
            if (!text.isEmpty()) parts.push_back(text);
        }
        if (!parts.isEmpty()) return parts.join(QLatin1Char(' '));
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return plainText(*label);
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    return {};
}

std::vector<QWidget*> focusStops(QWidget& region)
{
    std::vector<QWidget*> stops;
    if (!region.isVisible()) return stops;
    collectStops(region, stops);
    return stops;
}

bool isInSight(const QWidget& control)
{
    if (!control.isVisible() || control.width() <= 0 || control.height() <= 0) return false;
    for (const QWidget* view = &control; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
        if (effect && effect->isEnabled() && effect->opacity() <= 0.0) return false;
        const auto* area = qobject_cast<const QAbstractScrollArea*>(view);
        if (area && view != &control && area->viewport()->isAncestorOf(&control)) {
            const QRect shown(control.mapTo(area->viewport(), QPoint(0, 0)), control.size());
            if (!area->viewport()->rect().contains(shown)) return false;
        }
    }
    return true;
}

FocusScope::FocusScope(QWidget* parent) : QWidget(parent)
{
    // Which device the person uses decides whether moved focus shows a ring.
    qApp->installEventFilter(this);
}

std::vector<QWidget*> FocusScope::stops()
{
    if (!regions_) return focusStops(*this);
    std::vector<QWidget*> all;
    for (QWidget* region : regions_()) {
        if (!region) continue;
        const std::vector<QWidget*> found = focusStops(*region);
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

bool FocusScope::belongs(const QObject* object) const
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (!widget) return false;
    if (widget == this || isAncestorOf(widget)) return true;
    // A popup the screen opened (the language picker).
    const QWidget* owner = widget->window()->parentWidget();
    return owner && (owner == this || isAncestorOf(owner));
}

bool FocusScope::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (belongs(watched)) keyboardInput_ = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        if (!sendingKeyTap && belongs(watched)) keyboardInput_ = false;
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* FocusScope::rescueTarget(const std::vector<QWidget*>& all, QWidget* lost) const
{
    const auto isStopNow = [&all](QWidget* stop) { return std::find(all.begin(), all.end(), stop) != all.end(); };
    const auto at = std::find(lastStops_.begin(), lastStops_.end(), lost);
    if (at != lastStops_.end()) {
        for (auto next = at + 1; next != lastStops_.end(); ++next) {
            if (*next && isStopNow(*next) && isInSight(**next)) return *next;
        }
    }
    const auto seen = std::find_if(all.begin(), all.end(), [](QWidget* stop) { return isInSight(*stop); });
    return seen != all.end() ? *seen : nullptr;
}

void FocusScope::moveFocus(QWidget* target, Qt::FocusReason keyboardReason)
{
    if (!target) return;
    if (keyboardInput_) emit keyboardFocusMoved(target);
    target->setFocus(keyboardInput_ ? keyboardReason : Qt::OtherFocusReason);
}

void focusFirstControlIn(QWidget& region)
{
    FocusScope* scope = nullptr;
    for (QWidget* view = &region; view && !scope; view = view->parentWidget()) scope = qobject_cast<FocusScope*>(view);
    if (!scope) return;
    const std::vector<QWidget*> found = focusStops(region);
    const auto seen = std::find_if(found.begin(), found.end(), [](QWidget* stop) { return isInSight(*stop); });
    if (seen != found.end()) scope->moveFocus(*seen);
}

void FocusScope::focusFirstControl()
{
    const std::vector<QWidget*> all = stops();
    const auto seen = std::find_if(all.begin(), all.end(), [](QWidget* stop) { return isInSight(*stop); });
    if (seen != all.end()) moveFocus(*seen, Qt::TabFocusReason);
}

bool FocusScope::focusNextPrevChild(bool next)
{
    const std::vector<QWidget*> all = stops();
    if (all.empty()) return QWidget::focusNextPrevChild(next);
    QWidget* current = QApplication::focusWidget();
    // The focused control is being hidden (Qt moves focus on): not the next
    // stop after where a Tab round starts, but the next one still in sight.
    if (current && !current->isVisible() && belongs(current)) {
        QWidget* target = rescueTarget(all, current);
        moveFocus(target, Qt::TabFocusReason);
        return target != nullptr;
    }
    lastStops_.assign(all.begin(), all.end());
    auto found = std::find(all.begin(), all.end(), current);
    if (found == all.end() && current) {
        found = std::find_if(all.begin(), all.end(), [current](QWidget* stop) { return stop->isAncestorOf(current); });
    }
    const std::size_t count = all.size();
    std::size_t index = next ? 0 : count - 1;
    if (found != all.end()) {
        const auto at = static_cast<std::size_t>(found - all.begin());
        index = next ? (at + 1) % count : (at + count - 1) % count;
    }
    QWidget* target = all[index];
    emit keyboardFocusMoved(target);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

}  // namespace vardenix::components
