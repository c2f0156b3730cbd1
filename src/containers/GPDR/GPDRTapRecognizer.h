#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vardenix::containers {

// A tap on a view that is not a button (a card header, an expand arrow, a
// help or copy icon): a left-button press and release both inside the view
// emit `tapped`. The recognizer watches the view (an event filter) and is its
// child, so it goes with the view. It consumes the press and release of a
// tap, so the view's parents do not see them as well; taps on children that
// ignore mouse events (labels) reach the view and count.
//
// Main thread only.
class GPDRTapRecognizer : public QObject {
    Q_OBJECT

public:
    explicit GPDRTapRecognizer(QWidget* view);

    QWidget* view() const { return view_; }

signals:
    void tapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> view_;
    bool pressed_ = false;
};

}  // namespace vardenix::containers
