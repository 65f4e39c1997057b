#include "imagefiles/png/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "core/pixel_formats.h"
#include "imagefiles/byte_order.h"
#include "imagefiles/channel_order.h"
#include "imagefiles/codec_threads.h"
#include "imagefiles/file_sink.h"
#include "imagefiles/png/banded_deflate.h"
#include "imagefiles/png/png_signature.h"
#include "imagefiles/png/png_wide_rows.h"
#include "imagefiles/system_reason.h"

namespace bowmeter {

namespace {

// One chunk: length, type, data, and the CRC over type and data.
bool WriteChunk(FileSink& sink, const char (&type)[5], const std::uint8_t* data, std::size_t length) {
    std::array<std::uint8_t, 8> head{};
    StoreBigEndian32(head.data(), static_cast<std::uint32_t>(length));
    std::memcpy(head.data() + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
    if (length > 0) {
        crc = libdeflate_crc32(crc, data, length);
    }
    std::array<std::uint8_t, 4> tail{};
    StoreBigEndian32(tail.data(), crc);
    return sink.Append(head.data(), head.size()) && (length == 0 || sink.Append(data, length)) &&
           sink.Append(tail.data(), tail.size());
}

EncodeOutcome Failure(HResult code, std::string reason) { return EncodeOutcome{code, std::move(reason)}; }

EncodeOutcome WriteFailure(const FileSink& sink) {
    return Failure(kEFail, "cannot write: " + SystemReason(sink.ErrorNumber()));
}

enum ColorType : std::uint8_t { kRgb = 2, kIndexed = 3, kRgba = 6 };

struct PngLayout {
    ColorType colorType;
    std::uint8_t bitDepth;
    std::size_t bytesPerPixel;  // for the Sub filter: at least 1
    std::size_t rowBytes;       // bytes of one row without its filter byte
};

PngLayout LayoutOf(const WorkingImage& picture) {
    const auto width = static_cast<std::size_t>(picture.Width());
    switch (picture.Depth()) {
        case 1:
        case 4:
        case 8: {
            const auto depth = static_cast<std::uint8_t>(picture.Depth());
            return {kIndexed, depth, 1, (width * depth + 7) / 8};
        }
        case 32:
            if (picture.HasAlpha()) {
                return {kRgba, 8, 4, width * 4};
            }
            return {kRgb, 8, 3, width * 3};
        default:
            return {kRgb, 8, 3, width * 3};
    }
}

// One picture row in the file's layout: RGB or RGBA bytes, or the packed indices as they are.
void ConvertRow(const WorkingImage& picture, const std::uint8_t* row, std::uint8_t* out,
                std::size_t rowBytes) {
    const int width = picture.Width();
    switch (picture.Depth()) {
        case 16:
            for (int x = 0; x < width; ++x) {
                const ColorRef color = Format16::ColorOfWord(Format16::WordAt(row, x));
                out[3 * x] = RedOf(color);
                out[3 * x + 1] = GreenOf(color);
                out[3 * x + 2] = BlueOf(color);
            }
            break;
        case 24:
            CopySwappingRedBlue3(row, out, width);
            break;
        case 32:
            if (picture.HasAlpha()) {
                CopySwappingRedBlue4(row, out, width);
            } else {
                for (int x = 0; x < width; ++x) {
                    out[3 * x] = row[4 * x + 2];
                    out[3 * x + 1] = row[4 * x + 1];
                    out[3 * x + 2] = row[4 * x];
                }
            }
            break;
        default:
            std::memcpy(out, row, rowBytes);
            break;
    }
}

// Writes the filter byte and the filtered row.
void FilterRow(PngRowFilter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes,
               std::size_t bytesPerPixel, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(filter);
    std::uint8_t* filtered = out + 1;
    switch (filter) {
        case PngRowFilter::kNone:
            std::memcpy(filtered, row, rowBytes);
            break;
        case PngRowFilter::kUp:
            for (std::size_t i = 0; i < rowBytes; ++i) {
                filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
            }
            break;
        case PngRowFilter::kSub:
            std::memcpy(filtered, row, std::min(bytesPerPixel, rowBytes));
            for (std::size_t i = bytesPerPixel; i < rowBytes; ++i) {
                filtered[i] = static_cast<std::uint8_t>(row[i] - row[i - bytesPerPixel]);
            }
            break;
    }
}

// Compresses the filtered rows into IDAT chunks as zlib's output fills. zlib writes the raw deflate data
// and the zlib header and Adler-32 trailer are added here: libdeflate's Adler-32 runs several times faster
// than zlib's, which on flat pictures was a fifth of the whole save.
class ImageDataWriter {
  public:
    explicit ImageDataWriter(FileSink& sink) : sink_(sink), out_(kChunkBytes) {}
    ImageDataWriter(const ImageDataWriter&) = delete;
    ImageDataWriter& operator=(const ImageDataWriter&) = delete;
    ~ImageDataWriter() {
        if (started_) {
            deflateEnd(&stream_);
        }
    }

    // Z_OK, or zlib's error (Z_MEM_ERROR when memory is short).
    int Start(const PngCompression& compression) {
        const int status =
            deflateInit2(&stream_, compression.zlibLevel, Z_DEFLATED, -15, 8, compression.zlibStrategy);
        started_ = status == Z_OK;
        const std::array<std::uint8_t, 2> header = ZlibHeader(compression.zlibLevel);
        std::copy(header.begin(), header.end(), out_.begin());
        stream_.next_out = out_.data() + 2;
        stream_.avail_out = static_cast<uInt>(out_.size() - 2);
        return status;
    }
    // False when a write failed (see the sink) or zlib failed.
    bool Add(const std::uint8_t* data, std::size_t length) {
        adler_ = libdeflate_adler32(adler_, data, length);
        // zlib counts its input in 32-bit units: a row of a picture wider than 1 GiB goes in pieces.
        constexpr std::size_t kPiece = std::size_t{1} << 30;
        for (std::size_t done = 0; done < length; done += kPiece) {
            if (!Deflate(data + done, std::min(kPiece, length - done), Z_NO_FLUSH)) {
                return false;
            }
        }
        return true;
    }
    bool Finish() {
        if (!Deflate(nullptr, 0, Z_FINISH) || (stream_.avail_out < 4 && !EmitChunk())) {
            return false;
        }
        StoreBigEndian32(stream_.next_out, adler_);
        stream_.next_out += 4;
        stream_.avail_out -= 4;
        return EmitChunk();
    }

  private:
    static constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

    bool Deflate(const std::uint8_t* data, std::size_t length, int flush) {
        stream_.next_in = const_cast<Bytef*>(data);  // zlib's interface is not const; it only reads
        stream_.avail_in = static_cast<uInt>(length);
        for (;;) {
            const int status = deflate(&stream_, flush);
            if (status == Z_STREAM_ERROR) {
                return false;
            }
            if (stream_.avail_out == 0 && !EmitChunk()) {
                return false;
            }
            if (flush == Z_FINISH ? status == Z_STREAM_END
                                  : stream_.avail_in == 0 && stream_.avail_out != 0) {
                return true;
            }
        }
    }
    bool EmitChunk() {
        const std::size_t used = out_.size() - stream_.avail_out;
        const bool ok = used == 0 || WriteChunk(sink_, "IDAT", out_.data(), used);
        stream_.next_out = out_.data();
        stream_.avail_out = static_cast<uInt>(out_.size());
        return ok;
    }

    FileSink& sink_;
    std::vector<std::uint8_t> out_;
    z_stream stream_{};
    std::uint32_t adler_ = 1;
    bool started_ = false;
};

// The image data as one zlib stream on the calling thread.
EncodeOutcome EncodeOnOneThread(const WorkingImage& picture, const PngLayout& layout,
                                const PngCompression& compression, FileSink& sink) {
    ImageDataWriter data(sink);
    std::vector<std::uint8_t> rows;
    try {
        rows.resize(3 * layout.rowBytes + 1);
    } catch (const std::bad_alloc&) {
        return Failure(kEOutOfMemory, "out of memory");
    }
    if (const int status = data.Start(compression); status != Z_OK) {
        return status == Z_MEM_ERROR ? Failure(kEOutOfMemory, "out of memory")
                                     : Failure(kEFail, std::string("cannot encode: ") + zError(status));
    }
    // The row above starts as zeros, as the Up filter takes it for the top row.
    std::uint8_t* above = rows.data();
    std::uint8_t* current = above + layout.rowBytes;
    std::uint8_t* filtered = current + layout.rowBytes;
    // Unfiltered indices go to zlib straight from the picture's rows.
    const bool asStored = layout.colorType == kIndexed && compression.filter == PngRowFilter::kNone;
    for (int y = 0; y < picture.Height(); ++y) {
        bool added = false;
        if (asStored) {
            const std::uint8_t filterByte = 0;
            added = data.Add(&filterByte, 1) && data.Add(picture.Row(y), layout.rowBytes);
        } else {
            ConvertRow(picture, picture.Row(y), current, layout.rowBytes);
            FilterRow(compression.filter, current, above, layout.rowBytes, layout.bytesPerPixel, filtered);
            added = data.Add(filtered, layout.rowBytes + 1);
            std::swap(above, current);
        }
        if (!added) {
            return sink.ErrorNumber() != 0 ? WriteFailure(sink)
                                           : Failure(kEFail, "cannot encode: zlib failed");
        }
    }
    if (!data.Finish()) {
        return sink.ErrorNumber() != 0 ? WriteFailure(sink) : Failure(kEFail, "cannot encode: zlib failed");
    }
    return {};
}

// The image data in bands of whole rows compressed on several threads. A band's first row is filtered
// against the row above it in the picture, so the filtered bytes are the same as on one thread.
EncodeOutcome EncodeInBands(const WorkingImage& picture, const PngLayout& layout,
                            const PngCompression& compression, std::size_t rowsPerBand, std::size_t bandCount,
                            int threads, FileSink& sink) {
    const auto height = static_cast<std::size_t>(picture.Height());
    const std::size_t rowBytes = layout.rowBytes;
    const BandMaker makeBand = [&](std::size_t index, std::vector<std::uint8_t>& out) {
        const std::size_t first = index * rowsPerBand;
        const std::size_t end = std::min(height, first + rowsPerBand);
        out.resize((end - first) * (rowBytes + 1));
        // The row above starts as zeros, as the Up filter takes it for the top row.
        std::vector<std::uint8_t> rows(2 * rowBytes);
        std::uint8_t* above = rows.data();
        std::uint8_t* current = above + rowBytes;
        if (first > 0 && compression.filter == PngRowFilter::kUp) {
            ConvertRow(picture, picture.Row(static_cast<int>(first - 1)), above, rowBytes);
        }
        std::uint8_t* filtered = out.data();
        for (std::size_t y = first; y < end; ++y, filtered += rowBytes + 1) {
            ConvertRow(picture, picture.Row(static_cast<int>(y)), current, rowBytes);
            FilterRow(compression.filter, current, above, rowBytes, layout.bytesPerPixel, filtered);
            std::swap(above, current);
        }
    };
    const StreamPieceSink writePiece = [&sink](std::span<const std::uint8_t> piece) {
        return WriteChunk(sink, "IDAT", piece.data(), piece.size());
    };
    switch (DeflateInBands(bandCount, threads, compression.zlibLevel, compression.zlibStrategy, makeBand,
                           writePiece)) {
        case BandedDeflateStatus::kOk:
            return {};
        case BandedDeflateStatus::kNoThreads:
            return EncodeOnOneThread(picture, layout, compression, sink);
        case BandedDeflateStatus::kOutOfMemory:
            return Failure(kEOutOfMemory, "out of memory");
        case BandedDeflateStatus::kSinkFailed:
            return WriteFailure(sink);
        case BandedDeflateStatus::kZlibFailed:
            break;
    }
    return Failure(kEFail, "cannot encode: zlib failed");
}

// Rows too wide for bands of whole rows: piece by piece on the calling thread (png_wide_rows.h).
EncodeOutcome EncodeWideRows(const WorkingImage& picture, const PngCompression& compression, FileSink& sink) {
    const ZlibPieceSink writePiece = [&sink](std::span<const std::uint8_t> piece) {
        return WriteChunk(sink, "IDAT", piece.data(), piece.size());
    };
    switch (DeflateWideRows(picture, static_cast<int>(compression.filter), compression.zlibLevel,
                            compression.zlibStrategy, writePiece)) {
        case WideRowStatus::kOk:
            return {};
        case WideRowStatus::kOutOfMemory:
            return Failure(kEOutOfMemory, "out of memory");
        case WideRowStatus::kWriteFailed:
            return WriteFailure(sink);
        case WideRowStatus::kZlibFailed:
            break;
    }
    return Failure(kEFail, "cannot encode: zlib failed");
}

EncodeOutcome EncodeImageData(const WorkingImage& picture, const PngLayout& layout,
                              const PngCompression& compression, const PngBanding& banding, FileSink& sink) {
    if (layout.rowBytes + 1 > kWideRowBytes) {
        return EncodeWideRows(picture, compression, sink);
    }
    const auto height = static_cast<std::size_t>(picture.Height());
    const std::size_t rowsPerBand = std::max<std::size_t>(1, banding.bandBytes / (layout.rowBytes + 1));
    const std::size_t bandCount = (height + rowsPerBand - 1) / rowsPerBand;
    // zlib takes a band's input in one 32-bit count: rows wider than that stay on one thread.
    constexpr std::size_t kMaxBandBytes = std::size_t{1} << 30;
    if (banding.threads <= 1 || bandCount < 2 || rowsPerBand * (layout.rowBytes + 1) > kMaxBandBytes) {
        return EncodeOnOneThread(picture, layout, compression, sink);
    }
    const int threads =
        static_cast<int>(std::min<std::size_t>(bandCount, static_cast<std::size_t>(banding.threads)));
    return EncodeInBands(picture, layout, compression, rowsPerBand, bandCount, threads, sink);
}

}  // namespace

// The compression settings, measured on 24-megapixel pictures against libspng's defaults (zlib level 6,
// Z_FILTERED, adaptive choice among all five filters), which take 1.0 s for the arc picture in RGB and
// 5.8 s for the photo-like one:
//  - Pictures that are mostly flat (the arc pictures, before and after Grey: long runs of white) compress
//    best with Z_RLE: runs are all it finds, and it finds them at several hundred MB/s. With the Sub
//    filter, which turns runs of any colour (the yellow chain, the red dashes) into runs of zeros, the RGB
//    arc picture takes 94 kB (libspng: 90 kB) in 0.12-0.18 s; unfiltered it takes 122 kB. Zlib's usual
//    strategy at levels 1-3 gives 344 kB there, and levels 4-6 cost 0.25-0.35 s.
//  - Photo-like pictures (gradients with noise) have no runs, so Z_RLE leaves them at 1.7 times
//    libspng's size; the usual strategy at level 2 with the Up filter gives 21.8 MB (libspng: 19.3 MB)
//    in about 0.7 s. Level 3 gives 19.2 MB but takes twice as long; level 1 gives 22.4 MB for no gain.
//  - Indexed pictures are never filtered: a difference of two palette indices means nothing, and Z_RLE
//    on the bare indices gives the 8-bit arc picture in 39 kB (libspng: 40 kB).
//  - Adaptive filter choice per row (libspng's default) costs more than all of the above together and
//    gains under 3 % here.
// Which kind a picture is follows from a sample of its rows: flat when at least three quarters of the
// sampled bytes equal the byte one pixel to their left.
PngCompression ChooseCompression(const WorkingImage& picture) {
    const PngLayout layout = LayoutOf(picture);
    bool flat = false;
    if (layout.rowBytes + 1 > kWideRowBytes) {
        flat = WideRowsRunShare(picture) >= 0.75;  // the sample no larger than a piece of a row
    } else {
        std::vector<std::uint8_t> row(layout.rowBytes);
        std::uint64_t same = 0;
        std::uint64_t sampled = 0;
        const int step = std::max(1, picture.Height() / 64);
        for (int y = 0; y < picture.Height(); y += step) {
            ConvertRow(picture, picture.Row(y), row.data(), layout.rowBytes);
            for (std::size_t i = layout.bytesPerPixel; i < layout.rowBytes; ++i) {
                same += row[i] == row[i - layout.bytesPerPixel] ? 1 : 0;
            }
            sampled += layout.rowBytes;
        }
        flat = same * 4 >= sampled * 3;
    }
    const PngRowFilter filter = layout.colorType == kIndexed ? PngRowFilter::kNone
                                : flat                       ? PngRowFilter::kSub
                                                             : PngRowFilter::kUp;
    return flat ? PngCompression{1, Z_RLE, filter} : PngCompression{2, Z_DEFAULT_STRATEGY, filter};
}

PngBanding DefaultBanding() { return PngBanding{CodecThreadLimit(), kDefaultBandBytes}; }

EncodeOutcome EncodePngFile(const WorkingImage& picture, int fd) {
    return EncodePngFile(picture, fd, ChooseCompression(picture), DefaultBanding());
}

EncodeOutcome EncodePngFile(const WorkingImage& picture, int fd, const PngCompression& compression,
                            const PngBanding& banding) {
    const PngLayout layout = LayoutOf(picture);
    FileSink sink(fd);

    std::array<std::uint8_t, 13> header{};
    StoreBigEndian32(header.data(), static_cast<std::uint32_t>(picture.Width()));
    StoreBigEndian32(header.data() + 4, static_cast<std::uint32_t>(picture.Height()));
    header[8] = layout.bitDepth;
    header[9] = layout.colorType;  // compression, filter method and interlace stay 0
    if (!sink.Append(kPngSignature.data(), kPngSignature.size()) ||
        !WriteChunk(sink, "IHDR", header.data(), header.size())) {
        return WriteFailure(sink);
    }
    if (layout.colorType == kIndexed) {
        // The whole colour table: 2, 16 or 256 entries, as the bit depth allows.
        std::vector<std::uint8_t> palette;
        for (int i = 0; i < picture.Colors().size; ++i) {
            const RgbQuad& entry = picture.Colors().entries[static_cast<std::size_t>(i)];
            palette.insert(palette.end(), {entry.red, entry.green, entry.blue});
        }
        if (!WriteChunk(sink, "PLTE", palette.data(), palette.size())) {
            return WriteFailure(sink);
        }
    }

    EncodeOutcome outcome = EncodeImageData(picture, layout, compression, banding, sink);
    if (!outcome.Ok()) {
        return outcome;
    }
    if (!WriteChunk(sink, "IEND", nullptr, 0) || !sink.Flush()) {
        return WriteFailure(sink);
    }
    return {};
}

}  // namespace bowmeter
