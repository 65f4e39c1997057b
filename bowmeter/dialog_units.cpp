/*
 * Turns template rectangles given in dialog units into pixel rectangles. A font is sized from the
 * screen's resolution, its letters are measured into base units, and these scale every edge of a
 * rectangle. All rounding goes through one integer helper, so font size, base units and edges
 * round alike. The screen and the font metrics come from Qt, so the QGuiApplication has to exist
 * before a font is built or measured.
 */
#include "bowmeter/dialog_units.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <cstdint>

namespace bowmeter {

namespace {

constexpr int kDialogFontPoints = 8;
constexpr int kPointsPerInch = 72;
constexpr int kLettersMeasured = 52;
constexpr int kHorizontalUnitsPerBase = 4;
constexpr int kVerticalUnitsPerBase = 8;

}  // namespace

QFont DialogFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // A point size that falls between pixels is rounded to a whole em, so letter widths are whole
    // pixels and the base units do not depend on fractional rendering.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, 96 dpi is assumed: 8 * 96 / 72 = 10.67, an em of 11 pixels.
    const qreal dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    font.setPixelSize(MulDivRounded(kDialogFontPoints, qRound(dpi), kPointsPerInch));
    return font;
}

DialogBaseUnits BaseUnitsFromLetterWidths(int letterWidthSum, int fontHeight) {
    return {MulDivRounded(letterWidthSum, 1, kLettersMeasured), fontHeight};
}

DialogBaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    int sum = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        sum += metrics.horizontalAdvance(QChar::fromLatin1(letter));
        sum += metrics.horizontalAdvance(QChar::fromLatin1(static_cast<char>(letter - 'A' + 'a')));
    }
    return BaseUnitsFromLetterWidths(sum, metrics.height());
}

int MulDivRounded(int value, int numerator, int denominator) {
    // The 64-bit product of two ints cannot overflow. The denominator must not be zero.
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t magnitude = (product < 0 ? -product : product);
    const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    // Works on magnitudes because integer division cuts towards zero: -5 / 2 becomes (5 + 1) / 2 =
    // 3, then -3.
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    const bool negative = (product < 0) != (denominator < 0);
    return static_cast<int>(negative ? -rounded : rounded);
}

QRect MapDialogRect(const DluRect& rect, DialogBaseUnits units) {
    const int left = MulDivRounded(rect.x, units.x, kHorizontalUnitsPerBase);
    const int top = MulDivRounded(rect.y, units.y, kVerticalUnitsPerBase);
    // The far edge is rounded, not the width: x 14, width 21 at 7 pixels per base gives edges 25
    // and 61, so 36 pixels, where the width alone would round to 37.
    const int right = MulDivRounded(rect.x + rect.width, units.x, kHorizontalUnitsPerBase);
    const int bottom = MulDivRounded(rect.y + rect.height, units.y, kVerticalUnitsPerBase);
    return {left, top, right - left, bottom - top};
}

QSize MapDialogSize(int width, int height, DialogBaseUnits units) {
    return MapDialogRect({0, 0, width, height}, units).size();
}

}  // namespace bowmeter
