#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QEvent;

namespace vardenix::components {

// The rule of a tap on a view that is not a button: a left-button press and
// release both inside the view. The press, a double click and the release of
// a tap are consumed, so the view's parents do not see them as well; a hide
// forgets a press. Taps on children that ignore mouse events (labels) reach
// the view and count.
class TapRule {
public:
    enum class Outcome { Ignored, Consumed, Tapped };
    Outcome filter(const QWidget& view, QEvent* event);

private:
    bool pressed_ = false;
};

// A tap on a card header, an arrow, an icon or a label: emits `tapped`. The
// recognizer watches the view (an event filter) and is its child, so it goes
// with the view; a slot may delete the view.
//
// Main thread only.
class TapGestureRecognizer : public QObject {
    Q_OBJECT

public:
    explicit TapGestureRecognizer(QWidget* view);
    QWidget* view() const { return view_; }

signals:
    void tapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> view_;
    TapRule rule_;
};

// Runs `action` on every tap of `view`, with `context` as the connection's
// context: the action is never called once `context` is gone. The action may
// delete the view.
TapGestureRecognizer* addTapAction(QWidget& view, const QObject* context, std::function<void()> action);

}  // namespace vardenix::components
