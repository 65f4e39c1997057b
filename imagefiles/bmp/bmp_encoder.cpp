/*
 * Writes a picture to an open file as headers, colour table and pixel rows, in that order.
 * EncodeBmpFile first checks that the sizes fit the header's 32-bit fields, then has Headers build
 * everything before the pixels in one block and passes it to a FileSink. The pixels follow in a
 * single append, or row by row where the fourth byte has to be cleared.
 */
#include "imagefiles/bmp/bmp_encoder.h"

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "imagefiles/pixels/byte_order.h"
#include "plumbing/file_sink.h"
#include "plumbing/system_reason.h"

namespace bowmeter {

namespace {

constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kV5HeaderBytes = 124;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kSrgbColorSpace = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kPictureIntent = 4;            // LCS_GM_IMAGES

// Returns all bytes before the pixels, so the size of the result is also the pixel offset: 14 + 40
// + 4 * 256 = 1078 for an 8-bit picture, 14 + 124 = 138 for one with alpha.
std::vector<std::uint8_t> Headers(const WorkingImage& picture, std::uint64_t pixelBytes,
                                  std::uint32_t& fileBytes) {
    const bool alpha = picture.HasAlpha();
    const std::uint32_t infoBytes = alpha ? kV5HeaderBytes : kInfoHeaderBytes;
    const int tableEntries = picture.Depth() <= 8 ? 1 << picture.Depth() : 0;
    const std::uint32_t pixelOffset = 14 + infoBytes + 4 * static_cast<std::uint32_t>(tableEntries);
    // The narrowing loses nothing because EncodeBmpFile has already bounded pixelBytes.
    fileBytes = static_cast<std::uint32_t>(pixelOffset + pixelBytes);

    // The block starts as zeros, so fields not stored below, such as the densities, read as 0, and
    // so does the fourth byte of each colour entry.
    std::vector<std::uint8_t> head(pixelOffset, 0);
    std::uint8_t* p = head.data();
    p[0] = 'B';
    p[1] = 'M';
    StoreLittleEndian32(p + 2, fileBytes);
    StoreLittleEndian32(p + 10, pixelOffset);
    std::uint8_t* info = p + 14;
    StoreLittleEndian32(info, infoBytes);
    StoreLittleEndian32(info + 4, static_cast<std::uint32_t>(picture.Width()));
    StoreLittleEndian32(info + 8, static_cast<std::uint32_t>(picture.Height()));  // positive: bottom-up
    StoreLittleEndian16(info + 12, 1);
    StoreLittleEndian16(info + 14, static_cast<std::uint16_t>(picture.Depth()));
    StoreLittleEndian32(info + 16, alpha ? kBiBitfields : kBiRgb);
    StoreLittleEndian32(info + 20, static_cast<std::uint32_t>(pixelBytes));
    StoreLittleEndian32(info + 32, static_cast<std::uint32_t>(tableEntries));
    if (alpha) {
        StoreLittleEndian32(info + 40, 0x00FF0000);
        StoreLittleEndian32(info + 44, 0x0000FF00);
        StoreLittleEndian32(info + 48, 0x000000FF);
        StoreLittleEndian32(info + 52, 0xFF000000);
        StoreLittleEndian32(info + 56, kSrgbColorSpace);
        StoreLittleEndian32(info + 108, kPictureIntent);
    }
    std::uint8_t* table = info + infoBytes;
    for (int i = 0; i < tableEntries; ++i) {
        const RgbQuad& entry = picture.Colors().entries[static_cast<std::size_t>(i)];
        table[4 * i] = entry.blue;
        table[4 * i + 1] = entry.green;
        table[4 * i + 2] = entry.red;
    }
    return head;
}

// 32-bit rows without alpha: the fourth byte, which means nothing in the picture, is written as 0.
bool AppendOpaqueRows(const WorkingImage& picture, FileSink& sink) {
    // The rows are changed in a copy because the picture is const; one buffer serves all rows.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.RowBytes()));
    for (int y = picture.Height() - 1; y >= 0; --y) {
        std::memcpy(row.data(), picture.Row(y), row.size());
        // A 32-bit pixel is blue, green, red and the unused byte, so index 3 and every fourth one
        // after it are cleared.
        for (std::size_t i = 3; i < row.size(); i += 4) {
            row[i] = 0;
        }
        if (!sink.Append(row.data(), row.size())) {
            return false;
        }
    }
    return true;
}

}  // namespace

CodecOutcome EncodeBmpFile(const WorkingImage& picture, int fd, const CodecSettings& /*settings*/) {
    const std::uint64_t pixelBytes =
        static_cast<std::uint64_t>(picture.RowBytes()) * static_cast<std::uint64_t>(picture.Height());
    // The sizes in the header are 32-bit; the largest header and colour table take 1162 bytes.
    if (pixelBytes > std::numeric_limits<std::uint32_t>::max() - 2048) {
        return Failure(OutcomeKind::TooLarge, "too large: a BMP file holds at most 4 GiB");
    }
    std::uint32_t fileBytes = 0;
    const std::vector<std::uint8_t> head = Headers(picture, pixelBytes, fileBytes);
    FileSink sink(fd);
    bool written = sink.Append(head.data(), head.size());
    if (written && picture.Depth() == 32 && !picture.HasAlpha()) {
        written = AppendOpaqueRows(picture, sink);
    } else if (written) {
        // Bottom-up rows of whole 32-bit words: the picture's memory is the file's pixel data.
        written = sink.Append(picture.Row(picture.Height() - 1), static_cast<std::size_t>(pixelBytes));
    }
    // Flush has to succeed too, since the sink may still hold appended bytes. After a failed
    // append it is skipped, and the sink's error number gives the reason.
    if (!written || !sink.Flush()) {
        return Failure(OutcomeKind::System, "cannot write: " + SystemReason(sink.ErrorNumber()));
    }
    return {};
}

}  // namespace bowmeter
