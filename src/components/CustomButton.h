#pragma once

#include <QPushButton>
#include <QString>
#include <optional>

namespace vardenix::components {

// The push button of the bottom bar.
//
// It keeps its identifier itself: the identifier is its objectName (what
// tests and automation find it by), and a null QString is ignored, so a
// stray reset never loses "acceptAllButton" and the like. Its accessible
// name is its caption, what a screen reader should say.
//
// The title stays on one line. A long title may be drawn smaller: the title
// font (`setTitleFont`) is the design's size, and `setTitleScale` draws it
// at a fraction of that, never below `minimumTitleScale`; `fittingScale`
// measures the largest scale at which the whole title fits. A title wider
// than the button's contents even so is drawn cut at its end with an
// ellipsis (`shownText`), while `text()` keeps the whole caption.
class CustomButton : public QPushButton {
    Q_OBJECT

public:
    explicit CustomButton(QWidget* parent = nullptr);

    // Null until one is set.
    QString accessibilityIdentifier() const { return identifier_; }
    void setAccessibilityIdentifier(const QString& identifier);

    // The title as drawn at the button's current size and font.
    QString shownText() const;

    // A title is drawn at half its design size at the least.
    static constexpr double minimumTitleScale = 0.5;
    // The design's font of the title, and the scale it is drawn at (the
    // button's font() is the title font at that scale). Until a title font
    // is set, it is the button's font.
    void setTitleFont(const QFont& font);
    QFont titleFont() const;
    void setTitleScale(double scale);
    double titleScale() const { return titleScale_; }
    // The largest scale from 1 down to `minimumTitleScale` (in steps of one
    // pixel of the font) at which the whole title fits the button's
    // contents at its current size; `minimumTitleScale` when none does.
    double fittingScale() const;
    // The title font at `scale` (pixel sizes round down, point sizes are kept
    // fractional).
    QFont titleFontAt(double scale) const;
    // The room the title has inside the button's frame and padding.
    QRect titleRoom() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString identifier_;
    std::optional<QFont> titleFont_;
    double titleScale_ = 1.0;
};

}  // namespace vardenix::components
