#pragma once
// The filtered rows of a picture in bands of whole rows, as the banded compression takes them: each band
// with the filtered bytes before it as its history, and its own filter, chosen by compressing a sample of
// its first rows with each filter offered.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/working_image.h"
#include "imagefiles/deflate/banded_deflate.h"
#include "imagefiles/png/png_rows.h"

namespace bowmeter {

class BandDeflater;

// How the rows are filtered: all with `filter`, or, when `measurePerBand`, each band with whichever of
// None, Sub and Up compresses a sample of its first rows smallest (`filter` where they tie).
struct PngFiltering {
    PngRowFilter filter;
    bool measurePerBand;
};

class PngFilteredBands {
  public:
    // Bands of `rowsPerBand` rows, made in pieces of about `rowsPerPiece` rows (the whole band when larger),
    // or of `rowsPerDensePiece` where a band's measured sample is dense: compressed to between a
    // kDenseRatio-th and a kLiteralRatio-th of its bytes, it is full of matches, whose list in the
    // deflater and compressed bytes take memory beside the piece's rows, while a piece more costs little
    // beside the compression. A sample that keeps more is mostly literals, which the deflater takes in
    // long blocks of literals alone only within pieces of more than 256 KiB.
    PngFilteredBands(const WorkingImage& picture, const PngLayout& layout, PngFiltering filtering,
                     std::size_t rowsPerBand, std::size_t rowsPerPiece = SIZE_MAX,
                     std::size_t rowsPerDensePiece = SIZE_MAX);

    static constexpr std::uint64_t kDenseRatio = 32;
    static constexpr std::uint64_t kLiteralRatio = 4;

    [[nodiscard]] std::size_t BandCount() const { return bandCount_; }

    // Piece `piece` of band `index` for the BandPieceMaker of banded_deflate.h, its history first.
    // `deflater` measures the filters, once a band. Several threads may make bands at once.
    BandPiece Make(std::size_t index, std::size_t piece, std::vector<std::uint8_t>& out,
                   BandDeflater& deflater);

    // The filter of band `index`; measured on the first call for it.
    PngRowFilter FilterOf(std::size_t index, BandDeflater& deflater);

  private:
    // Rows [first, end) filtered, each with its band's filter, into `out`.
    void FilterRows(std::size_t first, std::size_t end, std::uint8_t* out, BandDeflater& deflater);
    // The filter of band `index` as filters_ keeps it (see there).
    std::uint8_t Measure(std::size_t index, BandDeflater& deflater) const;
    std::uint8_t MeasuredOnce(std::size_t index, BandDeflater& deflater);

    const WorkingImage& picture_;
    const PngLayout layout_;
    const PngFiltering filtering_;
    const std::size_t rowsPerBand_;
    const std::size_t rowsPerPiece_;
    const std::size_t rowsPerDensePiece_;
    const std::size_t bandCount_;
    const bool direct_;  // FiltersPictureRows: the rows filtered straight from the picture
    // Per band: 1 + its filter once known, with kDense where its sample is dense, or 0. Two threads may
    // measure the same band; they agree.
    static constexpr std::uint8_t kDense = 0x80;
    std::unique_ptr<std::atomic<std::uint8_t>[]> filters_;
};

}  // namespace bowmeter
