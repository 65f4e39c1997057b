#pragma once
// The IDAT chunks' data of a PNG file read a piece at a time for the inflater, one piece ahead on a
// helper thread, each chunk's CRC checked as its data goes by: the fast path inflates a large file with
// half a megabyte of it in memory, and the copying out of the system's cache runs beside the inflating.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imagefiles/deflate/strict_inflate.h"
#include "imagefiles/png/png_chunk_scan.h"
#include "plumbing/read_ahead.h"

namespace bowmeter {

class IdatFileInput final : public InflateInput {
  public:
    // Stretches of the file of at most this many bytes (a chunk's CRC may come on top): small enough to
    // stay in a core's cache between the copy and the inflating (Load/photo/24 ran 4 % faster than with
    // 1 MiB, 10 % faster than with 4 MiB).
    static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

    // The IDAT chunks' data `ranges`, in file order, of the open file `fd`, which must outlive this.
    IdatFileInput(int fd, std::span<const PngFileRange> ranges);

    // The next piece of data; nullopt after the last chunk, or once a chunk's CRC is wrong or the file
    // ends inside a chunk.
    std::optional<std::span<const std::uint8_t>> NextPart() override;

    // kTaken while every chunk read was whole and with its CRC right; kBadCrc or kChunkPastEnd where one
    // was not.
    [[nodiscard]] PngScanStatus Status() const { return status_; }
    // True once every chunk was read.
    [[nodiscard]] bool Finished() const { return next_ == pieces_.size(); }

  private:
    // A chunk's data, or part of it, within one stretch of the file; consecutive chunks share a stretch
    // of up to kPieceBytes, with the lengths and types between them.
    struct Piece {
        std::size_t stretch = 0;
        std::size_t offset = 0;  // within the stretch
        std::size_t dataBytes = 0;
        bool startsChunk = false;
        bool endsChunk = false;  // then the chunk's CRC follows the data in the same stretch
    };
    static std::vector<FileStretch> Stretches(std::span<const PngFileRange> ranges,
                                              std::vector<Piece>& pieces);

    std::vector<Piece> pieces_;
    ReadAhead ahead_;
    std::size_t next_ = 0;                   // the next piece to hand out
    std::size_t stretches_ = 0;              // stretches taken from `ahead_` so far
    std::span<const std::uint8_t> stretch_;  // the last of them
    std::uint32_t crc_ = 0;                  // over the current chunk's type and the data handed out of it
    PngScanStatus status_ = PngScanStatus::kTaken;
};

}  // namespace bowmeter
