#include "core/triangle_threshold.h"

#include <algorithm>
#include <cmath>

namespace bowmeter {

int TriangleThreshold(const MeanHistogram& histogram) {
    int darkest = -1;
    int peak = -1;
    for (int level = 0; level < 256; ++level) {
        const std::uint64_t count = histogram[static_cast<std::size_t>(level)];
        if (count == 0) {
            continue;
        }
        if (darkest < 0) {
            darkest = level;
        }
        if (peak < 0 || count > histogram[static_cast<std::size_t>(peak)]) {
            peak = level;
        }
    }
    if (darkest < 0) {
        return 0;
    }
    if (darkest == peak) {
        // Nothing lies on the dark side of the ground: nothing is dark.
        return std::max(0, darkest - 1);
    }
    // The line from (darkest, 0) to (peak, height of the peak); the level whose bar top lies farthest below
    // it is where the ground's peak rises out of the dark tail. The distance is proportional to
    // height * (level - darkest) - (peak - darkest) * count, so no division is needed to compare.
    const auto height = static_cast<double>(histogram[static_cast<std::size_t>(peak)]);
    const double span = peak - darkest;
    int best = darkest;
    double bestDistance = -1.0;
    for (int level = darkest; level < peak; ++level) {
        const double distance = height * (level - darkest) -
                                span * static_cast<double>(histogram[static_cast<std::size_t>(level)]);
        if (distance > bestDistance) {
            bestDistance = distance;
            best = level;
        }
    }
    const int lowest = static_cast<int>(std::lround(peak * kTriangleLowest));
    const int highest = static_cast<int>(std::lround(peak * kTriangleHighest));
    return std::min(std::clamp(best, lowest, highest), peak - 1);
}

int TriangleThreshold(const WorkingImage& image) {
    return image.IsNull() ? 0 : TriangleThreshold(MeanHistogramOf(image));
}

}  // namespace bowmeter
