/*
 * Turns a left press and release on the watched widget into a signal, with pressed_ carrying the
 * state between the two events.
 */
#include "containers/GPDR/GPDRTapRecognizer.h"

#include <QMouseEvent>

namespace vardenix::containers {

GPDRTapRecognizer::GPDRTapRecognizer(QWidget* view) : QObject(view), view_(view)
{
    if (view) view->installEventFilter(this);
}

bool GPDRTapRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt reports a quick second press as a double click, so two fast clicks give two taps.
    case QEvent::MouseButtonDblClick: {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        pressed_ = true;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !pressed_) return false;
        pressed_ = false;
        if (view_->rect().contains(mouse->position().toPoint())) emit tapped();
        return true;
    }
    // Hiding the view mid-press cancels the tap.
    case QEvent::Hide: pressed_ = false; return false;
    default: return false;
    }
}

}  // namespace vardenix::containers
