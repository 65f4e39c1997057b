/*
 * Computes summary figures and a histogram from a plain list of numbers. The two work
 * independently, each from the raw list, and the histogram does not need it sorted. Empty input
 * returns early in both, before any division by the count or use of an end element.
 */
#include "cli/bend_statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bowmeter::cli {

BendStatistics BendStatisticsOf(std::vector<double> bends) {
    BendStatistics s;
    s.count = bends.size();
    if (bends.empty()) {
        return s;
    }
    // Sorting the by-value copy yields the minimum, maximum and median by position and leaves the
    // caller's order alone.
    std::sort(bends.begin(), bends.end());
    const auto n = static_cast<double>(bends.size());
    s.minimum = bends.front();
    s.maximum = bends.back();
    s.mean = std::accumulate(bends.begin(), bends.end(), 0.0) / n;
    const std::size_t middle = bends.size() / 2;
    s.median = bends.size() % 2 == 1 ? bends[middle] : (bends[middle - 1] + bends[middle]) / 2.0;
    if (bends.size() > 1) {
        double squares = 0.0;
        for (const double bend : bends) {
            squares += (bend - s.mean) * (bend - s.mean);
        }
        s.standardDeviation = std::sqrt(squares / (n - 1.0));
    }
    return s;
}

std::optional<double> BendStatistics::CoefficientOfVariation() const {
    if (count < 2 || mean == 0.0) {
        return std::nullopt;
    }
    return standardDeviation / std::abs(mean);
}

std::vector<HistogramBin> BendHistogram(const std::vector<double>& bends, std::size_t maxBins) {
    if (bends.empty()) {
        return {};
    }
    const auto [low, high] = std::minmax_element(bends.begin(), bends.end());
    // Equal ends would make the width 0 and the division below meaningless.
    if (*low == *high) {
        return {{*low, *high, bends.size()}};
    }
    // Ten bends give ceil(3.32) + 1 = 5 bins; from 100 to 200 each is 20 wide, and a bend of 140
    // lands in index 2.
    const auto sturges =
        static_cast<std::size_t>(std::ceil(std::log2(static_cast<double>(bends.size())))) + 1;
    const std::size_t count = std::clamp<std::size_t>(sturges, 1, std::max<std::size_t>(maxBins, 1));
    const double width = (*high - *low) / static_cast<double>(count);
    std::vector<HistogramBin> bins(count);
    for (std::size_t i = 0; i < count; ++i) {
        bins[i].from = *low + width * static_cast<double>(i);
        bins[i].to = i + 1 == count ? *high : *low + width * static_cast<double>(i + 1);
    }
    for (const double bend : bends) {
        auto i = static_cast<std::size_t>((bend - *low) / width);
        // The largest bend divides out to about count, one past the end, so it is brought back
        // into the last bin.
        i = std::min(i, count - 1);
        // Rounding may put a bend that lies on a bin's edge one bin off; the edges decide.
        while (i > 0 && bend < bins[i].from) {
            --i;
        }
        while (i + 1 < count && bend >= bins[i + 1].from) {
            ++i;
        }
        ++bins[i].count;
    }
    return bins;
}

}  // namespace bowmeter::cli
