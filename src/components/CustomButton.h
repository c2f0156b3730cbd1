#pragma once

#include <QPushButton>
#include <QString>
#include <QStringList>
#include <optional>

namespace vardenix::components {

// The push button of the bottom bar.
//
// It keeps its identifier itself: the identifier is its objectName (what
// tests and automation find it by), and a null QString is ignored, so a
// stray reset never loses "acceptAllButton" and the like. Its accessible
// name is its caption, what a screen reader should say.
//
// A long title wraps onto further lines (between words, inside a word
// longer than a line), centred, and may be drawn smaller, never below
// `minimumTitlePixels`: the title font (`setTitleFont`) is the design's size,
// and `setTitleScale` draws it at a fraction of that, never below
// `minimumTitleScale()`; `fittingScale` measures the largest scale at which
// the whole title takes a given number of lines with no word broken.
// `titleHeight` tells how tall the title is at the button's width, and the
// button's owner makes the button as tall as `heightFor` answers.
// `shownText` is the caption with its line breaks; only a caption longer
// than `maximumTitleLines` lines (no real one is; a hostile one could push
// the screen out of the window) ends its last line in an ellipsis. The
// accessible name is always the whole caption.
class CustomButton : public QPushButton {
    Q_OBJECT

public:
    explicit CustomButton(QWidget* parent = nullptr);

    // Null until one is set.
    QString accessibilityIdentifier() const { return identifier_; }
    void setAccessibilityIdentifier(const QString& identifier);

    // The title as drawn at the button's current size and font: its lines
    // joined by '\n'.
    QString shownText() const;
    // The lines of the title as drawn at the button's current size and font.
    QStringList titleLines() const;

    // A title takes at most this many lines.
    static constexpr int maximumTitleLines = 10;
    // No title is drawn smaller than this, in pixels.
    static constexpr int minimumTitlePixels = 11;
    // The least scale of the title font: the one that draws it at
    // `minimumTitlePixels` (1 for a font of that size or smaller).
    double minimumTitleScale() const;
    // The design's font of the title, and the scale it is drawn at (the
    // button's font() is the title font at that scale). Until a title font
    // is set, it is the button's font.
    void setTitleFont(const QFont& font);
    QFont titleFont() const;
    void setTitleScale(double scale);
    double titleScale() const { return titleScale_; }
    // The largest scale from 1 down to `minimumTitleScale()` (in steps of
    // one pixel of the font) at which the whole title fits the button's
    // contents at its current width on at most `mostLines` lines, no word
    // broken inside; the minimum when none does.
    double fittingScale(int mostLines) const;
    // The title font at `scale` (pixel sizes round down, point sizes are kept
    // fractional).
    QFont titleFontAt(double scale) const;
    // The room the title has inside the button's frame and padding.
    QRect titleRoom() const;
    // The height of the title's lines at the current font and width.
    int titleHeight() const;
    // The height the button needs for its title at the current font and
    // width: `designHeight`, or the title's lines with `titleMargin` above
    // and below when they need more.
    static constexpr int titleMargin = 4;
    int heightFor(int designHeight) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString identifier_;
    std::optional<QFont> titleFont_;
    double titleScale_ = 1.0;
};

}  // namespace vardenix::components
