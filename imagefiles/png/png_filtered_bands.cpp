/*
 * Cuts a picture's rows into bands and bands into pieces, and fills a buffer with each piece's
 * filtered rows, preceded by the filtered rows before it. Make looks up the band's measurement,
 * which fixes both its filter and its piece size, then has FilterRows write history and piece.
 * Measurements are made on demand and kept in one atomic byte per band, the only state that
 * changes after construction, so pieces can be asked for in any order. Rows are filtered straight
 * from the picture or first converted into the file's layout.
 */
#include "imagefiles/png/png_filtered_bands.h"

#include <algorithm>
#include <array>

#include "imagefiles/deflate/band_deflater.h"
#include "imagefiles/deflate/banded_deflate.h"

namespace bowmeter {

namespace {

// The sample a band's filter is chosen on: its first rows, about this many filtered bytes and at least
// one row.
constexpr std::size_t kSampleBytes = std::size_t{16} << 10;

// The order settles ties between two filters that are not the preferred one: the earlier stays.
constexpr std::array<PngRowFilter, 3> kOffered = {PngRowFilter::kSub, PngRowFilter::kUp, PngRowFilter::kNone};

}  // namespace

// `rowsPerBand` must be at least 1, as it is a divisor and the upper bound of a clamp. The band
// count rounds up: 1000 rows in bands of 300 give 4 bands, the last of 100 rows.
PngFilteredBands::PngFilteredBands(const WorkingImage& picture, const PngLayout& layout,
                                   PngFiltering filtering, std::size_t rowsPerBand, std::size_t rowsPerPiece,
                                   std::size_t rowsPerDensePiece)
    : picture_(picture),
      layout_(layout),
      filtering_(filtering),
      rowsPerBand_(rowsPerBand),
      rowsPerPiece_(std::clamp<std::size_t>(rowsPerPiece, 1, rowsPerBand)),
      rowsPerDensePiece_(std::clamp<std::size_t>(rowsPerDensePiece, 1, rowsPerPiece_)),
      bandCount_((static_cast<std::size_t>(picture.Height()) + rowsPerBand - 1) / rowsPerBand),
      direct_(FiltersPictureRows(picture)),
      filters_(std::make_unique<std::atomic<std::uint8_t>[]>(bandCount_)) {
    for (std::size_t i = 0; i < bandCount_; ++i) {
        filters_[i].store(0, std::memory_order_relaxed);
    }
}

std::uint8_t PngFilteredBands::Measure(std::size_t index, BandDeflater& deflater) const {
    const std::size_t rowBytes = layout_.rowBytes;
    const std::size_t first = index * rowsPerBand_;
    // At least one row even when a row exceeds the sample size, and never past the band or the
    // picture. With 3000-byte rows, 16384 / 3001 gives 5 rows.
    const std::size_t rows = std::min({std::max<std::size_t>(1, kSampleBytes / (rowBytes + 1)), rowsPerBand_,
                                       static_cast<std::size_t>(picture_.Height()) - first});
    // The sample's rows in the file's layout, the row above them first (zeros above the top row).
    std::vector<std::uint8_t> converted((rows + 1) * rowBytes, 0);
    if (first > 0) {
        ConvertRowForPng(picture_, static_cast<int>(first - 1), converted.data());
    }
    for (std::size_t r = 0; r < rows; ++r) {
        ConvertRowForPng(picture_, static_cast<int>(first + r), converted.data() + (r + 1) * rowBytes);
    }
    std::vector<std::uint8_t> filtered(rows * (rowBytes + 1));
    PngRowFilter best = filtering_.filter;
    std::uint64_t bestBits = UINT64_MAX;
    for (const PngRowFilter filter : kOffered) {
        for (std::size_t r = 0; r < rows; ++r) {
            FilterPngRow(filter, converted.data() + (r + 1) * rowBytes, converted.data() + r * rowBytes,
                         rowBytes, layout_.bytesPerPixel, filtered.data() + r * (rowBytes + 1));
        }
        const std::uint64_t bits = deflater.CompressedBits(filtered, 0);
        if (bits < bestBits || (bits == bestBits && filter == filtering_.filter)) {
            best = filter;
            bestBits = bits;
        }
    }
    const std::uint64_t sampleBits = 8 * std::uint64_t{filtered.size()};
    // For a sample of 16000 bytes, 128000 bits, dense means more than 4000 and fewer than 32000
    // compressed bits.
    const bool dense = bestBits * kDenseRatio > sampleBits && bestBits * kLiteralRatio < sampleBits;
    // Adding 1 keeps a filter of value 0 apart from the 0 that marks an unmeasured band. Filter
    // value 2 on a dense band is kept as 0x83, and FilterOf undoes both steps.
    return static_cast<std::uint8_t>((static_cast<std::uint8_t>(best) + 1) | (dense ? kDense : 0));
}

std::uint8_t PngFilteredBands::MeasuredOnce(std::size_t index, BandDeflater& deflater) {
    // Relaxed order is enough because the byte is the whole result: no other memory is read on the
    // strength of it.
    if (const std::uint8_t known = filters_[index].load(std::memory_order_relaxed); known != 0) {
        return known;
    }
    const std::uint8_t measured = Measure(index, deflater);
    filters_[index].store(measured, std::memory_order_relaxed);
    return measured;
}

PngRowFilter PngFilteredBands::FilterOf(std::size_t index, BandDeflater& deflater) {
    if (!filtering_.measurePerBand) {
        return filtering_.filter;
    }
    return static_cast<PngRowFilter>((MeasuredOnce(index, deflater) & ~kDense) - 1);
}

void PngFilteredBands::FilterRows(std::size_t first, std::size_t end, std::uint8_t* out,
                                  BandDeflater& deflater) {
    const std::size_t rowBytes = layout_.rowBytes;
    if (direct_) {
        for (std::size_t y = first; y < end; ++y, out += rowBytes + 1) {
            // The filter is looked up per row because history rows can lie in an earlier band.
            // They must come out exactly as that band wrote them, since matches reach back into
            // those bytes.
            FilterPictureRow(FilterOf(y / rowsPerBand_, deflater), picture_, static_cast<int>(y), layout_,
                             out);
        }
        return;
    }
    // The row above starts as zeros, as the Up filter takes it for the top row.
    std::vector<std::uint8_t> rows(2 * rowBytes, 0);
    std::uint8_t* above = rows.data();
    std::uint8_t* current = above + rowBytes;
    if (first > 0) {
        ConvertRowForPng(picture_, static_cast<int>(first - 1), above);
    }
    for (std::size_t y = first; y < end; ++y, out += rowBytes + 1) {
        ConvertRowForPng(picture_, static_cast<int>(y), current);
        FilterPngRow(FilterOf(y / rowsPerBand_, deflater), current, above, rowBytes, layout_.bytesPerPixel,
                     out);
        // Filters work on the unfiltered row above, so the converted row is kept and the older
        // buffer reused.
        std::swap(above, current);
    }
}

BandPiece PngFilteredBands::Make(std::size_t index, std::size_t piece, std::vector<std::uint8_t>& out,
                                 BandDeflater& deflater) {
    const std::size_t bandFirst = index * rowsPerBand_;
    const std::size_t bandRows =
        std::min(static_cast<std::size_t>(picture_.Height()), bandFirst + rowsPerBand_) - bandFirst;
    const bool dense = filtering_.measurePerBand && (MeasuredOnce(index, deflater) & kDense) != 0;
    const std::size_t rowsPerPiece = dense ? rowsPerDensePiece_ : rowsPerPiece_;
    // As few pieces as hold the band's rows at that size, sharing the rows evenly: a piece of a few rows
    // left over would cost a block of its own for little.
    const std::size_t pieces = (bandRows + rowsPerPiece - 1) / rowsPerPiece;
    // With 10 rows and at most 4 a piece, 3 pieces start at rows 0, 3 and 6. `piece` must be below
    // `pieces`.
    const std::size_t first = bandFirst + bandRows * piece / pieces;
    const std::size_t end = bandFirst + bandRows * (piece + 1) / pieces;
    // Whole rows, rounded up to cover the history: 32768 bytes at 3000 a filtered row take 11
    // rows. Near the top of the picture only the rows that exist are taken.
    const std::size_t historyRows =
        std::min(first, (kBandHistoryBytes + layout_.rowBytes) / (layout_.rowBytes + 1));
    const std::size_t history = historyRows * (layout_.rowBytes + 1);
    // Every byte is written below: resizing clears only what the buffer grows by.
    out.resize(history + (end - first) * (layout_.rowBytes + 1));
    FilterRows(first - historyRows, first, out.data(), deflater);
    FilterRows(first, end, out.data() + history, deflater);
    return BandPiece{history, piece + 1 < pieces};
}

}  // namespace bowmeter
