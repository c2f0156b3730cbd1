#pragma once

#include <QLabel>
#include <QPixmap>

namespace vardenix::components {

// The expand arrow of a card header: the icon drawn turned by `rotation`
// radians about its centre. The rotation is absolute: 0 while the card is
// closed, pi while it is open (`setTurned`). 16 x 16 points.
//
// It is the card's keyboard stop: a button that reports the card expanded
// while turned and collapsed otherwise; its builder names it after the
// card's title (components::nameFrom).
class ExpandArrow : public QLabel {
    Q_OBJECT

public:
    explicit ExpandArrow(const QPixmap& icon, QWidget* parent = nullptr);

    double rotation() const { return rotation_; }
    void setRotation(double radians);
    // Open (half a turn) or closed (none).
    bool isTurned() const { return rotation_ != 0; }
    void setTurned(bool turned);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap icon_;
    double rotation_ = 0;
};

}  // namespace vardenix::components
