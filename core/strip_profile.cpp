#include "core/strip_profile.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/pixel_formats.h"

namespace bowmeter {

FlatSampler::FlatSampler(const WorkingImage& image, const GroundModel& ground)
    : image_(image), ground_(ground), width_(image.Width()), height_(image.Height()) {
    for (int i = 0; i < image.Colors().size; ++i) {
        const ColorRef c = ColorOf(image.Colors().entries[static_cast<std::size_t>(i)]);
        indexSums_[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(RedOf(c) + GreenOf(c) + BlueOf(c));
    }
}

int FlatSampler::SumAt(int x, int y) const {
    const std::uint8_t* row = image_.Row(y);
    switch (image_.Depth()) {
        case 24:
        case 32: {
            const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(image_.Depth() / 8) * x;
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

StripSection ReadSection(const FlatSampler& sampler, const CurveModel& curve, double s, double halfWidth, double step) {
    StripSection section;
    const FitPoint centre = curve.PointAt(s);
    const FitPoint normal = curve.NormalAt(s);
    const int half = std::max(2, static_cast<int>(std::ceil(halfWidth / step)));
    const int count = 2 * half + 1;
    thread_local std::vector<double> levels;
    levels.resize(static_cast<std::size_t>(count));
    section.inside = true;
    const double flatten = 255.0 / sampler.Ground(centre.x, centre.y);
    for (int i = 0; i < count; ++i) {
        const double w = (i - half) * step;
        const double x = centre.x + w * normal.x;
        const double y = centre.y + w * normal.y;
        section.inside = section.inside && sampler.Inside(x, y);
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
    return section;
}

}  // namespace bowmeter
