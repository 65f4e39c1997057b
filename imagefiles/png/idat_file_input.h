#pragma once
// The IDAT chunks' data of a PNG file read a piece at a time for the inflater, each chunk's CRC checked as
// its data goes by, so that the fast path inflates a large file with a megabyte of it in memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "imagefiles/deflate/strict_inflate.h"
#include "imagefiles/png/png_chunk_scan.h"
#include "plumbing/piece_reader.h"

namespace bowmeter {

class IdatFileInput final : public InflateInput {
  public:
    // `file` and `ranges` (the IDAT chunks' data, in file order) must outlive this.
    IdatFileInput(PieceReader& file, std::span<const PngFileRange> ranges) : file_(file), ranges_(ranges) {}

    // The next piece of data, at most PieceReader::kPieceBytes; nullopt after the last chunk, or once a
    // chunk's CRC is wrong or the file ends inside a chunk.
    std::optional<std::span<const std::uint8_t>> NextPart() override;

    // kTaken once every chunk was read whole and with its CRC right; kBadCrc or kChunkPastEnd where one
    // was not; kTaken but not Finished() while chunks are left.
    [[nodiscard]] PngScanStatus Status() const { return status_; }
    [[nodiscard]] bool Finished() const { return range_ == ranges_.size(); }

  private:
    PieceReader& file_;
    std::span<const PngFileRange> ranges_;
    std::size_t range_ = 0;   // the chunk being read
    std::uint32_t done_ = 0;  // its data bytes handed out so far
    std::uint32_t crc_ = 0;   // over its type and those bytes
    PngScanStatus status_ = PngScanStatus::kTaken;
};

}  // namespace bowmeter
