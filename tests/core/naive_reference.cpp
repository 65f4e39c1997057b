/*
 * Measures the arc and binarizes a picture one pixel at a time, as the expected result for the
 * fast routines. The measurement links non-white pixels into a chain in a single scan, then draws
 * the rise and the chord and computes the bend value. Both functions change the picture in place
 * and release its drawing surface before they return.
 */
#include "tests/core/naive_reference.h"

#include <cmath>
#include <cstdlib>

namespace bowmeter::testing {

ArcMeasurement NaiveMeasureArc(WorkingImage& image) {
    DrawingSurface& surface = image.GetDC();
    const Pen risePen{PenStyle::Solid, kBlue};
    const Pen chordPen{PenStyle::Dash, kRed};
    ArcMeasurement m;
    m.firstX = m.firstY = m.lastX = m.lastY = m.extremeX = m.extremeY = -1;

    // Columns outside, rows inside: the chain depends on this order, since each pixel is compared
    // with the last one linked.
    for (int x = 0; x < image.Width(); ++x) {
        for (int y = 0; y < image.Height(); ++y) {
            if (image.GetPixel(x, y) == kWhite) {
                continue;
            }
            if (m.firstX == -1) {
                m.firstX = m.lastX = m.extremeX = x;
                m.firstY = m.lastY = m.extremeY = y;
                // The first pixel is not painted yellow; a chord of any length is drawn over it
                // later.
                continue;
            }
            const int dx = x - m.lastX;
            const int dy = y - m.lastY;
            const double d =
                std::sqrt(std::pow(static_cast<double>(dx), 2.0) + std::pow(static_cast<double>(dy), 2.0));
            if (d > kLinkRadius) {
                continue;
            }
            m.lastX = x;
            m.lastY = y;
            // A later pixel wins a tie: with firstY 10, y = 15 and then y = 5 are both 5 away, and
            // the second is kept.
            if (std::abs(m.lastY - m.firstY) >= std::abs(m.extremeY - m.firstY)) {
                m.extremeX = m.lastX;
                m.extremeY = m.lastY;
            }
            surface.SetPixel(x, y, kYellow);
        }
    }

    const int cdx = m.firstX - m.lastX;
    const int cdy = m.firstY - m.lastY;
    m.chordLength = static_cast<float>(
        std::sqrt(std::pow(static_cast<double>(cdx), 2.0) + std::pow(static_cast<double>(cdy), 2.0)));

    surface.SelectPen(risePen);
    surface.MoveTo(m.extremeX, m.firstY);
    surface.LineTo(m.extremeX, m.extremeY);
    surface.SelectPen(chordPen);
    surface.MoveTo(m.firstX, m.firstY);
    surface.LineTo(m.lastX, m.lastY);
    image.ReleaseDC();

    // The product in 64 bits: the 32-bit product would overflow beyond 536,870 rows.
    const long long rise = std::abs(m.extremeY - m.lastY);
    // Without a dark pixel the coordinates stay -1, rise and chord are 0, and 0 / 0 gives NaN.
    m.bendValue = static_cast<float>(static_cast<double>(rise * kBendScale) / m.chordLength);
    return m;
}

void NaiveBinarizeImage(WorkingImage& image) {
    DrawingSurface& surface = image.GetDC();
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const ColorRef c = surface.GetPixel(x, y);
            const unsigned r = c & 0xFF;
            const unsigned g = (c >> 8) & 0xFF;
            const unsigned b = (c >> 16) & 0xFF;
            const unsigned mean = (r + g + b) / 3;
            const unsigned v = mean <= 80 ? 0 : 255;
            surface.SetPixel(x, y, v + v * 0x100 + v * 0x10000);
        }
    }
    image.ReleaseDC();
}

}  // namespace bowmeter::testing
