#pragma once

#include <QColor>
#include <QFrame>

namespace vardenix::components {

// The rounded container of the panes' category, service and vendor cards and
// of their card headers. The pane that makes it styles it: a background,
// drawn with rounded corners of `cornerRadius` (the GDPR cards' 5 points),
// or a style sheet, and the drop shadow through utils::addDropShadow (its
// corners follow `cornerRadius`, not a style sheet's). A pane recognises a
// card header by this class.
class Card : public QFrame {
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr);

    // Fills the card with `color` inside its rounded corners; an invalid
    // colour (the start) fills nothing.
    QColor background() const { return background_; }
    void setBackground(const QColor& color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    double cornerRadius_ = 0;
};

}  // namespace vardenix::components
