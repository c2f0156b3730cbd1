/*
 * Turns mouse events on a watched view into a tap signal. The event filter passes each event to
 * the rule, which remembers a press between calls and decides whether the event is swallowed.
 * addTapAction ties the signal to a callback.
 */
#include "components/TapGestureRecognizer.h"

#include <QMouseEvent>

namespace vardenix::components {

TapRule::Outcome TapRule::filter(const QWidget& view, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click, so two fast clicks give two
    // taps.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return Outcome::Ignored;
        pressed_ = true;
        return Outcome::Consumed;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !pressed_) return Outcome::Ignored;
        // Cleared before the position test, so a release outside the view also ends the press.
        pressed_ = false;
        return view.rect().contains(mouse->position().toPoint()) ? Outcome::Tapped : Outcome::Consumed;
    }
    case QEvent::Hide: pressed_ = false; return Outcome::Ignored;
    default: return Outcome::Ignored;
    }
}

TapGestureRecognizer::TapGestureRecognizer(QWidget* view) : QObject(view), view_(view)
{
    if (view) view->installEventFilter(this);
}

bool TapGestureRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    if (!view_ || watched != view_) return false;
    const TapRule::Outcome outcome = rule_.filter(*view_, event);
    // Last: a slot may delete the view and this recognizer with it.
    if (outcome == TapRule::Outcome::Tapped) emit tapped();
    // Reads only the local outcome, because a slot may already have destroyed this object.
    return outcome != TapRule::Outcome::Ignored;
}

TapGestureRecognizer* addTapAction(QWidget& view, const QObject* context, std::function<void()> action)
{
    auto* recognizer = new TapGestureRecognizer(&view);
    QObject::connect(recognizer, &TapGestureRecognizer::tapped, context, [action = std::move(action)] {
        // A copy: the action may delete the view, the recognizer and this lambda.
        const std::function<void()> run = action;
        if (run) run();
    });
    return recognizer;
}

}  // namespace vardenix::components
