#pragma once
// What a batch's bends (or any of its numbers) look like together: the figures of a report's summary and
// its histogram.

#include <cstddef>
#include <optional>
#include <vector>

namespace bowmeter::cli {

struct BendStatistics {
    std::size_t count = 0;
    double mean = 0.0;
    double median = 0.0;             // the middle value, or the mean of the two middle ones
    double standardDeviation = 0.0;  // of the sample (divided by count - 1); 0 for fewer than two
    double minimum = 0.0;
    double maximum = 0.0;

    // The standard deviation as a share of the mean's size (0.05 for 5 %); none for fewer than two values
    // or a mean of 0, where it says nothing.
    [[nodiscard]] std::optional<double> CoefficientOfVariation() const;
};

// The figures of `bends` (numbers only; the chords, rises or radii alike); all 0 when there are none.
BendStatistics BendStatisticsOf(std::vector<double> bends);

struct HistogramBin {
    double from = 0.0;  // the bin holds from <= bend < to; the last bin holds its `to` too
    double to = 0.0;
    std::size_t count = 0;
};

// Equal bins from the smallest bend to the largest, as many as Sturges' rule gives (1 + log2 of the
// count, rounded up), at most `maxBins`; one bin when all bends are equal; none for no bends.
std::vector<HistogramBin> BendHistogram(const std::vector<double>& bends, std::size_t maxBins = 50);

}  // namespace bowmeter::cli
