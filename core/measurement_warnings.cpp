#include "core/measurement_warnings.h"

#include <array>
#include <atomic>
#include <cmath>

#include "core/pixel_formats.h"
#include "core/row_bands.h"
#include "core/white_count.h"
#include "core/white_test.h"

namespace bowmeter {

namespace {

constexpr std::array<std::string_view, 8> kCodes = {
    "chain-starts-at-border",
    "chord-spans-picture",
    "threshold-splits-background",
    "short-chain",
    "no-arc",
    "poor-fit",
    "several-candidates",
    "arc-leaves-picture",
};

// A chord at least this share of the picture's diagonal runs from corner to corner: no strip in a
// photo reaches that, a chain that has wandered through the background does.
constexpr double kCornerToCornerShare = 0.9;
// A chain or strip narrower than this share of the picture's width is most likely a speck or a label.
constexpr double kShortShare = 0.2;

}  // namespace

std::string_view WarningCode(MeasurementWarning warning) { return kCodes[static_cast<std::size_t>(warning)]; }

std::vector<MeasurementWarning> MeasurementWarnings::List() const {
    std::vector<MeasurementWarning> list;
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        const auto warning = static_cast<MeasurementWarning>(i);
        if (Has(warning)) {
            list.push_back(warning);
        }
    }
    return list;
}

std::string MeasurementWarnings::Joined(std::string_view separator) const {
    std::string joined;
    for (const MeasurementWarning warning : List()) {
        if (!joined.empty()) {
            joined += separator;
        }
        joined += WarningCode(warning);
    }
    return joined;
}

double NonWhiteShare(const WorkingImage& image) {
    if (image.IsNull()) {
        return 0.0;
    }
    const int width = image.Width();
    std::atomic<std::uint64_t> nonWhite{0};
    VisitPixelFormat(image.Depth(), [&](auto format) {
        using Format = decltype(format);
        const WhiteTest<Format> white(image.Colors());
        // A pass over every pixel, in bands on a few threads as the reduced copy is made.
        ForRowBands(image.Height(), width, [&](int firstRow, int endRow) {
            std::uint64_t count = 0;
            for (int y = firstRow; y < endRow; ++y) {
                const std::uint8_t* row = image.Row(y);
                if constexpr (Format::kDepth == 24 || Format::kDepth == 32) {
                    count += static_cast<std::uint64_t>(width) -
                             CountWhitePixels(row, static_cast<std::size_t>(width), Format::kDepth / 8);
                } else {
                    for (int x = 0; x < width; ++x) {
                        count += white.IsWhite(row, x) ? 0 : 1;
                    }
                }
            }
            nonWhite += count;
        });
    });
    return static_cast<double>(nonWhite.load()) / (static_cast<double>(width) * image.Height());
}

MeasurementWarnings ChainWarnings(const ArcMeasurement& m, int width, int height, double darkShare) {
    MeasurementWarnings warnings;
    if (darkShare > 0.5) {
        warnings.Add(MeasurementWarning::ThresholdSplitsBackground);
    }
    if (!std::isfinite(m.bendValue)) {
        warnings.Add(MeasurementWarning::NoArc);
        return warnings;
    }
    if (m.firstX == 0 || m.firstY == 0 || m.firstX == width - 1 || m.firstY == height - 1) {
        warnings.Add(MeasurementWarning::ChainStartsAtBorder);
    }
    if (m.chordLength >= kCornerToCornerShare * std::hypot(width, height)) {
        warnings.Add(MeasurementWarning::ChordSpansPicture);
    }
    if (m.lastX - m.firstX < kShortShare * width) {
        warnings.Add(MeasurementWarning::ShortChain);
    }
    return warnings;
}

}  // namespace bowmeter
