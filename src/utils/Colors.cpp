/*
 * Reads a colour from hexadecimal text and finds a variant of a colour that stands out against
 * another. The reader trims by code point, scans one number and lets the trimmed length decide how
 * its bits split into channels, which stay doubles until the end so that a tint may leave 0..255.
 * The contrast part builds on relative luminance, and withContrastAgainst measures the ratio again
 * at each step.
 */
#include "utils/Colors.h"

#include <QChar>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vardenix::utils {

namespace {

bool isAlphanumeric(char32_t c)
{
    if (QChar::isLetterOrNumber(c)) return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// The code point that starts at `i` (a lone surrogate stands for itself).
char32_t codePointAt(const QString& text, qsizetype i, qsizetype& width)
{
    // Needs `i` below the size. `width` tells the trimming loop how many UTF-16 units to step, so
    // a surrogate pair goes or stays whole.
    width = 1;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        width = 2;
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    }
    return text[i].unicode();
}

// The code point that ends just before `end`.
char32_t codePointBefore(const QString& text, qsizetype end, qsizetype& width)
{
    width = 1;
    if (text[end - 1].isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate()) {
        width = 2;
        return QChar::surrogateToUcs4(text[end - 2], text[end - 1]);
    }
    return text[end - 1].unicode();
}

// Only ASCII digits count: a letter or digit of another script survives the trimming and adds to
// the length, but ends the scan.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// The hex number at the start of `text`, after an optional 0x; saturates
// like the platform scanner it stands in for.
std::uint32_t scanHex(QStringView text)
{
    qsizetype i = 0;
    // The prefix is skipped here but still counts in the caller's length: "0x1234" has six units,
    // so it reads as RRGGBB with the value 0x001234.
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) i = 2;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so the 64-bit value never grows far enough to wrap.
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

QColor uiColorWithHex(std::string_view text, double tintFactor)
{
    const QString full = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    qsizetype begin = 0;
    qsizetype end = full.size();
    qsizetype width = 0;
    while (begin < end && !isAlphanumeric(codePointAt(full, begin, width))) begin += width;
    while (end > begin && !isAlphanumeric(codePointBefore(full, end, width))) end -= width;
    const QStringView trimmed = QStringView(full).mid(begin, end - begin);

    const std::uint32_t value = scanHex(trimmed);
    std::array<double, 4> argb{255, 255, 255, 255};
    switch (trimmed.size()) {
    case 8:
        argb = {double(value >> 24 & 0xFF), double(value >> 16 & 0xFF), double(value >> 8 & 0xFF),
                double(value & 0xFF)};
        break;
    // Six digits fill at most 24 bits, so the top channel needs no mask.
    case 6: argb = {255, double(value >> 16), double(value >> 8 & 0xFF), double(value & 0xFF)}; break;
    // "F80" gives 15 * 17 = 255, 8 * 17 = 136 and 0.
    case 3: argb = {255, double((value >> 8) * 17), double((value >> 4 & 0xF) * 17), double((value & 0xF) * 17)}; break;
    default: break;
    }

    // 1.0 stands for "no tint", although the formula would turn every channel to 255 there. With
    // 0.2, 0045A5 (0, 69, 165) becomes 51, 106, 183.
    if (tintFactor != 1.0) {
        for (std::size_t channel = 1; channel < 4; ++channel) {
            const double c = argb[channel];
            argb[channel] = std::rint((255 - c) * tintFactor + c);
        }
    }

    bool inRange = true;
    for (double& channel : argb) {
        // Replaced before the range test, because every comparison with NaN is false and would
        // force the extended-range form.
        if (std::isnan(channel)) channel = 0;
        inRange = inRange && channel >= 0 && channel <= 255;
    }
    if (inRange) {
        return QColor(int(argb[1]), int(argb[2]), int(argb[3]), int(argb[0]));
    }
    // Qt keeps components outside 0..1 as an extended-range colour.
    return QColor::fromRgbF(float(argb[1] / 255), float(argb[2] / 255), float(argb[3] / 255), float(argb[0] / 255));
}

}  // namespace vardenix::utils

namespace vardenix::utils {

namespace {

double linearChannel(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF()) +
           0.0722 * linearChannel(rgb.blueF());
}

}  // namespace

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor withContrastAgainst(const QColor& color, const QColor& against, double ratio)
{
    const QColor rgb = color.toRgb();
    if (contrastRatio(rgb, against) >= ratio) return rgb;
    // Near 0.18 black and white contrast about equally: 0.23 / 0.05 = 4.6 against 1.05 / 0.23 =
    // 4.57. Above it black is the end with more room.
    const int end = relativeLuminance(against) > 0.18 ? 0 : 255;
    // Whole 8-bit channels: the colour found is the one a screen shows.
    const auto toward = [end](int channel, int step) { return channel + (end - channel) * step / 100; };
    // Each step starts from the original channels, so rounding does not add up, and the first hit
    // is the smallest sufficient change.
    for (int step = 1; step <= 100; ++step) {
        const QColor mixed(toward(rgb.red(), step), toward(rgb.green(), step), toward(rgb.blue(), step), rgb.alpha());
        if (contrastRatio(mixed, against) >= ratio) return mixed;
    }
    // Reached when even the end colour falls short, since step 100 already equals it.
    return QColor(end, end, end, rgb.alpha());
}

}  // namespace vardenix::utils
