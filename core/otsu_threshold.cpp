#include "core/otsu_threshold.h"

#include <vector>

#include "core/pixel_formats.h"

namespace bowmeter {

namespace {

constexpr int MeanOf(ColorRef c) { return (RedOf(c) + GreenOf(c) + BlueOf(c)) / 3; }

// 24 and 32 bits: counted by channel sum (no division per pixel), in four tables so that runs of one
// colour do not wait on one counter, then folded into means.
template <int BytesPerPixel>
MeanHistogram TrueColorHistogram(const WorkingImage& image) {
    std::vector<std::uint64_t> sums(4 * 768);
    const int width = image.Width();
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* p = image.Row(y);
        int x = 0;
        for (; x + 4 <= width; x += 4, p += 4 * BytesPerPixel) {
            for (int k = 0; k < 4; ++k) {
                const std::uint8_t* q = p + k * BytesPerPixel;
                ++sums[static_cast<std::size_t>(k) * 768 + q[0] + q[1] + q[2]];
            }
        }
        for (; x < width; ++x, p += BytesPerPixel) {
            ++sums[static_cast<std::size_t>(p[0] + p[1] + p[2])];
        }
    }
    MeanHistogram histogram{};
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t sum = 0; sum < 766; ++sum) {
            histogram[sum / 3] += sums[k * 768 + sum];
        }
    }
    return histogram;
}

// Indexed and 16-bit pictures: counted by stored value, then each value by its colour.
template <class Format>
MeanHistogram StoredValueHistogram(const WorkingImage& image) {
    constexpr std::size_t kValues =
        Format::kDepth == 16 ? std::size_t{1} << 15 : std::size_t{1} << Format::kDepth;
    std::vector<std::uint64_t> counts(kValues);
    const int width = image.Width();
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            if constexpr (Format::kDepth == 16) {
                ++counts[Format::WordAt(row, x) & 0x7FFF];
            } else {
                ++counts[Format::IndexAt(row, x)];
            }
        }
    }
    MeanHistogram histogram{};
    for (std::size_t v = 0; v < kValues; ++v) {
        if (counts[v] == 0) {
            continue;
        }
        ColorRef color = 0;
        if constexpr (Format::kDepth == 16) {
            color = Format16::ColorOfWord(static_cast<std::uint32_t>(v));
        } else {
            color = ColorOf(image.Colors().entries[v]);
        }
        histogram[static_cast<std::size_t>(MeanOf(color))] += counts[v];
    }
    return histogram;
}

}  // namespace

MeanHistogram MeanHistogramOf(const WorkingImage& image) {
    MeanHistogram histogram{};
    if (image.IsNull()) {
        return histogram;
    }
    VisitPixelFormat(image.Depth(), [&](auto format) {
        using Format = decltype(format);
        if constexpr (Format::kDepth == 24) {
            histogram = TrueColorHistogram<3>(image);
        } else if constexpr (Format::kDepth == 32) {
            histogram = TrueColorHistogram<4>(image);
        } else {
            histogram = StoredValueHistogram<Format>(image);
        }
    });
    return histogram;
}

int OtsuThreshold(const MeanHistogram& histogram) {
    std::uint64_t total = 0;
    std::uint64_t weightedTotal = 0;
    int lowest = -1;
    for (std::size_t level = 0; level < histogram.size(); ++level) {
        total += histogram[level];
        weightedTotal += histogram[level] * level;
        if (lowest < 0 && histogram[level] > 0) {
            lowest = static_cast<int>(level);
        }
    }
    if (total == 0) {
        return 0;
    }
    // The variance between the classes for a threshold t, times total^2, is
    // (total * darkWeighted - dark * weightedTotal)^2 / (dark * light). Thresholds between the same two
    // levels have the same counts and so bit for bit the same value, which is how a run of them is told.
    long double best = 0.0L;
    int first = -1;
    int last = -1;
    std::uint64_t dark = 0;
    std::uint64_t darkWeighted = 0;
    for (int t = 0; t < 255; ++t) {
        dark += histogram[static_cast<std::size_t>(t)];
        darkWeighted += histogram[static_cast<std::size_t>(t)] * static_cast<std::uint64_t>(t);
        const std::uint64_t light = total - dark;
        if (dark == 0 || light == 0) {
            continue;
        }
        const long double d = static_cast<long double>(total) * static_cast<long double>(darkWeighted) -
                              static_cast<long double>(dark) * static_cast<long double>(weightedTotal);
        const long double between =
            d * d / (static_cast<long double>(dark) * static_cast<long double>(light));
        if (between > best) {
            best = between;
            first = last = t;
        } else if (between == best && last == t - 1) {
            last = t;
        }
    }
    if (first < 0) {
        return lowest > 0 ? lowest - 1 : 0;
    }
    return (first + last) / 2;
}

int OtsuThreshold(const WorkingImage& image) { return OtsuThreshold(MeanHistogramOf(image)); }

}  // namespace bowmeter
