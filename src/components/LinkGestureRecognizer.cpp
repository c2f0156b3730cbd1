#include "components/LinkGestureRecognizer.h"

#include <QMouseEvent>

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
    if (watched != view_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        pressed_ = true;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !pressed_) return false;
        pressed_ = false;
        if (view_->rect().contains(mouse->position().toPoint())) emit tapped(this);
        return true;
    }
    case QEvent::Hide: pressed_ = false; return false;
    default: return false;
    }
}

}  // namespace vardenix::components
