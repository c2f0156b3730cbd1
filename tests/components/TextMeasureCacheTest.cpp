// Wrapping labels share what they measure and lay out: many labels show one
// text, and one label's text is measured at several widths. A shared answer
// must still be the answer for the label and width asked about.

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <functional>

#include "components/TextMeasureCache.h"
#include "components/WrapLabel.h"

namespace vardenix::components {
namespace {

QFont pixelFont(int pixels)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(pixels);
    return font;
}

// A label's size hint is QLabel's for the same text and settings, whichever
// label showing the text asked first.
TEST(TextMeasureCache, ALabelsHintIsItsOwnWhenAnotherShowsTheSameText)
{
    const QString text = QStringLiteral("Legitimate interest of the vendor");
    struct Case {
        const char* name;
        std::function<void(QLabel&)> change;
    };
    const Case cases[] = {
        {"as the first", [](QLabel&) {}},
        {"contents margins", [](QLabel& label) { label.setContentsMargins(7, 3, 11, 5); }},
        {"margin", [](QLabel& label) { label.setMargin(6); }},
        {"indent", [](QLabel& label) { label.setIndent(9); }},
        {"least width", [](QLabel& label) { label.setMinimumWidth(300); }},
        {"font", [](QLabel& label) { label.setFont(pixelFont(19)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrapLabel first(text);
        first.setFont(pixelFont(14));
        first.sizeHint();

        WrapLabel label(text);
        label.setFont(pixelFont(14));
        c.change(label);
        QLabel reference(text);
        reference.setTextFormat(Qt::PlainText);
        reference.setWordWrap(true);
        reference.setFont(pixelFont(14));
        c.change(reference);
        EXPECT_EQ(label.sizeHint().width(), reference.sizeHint().width());
    }
}

// A text laid out as one line at one width is the same line at any wider
// width, and never at a narrower one.
TEST(TextMeasureCache, ATextMeasuredAtOneWidthIsMeasuredAgainAtAnother)
{
    const QFont font = pixelFont(14);
    const QString text = QStringLiteral("alpha beta gamma delta");
    const QSize wide = WrapLabel::textSize(font, text, 1000);
    const int line = wide.height();
    int widestWord = 0;
    for (const QString& word : text.split(QLatin1Char(' ')))
        widestWord = std::max(widestWord, WrapLabel::textSize(font, word, 1000).width());
    struct Step {
        int width;
        int lines;
    };
    const Step steps[] = {
        {wide.width() + 10, 1}, {wide.width() - 5, 2}, {wide.width() + 40, 1}, {widestWord + 2, 4}, {1000, 1},
        {wide.width(), 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.width);
        const QSize size = WrapLabel::textSize(font, text, step.width);
        EXPECT_EQ(size.height(), step.lines * line);
        EXPECT_LE(size.width(), std::max(step.width, wide.width()));
    }
}

// The left- and right-most column holding ink in a picture, or -1s.
std::pair<int, int> inkColumns(const QImage& picture)
{
    int left = -1;
    int right = -1;
    for (int x = 0; x < picture.width(); ++x) {
        for (int y = 0; y < picture.height(); ++y) {
            if (qGray(picture.pixel(x, y)) < 128) {
                if (left < 0) left = x;
                right = x;
                break;
            }
        }
    }
    return {left, right};
}

// One shared layout of a text serves labels of any alignment and width: a
// right-aligned label ends its text at its right edge though the text was
// first laid out narrower, and a left-aligned one starts at its left edge.
TEST(TextMeasureCache, ASharedTextIsDrawnWhereEachLabelAlignsIt)
{
    const QFont font = pixelFont(14);
    const QString text = QStringLiteral("Consent to the sharing");
    const int natural = WrapLabel::textSize(font, text, 1000).width();
    WrapLabel::textSize(font, text, natural + 4);

    const auto drawn = [&](Qt::Alignment alignment) {
        WrapLabel label(text);
        label.setFont(font);
        label.setAlignment(alignment | Qt::AlignVCenter);
        label.setAutoFillBackground(true);
        QPalette palette = label.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        label.setPalette(palette);
        label.resize(natural + 200, 40);
        return inkColumns(label.grab().toImage().convertToFormat(QImage::Format_RGB32));
    };
    const auto [rightStart, rightEnd] = drawn(Qt::AlignRight);
    EXPECT_GE(rightEnd, natural + 200 - 4);
    EXPECT_GE(rightStart, 150);
    const auto [leftStart, leftEnd] = drawn(Qt::AlignLeft);
    EXPECT_LE(leftStart, 3);
    EXPECT_LE(leftEnd, natural + 2);
}

// A cache holds at most its capacity and starts again when full.
TEST(TextMeasureCache, HoldsNoMoreThanItsCapacity)
{
    TextMeasureCache<int> cache(3);
    int made = 0;
    const auto get = [&](const char* text) {
        return cache.get({QString::fromLatin1(text), pixelFont(10), {}}, [&] { return ++made; });
    };
    EXPECT_EQ(get("a"), 1);
    EXPECT_EQ(get("b"), 2);
    EXPECT_EQ(get("a"), 1);
    EXPECT_EQ(get("c"), 3);
    EXPECT_EQ(cache.size(), 3U);
    EXPECT_EQ(get("d"), 4);
    EXPECT_EQ(cache.size(), 1U);
    EXPECT_EQ(get("a"), 5);
    EXPECT_EQ(cache.get({QStringLiteral("a"), pixelFont(11), {}}, [&] { return ++made; }), 6);
    EXPECT_EQ(cache.get({QStringLiteral("a"), pixelFont(10), {1}}, [&] { return ++made; }), 7);
}

}  // namespace
}  // namespace vardenix::components
