/*
 * Compresses a picture's rows into one zlib stream piece by piece, so that the row buffers stay
 * bounded however wide the picture is. DeflateWideRows converts a piece with ConvertPiece, filters
 * it and hands it to a StreamWriter, which collects the compressed bytes and passes them to the
 * sink. The first status other than kOk ends the work, and the sink may already have received part
 * of the stream by then. WideRowsRunShare compresses nothing: it samples rows to measure how often
 * a byte repeats the one a pixel before it.
 */
#include "imagefiles/png/png_wide_rows.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "imagefiles/pixels/pixel_layout.h"

namespace bowmeter {

namespace {

// The sink receives exactly this many bytes, 262144, on each call except the last, which may be
// shorter.
constexpr std::size_t kOutputBytes = std::size_t{256} << 10;

// Bytes of one pixel in the file (at least 1: packed indices count by bytes), and of one row.
std::size_t FileBytesPerPixel(const WorkingImage& picture) {
    return static_cast<std::size_t>(std::max(1, FileBitsPerPixel(LosslessLayoutOf(picture)) / 8));
}

std::size_t FileRowBytes(const WorkingImage& picture) {
    const auto width = static_cast<std::size_t>(picture.Width());
    // Adding 7 rounds up to whole bytes: 5 pixels of 4 bits are 20 bits, and 27 / 8 gives 3 bytes.
    return (width * static_cast<std::size_t>(FileBitsPerPixel(LosslessLayoutOf(picture))) + 7) / 8;
}

// Bytes [begin, end) of row y in the file's layout (whole pixels, except for packed indices).
void ConvertPiece(const WorkingImage& picture, int y, std::size_t begin, std::size_t end, std::uint8_t* out) {
    const FileLayout layout = LosslessLayoutOf(picture);
    const auto bits = static_cast<std::size_t>(FileBitsPerPixel(layout));
    const auto first = static_cast<int>(begin * 8 / bits);
    // The last byte of a packed row may have unused bits, which the minimum keeps from counting as
    // pixels: bytes [0, 3) at 4 bits would mean 6 pixels, cut to 5 in a picture 5 wide.
    const auto last = static_cast<int>(std::min(end * 8 / bits, static_cast<std::size_t>(picture.Width())));
    PictureToFile(picture, y, first, last, layout, out);
}

// One zlib stream, its output handed on in pieces.
class StreamWriter {
  public:
    // Only a reference is kept, so the sink must outlive the writer.
    explicit StreamWriter(const ZlibPieceSink& sink) : sink_(sink) {}
    // A copy would share zlib's internal state, and deflateEnd would then run twice on it.
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;
    ~StreamWriter() {
        if (started_) {
            deflateEnd(&stream_);
        }
    }
    // Must return kOk before Add is called. The buffer is allocated first, so running out of
    // memory there leaves no zlib state to release.
    WideRowStatus Start(int level, int strategy) {
        try {
            out_.resize(kOutputBytes);
        } catch (const std::bad_alloc&) {
            return WideRowStatus::kOutOfMemory;
        }
        // Window bits of 15 select a 32 KiB window with the zlib header and checksum; 8 is zlib's
        // default memory level.
        const int status = deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, strategy);
        started_ = status == Z_OK;
        stream_.next_out = out_.data();
        stream_.avail_out = static_cast<uInt>(out_.size());
        return status == Z_OK          ? WideRowStatus::kOk
               : status == Z_MEM_ERROR ? WideRowStatus::kOutOfMemory
                                       : WideRowStatus::kZlibFailed;
    }
    // Returns kOk once deflate has taken the whole input or, with Z_FINISH, once the stream has
    // ended. Output that does not fill out_ stays there for the next call, so the sink sees
    // everything only after a call with Z_FINISH. The length must fit zlib's uInt.
    WideRowStatus Add(const std::uint8_t* data, std::size_t length, int flush) {
        stream_.next_in = const_cast<Bytef*>(data);  // zlib's interface is not const; it only reads
        stream_.avail_in = static_cast<uInt>(length);
        for (;;) {
            const int status = deflate(&stream_, flush);
            if (status == Z_STREAM_ERROR) {
                return WideRowStatus::kZlibFailed;
            }
            const bool done = flush == Z_FINISH ? status == Z_STREAM_END : stream_.avail_in == 0;
            // A full buffer has to be emptied before deflate can go on; at the end of the stream a
            // partly filled one is handed over too.
            if (stream_.avail_out == 0 || (done && flush == Z_FINISH)) {
                const std::size_t used = out_.size() - stream_.avail_out;
                if (used > 0 && !sink_(std::span<const std::uint8_t>(out_.data(), used))) {
                    return WideRowStatus::kWriteFailed;
                }
                stream_.next_out = out_.data();
                stream_.avail_out = static_cast<uInt>(out_.size());
            }
            if (done && stream_.avail_out != 0) {
                return WideRowStatus::kOk;
            }
        }
    }

  private:
    const ZlibPieceSink& sink_;
    std::vector<std::uint8_t> out_;
    z_stream stream_{};
    bool started_ = false;
};

}  // namespace

WideRowStatus DeflateWideRows(const WorkingImage& picture, int filter, int zlibLevel, int zlibStrategy,
                              const ZlibPieceSink& sink) {
    const std::size_t pixelBytes = FileBytesPerPixel(picture);
    const std::size_t rowBytes = FileRowBytes(picture);
    // Rounded down to whole pixels, so that no pixel is split between pieces: a limit of 1000
    // bytes would give 999 for RGB.
    const std::size_t pieceBytes = kWideRowPieceBytes / pixelBytes * pixelBytes;
    std::vector<std::uint8_t> current;
    std::vector<std::uint8_t> above;
    std::vector<std::uint8_t> filtered;
    try {
        current.resize(pieceBytes);
        above.resize(pieceBytes);
        filtered.resize(pieceBytes);
    } catch (const std::bad_alloc&) {
        return WideRowStatus::kOutOfMemory;
    }
    StreamWriter writer(sink);
    if (const WideRowStatus started = writer.Start(zlibLevel, zlibStrategy); started != WideRowStatus::kOk) {
        return started;
    }
    for (int y = 0; y < picture.Height(); ++y) {
        const auto filterByte = static_cast<std::uint8_t>(filter);
        // The filter byte goes into the same stream just ahead of its row's pieces, so the
        // decompressed data reads as ordinary PNG rows.
        if (const WideRowStatus added = writer.Add(&filterByte, 1, Z_NO_FLUSH); added != WideRowStatus::kOk) {
            return added;
        }
        // The pixel left of the piece, for Sub: zero at the row's start, as PNG takes it.
        std::array<std::uint8_t, 4> left{};
        for (std::size_t begin = 0; begin < rowBytes; begin += pieceBytes) {
            const std::size_t end = std::min(rowBytes, begin + pieceBytes);
            const std::size_t size = end - begin;
            ConvertPiece(picture, y, begin, end, current.data());
            if (filter == 2) {
                // The row above the top row counts as zeros.
                if (y > 0) {
                    // The row above is converted a second time, since no more than one piece of
                    // any row is held.
                    ConvertPiece(picture, y - 1, begin, end, above.data());
                } else {
                    std::fill(above.begin(), above.begin() + static_cast<std::ptrdiff_t>(size),
                              std::uint8_t{0});
                }
                for (std::size_t i = 0; i < size; ++i) {
                    filtered[i] = static_cast<std::uint8_t>(current[i] - above[i]);
                }
            } else if (filter == 1) {
                for (std::size_t i = 0; i < size; ++i) {
                    // The first pixel of a piece takes its neighbour from left, the others from
                    // within current. With RGB, byte 2 uses left[2] and byte 3 uses current[0].
                    const std::uint8_t a = i < pixelBytes ? left[i] : current[i - pixelBytes];
                    filtered[i] = static_cast<std::uint8_t>(current[i] - a);
                }
                // Saves the piece's last pixel, unfiltered, for the piece that follows. size is
                // never below pixelBytes, because rows and pieces both hold whole pixels, or whole
                // bytes for packed indices.
                std::copy_n(current.begin() + static_cast<std::ptrdiff_t>(size - pixelBytes), pixelBytes,
                            left.begin());
            } else {
                // Every filter number but 1 and 2 is stored unfiltered here, while the filter byte
                // carries the number given, so filter must be 0, 1 or 2.
                std::copy_n(current.begin(), size, filtered.begin());
            }
            if (const WideRowStatus added = writer.Add(filtered.data(), size, Z_NO_FLUSH);
                added != WideRowStatus::kOk) {
                return added;
            }
        }
    }
    // Ends the stream without new input and sends what is still buffered to the sink.
    return writer.Add(nullptr, 0, Z_FINISH);
}

double WideRowsRunShare(const WorkingImage& picture) {
    const std::size_t pixelBytes = FileBytesPerPixel(picture);
    // Only the start of each sampled row is looked at, at most one piece of whole pixels.
    const std::size_t sampleBytes =
        std::min(FileRowBytes(picture), kWideRowPieceBytes / pixelBytes * pixelBytes);
    std::vector<std::uint8_t> sample(sampleBytes);
    std::uint64_t same = 0;
    std::uint64_t sampled = 0;
    // Spreads the sample over the height: 640 rows give a step of 10 and 64 sampled rows, while
    // below 128 rows the step is 1 and every row is read.
    const int step = std::max(1, picture.Height() / 64);
    for (int y = 0; y < picture.Height(); y += step) {
        ConvertPiece(picture, y, 0, sampleBytes, sample.data());
        for (std::size_t i = pixelBytes; i < sampleBytes; ++i) {
            same += sample[i] == sample[i - pixelBytes] ? 1 : 0;
        }
        // The first pixel counts here although it is not compared, so the share stays below 1: a
        // uniform RGB sample of 300 bytes gives 297 / 300 = 0.99.
        sampled += sampleBytes;
    }
    // A picture without rows or columns samples nothing and gives 0 instead of dividing by zero.
    return sampled == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(sampled);
}

}  // namespace bowmeter
