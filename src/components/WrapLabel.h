#pragma once

#include <QFont>
#include <QLabel>
#include <utility>
#include <vector>

namespace vardenix::components {

// `text` as the wrapping views of the screen lay it out: each '\n' a line
// break of its own, and no line break after a solidus between two letters,
// so that "and/or" and "und/oder" move to the next line whole rather than
// leave "und/" at a line's end (a word longer than a line still breaks
// inside). Only invisible marks are added: the text draws as before.
QString wrappingText(const QString& text);
// `laidOut`, a piece of a text made by `wrappingText`, without its marks.
QString withoutWrappingMarks(QString laidOut);

// A label for a text that wraps: between words where it can and, for a word
// longer than its line (an address, an id, a long compound), inside the
// word, so no part of the text runs past the label's edge. It asks its
// layout for no more than a few characters of width at the least, so a
// long word never widens the views around it, and for the height its text
// takes at the width it is given.
//
// Plain text only (a label switched to rich text behaves as a QLabel); the
// alignment, margins, font and palette are QLabel's. Main thread only.
class WrapLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrapLabel(QWidget* parent = nullptr);
    explicit WrapLabel(const QString& text, QWidget* parent = nullptr);

    // The size `text` takes in `font` when wrapped this way at `width`: the
    // widest line and the lines' height.
    static QSize textSize(const QFont& font, const QString& text, int width);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where each line of the text is painted at the label's size: its top
    // and bottom (exclusive) in the label's coordinates, first line first.
    // A view that shows part of the label cuts between these, never inside.
    std::vector<std::pair<int, int>> lineSpans() const;
    // From the label's top to the foot of its first `lines` lines (of all
    // of them when it has fewer) at `width`, top-aligned as it paints them:
    // the least height that shows the start of its text.
    int heightOfLines(int width, int lines) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool wrapsItself() const;
    QMargins textMargins() const;
    QRect textRoom() const;
    Qt::Alignment shownAlignment() const;
    // The top of a text `textHeight` tall placed in `room` by the alignment.
    qreal textTop(const QRect& room, qreal textHeight) const;

    // The heights of the text last asked about, in the font it was asked
    // with, by the width of its lines.
    mutable QString cachedText_;
    mutable QFont cachedFont_;
    mutable std::vector<std::pair<int, int>> cachedHeights_;
};

}  // namespace vardenix::components

namespace vardenix::components {

// A one-line label that cuts a text longer than its width at the end with
// an ellipsis, as a one-line title does, and asks its layout for no more
// than a few characters of width at the least. Plain text; the alignment,
// margins, font and palette are QLabel's. Main thread only.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The text as it is shown at the label's width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRoom() const;
};

}  // namespace vardenix::components
