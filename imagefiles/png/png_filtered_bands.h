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
    PngFilteredBands(const WorkingImage& picture, const PngLayout& layout, PngFiltering filtering,
                     std::size_t rowsPerBand);

    [[nodiscard]] std::size_t BandCount() const { return bandCount_; }

    // Band `index` for the BandMaker of banded_deflate.h, its history first; returns the history's bytes.
    // `deflater` measures the filters. Several threads may make bands at once.
    std::size_t Make(std::size_t index, std::vector<std::uint8_t>& out, BandDeflater& deflater);

    // The filter of band `index`; measured on the first call for it.
    PngRowFilter FilterOf(std::size_t index, BandDeflater& deflater);

  private:
    // Rows [first, end) filtered, each with its band's filter, into `out`.
    void FilterRows(std::size_t first, std::size_t end, std::uint8_t* out, BandDeflater& deflater);
    PngRowFilter Measure(std::size_t index, BandDeflater& deflater) const;

    const WorkingImage& picture_;
    const PngLayout layout_;
    const PngFiltering filtering_;
    const std::size_t rowsPerBand_;
    const std::size_t bandCount_;
    const bool direct_;  // FiltersPictureRows: the rows filtered straight from the picture
    // Per band: 1 + its filter once known, or 0. Two threads may measure the same band; they agree.
    std::unique_ptr<std::atomic<std::uint8_t>[]> filters_;
};

}  // namespace bowmeter
