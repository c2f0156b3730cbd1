#pragma once

#include <QPushButton>
#include <QString>

namespace vardenix::components {

// The push button of the bottom bar.
//
// It keeps its identifier itself: the identifier is its objectName (what
// tests and automation find it by), and a null QString is ignored, so a
// stray reset never loses "acceptAllButton" and the like. Its accessible
// name is its caption, what a screen reader should say.
//
// The title stays on one line: one wider than the button's contents is
// drawn cut at its end with an ellipsis (`shownText`), while `text()` keeps
// the whole caption. Whoever wants a long title smaller first sets a
// smaller font; the ellipsis covers what still does not fit.
class CustomButton : public QPushButton {
    Q_OBJECT

public:
    explicit CustomButton(QWidget* parent = nullptr);

    // Null until one is set.
    QString accessibilityIdentifier() const { return identifier_; }
    void setAccessibilityIdentifier(const QString& identifier);

    // The title as drawn at the button's current size and font.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString identifier_;
};

}  // namespace vardenix::components
