#include "imagefiles/png/idat_file_input.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>

#include "imagefiles/pixels/byte_order.h"

namespace bowmeter {

std::vector<FileStretch> IdatFileInput::Stretches(std::span<const PngFileRange> ranges,
                                                  std::vector<Piece>& pieces) {
    std::vector<FileStretch> stretches;
    // Adds [from, from + bytes) of a chunk's data (and its CRC after them when `last`) to the open stretch
    // when it fits there, else to a new one.
    const auto add = [&](std::uint64_t from, std::size_t bytes, bool first, bool last) {
        const std::uint64_t end = from + bytes + (last ? 4 : 0);
        if (stretches.empty() || end - stretches.back().offset > kPieceBytes + 4) {
            stretches.push_back(FileStretch{from, 0});
        }
        FileStretch& stretch = stretches.back();
        stretch.length = static_cast<std::size_t>(end - stretch.offset);
        pieces.push_back(
            Piece{stretches.size() - 1, static_cast<std::size_t>(from - stretch.offset), bytes, first, last});
    };
    for (const PngFileRange& range : ranges) {
        std::uint32_t done = 0;
        do {
            const auto bytes =
                static_cast<std::uint32_t>(std::min<std::size_t>(range.length - done, kPieceBytes));
            add(range.offset + done, bytes, done == 0, done + bytes == range.length);
            done += bytes;
        } while (done < range.length);
    }
    return stretches;
}

IdatFileInput::IdatFileInput(int fd, std::span<const PngFileRange> ranges)
    : ahead_(fd, Stretches(ranges, pieces_)) {}

std::optional<std::span<const std::uint8_t>> IdatFileInput::NextPart() {
    static constexpr std::array<std::uint8_t, 4> kType = {'I', 'D', 'A', 'T'};
    if (status_ != PngScanStatus::kTaken || next_ == pieces_.size()) {
        return std::nullopt;
    }
    const Piece& piece = pieces_[next_++];
    // The pieces before this one are used up: taking the next stretch may reuse the memory of the one
    // before the last.
    if (piece.stretch == stretches_) {
        PositionalRead read;
        stretch_ = ahead_.Next(read);
        ++stretches_;
    }
    const std::size_t end = piece.offset + piece.dataBytes + (piece.endsChunk ? 4 : 0);
    if (stretch_.size() < end) {
        status_ = PngScanStatus::kChunkPastEnd;  // the file became shorter, or the read failed
        return std::nullopt;
    }
    const std::span<const std::uint8_t> data = stretch_.subspan(piece.offset, piece.dataBytes);
    if (piece.startsChunk) {
        crc_ = libdeflate_crc32(0, kType.data(), kType.size());
    }
    crc_ = libdeflate_crc32(crc_, data.data(), data.size());
    if (piece.endsChunk && LoadBigEndian32(data.data() + data.size()) != crc_) {
        status_ = PngScanStatus::kBadCrc;
        return std::nullopt;
    }
    return data;
}

}  // namespace bowmeter
