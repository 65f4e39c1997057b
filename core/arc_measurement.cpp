#include "arc_measurement.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pixel_formats.h"

namespace bowmeter {

namespace {

// The chain rule, fed with the non-white pixels in column-by-column order.
class ChainBuilder {
public:
    explicit ChainBuilder(ArcMeasurement& m) : m_(m) {}

    // Returns true when the pixel links to the chain (and so is to be painted).
    bool Visit(int x, int y) {
        if (m_.firstX == -1) {
            m_.firstX = m_.lastX = m_.extremeX = x;
            m_.firstY = m_.lastY = m_.extremeY = y;
            return false;
        }
        const std::int64_t dx = static_cast<std::int64_t>(x) - m_.lastX;
        const std::int64_t dy = static_cast<std::int64_t>(y) - m_.lastY;
        // Integer differences: a distance of at most 10 is a squared distance of at most 100.
        if (dx * dx + dy * dy > static_cast<std::int64_t>(kLinkRadius) * kLinkRadius) {
            return false;
        }
        m_.lastX = x;
        m_.lastY = y;
        if (std::llabs(static_cast<std::int64_t>(m_.lastY) - m_.firstY) >=
            std::llabs(static_cast<std::int64_t>(m_.extremeY) - m_.firstY)) {
            m_.extremeX = m_.lastX;
            m_.extremeY = m_.lastY;
        }
        return true;
    }

    // Once the scan is more than the link radius to the right of the last point, no later pixel can
    // link and nothing else can change: the scan may stop.
    [[nodiscard]] bool Finished(int x) const {
        return m_.firstX != -1 && static_cast<std::int64_t>(x) - m_.lastX > kLinkRadius;
    }

private:
    ArcMeasurement& m_;
};

// The white test of each depth, with the colour table looked at once rather than per pixel.
template <class Format>
class WhiteTest {
public:
    explicit WhiteTest(const ColorTable& colors) {
        if constexpr (Format::kDepth <= 8) {
            for (int i = 0; i < colors.size; ++i) {
                whiteIndex_[static_cast<std::size_t>(i)] = ColorOf(colors.entries[static_cast<std::size_t>(i)]) == kWhite;
            }
        }
    }

    bool IsWhite(const std::uint8_t* row, int x) const {
        if constexpr (Format::kDepth <= 8) {
            return whiteIndex_[Format::IndexAt(row, x)];
        } else if constexpr (Format::kDepth == 16) {
            return (Format16::WordAt(row, x) & 0x7FFF) == 0x7FFF;  // every channel 31, which reads as 255
        } else {
            const std::uint8_t* p = row + (Format::kDepth / 8) * static_cast<std::ptrdiff_t>(x);
            return (p[0] & p[1] & p[2]) == 0xFF;
        }
    }

    // The first x in [x, end) whose pixel is not white, or end. 24- and 32-bit rows are skipped eight
    // and four pixels at a time while they are white, so a white picture is read at memory speed.
    int NextNonWhite(const std::uint8_t* row, int x, int end) const {
        if constexpr (Format::kDepth == 24) {
            for (; x + 8 <= end; x += 8) {
                std::array<std::uint64_t, 3> words{};
                std::memcpy(words.data(), row + 3 * static_cast<std::ptrdiff_t>(x), sizeof words);
                if ((words[0] & words[1] & words[2]) != ~std::uint64_t{0}) {
                    break;
                }
            }
        } else if constexpr (Format::kDepth == 32) {
            constexpr std::uint64_t kColorBits = 0x00FFFFFF00FFFFFFULL;
            for (; x + 4 <= end; x += 4) {
                std::array<std::uint64_t, 2> words{};
                std::memcpy(words.data(), row + 4 * static_cast<std::ptrdiff_t>(x), sizeof words);
                if ((words[0] & words[1] & kColorBits) != kColorBits) {
                    break;
                }
            }
        }
        while (x < end && IsWhite(row, x)) {
            ++x;
        }
        return x;
    }

private:
    std::array<bool, 256> whiteIndex_{};
};

// Columns are visited in strips. Within a strip the rows are read top to bottom (in memory order) and
// each non-white pixel's row is noted under its column; then the strip's columns are fed to the chain in
// column order. That is the column-by-column order exactly, read cache-friendly. A pixel is painted only
// after its whole strip was read, and no pixel is read twice, so painting never disturbs the scan.
constexpr int kStripColumns = 256;
// Above this many rows the notes of one strip could grow large; such tall pictures are read column by
// column directly (their rows are short, so that costs little).
constexpr int kMaxRowsForNotes = 1 << 17;

template <class Format>
void ScanChain(WorkingImage& image, ChainBuilder& chain) {
    const int width = image.Width();
    const int height = image.Height();
    const ColorTable& colors = image.Colors();
    const WhiteTest<Format> white(colors);
    const std::uint32_t yellow = Format::Encode(kYellow, colors);

    if (height > kMaxRowsForNotes) {
        for (int x = 0; x < width && !chain.Finished(x); ++x) {
            for (int y = 0; y < height; ++y) {
                std::uint8_t* row = image.Row(y);
                if (!white.IsWhite(row, x) && chain.Visit(x, y)) {
                    Format::Store(row, x, yellow);
                }
            }
        }
        return;
    }

    std::vector<std::vector<int>> rowsOfColumn(static_cast<std::size_t>(std::min(width, kStripColumns)));
    for (int stripBegin = 0; stripBegin < width && !chain.Finished(stripBegin); stripBegin += kStripColumns) {
        const int stripEnd = std::min(width, stripBegin + kStripColumns);
        for (auto& rows : rowsOfColumn) {
            rows.clear();
        }
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = image.Row(y);
            for (int x = white.NextNonWhite(row, stripBegin, stripEnd); x < stripEnd;
                 x = white.NextNonWhite(row, x + 1, stripEnd)) {
                rowsOfColumn[static_cast<std::size_t>(x - stripBegin)].push_back(y);
            }
        }
        for (int x = stripBegin; x < stripEnd && !chain.Finished(x); ++x) {
            for (const int y : rowsOfColumn[static_cast<std::size_t>(x - stripBegin)]) {
                if (chain.Visit(x, y)) {
                    Format::Store(image.Row(y), x, yellow);
                }
            }
        }
    }
}

// The distance of two points as the measurement defines it: double precision, then stored as float.
float Distance(int x0, int y0, int x1, int y1) {
    const auto dx = static_cast<double>(static_cast<std::int64_t>(x0) - x1);
    const auto dy = static_cast<double>(static_cast<std::int64_t>(y0) - y1);
    return static_cast<float>(std::sqrt(std::pow(dx, 2.0) + std::pow(dy, 2.0)));
}

}  // namespace

ArcMeasurement MeasureArc(WorkingImage& image) {
    const SurfaceLease surface(image);
    const Pen risePen{PenStyle::Solid, 1, kBlue};
    const Pen chordPen{PenStyle::Dash, 1, kRed};

    ArcMeasurement m;
    ChainBuilder chain(m);
    if (!image.IsNull()) {
        VisitPixelFormat(image.Depth(), [&](auto format) { ScanChain<decltype(format)>(image, chain); });
    }

    m.chordLength = Distance(m.firstX, m.firstY, m.lastX, m.lastY);

    const Pen previousPen = surface->SelectPen(risePen);
    surface->MoveTo(m.extremeX, m.firstY);
    surface->LineTo(m.extremeX, m.extremeY);
    surface->SelectPen(chordPen);
    surface->MoveTo(m.firstX, m.firstY);
    surface->LineTo(m.lastX, m.lastY);
    surface->SelectPen(previousPen);

    // The rise is measured against the last point's row. In 64 bits, as rise * 4000 outgrows 32 bits on
    // pictures taller than 536,870 rows.
    const std::int64_t rise = std::llabs(static_cast<std::int64_t>(m.extremeY) - m.lastY);
    m.bendValue = static_cast<float>(static_cast<double>(rise * kBendScale) / static_cast<double>(m.chordLength));
    return m;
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
    std::snprintf(digits.data(), digits.size(), "%.0f", whole);
    return std::string(digits.data()) + " mM";
}

}  // namespace bowmeter
