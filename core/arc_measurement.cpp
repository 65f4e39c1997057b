#include "core/arc_measurement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/pixel_formats.h"
#include "core/white_test.h"

namespace bowmeter {

namespace {

// The squared link radius: the differences are integers, so a distance of at most 10 is a squared
// distance of at most 100.
constexpr std::int64_t kLinkRadiusSquared = static_cast<std::int64_t>(kLinkRadius) * kLinkRadius;

// The column-by-column scan, done without walking the picture column by column. Only two kinds of pixel
// change anything: the first non-white pixel in scan order, and the pixels that link. So:
//  1. The first point is the leftmost non-white pixel, the topmost of its column. The rows are read top to
//     bottom, each only up to the leftmost non-white column found so far, so the picture is read in memory
//     order and at most once.
//  2. From there the chain is followed column by column, reading in each column only the rows where a
//     pixel can still link: from 10 rows above the last point down to 10 rows below it, the window moving
//     down as pixels link. Once a column lies more than 10 to the right of the last point nothing can link
//     any more and the scan ends. These windows are a narrow band along the chain, read once each.
// Non-white pixels outside the windows lie farther than 10 from the last point when the scan meets them,
// so they would not link: the chain, the marks and every field come out as the full scan makes them.
// Linked pixels are painted as they link; the scan never comes back to them.
template <class Format>
class ChainScan {
  public:
    ChainScan(WorkingImage& image, ArcMeasurement& m, std::vector<Point>* chain)
        : m_(m),
          chain_(chain),
          top_(image.Bits()),
          pitch_(image.Pitch()),
          width_(image.Width()),
          height_(image.Height()),
          white_(image.Colors()),
          yellow_(Format::Encode(kYellow, image.Colors())) {}

    void Run() {
        if (FindFirstPoint()) {
            FollowChain();
        }
    }

  private:
    [[nodiscard]] std::uint8_t* Row(std::int64_t y) const { return top_ + y * pitch_; }

    // The rows are stored bottom-up, and are read so, in memory order: read top-down, from one row to the
    // row before it in memory, the processor's prefetching does not keep up, and a white picture is read
    // at a third of the speed (14 GB/s instead of 40 on a 24 MP picture). Read upwards, a row counts when
    // its first non-white pixel lies left of or in the column found so far, so that of the pixels in the
    // leftmost column the topmost wins, as in a downward reading.
    bool FindFirstPoint() {
        int firstX = width_;
        int firstY = -1;
        for (int y = height_ - 1; y >= 0 && firstX > 0; --y) {
            const int end = std::min(width_, firstX + 1);
            const int x = white_.FirstNonWhite(Row(y), 0, end);
            if (x < end) {
                firstX = x;
                firstY = y;
            }
        }
        // Once the first column holds a non-white pixel, only the topmost of that column is left to find,
        // above the one found.
        if (firstX == 0) {
            for (int y = 0; y < firstY; ++y) {
                if (!white_.IsWhite(Row(y), 0)) {
                    firstY = y;
                    break;
                }
            }
        }
        if (firstY == -1) {
            return false;
        }
        m_.firstX = m_.lastX = m_.extremeX = firstX;
        m_.firstY = m_.lastY = m_.extremeY = firstY;
        return true;
    }

    void FollowChain() {
        // In the first point's column the scan goes on just below it.
        std::int64_t y = static_cast<std::int64_t>(m_.firstY) + 1;
        for (int x = m_.firstX; x < width_ && x - static_cast<std::int64_t>(m_.lastX) <= kLinkRadius; ++x) {
            if (x != m_.firstX) {
                y = std::max<std::int64_t>(0, static_cast<std::int64_t>(m_.lastY) - kLinkRadius);
            }
            for (; y < height_ && y <= static_cast<std::int64_t>(m_.lastY) + kLinkRadius; ++y) {
                std::uint8_t* row = Row(y);
                if (!white_.IsWhite(row, x) && Links(x, y)) {
                    Link(x, static_cast<int>(y));
                    Format::Store(row, x, yellow_);
                }
            }
        }
    }

    [[nodiscard]] bool Links(std::int64_t x, std::int64_t y) const {
        const std::int64_t dx = x - m_.lastX;
        const std::int64_t dy = y - m_.lastY;
        return dx * dx + dy * dy <= kLinkRadiusSquared;
    }

    // The pixel becomes the last point, and the extreme point when its row lies at least as far from the
    // first point's row as the extreme's does: ties go to the later point.
    void Link(int x, int y) {
        if (chain_ != nullptr) {
            chain_->push_back({x, y});
        }
        m_.lastX = x;
        m_.lastY = y;
        if (std::llabs(static_cast<std::int64_t>(m_.lastY) - m_.firstY) >=
            std::llabs(static_cast<std::int64_t>(m_.extremeY) - m_.firstY)) {
            m_.extremeX = m_.lastX;
            m_.extremeY = m_.lastY;
        }
    }

    ArcMeasurement& m_;
    std::vector<Point>* chain_;  // nullptr when nobody asked for the chain
    std::uint8_t* top_;
    std::ptrdiff_t pitch_;
    int width_;
    int height_;
    WhiteTest<Format> white_;
    std::uint32_t yellow_;
};

// The distance of two points as the measurement defines it: double precision, then stored as float.
float Distance(int x0, int y0, int x1, int y1) {
    const auto dx = static_cast<double>(static_cast<std::int64_t>(x0) - x1);
    const auto dy = static_cast<double>(static_cast<std::int64_t>(y0) - y1);
    return static_cast<float>(std::sqrt(std::pow(dx, 2.0) + std::pow(dy, 2.0)));
}

ArcMeasurement MeasureArcAndChain(WorkingImage& image, std::vector<Point>* chain) {
    const SurfaceLease surface(image);
    const Pen risePen{PenStyle::Solid, kBlue};
    const Pen chordPen{PenStyle::Dash, kRed};

    ArcMeasurement m;
    if (!image.IsNull()) {
        VisitPixelFormat(image.Depth(),
                         [&](auto format) { ChainScan<decltype(format)>(image, m, chain).Run(); });
    }

    m.chordLength = Distance(m.firstX, m.firstY, m.lastX, m.lastY);

    const Pen previousPen = surface->SelectPen(risePen);
    surface->MoveTo(m.extremeX, m.firstY);
    surface->LineTo(m.extremeX, m.extremeY);
    surface->SelectPen(chordPen);
    surface->MoveTo(m.firstX, m.firstY);
    surface->LineTo(m.lastX, m.lastY);
    surface->SelectPen(previousPen);

    m.bendValue = BendValueOf(RiseOf(m), m.chordLength);
    return m;
}

}  // namespace

ArcMeasurement MeasureArc(WorkingImage& image) { return MeasureArcAndChain(image, nullptr); }

ArcMeasurement MeasureArc(WorkingImage& image, std::vector<Point>& chain) {
    chain.clear();
    return MeasureArcAndChain(image, &chain);
}

std::int64_t RiseOf(const ArcMeasurement& measurement) {
    return std::llabs(static_cast<std::int64_t>(measurement.extremeY) - measurement.lastY);
}

float BendValueOf(std::int64_t rise, float chordLength) {
    return static_cast<float>(static_cast<double>(rise * kBendScale) / static_cast<double>(chordLength));
}

std::string FormatBendValue(float bendValue) {
    // Fewer than two chain points leave 0 / 0; an infinite value cannot arise from a real chain.
    if (!std::isfinite(bendValue)) {
        return kNoArcText;
    }
    const double whole = std::trunc(static_cast<double>(bendValue));
    if (whole == 0.0) {
        return "0 mM";  // also for -0.x, which truncates to zero
    }
    // A float's integer part is exact in a double, and "%.0f" writes it digit by digit.
    std::array<char, 64> digits{};
    const int length = std::snprintf(digits.data(), digits.size(), "%.0f", whole);
    if (length <= 0 || static_cast<std::size_t>(length) >= digits.size()) {
        return kNoArcText;  // cannot happen: a float has at most 39 digits
    }
    return std::string(digits.data(), static_cast<std::size_t>(length)) + " mM";
}

}  // namespace bowmeter
