#include "imagefiles/png/idat_file_input.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>

#include "imagefiles/pixels/byte_order.h"

namespace bowmeter {

std::optional<std::span<const std::uint8_t>> IdatFileInput::NextPart() {
    static constexpr std::array<std::uint8_t, 4> kType = {'I', 'D', 'A', 'T'};
    while (status_ == PngScanStatus::kTaken && range_ < ranges_.size()) {
        const PngFileRange& range = ranges_[range_];
        if (done_ == 0) {
            crc_ = libdeflate_crc32(0, kType.data(), kType.size());
        }
        if (done_ < range.length) {
            const std::span<const std::uint8_t> piece = file_.Read(
                range.offset + done_, std::min<std::size_t>(range.length - done_, PieceReader::kPieceBytes));
            if (piece.empty()) {
                status_ = PngScanStatus::kChunkPastEnd;  // the file became shorter, or the read failed
                break;
            }
            crc_ = libdeflate_crc32(crc_, piece.data(), piece.size());
            done_ += static_cast<std::uint32_t>(piece.size());
            return piece;
        }
        // The previous piece is used up: reading the CRC may reuse its memory.
        const std::span<const std::uint8_t> stored = file_.Read(range.offset + range.length, 4);
        if (stored.size() < 4) {
            status_ = PngScanStatus::kChunkPastEnd;
        } else if (LoadBigEndian32(stored.data()) != crc_) {
            status_ = PngScanStatus::kBadCrc;
        } else {
            ++range_;
            done_ = 0;
        }
    }
    return std::nullopt;
}

}  // namespace bowmeter
