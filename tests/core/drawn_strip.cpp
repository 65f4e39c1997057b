/*
 * Paints synthetic pictures straight into the rows of a working image, three equal bytes per
 * pixel, so an image must already be created with 24-bit depth. DrawStrip lays down the ground and
 * hands over to AddStrip, which tests sample points with Covers and mixes the ink in through
 * Blend. Nothing is kept between calls: later shapes go over whatever the pixels already hold.
 */
#include "tests/core/drawn_strip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bowmeter::testing {

namespace {

constexpr double kPi = std::numbers::pi;

// Brings an angle into 0 up to but not including 360, so a sweep of exactly 360 becomes 0; a
// nearly full circle needs something like 359.999.
double Wrap(double a) {
    while (a < 0) {
        a += 360;
    }
    while (a >= 360) {
        a -= 360;
    }
    return a;
}

// Whether the point lies on the strip.
bool Covers(const DrawnStrip& s, double x, double y) {
    if (s.radius == 0) {
        const double a = s.fromDeg * kPi / 180;
        const double u = (x - s.centerX) * std::cos(a) + (y - s.centerY) * std::sin(a);
        const double v = -(x - s.centerX) * std::sin(a) + (y - s.centerY) * std::cos(a);
        return std::abs(u) <= s.length / 2 && std::abs(v) <= s.thickness / 2;
    }
    const double r = std::hypot(x - s.centerX, y - s.centerY);
    if (std::abs(r - s.radius) > s.thickness / 2) {
        return false;
    }
    // Measuring from fromDeg lets an arc run past 0 degrees: from 350 to 10 the sweep is 20, and a
    // point at 5 gives 15, inside.
    const double angle = Wrap(std::atan2(y - s.centerY, x - s.centerX) * 180 / kPi - s.fromDeg);
    return angle <= Wrap(s.toDeg - s.fromDeg);
}

void Blend(WorkingImage& image, int x, int y, double coverage, int ink) {
    std::uint8_t* p = image.Row(y) + 3 * static_cast<std::ptrdiff_t>(x);
    for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<std::uint8_t>(std::lround(p[c] * (1 - coverage) + ink * coverage));
    }
}

}  // namespace

double TrueBend(const DrawnStrip& strip) {
    if (strip.radius == 0) {
        return 0;
    }
    const double turn = Wrap(strip.toDeg - strip.fromDeg) * kPi / 180;
    // With sagitta r(1 - cos(turn/2)) and chord 2r sin(turn/2), 4000 * sagitta / chord reduces to
    // this; a 60 degree turn gives about 536.
    return 2000 * std::tan(turn / 4);
}

void AddStrip(WorkingImage& image, const DrawnStrip& strip) {
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            // Far from the centreline nothing is covered: skip the samples there.
            const double reach = strip.thickness / 2 + 1.5;
            // A straight strip has no centreline circle to measure from, so all its pixels are
            // sampled.
            if (strip.radius != 0 &&
                std::abs(std::hypot(x - strip.centerX, y - strip.centerY) - strip.radius) > reach) {
                continue;
            }
            int covered = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Offsets run from -0.375 to 0.375, so whole coordinates are pixel centres.
                    covered += Covers(strip, x - 0.375 + 0.25 * sx, y - 0.375 + 0.25 * sy) ? 1 : 0;
                }
            }
            if (covered > 0) {
                Blend(image, x, y, covered / 16.0, strip.ink);
            }
        }
    }
}

void DrawStrip(WorkingImage& image, const DrawnStrip& strip, const DrawnGround& ground) {
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < image.Width(); ++x) {
            // Clamped before narrowing, since a steep slope could otherwise wrap round.
            const auto level = static_cast<std::uint8_t>(
                std::clamp(std::lround(ground.level + ground.slopeX * x), 0L, 255L));
            std::fill_n(row + 3 * static_cast<std::ptrdiff_t>(x), 3, level);
        }
    }
    AddStrip(image, strip);
}

void AddBlock(WorkingImage& image, int x0, int y0, int x1, int y1, int level) {
    // x1 and y1 are exclusive, and parts outside the image are clipped.
    for (int y = std::max(0, y0); y < std::min(image.Height(), y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.Width(), x1); ++x) {
            std::fill_n(image.Row(y) + 3 * static_cast<std::ptrdiff_t>(x), 3,
                        static_cast<std::uint8_t>(level));
        }
    }
}

}  // namespace bowmeter::testing
