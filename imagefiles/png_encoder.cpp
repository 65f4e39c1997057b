/*
 * Encodes a picture to PNG through libspng and writes the result to a file descriptor that the
 * caller opened. The picture's depth and alpha decide the PNG colour type and row size, and rows
 * whose bytes differ from that layout are converted in a scratch row before they are handed to the
 * encoder. libspng passes its output to a sink that gathers it into blocks, so the last bytes
 * reach the descriptor only with the flush after the final row. Errors from either side become an
 * outcome with a code and a message.
 */
#include "png_encoder.h"

#include <spng.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "pixel_formats.h"
#include "system_reason.h"

namespace bowmeter {

// Chosen by measurement on 24-megapixel pictures (bench: Save/<kind>/24 against SpngEncode/<kind>/24).
// TODO(settings): filled in from the benchmark.
const PngCompression kPngSaveSettings = {1, Z_RLE, SPNG_DISABLE_FILTERING};

namespace {

struct SpngContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

// Collects the encoder's output and writes it to the file in large blocks, keeping the system's reason
// for a failed write.
class FileSink {
  public:
    explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kBlockBytes); }

    // libspng calls this with each run of encoded bytes; `user` is the sink registered in
    // EncodePngFile. A non-zero return makes the encoder stop with that error.
    static int Write(spng_ctx* /*context*/, void* user, void* data, std::size_t length) {
        auto* sink = static_cast<FileSink*>(user);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Flushing before the buffer would pass 1,048,576 bytes keeps the output in order and the
        // vector within its reserved size. With 1,040,000 bytes held, a run of 9,000 would make
        // 1,049,000, so the held bytes are written first and the 9,000 start a new block.
        if (sink->buffer_.size() + length > kBlockBytes && !sink->Flush()) {
            return SPNG_IO_ERROR;
        }
        // A run this large skips the buffer, which is empty by now: anything held would have
        // pushed the sum over the limit above.
        if (length >= kBlockBytes) {
            return sink->WriteAll(bytes, length) ? 0 : SPNG_IO_ERROR;
        }
        sink->buffer_.insert(sink->buffer_.end(), bytes, bytes + length);
        return 0;
    }

    // The buffer is emptied even when the write fails, so the sink cannot be used to try again.
    // The destructor does not flush; the caller has to.
    bool Flush() {
        const bool ok = WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }
    [[nodiscard]] int ErrorNumber() const { return errorNumber_; }

  private:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    // write() may take fewer bytes than asked, so the loop goes on from where it stopped, and a
    // call interrupted by a signal is repeated. An empty buffer succeeds without a system call.
    bool WriteAll(const std::uint8_t* bytes, std::size_t length) {
        while (length > 0) {
            const ssize_t written = ::write(fd_, bytes, length);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                errorNumber_ = errno;
                return false;
            }
            bytes += written;
            length -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // Borrowed: the sink never closes it.
    int fd_;
    int errorNumber_ = 0;
    std::vector<std::uint8_t> buffer_;
};

EncodeOutcome Failure(HResult code, std::string reason) { return EncodeOutcome{code, std::move(reason)}; }

// The sink's errno comes first, because libspng knows a failed write only as SPNG_IO_ERROR, which
// would hide a reason such as a full disk.
EncodeOutcome SpngFailure(int error, const FileSink& sink) {
    if (sink.ErrorNumber() != 0) {
        return Failure(kEFail, "cannot write: " + SystemReason(sink.ErrorNumber()));
    }
    if (error == SPNG_EMEM) {
        return Failure(kEOutOfMemory, "out of memory");
    }
    return Failure(kEFail, std::string("cannot encode: ") + spng_strerror(error));
}

struct PngLayout {
    std::uint8_t colorType;
    std::uint8_t bitDepth;
    std::size_t rowBytes;  // bytes of one encoded row
};

// The depth and alpha cases here must agree with ConvertRow, which writes 3 or 4 bytes per pixel
// into a buffer of `rowBytes`.
PngLayout LayoutOf(const WorkingImage& picture) {
    const auto width = static_cast<std::size_t>(picture.Width());
    switch (picture.Depth()) {
        case 1:
        case 4:
        case 8: {
            const auto depth = static_cast<std::uint8_t>(picture.Depth());
            // Rounds up to whole bytes: 5 pixels at 4 bits are 20 bits, and (20 + 7) / 8 gives 3.
            return {SPNG_COLOR_TYPE_INDEXED, depth, (width * depth + 7) / 8};
        }
        case 32:
            if (picture.HasAlpha()) {
                return {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, width * 4};
            }
            return {SPNG_COLOR_TYPE_TRUECOLOR, 8, width * 3};
        default:
            return {SPNG_COLOR_TYPE_TRUECOLOR, 8, width * 3};
    }
}

// One picture row in the encoded layout: RGB or RGBA bytes; indexed rows need no conversion.
void ConvertRow(const WorkingImage& picture, const std::uint8_t* row, std::uint8_t* out) {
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
            for (int x = 0; x < width; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
            break;
        case 32:
            if (picture.HasAlpha()) {
                for (int x = 0; x < width; ++x) {
                    std::uint32_t word = 0;
                    std::memcpy(&word, row + 4 * static_cast<std::ptrdiff_t>(x), 4);
                    // Swaps red and blue and keeps green and alpha in place. The bytes 10 20 30 FF
                    // (hex; blue, green, red, alpha) load on a little-endian machine as 0xFF302010
                    // and become 0xFF102030, stored as 30 20 10 FF.
                    word = (word & 0xFF00FF00U) | ((word >> 16) & 0xFFU) | ((word & 0xFFU) << 16);
                    std::memcpy(out + 4 * static_cast<std::ptrdiff_t>(x), &word, 4);
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    out[3 * x] = row[4 * x + 2];
                    out[3 * x + 1] = row[4 * x + 1];
                    out[3 * x + 2] = row[4 * x];
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace

EncodeOutcome EncodePngFile(const WorkingImage& picture, int fd) {
    return EncodePngFile(picture, fd, kPngSaveSettings);
}

EncodeOutcome EncodePngFile(const WorkingImage& picture, int fd, const PngCompression& compression) {
    const SpngContext context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        return Failure(kEOutOfMemory, "out of memory");
    }
    FileSink sink(fd);
    const PngLayout layout = LayoutOf(picture);
    // The fields left at zero include the interlace method, so the rows are encoded once each,
    // from top to bottom.
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(picture.Width());
    header.height = static_cast<std::uint32_t>(picture.Height());
    header.bit_depth = layout.bitDepth;
    header.color_type = layout.colorType;

    int error = spng_set_png_stream(context.get(), &FileSink::Write, &sink);
    if (error == 0) {
        error = spng_set_ihdr(context.get(), &header);
    }
    if (error == 0 && layout.colorType == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte palette{};
        palette.n_entries = static_cast<std::uint32_t>(picture.Colors().size);
        for (std::uint32_t i = 0; i < palette.n_entries; ++i) {
            const RgbQuad& entry = picture.Colors().entries[i];
            palette.entries[i] = spng_plte_entry{entry.red, entry.green, entry.blue, 255};
        }
        error = spng_set_plte(context.get(), &palette);
    }
    if (error == 0) {
        spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, compression.zlibLevel);
        spng_set_option(context.get(), SPNG_IMG_COMPRESSION_STRATEGY, compression.zlibStrategy);
        spng_set_option(context.get(), SPNG_FILTER_CHOICE, compression.filterChoice);
        // No pixels are passed here: the progressive flag only prepares the encoder for the row
        // calls below, and the finalize flag has it write the end of the PNG after the last row.
        // SPNG_FMT_PNG means the rows arrive in the header's own colour type and bit depth.
        error = spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG,
                                  SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    }
    if (error != 0) {
        return SpngFailure(error, sink);
    }

    const bool indexed = layout.colorType == SPNG_COLOR_TYPE_INDEXED;
    std::vector<std::uint8_t> scratch;
    // Indexed rows go to the encoder straight from the picture, so they need no scratch row.
    if (!indexed) {
        try {
            scratch.resize(layout.rowBytes);
        } catch (const std::bad_alloc&) {
            return Failure(kEOutOfMemory, "out of memory");
        }
    }
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        if (!indexed) {
            ConvertRow(picture, row, scratch.data());
            row = scratch.data();
        }
        error = spng_encode_row(context.get(), row, layout.rowBytes);
        // SPNG_EOI is how libspng reports that the last row was taken, not a failure: a picture of
        // three rows gives 0, 0, SPNG_EOI.
        if (error != 0 && error != SPNG_EOI) {
            return SpngFailure(error, sink);
        }
    }
    if (error != SPNG_EOI) {
        return Failure(kEFail, "cannot encode: the encoder did not finish the file");
    }
    // A picture that encodes to less than a block may reach the descriptor only here, so a write
    // error can still appear after the encoder has succeeded.
    if (!sink.Flush()) {
        return SpngFailure(SPNG_IO_ERROR, sink);
    }
    return {};
}

}  // namespace bowmeter
