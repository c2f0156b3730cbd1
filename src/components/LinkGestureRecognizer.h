#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>

#include "components/TapGestureRecognizer.h"

namespace vardenix::components {

// A tap on a view that carries a link: the icon and the label of every link
// of the screen get one each.
//
// The recognizer watches the view it is made for (an event filter) and is its
// child, so it goes with the view. A tap is a left-button press and release
// both inside the view; the recognizer then emits `tapped` with itself, and
// the screen's controller opens `link()`. The press and release of a tap are
// consumed, so a card header under the link does not also see them.
//
// Main thread only.
class LinkGestureRecognizer : public QObject {
    Q_OBJECT

public:
    LinkGestureRecognizer(QWidget* view, std::string link);

    QWidget* view() const { return view_; }
    const std::string& link() const { return link_; }
    // Re-texting after a language change rewrites the link in place.
    void setLink(std::string link) { link_ = std::move(link); }

    // The first recognizer made for `view`, or null.
    static LinkGestureRecognizer* firstOf(const QWidget* view);

signals:
    void tapped(vardenix::components::LinkGestureRecognizer* recognizer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> view_;
    std::string link_;
    TapRule rule_;
};

}  // namespace vardenix::components
