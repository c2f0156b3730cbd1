/*
 * Every event of the view goes to the tap rule, whose outcome decides two things: whether the
 * link's signal goes out and whether the view still gets the event.
 */
#include "components/LinkGestureRecognizer.h"

namespace vardenix::components {

LinkGestureRecognizer::LinkGestureRecognizer(QWidget* view, std::string link)
    : QObject(view), view_(view), link_(std::move(link))
{
    if (view) view->installEventFilter(this);
}

LinkGestureRecognizer* LinkGestureRecognizer::firstOf(const QWidget* view)
{
    if (!view) return nullptr;
    for (QObject* child : view->children()) {
        if (auto* recognizer = qobject_cast<LinkGestureRecognizer*>(child)) return recognizer;
    }
    return nullptr;
}

bool LinkGestureRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    if (!view_ || watched != view_) return false;
    const TapRule::Outcome outcome = rule_.filter(*view_, event);
    // Last: a slot may delete the view and this recognizer with it.
    if (outcome == TapRule::Outcome::Tapped) emit tapped(this);
    // Reads only the local outcome, because the recognizer may be gone after the signal.
    return outcome != TapRule::Outcome::Ignored;
}

}  // namespace vardenix::components
