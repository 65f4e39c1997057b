#include "core/strip_profile.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/pixel_formats.h"

namespace bowmeter {

namespace {

// An edge is summed over this many pixels either side of its half-way crossing (lens blur of up to 2 px
// spreads an edge over about that), and its plateau read over this many pixels further in; a strip too
// thin for both keeps its centroid. Where the darkness has not fallen to a quarter of the plateau at the
// zone's outer end, the edge is not used either.
constexpr double kEdgeZone = 4.0;
constexpr double kEdgePlateau = 2.0;

}  // namespace

FlatSampler::FlatSampler(const WorkingImage& image, const GroundModel& ground)
    : ground_(ground),
      top_(image.IsNull() ? nullptr : image.Bits()),
      pitch_(image.Pitch()),
      depth_(image.Depth()),
      width_(image.Width()),
      height_(image.Height()) {
    for (int i = 0; i < image.Colors().size; ++i) {
        const ColorRef c = ColorOf(image.Colors().entries[static_cast<std::size_t>(i)]);
        indexSums_[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(RedOf(c) + GreenOf(c) + BlueOf(c));
    }
}

int FlatSampler::SumAt(int x, int y) const {
    const std::uint8_t* row = top_ + static_cast<std::ptrdiff_t>(y) * pitch_;
    switch (depth_) {
        case 24:
        case 32: {
            const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(depth_ / 8) * x;
            return p[0] + p[1] + p[2];
        }
        case 16: {
            const ColorRef c = Format16::ColorOfWord(Format16::WordAt(row, x));
            return RedOf(c) + GreenOf(c) + BlueOf(c);
        }
        case 8:
            return indexSums_[Format8::IndexAt(row, x)];
        case 4:
            return indexSums_[Format4::IndexAt(row, x)];
        default:
            return indexSums_[Format1::IndexAt(row, x)];
    }
}

double FlatSampler::Level(double x, double y) const {
    if (!Inside(x, y)) {
        return Ground(x, y);
    }
    const double cx = std::clamp(x, 0.0, static_cast<double>(width_ - 1));
    const double cy = std::clamp(y, 0.0, static_cast<double>(height_ - 1));
    const int x0 = std::min(static_cast<int>(cx), width_ - 1);
    const int y0 = std::min(static_cast<int>(cy), height_ - 1);
    const int x1 = std::min(x0 + 1, width_ - 1);
    const int y1 = std::min(y0 + 1, height_ - 1);
    const double fx = cx - x0;
    const double fy = cy - y0;
    const double top = SumAt(x0, y0) + (SumAt(x1, y0) - SumAt(x0, y0)) * fx;
    const double bottom = SumAt(x0, y1) + (SumAt(x1, y1) - SumAt(x0, y1)) * fx;
    return (top + (bottom - top) * fy) / 3.0;
}

StripSection ReadSection(const FlatSampler& sampler, const CurveModel& curve, double s, double halfWidth,
                         double step) {
    StripSection section;
    const FitPoint centre = curve.PointAt(s);
    const FitPoint normal = curve.NormalAt(s);
    const int half = std::max(2, static_cast<int>(std::ceil(halfWidth / step)));
    const int count = 2 * half + 1;
    thread_local std::vector<double> levels;
    levels.resize(static_cast<std::size_t>(count));
    const double flatten = 255.0 / sampler.Ground(centre.x, centre.y);
    for (int i = 0; i < count; ++i) {
        const double w = (i - half) * step;
        const double x = centre.x + w * normal.x;
        const double y = centre.y + w * normal.y;
        levels[static_cast<std::size_t>(i)] = sampler.Level(x, y) * flatten;
    }
    const int outer = std::max(1, count / 5);
    thread_local std::vector<double> side;
    const auto medianOf = [&](int begin, int end) {
        side.assign(levels.begin() + begin, levels.begin() + end);
        const auto middle = side.begin() + static_cast<std::ptrdiff_t>(side.size() / 2);
        std::nth_element(side.begin(), middle, side.end());
        return *middle;
    };
    const double ground = (medianOf(0, outer) + medianOf(count - outer, count)) / 2.0;
    double peak = 0;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double dark = ground - levels[static_cast<std::size_t>(i)];
        peak = std::max(peak, dark);
        sum += dark;
    }
    section.peak = peak;
    section.darkness = sum * step;
    const double floor = 0.2 * peak;
    double weight = 0;
    double moment = 0;
    for (int i = 0; i < count; ++i) {
        const double dark = ground - levels[static_cast<std::size_t>(i)] - floor;
        if (dark > 0) {
            weight += dark;
            moment += dark * (i - half) * step;
        }
    }
    section.offset = weight > 0 ? moment / weight : 0.0;
    // Across a wide strip its own texture (brushed metal, a highlight off the middle) pulls the centroid
    // about; its two edges do not move with it. Each edge is found where the darkness crosses half the
    // plateau, walking out from the centroid, then placed exactly by the darkness summed over a few pixels
    // either side of it: on the picture's pixels, which each hold the mean of what they cover, that sum is
    // the plateau times the strip's share of the span, whatever the edge's place within a pixel, where a
    // crossing read off interpolated samples is off by up to a tenth of a pixel depending on it.
    const auto darkAt = [&](int i) { return ground - levels[static_cast<std::size_t>(i)]; };
    const int middleIndex =
        std::clamp(static_cast<int>(std::lround(section.offset / step)) + half, 0, count - 1);
    const auto edge = [&](int direction, double halfPlateau) -> std::optional<double> {
        if (darkAt(middleIndex) < halfPlateau) {
            return std::nullopt;
        }
        for (int i = middleIndex; i + direction >= 0 && i + direction < count; i += direction) {
            const double a = darkAt(i);
            const double b = darkAt(i + direction);
            if (b >= halfPlateau) {
                continue;
            }
            const double crossing = i + direction * (a - halfPlateau) / (a - b);
            const int zone = static_cast<int>(std::ceil(kEdgeZone / step));
            const int plateau = static_cast<int>(std::ceil(kEdgePlateau / step));
            const int outer = static_cast<int>(std::lround(crossing)) + direction * zone;
            const int inner = static_cast<int>(std::lround(crossing)) - direction * zone;
            const int deepest = inner - direction * plateau;
            if (std::min({outer, inner, deepest}) < 0 || std::max({outer, inner, deepest}) >= count ||
                (deepest - middleIndex) * direction < 0) {
                return std::nullopt;  // too thin for a plateau inside its edges, or cut by the window
            }
            // A true edge has fallen on to the ground a few pixels out; darkness that lingers there (the
            // strip's own shadow, a speck against it) would be counted as strip.
            if (darkAt(outer) > 0.25 * 2 * halfPlateau) {
                return std::nullopt;
            }
            double local = 0;
            for (int k = inner; k != deepest - direction; k -= direction) {
                local += darkAt(k);
            }
            local /= plateau + 1;
            double area = 0;
            for (int k = std::min(outer, inner); k <= std::max(outer, inner); ++k) {
                area += darkAt(k);
            }
            area = (area - (darkAt(outer) + darkAt(inner)) / 2) * step;
            if (local <= 0) {
                return std::nullopt;
            }
            return (inner - half) * step + direction * area / local;
        }
        return std::nullopt;
    };
    thread_local std::vector<double> inside;
    inside.clear();
    for (int i = 0; i < count; ++i) {
        if (darkAt(i) > 0.5 * peak) {
            inside.push_back(darkAt(i));
        }
    }
    if (!inside.empty()) {
        const auto middle = inside.begin() + static_cast<std::ptrdiff_t>(inside.size() / 2);
        std::nth_element(inside.begin(), middle, inside.end());
        const auto low = edge(-1, *middle / 2);
        const auto high = edge(+1, *middle / 2);
        if (low && high) {
            section.offset = (*low + *high) / 2;
        }
    }
    return section;
}

}  // namespace bowmeter
