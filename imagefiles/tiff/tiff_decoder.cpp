#include "imagefiles/tiff/tiff_decoder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "imagefiles/pixels/grey_ramp.h"
#include "imagefiles/pixels/picture_size_limit.h"
#include "imagefiles/tiff/tiff_io.h"
#include "imagefiles/tiff/tiff_pixels.h"
#include "plumbing/positional_read.h"
#include "plumbing/system_reason.h"
#include "threads/slice_threads.h"

namespace bowmeter {

namespace {

// A strip larger than this is decoded row by row instead of into one buffer of its size, so that a file
// stored as one strip costs no second copy of the picture.
constexpr std::uint64_t kMaxStripBuffer = std::uint64_t{16} << 20;
// Below this much pixel data per thread, another thread costs more than it saves.
constexpr std::uint64_t kBytesPerThread = std::uint64_t{4} << 20;

CodecOutcome LibraryFailure(const TiffMessages& messages, const char* fallback) {
    return messages.firstError.empty() ? Failure(OutcomeKind::Damaged, "damaged: " + std::string(fallback))
                                       : TiffReadFailure(messages.firstError);
}

// A read that libtiff finished although it reported damage during it (a CCITT strip with a bad code word
// gives its rows all the same, made up below the damage) fails with what libtiff said.
std::optional<CodecOutcome> DamageDuringRead(const TiffMessages& messages) {
    if (messages.latestError.empty()) {
        return std::nullopt;
    }
    return TiffReadFailure(messages.latestError);
}

// What the first page holds, from its tags.
struct Page {
    // These values stand when a tag is absent. TIFFGetField writes through untyped pointers, so
    // the width of a field has to match what libtiff stores for its tag: 32 bits for the two
    // sizes, 16 bits from photometric to sampleFormat.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t photometric = 0;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    bool tiled = false;
    TiffColor color = TiffColor::kOther;
    // Samples per pixel that carry colour: 3 for RGB, otherwise 1. What samplesPerPixel has beyond
    // them counts as extra samples.
    int colorSamples = 1;
    TiffExtraSample extra = TiffExtraSample::kNone;
};

// Classifies the first listed extra sample. An absent or empty tag gives kUnspecified, the same as
// a sample of another kind, so a caller that must tell "no extra sample" apart has to test for
// that itself.
TiffExtraSample FirstExtraSample(TIFF* tiff) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    // The array that `kinds` points to belongs to libtiff: it is not freed here and must not be
    // used after the handle is closed.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 0 || count == 0 || kinds == nullptr) {
        return TiffExtraSample::kUnspecified;
    }
    switch (kinds[0]) {
        case EXTRASAMPLE_ASSOCALPHA:
            return TiffExtraSample::kAssociatedAlpha;
        case EXTRASAMPLE_UNASSALPHA:
            return TiffExtraSample::kUnassociatedAlpha;
        default:
            return TiffExtraSample::kUnspecified;
    }
}

// Besides reading tags this may set a decoding option on the handle, so it has to run on a handle
// before sizes are asked for or pixels are read. A missing width or height stays 0, which
// DecodeTiff and DecodeTiffFromFile test for.
Page ReadPage(TIFF* tiff) {
    Page page;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &page.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &page.sampleFormat);
    // A page without the photometric tag is not refused: three or more samples are taken as RGB,
    // fewer as grey with black at 0.
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric) == 0) {
        page.photometric = page.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    page.tiled = TIFFIsTiled(tiff) != 0;

    // JPEG-compressed YCbCr: libtiff's JPEG codec can give RGB itself, and the page is then read as RGB.
    if (page.photometric == PHOTOMETRIC_YCBCR && page.compression == COMPRESSION_JPEG) {
        // With this option libtiff gives full RGB samples instead of subsampled YCbCr, and its
        // row, strip and tile sizes change to match. It belongs to the handle, not to the file, so
        // another handle on the same bytes needs it too.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        page.photometric = PHOTOMETRIC_RGB;
    }
    switch (page.photometric) {
        case PHOTOMETRIC_MINISWHITE:
            page.color = TiffColor::kWhiteIsZero;
            break;
        case PHOTOMETRIC_MINISBLACK:
            page.color = TiffColor::kBlackIsZero;
            break;
        case PHOTOMETRIC_PALETTE:
            page.color = TiffColor::kPalette;
            break;
        case PHOTOMETRIC_RGB:
            page.color = TiffColor::kRgb;
            page.colorSamples = 3;
            break;
        // CMYK, CIELab, YCbCr without JPEG compression and the like stay kOther.
        default:
            break;
    }
    // RGB with 4 samples gives 4 - 3 = 1 extra sample and keeps its colour kind. With 5 samples it
    // gives 2, with 2 samples -1, and both turn the page into kOther below.
    const int extraSamples = page.samplesPerPixel - page.colorSamples;
    // Signed or floating-point samples would be misread as unsigned values, so they go to kOther
    // as well. VOID marks untyped data, which is read as unsigned.
    const bool plainSamples =
        page.sampleFormat == SAMPLEFORMAT_UINT || page.sampleFormat == SAMPLEFORMAT_VOID;
    if (page.color == TiffColor::kOther || extraSamples < 0 || extraSamples > 1 || !plainSamples) {
        page.color = TiffColor::kOther;
        std::uint16_t count = 0;
        std::uint16_t* kinds = nullptr;
        // The count of extra samples means little for a kOther page: CMYK has four samples and
        // none of them is extra. So a sample counts here when the tag lists it, and an absent tag
        // gives kNone instead of FirstExtraSample's kUnspecified.
        const bool listed = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 0 && count > 0;
        page.extra = listed ? FirstExtraSample(tiff) : TiffExtraSample::kNone;
    } else {
        page.extra = extraSamples == 0 ? TiffExtraSample::kNone : FirstExtraSample(tiff);
    }
    return page;
}

// The table's row, sent to the RGBA reader where the row readers below do not go: separate planes of
// 8-bit samples in tiles, or separate planes of samples that are not whole bytes. Separate 16-bit planes
// in tiles are read by the tile reader, which takes each sample's high byte as every 16-bit route does
// (the RGBA reader rounds them to the nearest 8-bit level).
const TiffConversion& ConversionFor(const Page& page) {
    const TiffConversion& conversion = FindTiffConversion(page.color, page.bitsPerSample, page.extra);
    const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.samplesPerPixel > 1;
    if (separate && (page.bitsPerSample < 8 || (page.tiled && page.bitsPerSample != 16))) {
        return FindTiffConversion(TiffColor::kOther, page.bitsPerSample, page.extra);
    }
    return conversion;
}

// The colour table of an indexed picture, read before the picture is made.
bool ReadColorTable(TIFF* tiff, const Page& page, const TiffConversion& conversion, ColorTable& table) {
    const int bits = page.bitsPerSample;
    if (conversion.colors == TiffColorTable::kGreyRamp ||
        conversion.colors == TiffColorTable::kInvertedGreyRamp) {
        table = GreyRamp(bits);
        if (conversion.colors == TiffColorTable::kInvertedGreyRamp) {
            // Reversing the used entries turns index 0 into white, so the stored indices need no
            // change: in a table of 16 entries, entry 0 takes the place of entry 15.
            std::reverse(table.entries.begin(), table.entries.begin() + table.size);
        }
        return true;
    }
    // Success with the table left as the caller made it: this conversion takes no colours from the
    // file.
    if (conversion.colors != TiffColorTable::kColorMap) {
        return true;
    }
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    // The three arrays belong to libtiff and hold 1 << bits entries each, the count that the loops
    // below rely on.
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0 || red == nullptr) {
        return false;
    }
    table.size = 1 << bits;
    // ColorMap values are 16 bits wide, but some files hold 8-bit values in them. The whole map
    // decides, because single dark colours of a 16-bit map may be below 256 too. A map containing
    // 65280 is shifted, which makes that value 255; a map whose largest value is 200 is taken as
    // it is.
    bool eightBit = true;
    for (int i = 0; i < table.size; ++i) {
        eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    }
    const int shift = eightBit ? 0 : 8;
    for (int i = 0; i < table.size; ++i) {
        table.entries[static_cast<std::size_t>(i)] =
            RgbQuad{static_cast<std::uint8_t>(blue[i] >> shift), static_cast<std::uint8_t>(green[i] >> shift),
                    static_cast<std::uint8_t>(red[i] >> shift), 0};
    }
    return true;
}

// The file being decoded: held in memory, or an open file read with pread (fd >= 0), whose strips then
// pass through buffers of their own size.
struct TiffSource {
    std::span<const std::uint8_t> bytes;
    int fd = -1;
    std::uint64_t size = 0;
};

// Strips of whole-byte samples that the picture's rows take as they are, or converted in place.
bool ConvertsInPlace(const Page& page, const TiffConversion& conversion) {
    const bool contiguous = page.planar == PLANARCONFIG_CONTIG || page.samplesPerPixel == 1;
    const bool inPlace = conversion.route == TiffRoute::kCopyIndices ||
                         conversion.route == TiffRoute::kRgbToBgr ||
                         conversion.route == TiffRoute::kRgbaToBgra;
    return !page.tiled && contiguous && page.bitsPerSample == 8 && inPlace;
}

bool ReadsStraightIntoRows(const Page& page, const TiffConversion& conversion) {
    return page.compression == COMPRESSION_NONE && ConvertsInPlace(page, conversion);
}

class RowReader {
  public:
    RowReader(TIFF* tiff, const Page& page, const TiffSource& file, TiffMessages& messages,
              const TiffRowConverter& converter, std::uint64_t maxSingleAllocation, int threads,
              WorkingImage* inPlace)
        : tiff_(tiff),
          page_(page),
          file_(file),
          messages_(messages),
          converter_(converter),
          maxSingleAllocation_(maxSingleAllocation),
          threads_(std::max(threads, 1)),
          inPlace_(inPlace) {}

    CodecOutcome Strips();
    CodecOutcome SeparateStrips();
    CodecOutcome Tiles();

  private:
    struct StripGeometry {
        std::uint32_t rowsPerStrip = 1;
        std::uint32_t strips = 0;
        std::uint64_t rowBytes = 0;
        bool fromFile = false;  // uncompressed whole-byte samples, converted straight from the file's bytes
        std::vector<std::uint64_t> offsets;  // fromFile only: where each strip starts in the file
        // Each strip decoded straight into the picture's memory where its rows go, which the picture
        // keeps bottom-up: the rows are then put in order and converted where they are, so that a handle
        // needs one row of its own instead of a strip.
        bool intoPicture = false;
    };
    CodecOutcome StripsByRows(std::uint64_t rowBytes);
    CodecOutcome StripsInParallel(StripGeometry& geometry);
    CodecOutcome OneStrip(TIFF* handle, TiffMessages& messages, const StripGeometry& geometry,
                          std::uint32_t strip, std::vector<std::uint8_t>& buffer);
    CodecOutcome StripIntoPicture(TIFF* handle, TiffMessages& messages, const StripGeometry& geometry,
                                  std::uint32_t strip, std::vector<std::uint8_t>& row);
    bool Allocate(std::vector<std::uint8_t>& buffer, std::uint64_t bytes);

    TIFF* tiff_;
    const Page& page_;
    const TiffSource& file_;
    TiffMessages& messages_;
    const TiffRowConverter& converter_;
    std::uint64_t maxSingleAllocation_;
    int threads_;
    WorkingImage* inPlace_;  // the picture, when its rows take the file's rows as they are (see intoPicture)
};

// Reports exhausted memory as false. It also runs on helper threads, where an exception leaving
// the thread function would end the process.
bool RowReader::Allocate(std::vector<std::uint8_t>& buffer, std::uint64_t bytes) {
    try {
        buffer.resize(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The result lies between 1 and the height, which must itself be at least 1. Without the tag
// libtiff gives 2^32 - 1, which becomes the height: one strip for the whole page. A stored 0
// becomes 1, so that callers can divide by it.
std::uint32_t RowsPerStrip(TIFF* tiff, std::uint32_t height) {
    std::uint32_t rows = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    return std::clamp<std::uint32_t>(rows, 1, height);
}

// One strip decoded by `handle` (or taken from the file's bytes) and converted into its rows.
CodecOutcome RowReader::OneStrip(TIFF* handle, TiffMessages& messages, const StripGeometry& geometry,
                                 std::uint32_t strip, std::vector<std::uint8_t>& buffer) {
    const std::uint32_t y = strip * geometry.rowsPerStrip;
    const std::uint32_t rows = std::min(geometry.rowsPerStrip, page_.height - y);
    const std::uint64_t need = rows * geometry.rowBytes;
    const std::uint8_t* samples = buffer.data();
    if (geometry.fromFile && file_.fd < 0) {
        samples = file_.bytes.data() + geometry.offsets[strip];
    } else if (geometry.fromFile) {
        if (ReadAt(file_.fd, geometry.offsets[strip], buffer.data(), need).bytes < need) {
            return Failure(OutcomeKind::Damaged, "damaged: the file ends too early");
        }
    } else if (geometry.intoPicture) {
        return StripIntoPicture(handle, messages, geometry, strip, buffer);
    } else {
        messages.ForgetLatest();
        const tmsize_t read = TIFFReadEncodedStrip(handle, strip, buffer.data(), static_cast<tmsize_t>(need));
        if (read < 0 || static_cast<std::uint64_t>(read) < need) {
            return LibraryFailure(messages, "a strip cannot be decoded");
        }
        if (auto damage = DamageDuringRead(messages)) {
            return *damage;
        }
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        converter_.Put(static_cast<int>(y + r), 0, static_cast<int>(page_.width),
                       samples + r * geometry.rowBytes);
    }
    return {};
}

CodecOutcome RowReader::StripIntoPicture(TIFF* handle, TiffMessages& messages, const StripGeometry& geometry,
                                         std::uint32_t strip, std::vector<std::uint8_t>& row) {
    const std::uint32_t y = strip * geometry.rowsPerStrip;
    const std::uint32_t rows = std::min(geometry.rowsPerStrip, page_.height - y);
    const auto rowBytes = static_cast<std::size_t>(geometry.rowBytes);
    // The strip's rows lie from its last row's start on, its first row highest.
    std::uint8_t* const lowest = inPlace_->Row(static_cast<int>(y + rows - 1));
    messages.ForgetLatest();
    const tmsize_t read =
        TIFFReadEncodedStrip(handle, strip, lowest, static_cast<tmsize_t>(rows * geometry.rowBytes));
    if (read < 0 || static_cast<std::uint64_t>(read) < rows * geometry.rowBytes) {
        return LibraryFailure(messages, "a strip cannot be decoded");
    }
    if (auto damage = DamageDuringRead(messages)) {
        return *damage;
    }
    // The first row decoded went where the last is kept: the rows are exchanged end for end.
    for (std::uint32_t low = 0, high = rows - 1; low < high; ++low, --high) {
        std::uint8_t* const a = lowest + low * rowBytes;
        std::uint8_t* const b = lowest + high * rowBytes;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
    if (converter_.CopiesAsTheyAre()) {
        return {};
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        const auto at = static_cast<int>(y + r);
        converter_.Put(at, 0, static_cast<int>(page_.width), inPlace_->Row(at));
    }
    return {};
}

// A strip too large for one buffer: libtiff decodes it row by row.
CodecOutcome RowReader::StripsByRows(std::uint64_t rowBytes) {
    std::vector<std::uint8_t> buffer;
    if (!Allocate(buffer, rowBytes)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    for (std::uint32_t y = 0; y < page_.height; ++y) {
        messages_.ForgetLatest();
        if (TIFFReadScanline(tiff_, buffer.data(), y, 0) < 0) {
            return LibraryFailure(messages_, "a row cannot be decoded");
        }
        if (auto damage = DamageDuringRead(messages_)) {
            return *damage;
        }
        converter_.Put(static_cast<int>(y), 0, static_cast<int>(page_.width), buffer.data());
    }
    return {};
}

// The strips are shared out among up to the settings' threads, each decoding with a libtiff handle of
// its own on the same bytes (a handle is not to be shared), one strip after another as they come free.
CodecOutcome RowReader::StripsInParallel(StripGeometry& geometry) {
    const std::uint64_t stripBytes =
        geometry.intoPicture ? geometry.rowBytes : geometry.rowsPerStrip * geometry.rowBytes;
    const std::uint64_t pixelBytes = std::uint64_t{page_.height} * geometry.rowBytes;
    const auto threads = static_cast<unsigned>(
        std::clamp<std::uint64_t>(std::min<std::uint64_t>(pixelBytes / kBytesPerThread, geometry.strips), 1,
                                  static_cast<std::uint64_t>(threads_)));
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<CodecOutcome> outcomes(threads);
    const auto work = [&](std::size_t thread) {
        TiffMemoryFile ownFile{file_.bytes, 0};
        TiffDescriptorFile ownDescriptor{file_.fd, file_.size, 0};
        TiffMessages ownMessages;
        TiffHandle own;
        TIFF* handle = tiff_;
        TiffMessages* messages = &messages_;
        std::vector<std::uint8_t> buffer;
        if (geometry.fromFile && file_.fd >= 0 && !Allocate(buffer, stripBytes)) {
            outcomes[thread] = Failure(OutcomeKind::OutOfMemory, "out of memory");
            failed = true;
            return;
        }
        if (!geometry.fromFile) {
            if (thread > 0) {
                own = file_.fd < 0 ? OpenTiffInMemory(ownFile, ownMessages, maxSingleAllocation_)
                                   : OpenTiffOnDescriptor(ownDescriptor, ownMessages, maxSingleAllocation_);
                if (!own) {
                    outcomes[thread] = LibraryFailure(ownMessages, "the file header cannot be read");
                    failed = true;
                    return;
                }
                (void)ReadPage(own.get());  // sets the same decoding options as on the first handle
                handle = own.get();
                messages = &ownMessages;
            }
            if (!Allocate(buffer, stripBytes)) {
                outcomes[thread] = Failure(OutcomeKind::OutOfMemory, "out of memory");
                failed = true;
                return;
            }
        }
        while (!failed) {
            const std::uint32_t strip = next.fetch_add(1);
            if (strip >= geometry.strips) {
                return;
            }
            outcomes[thread] = OneStrip(handle, *messages, geometry, strip, buffer);
            if (!outcomes[thread].Ok()) {
                failed = true;
            }
        }
    };
    RunSlicesOnThreads(threads, work);
    for (const CodecOutcome& outcome : outcomes) {
        if (!outcome.Ok()) {
            return outcome;
        }
    }
    return {};
}

CodecOutcome RowReader::Strips() {
    StripGeometry geometry;
    geometry.rowsPerStrip = RowsPerStrip(tiff_, page_.height);
    geometry.rowBytes = TIFFScanlineSize64(tiff_);
    if (geometry.rowBytes == 0) {
        return LibraryFailure(messages_, "the row size cannot be computed");
    }
    geometry.strips = (page_.height - 1) / geometry.rowsPerStrip + 1;
    geometry.fromFile = page_.compression == COMPRESSION_NONE && page_.bitsPerSample == 8;
    if (geometry.fromFile) {
        // Every strip is checked to lie in the file, whole, before any row is converted.
        if (TIFFNumberOfStrips(tiff_) < geometry.strips) {
            return Failure(OutcomeKind::Damaged, "damaged: the file has fewer strips than its rows need");
        }
        geometry.offsets.resize(geometry.strips);
        for (std::uint32_t strip = 0; strip < geometry.strips; ++strip) {
            const std::uint32_t rows =
                std::min(geometry.rowsPerStrip, page_.height - strip * geometry.rowsPerStrip);
            const std::uint64_t need = rows * geometry.rowBytes;
            int error = 0;
            const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff_, strip, &error);
            const std::uint64_t count = TIFFGetStrileByteCountWithErr(tiff_, strip, &error);
            if (error != 0 || count < need || offset > file_.size || file_.size - offset < need) {
                return Failure(OutcomeKind::Damaged, "damaged: strip " + std::to_string(strip) +
                                                         " lies outside the file or is too short");
            }
            geometry.offsets[strip] = offset;
        }
    } else if (geometry.rowsPerStrip * geometry.rowBytes > kMaxStripBuffer) {
        return StripsByRows(geometry.rowBytes);
    }
    geometry.intoPicture = !geometry.fromFile && inPlace_ != nullptr &&
                           static_cast<std::uint64_t>(inPlace_->RowBytes()) == geometry.rowBytes;
    return StripsInParallel(geometry);
}

// Separate planes: the same rows of every plane, interleaved into one row of contiguous samples.
CodecOutcome RowReader::SeparateStrips() {
    const std::uint32_t rowsPerStrip = RowsPerStrip(tiff_, page_.height);
    const int planes = page_.samplesPerPixel;
    const int sampleBytes = page_.bitsPerSample / 8;
    const std::uint64_t planeRowBytes = std::uint64_t{page_.width} * static_cast<std::uint64_t>(sampleBytes);
    const std::uint64_t stripBytes = rowsPerStrip * planeRowBytes;
    const bool byRows = stripBytes > kMaxStripBuffer;
    const std::uint32_t rowsPerRead = byRows ? 1 : rowsPerStrip;
    std::vector<std::uint8_t> planeRows;
    std::vector<std::uint8_t> row;
    if (!Allocate(planeRows, rowsPerRead * planeRowBytes * static_cast<std::uint64_t>(planes)) ||
        !Allocate(row, planeRowBytes * static_cast<std::uint64_t>(planes))) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    const std::uint64_t planeBytes = rowsPerRead * planeRowBytes;
    for (std::uint32_t y = 0; y < page_.height; y += rowsPerRead) {
        const std::uint32_t rows = std::min(rowsPerRead, page_.height - y);
        for (int p = 0; p < planes; ++p) {
            std::uint8_t* into = planeRows.data() + static_cast<std::uint64_t>(p) * planeBytes;
            const auto sample = static_cast<std::uint16_t>(p);
            messages_.ForgetLatest();
            const bool ok = byRows ? TIFFReadScanline(tiff_, into, y, sample) >= 0
                                   : TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, y, sample), into,
                                                          static_cast<tmsize_t>(rows * planeRowBytes)) >=
                                         static_cast<tmsize_t>(rows * planeRowBytes);
            if (!ok) {
                return LibraryFailure(messages_, "a strip cannot be decoded");
            }
            if (auto damage = DamageDuringRead(messages_)) {
                return *damage;
            }
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            for (std::uint32_t x = 0; x < page_.width; ++x) {
                for (int p = 0; p < planes; ++p) {
                    const std::uint8_t* from = planeRows.data() + static_cast<std::uint64_t>(p) * planeBytes +
                                               r * planeRowBytes +
                                               std::uint64_t{x} * static_cast<std::uint64_t>(sampleBytes);
                    std::memcpy(row.data() + (std::uint64_t{x} * static_cast<std::uint64_t>(planes) +
                                              static_cast<std::uint64_t>(p)) *
                                                 static_cast<std::uint64_t>(sampleBytes),
                                from, static_cast<std::size_t>(sampleBytes));
                }
            }
            converter_.Put(static_cast<int>(y + r), 0, static_cast<int>(page_.width), row.data());
        }
    }
    return {};
}

// Tiles, of contiguous samples or of separate planes (every plane's tile at the same place, interleaved into
// rows of contiguous samples).
CodecOutcome RowReader::Tiles() {
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tileHeight);
    const std::uint64_t tileRowBytes = TIFFTileRowSize64(tiff_);
    const std::uint64_t tileBytes = TIFFTileSize64(tiff_);
    if (tileWidth == 0 || tileHeight == 0 || tileRowBytes == 0 || tileBytes < tileRowBytes * tileHeight) {
        return LibraryFailure(messages_, "the tile size is not valid");
    }
    const bool separate = page_.planar == PLANARCONFIG_SEPARATE && page_.samplesPerPixel > 1;
    const int planes = separate ? page_.samplesPerPixel : 1;
    const auto sampleBytes = static_cast<std::uint64_t>(page_.bitsPerSample / 8);
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> row;
    if (!Allocate(buffer, tileBytes * static_cast<std::uint64_t>(planes)) ||
        (separate && !Allocate(row, tileRowBytes * static_cast<std::uint64_t>(planes)))) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    for (std::uint32_t y = 0; y < page_.height; y += tileHeight) {
        for (std::uint32_t x = 0; x < page_.width; x += tileWidth) {
            for (int p = 0; p < planes; ++p) {
                messages_.ForgetLatest();
                if (TIFFReadTile(tiff_, buffer.data() + static_cast<std::uint64_t>(p) * tileBytes, x, y, 0,
                                 static_cast<std::uint16_t>(p)) < 0) {
                    return LibraryFailure(messages_, "a tile cannot be decoded");
                }
                if (auto damage = DamageDuringRead(messages_)) {
                    return *damage;
                }
            }
            const std::uint32_t rows = std::min(tileHeight, page_.height - y);
            const std::uint32_t columns = std::min(tileWidth, page_.width - x);
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint8_t* samples = buffer.data() + r * tileRowBytes;
                if (separate) {
                    for (std::uint32_t c = 0; c < columns; ++c) {
                        for (int p = 0; p < planes; ++p) {
                            std::memcpy(row.data() + (std::uint64_t{c} * static_cast<std::uint64_t>(planes) +
                                                      static_cast<std::uint64_t>(p)) *
                                                         sampleBytes,
                                        samples + static_cast<std::uint64_t>(p) * tileBytes + c * sampleBytes,
                                        static_cast<std::size_t>(sampleBytes));
                        }
                    }
                    samples = row.data();
                }
                converter_.Put(static_cast<int>(y + r), static_cast<int>(x), static_cast<int>(columns),
                               samples);
            }
        }
    }
    return {};
}

std::string LowerFirst(std::string text) {
    if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// libtiff's RGBA reader writes 0xAABBGGRR words, rows from the bottom up when asked for ORIENTATION_BOTLEFT:
// exactly the 32-bit picture's memory. The stored order of the rows is taken as top to bottom whatever the
// Orientation tag says, as for the other routes. Colours come premultiplied when the page has alpha.
CodecOutcome ReadThroughRgbaReader(TIFF* tiff, TiffMessages& messages, WorkingImage& picture) {
    char complaint[1024] = {};
    if (TIFFRGBAImageOK(tiff, complaint) == 0) {
        return TiffReadFailure(LowerFirst(complaint));
    }
    TIFFRGBAImage reader{};
    if (TIFFRGBAImageBegin(&reader, tiff, 1, complaint) == 0) {
        return TiffReadFailure(LowerFirst(complaint));
    }
    messages.ForgetLatest();
    reader.orientation = ORIENTATION_TOPLEFT;
    reader.req_orientation = ORIENTATION_BOTLEFT;
    const int width = picture.Width();
    const int height = picture.Height();
    auto* raster = reinterpret_cast<std::uint32_t*>(
        picture.Row(height - 1));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    const int got = TIFFRGBAImageGet(&reader, raster, static_cast<std::uint32_t>(width),
                                     static_cast<std::uint32_t>(height));
    const bool premultiplied = reader.alpha != 0;
    TIFFRGBAImageEnd(&reader);
    if (got == 0) {
        return LibraryFailure(messages, "the page cannot be decoded");
    }
    if (auto damage = DamageDuringRead(messages)) {
        return *damage;
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + 4 * static_cast<std::ptrdiff_t>(x);
            const int alpha = p[3];
            const int red = p[0];
            const int blue = p[2];
            if (premultiplied && alpha != 255) {
                p[0] = Unpremultiply(blue, alpha);
                p[1] = Unpremultiply(p[1], alpha);
                p[2] = Unpremultiply(red, alpha);
            } else {
                p[0] = static_cast<std::uint8_t>(blue);
                p[2] = static_cast<std::uint8_t>(red);
            }
        }
    }
    return {};
}

// The fewest stored bytes that can decode to `decodedBytes` of `rows` rows, by the most any data of the
// compression expands: deflate 1032 times, LZW codes of at least 9 bits of at most 4096 bytes each,
// PackBits runs of 128 bytes in 2, a CCITT row at least 1 bit, a JPEG block of 64 samples at least 1 bit
// (with chroma subsampling, 2048 bytes of RGB at the most); other compressions at least 1 byte.
std::uint64_t LeastStoredBytes(std::uint16_t compression, std::uint64_t decodedBytes, std::uint64_t rows) {
    const auto ratio = [&](std::uint64_t most) { return (decodedBytes + most - 1) / most; };
    switch (compression) {
        case COMPRESSION_NONE:
            return decodedBytes;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return ratio(1032);
        case COMPRESSION_LZW:
            return ratio(4096);
        case COMPRESSION_PACKBITS:
            return ratio(64);
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            return (rows + 7) / 8;
        case COMPRESSION_JPEG:
            return ratio(2048);
        default:
            return 1;
    }
}

// Before any memory is given to the page: every strip or tile the page needs is listed, lies within the
// file, and holds enough bytes to fill its pixels. libtiff sizes its buffers by the byte counts, so a
// byte count beyond the file would cost memory before its data is found missing.
std::optional<CodecOutcome> PageDataDamage(TIFF* tiff, const Page& page, std::uint64_t fileBytes) {
    const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.samplesPerPixel > 1;
    const std::uint32_t planes = separate ? page.samplesPerPixel : 1;
    const char* const kind = page.tiled ? "tile" : "strip";
    std::uint64_t needed = 0;
    std::uint32_t rowsPerChunk = 0;
    std::uint64_t chunksPerPlane = 0;
    if (page.tiled) {
        std::uint32_t tileWidth = 0;
        std::uint32_t tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth == 0 || tileHeight == 0) {
            return Failure(OutcomeKind::Damaged, "damaged: the tile size is not valid");
        }
        rowsPerChunk = tileHeight;
        chunksPerPlane = (std::uint64_t{page.width} + tileWidth - 1) / tileWidth *
                         ((std::uint64_t{page.height} + tileHeight - 1) / tileHeight);
    } else {
        rowsPerChunk = RowsPerStrip(tiff, page.height);
        chunksPerPlane = (page.height - 1) / rowsPerChunk + 1;
    }
    needed = chunksPerPlane * planes;
    if ((page.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff)) < needed) {
        return Failure(OutcomeKind::Damaged, page.tiled
                                                 ? "damaged: the file has fewer tiles than its page needs"
                                                 : "damaged: the file has fewer strips than its rows need");
    }
    for (std::uint64_t index = 0; index < needed; ++index) {
        const auto chunk = static_cast<std::uint32_t>(index);
        int error = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, chunk, &error);
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(tiff, chunk, &error);
        const std::string name = std::string(kind) + " " + std::to_string(chunk);
        if (error != 0 || count == 0) {
            return Failure(OutcomeKind::Damaged, "damaged: " + name + " has no data");
        }
        if (offset > fileBytes || count > fileBytes - offset) {
            return Failure(OutcomeKind::Damaged, "damaged: " + name + " (" + std::to_string(count) +
                                                     " bytes at offset " + std::to_string(offset) +
                                                     ") lies outside the file of " +
                                                     std::to_string(fileBytes) + " bytes");
        }
        std::uint64_t rows = rowsPerChunk;
        std::uint64_t decoded = 0;
        if (page.tiled) {
            decoded = TIFFTileSize64(tiff);
        } else {
            const std::uint64_t first = (index % chunksPerPlane) * rowsPerChunk;
            rows = std::min<std::uint64_t>(rowsPerChunk, page.height - first);
            decoded = TIFFVStripSize64(tiff, static_cast<std::uint32_t>(rows));
        }
        if (count < LeastStoredBytes(page.compression, decoded, rows)) {
            return Failure(OutcomeKind::Damaged, "damaged: " + name + " holds " + std::to_string(count) +
                                                     " bytes, too few for its " + std::to_string(decoded) +
                                                     " bytes of pixels");
        }
    }
    return std::nullopt;
}

// The one buffer a route needs besides the picture, as large as a strip or a tile when it is decoded
// whole: the tile reader's tiles (of every plane), the RGBA reader's strips or tiles (which libtiff
// allocates itself, up to its single allocation's limit). The strip readers go row by row past 16 MiB.
std::optional<CodecOutcome> BufferTooLarge(TIFF* tiff, const Page& page, const TiffConversion& conversion,
                                           std::uint64_t maxPixelBytes, std::uint64_t maxSingleAllocation) {
    const bool reader = conversion.route == TiffRoute::kRgbaReader;
    if (!page.tiled && !reader) {
        return std::nullopt;
    }
    const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.samplesPerPixel > 1;
    const std::uint64_t planes = separate ? page.samplesPerPixel : 1;
    const std::uint64_t chunk = page.tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    const std::uint64_t buffer = chunk * planes;
    const auto pictureBytes = static_cast<std::uint64_t>(
        *WorkingImage::PixelMemoryBytes(page.width, page.height, conversion.depth));
    if ((!reader || buffer <= maxSingleAllocation) && buffer <= maxPixelBytes - pictureBytes) {
        return std::nullopt;
    }
    std::string what;
    if (page.tiled) {
        std::uint32_t tileWidth = 0;
        std::uint32_t tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        what = "tiles of " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight);
    } else {
        what = "strips of " + std::to_string(RowsPerStrip(tiff, page.height)) + " rows";
    }
    return Failure(OutcomeKind::TooLarge, "too large: " + std::to_string(page.width) + " x " +
                                              std::to_string(page.height) + " pixels in " + what + " need " +
                                              ByteSizeText(pictureBytes + buffer) + ", the limit is " +
                                              ByteSizeText(maxPixelBytes));
}

// The first page of the open file `tiff`, decoded into `picture`.
CodecOutcome DecodeFirstPage(TIFF* tiff, const TiffSource& file, TiffMessages& messages,
                             std::uint64_t maxSingleAllocation, WorkingImage& picture,
                             const CodecSettings& options) {
    const Page page = ReadPage(tiff);
    if (page.width == 0 || page.height == 0) {
        return Failure(OutcomeKind::Damaged, "damaged: the first page has no pixels");
    }
    const TiffConversion& conversion = ConversionFor(page);
    if (auto tooLarge = TooLargeReason(page.width, page.height, conversion.depth, options.maxPixelBytes)) {
        return Failure(OutcomeKind::TooLarge, std::move(*tooLarge));
    }
    if (auto tooLarge = BufferTooLarge(tiff, page, conversion, options.maxPixelBytes, maxSingleAllocation)) {
        return *tooLarge;
    }
    if (auto damage = PageDataDamage(tiff, page, file.size)) {
        return *damage;
    }
    ColorTable colors;
    if (!ReadColorTable(tiff, page, conversion, colors)) {
        return Failure(OutcomeKind::Damaged, "damaged: the palette page has no ColorMap");
    }
    if (!picture.CreateForDecoding(static_cast<int>(page.width), static_cast<int>(page.height),
                                   conversion.depth, conversion.hasAlpha)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    picture.SetColorTable(0, colors.size, colors.entries.data());
    if (conversion.route == TiffRoute::kRgbaReader) {
        return ReadThroughRgbaReader(tiff, messages, picture);
    }

    const TiffSampleLayout layout{page.bitsPerSample, page.samplesPerPixel, page.colorSamples,
                                  page.color == TiffColor::kWhiteIsZero};
    const TiffRowConverter converter(conversion, layout, picture);
    RowReader reader(tiff, page, file, messages, converter, maxSingleAllocation, options.threads,
                     ConvertsInPlace(page, conversion) ? &picture : nullptr);
    CodecOutcome outcome;
    if (page.tiled) {
        outcome = reader.Tiles();
    } else if (page.planar == PLANARCONFIG_SEPARATE && page.samplesPerPixel > 1) {
        outcome = reader.SeparateStrips();
    } else {
        outcome = reader.Strips();
    }
    if (outcome.Ok()) {
        converter.ClearPadding();
    }
    return outcome;
}

}  // namespace

CodecOutcome DecodeTiff(std::span<const std::uint8_t> bytes, WorkingImage& picture,
                        const CodecSettings& options) {
    TiffMemoryFile file{bytes, 0};
    TiffMessages messages;
    // libtiff's own buffers (one strip or tile, tag arrays) stay well below the picture's limit.
    const std::uint64_t maxSingleAllocation = options.maxWorkingBytes / 2 + (std::uint64_t{64} << 20);
    const TiffHandle tiff = OpenTiffInMemory(file, messages, maxSingleAllocation);
    if (!tiff) {
        return LibraryFailure(messages, "the file header cannot be read");
    }
    return DecodeFirstPage(tiff.get(), TiffSource{bytes, -1, bytes.size()}, messages, maxSingleAllocation,
                           picture, options);
}

namespace {

// Reads `length` bytes at `offset` of the file; 0, ENODATA where the file ends first, or errno.
int ReadFully(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t length) {
    const PositionalRead read = ReadAt(fd, offset, to, length);
    if (read.errorNumber != 0) {
        return read.errorNumber;
    }
    return read.bytes < length ? ENODATA : 0;
}

}  // namespace

std::optional<CodecOutcome> DecodeTiffFromFile(int fd, std::uint64_t fileBytes, WorkingImage& picture,
                                               const CodecSettings& options) {
    TiffDescriptorFile file{fd, fileBytes, 0};
    TiffMessages messages;
    const std::uint64_t maxSingleAllocation = options.maxWorkingBytes / 2 + (std::uint64_t{64} << 20);
    const TiffHandle tiff = OpenTiffOnDescriptor(file, messages, maxSingleAllocation);
    if (!tiff) {
        return std::nullopt;  // read as a whole, which gives the reason
    }
    const Page page = ReadPage(tiff.get());
    const TiffConversion& conversion = ConversionFor(page);
    if (page.width == 0 || page.height == 0) {
        return std::nullopt;
    }
    if (!ReadsStraightIntoRows(page, conversion)) {
        // Decoded as from memory, each strip or tile read from the file by the handle decoding it; a file
        // that fails is read as a whole, which gives the reason as it always does.
        CodecOutcome outcome = DecodeFirstPage(tiff.get(), TiffSource{{}, fd, fileBytes}, messages,
                                               maxSingleAllocation, picture, options);
        if (!outcome.Ok()) {
            return std::nullopt;
        }
        return outcome;
    }
    if (auto tooLarge = TooLargeReason(page.width, page.height, conversion.depth, options.maxPixelBytes)) {
        return Failure(OutcomeKind::TooLarge, std::move(*tooLarge));
    }
    // The file's rows are the picture's rows without their padding, each read into its place.
    const std::uint64_t rowBytes = TIFFScanlineSize64(tiff.get());
    if (rowBytes != std::uint64_t{page.width} * static_cast<std::uint64_t>(conversion.depth / 8)) {
        return std::nullopt;
    }
    const std::uint32_t rowsPerStrip = RowsPerStrip(tiff.get(), page.height);
    const std::uint32_t strips = (page.height - 1) / rowsPerStrip + 1;
    if (TIFFNumberOfStrips(tiff.get()) < strips) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> offsets(strips);
    for (std::uint32_t strip = 0; strip < strips; ++strip) {
        const std::uint64_t need = std::min(rowsPerStrip, page.height - strip * rowsPerStrip) * rowBytes;
        int error = 0;
        offsets[strip] = TIFFGetStrileOffsetWithErr(tiff.get(), strip, &error);
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(tiff.get(), strip, &error);
        if (error != 0 || count < need || offsets[strip] > fileBytes || fileBytes - offsets[strip] < need) {
            return std::nullopt;  // damaged: the reading from memory says how
        }
    }
    ColorTable colors;
    if (!ReadColorTable(tiff.get(), page, conversion, colors)) {
        return std::nullopt;
    }
    if (!picture.CreateForDecoding(static_cast<int>(page.width), static_cast<int>(page.height),
                                   conversion.depth, conversion.hasAlpha)) {
        return Failure(OutcomeKind::OutOfMemory, "out of memory");
    }
    picture.SetColorTable(0, colors.size, colors.entries.data());
    const TiffSampleLayout layout{page.bitsPerSample, page.samplesPerPixel, page.colorSamples, false};
    const TiffRowConverter converter(conversion, layout, picture);

    // The strips are shared out among threads, one after another as they come free; the red/blue exchange
    // runs in place on each row while it is in the cache.
    const std::uint64_t pixelBytes = std::uint64_t{page.height} * rowBytes;
    const auto threads = static_cast<unsigned>(
        std::clamp<std::uint64_t>(std::min<std::uint64_t>(pixelBytes / kBytesPerThread, strips), 1,
                                  static_cast<std::uint64_t>(std::max(options.threads, 1))));
    std::atomic<std::uint32_t> next{0};
    std::atomic<int> failure{0};
    const auto work = [&](std::size_t /*slice*/) {
        while (failure == 0) {
            const std::uint32_t strip = next.fetch_add(1);
            if (strip >= strips) {
                return;
            }
            const std::uint32_t first = strip * rowsPerStrip;
            const std::uint32_t rows = std::min(rowsPerStrip, page.height - first);
            for (std::uint32_t r = 0; r < rows && failure == 0; ++r) {
                const auto y = static_cast<int>(first + r);
                std::uint8_t* row = picture.Row(y);
                if (const int error =
                        ReadFully(fd, offsets[strip] + r * rowBytes, row, static_cast<std::size_t>(rowBytes));
                    error != 0) {
                    int none = 0;
                    failure.compare_exchange_strong(none, error);
                    return;
                }
                if (conversion.route != TiffRoute::kCopyIndices) {
                    converter.Put(y, 0, static_cast<int>(page.width), row);
                }
            }
        }
    };
    RunSlicesOnThreads(threads, work);
    if (const int error = failure.load(); error != 0) {
        return error == ENODATA ? Failure(OutcomeKind::Damaged, "damaged: the file ends too early")
                                : Failure(OutcomeKind::System, "cannot read: " + SystemReason(error));
    }
    converter.ClearPadding();
    return CodecOutcome{};
}

namespace {

// The decoded bytes of the strip or tile the route reads at once, each plane's for tiles of separate
// planes; the strip readers go row by row past kMaxStripBuffer, the RGBA reader takes 4 bytes a pixel of
// one strip or tile besides libtiff's own decoded one.
std::uint64_t ChunkBufferBytes(TIFF* tiff, const Page& page, const TiffConversion& conversion) {
    const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.samplesPerPixel > 1;
    const std::uint64_t planes = separate ? page.samplesPerPixel : 1;
    if (conversion.route == TiffRoute::kRgbaReader) {
        std::uint32_t chunkWidth = page.width;
        std::uint32_t chunkHeight = RowsPerStrip(tiff, page.height);
        if (page.tiled) {
            TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &chunkWidth);
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &chunkHeight);
        }
        const std::uint64_t chunk = page.tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
        return chunk * planes + std::uint64_t{4} * chunkWidth * chunkHeight;
    }
    if (page.tiled) {
        return TIFFTileSize64(tiff) * planes + TIFFTileRowSize64(tiff) * planes;
    }
    const std::uint64_t rowBytes = TIFFScanlineSize64(tiff) * (separate ? planes : 1);
    const std::uint64_t stripBytes = std::uint64_t{RowsPerStrip(tiff, page.height)} * rowBytes;
    return stripBytes > kMaxStripBuffer ? 2 * rowBytes : stripBytes + (separate ? rowBytes : 0);
}

// How many threads the strip reader shares the strips out to (StripsInParallel, DecodeTiffFromFile).
std::uint64_t StripThreads(TIFF* tiff, const Page& page, int threads) {
    const bool separate = page.planar == PLANARCONFIG_SEPARATE && page.samplesPerPixel > 1;
    if (page.tiled || separate) {
        return 1;
    }
    const std::uint32_t rowsPerStrip = RowsPerStrip(tiff, page.height);
    const std::uint64_t rowBytes = TIFFScanlineSize64(tiff);
    const std::uint64_t strips = (page.height - 1) / rowsPerStrip + 1;
    return std::clamp<std::uint64_t>(
        std::min<std::uint64_t>(std::uint64_t{page.height} * rowBytes / kBytesPerThread, strips), 1,
        static_cast<std::uint64_t>(std::max(threads, 1)));
}

// libtiff's own memory for one open handle: its directory's tag arrays (the strip offsets and counts)
// and its reading buffers, with room to spare.
constexpr std::uint64_t kHandleBytes = std::uint64_t{1} << 20;

}  // namespace

LoadPlan PlanTiffLoad(const PlannedFile& file, int threads) {
    TiffMemoryFile inMemory{file.head, 0};
    TiffDescriptorFile onDisk{file.fd, file.fileBytes, 0};
    TiffMessages messages;
    const std::uint64_t maxSingleAllocation = CodecSettings{}.maxWorkingBytes / 2 + (std::uint64_t{64} << 20);
    const TiffHandle tiff = file.fd >= 0 ? OpenTiffOnDescriptor(onDisk, messages, maxSingleAllocation)
                                         : OpenTiffInMemory(inMemory, messages, maxSingleAllocation);
    LoadPlan plan;
    plan.workingBytes = file.fileBytes + kHandleBytes;
    if (!tiff) {
        return plan;  // the decoder says why
    }
    const Page page = ReadPage(tiff.get());
    if (page.width == 0 || page.height == 0) {
        return plan;
    }
    const TiffConversion& conversion = ConversionFor(page);
    plan.picture = DeclaredAtDepth(page.width, page.height, conversion.depth);
    // A large file is decoded from the file without a copy of it (kStraightFromFileBytes), its
    // uncompressed strips straight into the picture's rows where they need no more than their order.
    const bool fromFile = file.fileBytes >= kStraightFromFileBytes;
    const bool straight = fromFile && ReadsStraightIntoRows(page, conversion);
    const bool fromFileBytes = !page.tiled && page.compression == COMPRESSION_NONE &&
                               page.bitsPerSample == 8 && conversion.route != TiffRoute::kRgbaReader &&
                               (page.planar == PLANARCONFIG_CONTIG || page.samplesPerPixel == 1);
    const std::uint64_t handles = StripThreads(tiff.get(), page, threads);
    // Every handle but one taken from the file's own bytes decodes into a buffer of its own, and libtiff
    // copies a compressed chunk's stored bytes into one of its own before decoding it; uncompressed
    // strips read from the file pass through one buffer a handle.
    const std::uint64_t chunk = ChunkBufferBytes(tiff.get(), page, conversion);
    std::uint64_t perHandle = 2 * chunk;
    // Strips decoded straight into the picture's rows (RowReader's intoPicture) need libtiff's buffer only.
    const std::optional<std::int64_t> pictureRowBytes =
        WorkingImage::RowBytesFor(page.width, conversion.depth);
    const bool intoPicture = !fromFileBytes && ConvertsInPlace(page, conversion) && pictureRowBytes &&
                             static_cast<std::uint64_t>(*pictureRowBytes) == TIFFScanlineSize64(tiff.get());
    if (intoPicture) {
        perHandle = chunk + TIFFScanlineSize64(tiff.get());
    }
    if (straight) {
        perHandle = 0;
    } else if (fromFileBytes) {
        perHandle = fromFile ? chunk : 0;
    }
    plan.workingBytes = (fromFile ? 0 : file.fileBytes) + handles * (perHandle + kHandleBytes);
    return plan;
}

}  // namespace bowmeter

namespace bowmeter {

namespace {

// The values of a TIFF header's first directory that the judging of a file's start reads, in the file's
// byte order, from its start `head` only.
class HeadFields {
  public:
    explicit HeadFields(std::span<const std::uint8_t> head) : head_(head), little_(head[0] == 'I') {}

    // The unsigned value of `bytes` bytes at `at`; nullopt past the head.
    [[nodiscard]] std::optional<std::uint64_t> At(std::uint64_t at, int bytes) const {
        const auto size = static_cast<std::uint64_t>(bytes);
        if (at > head_.size() || head_.size() - at < size) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < size; ++i) {
            const std::uint8_t byte = head_[static_cast<std::size_t>(at + (little_ ? size - 1 - i : i))];
            value = (value << 8) | byte;
        }
        return value;
    }

  private:
    std::span<const std::uint8_t> head_;
    bool little_;
};

constexpr std::uint16_t kImageWidthTag = 256;
constexpr std::uint16_t kImageLengthTag = 257;
constexpr std::uint16_t kBitsPerSampleTag = 258;
constexpr std::uint16_t kSamplesPerPixelTag = 277;

// The first value of a directory entry of SHORT, LONG or (BigTIFF) LONG8 values at `entry`, whose values
// lie in the entry where they fit (in `inlineBytes`) and elsewhere at the offset it holds there.
std::optional<std::uint64_t> FirstValue(const HeadFields& fields, std::uint64_t entry, int inlineBytes) {
    const std::optional<std::uint64_t> type = fields.At(entry + 2, 2);
    const std::optional<std::uint64_t> count = fields.At(entry + 4, inlineBytes);
    const int valueBytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
    if (!type || !count || valueBytes == 0 || *count == 0) {
        return std::nullopt;
    }
    const std::uint64_t valueField = entry + 4 + static_cast<std::uint64_t>(inlineBytes);
    if (*count <= static_cast<std::uint64_t>(inlineBytes / valueBytes)) {
        return fields.At(valueField, valueBytes);
    }
    const std::optional<std::uint64_t> offset = fields.At(valueField, inlineBytes);
    return offset ? fields.At(*offset, valueBytes) : std::nullopt;
}

// The least depth of any conversion of a page of `samples` samples of `bits` bits (tiff_format_table.h):
// the photometric interpretation and the extra samples can only raise it.
int LeastDepth(std::uint64_t bits, std::uint64_t samples) {
    if (bits < 8) {
        return bits <= 1 ? 1 : 4;
    }
    if (bits > 8) {
        return 32;
    }
    return samples <= 1 ? 8 : samples == 3 ? 24 : 32;
}

CodecOutcome Damaged(const std::string& reason) {
    return Failure(OutcomeKind::Damaged, "damaged: " + reason);
}

}  // namespace

HeadVerdict JudgeTiffHead(std::span<const std::uint8_t> head, bool whole, std::uint64_t fileBytes,
                          const CodecSettings& options) {
    // A whole file is in memory already: libtiff judges it as it decodes, in its own words.
    if (whole || head.size() < 16) {
        return {};
    }
    const HeadFields fields(head);
    const bool big = fields.At(2, 2) == 43;
    const std::uint64_t headerBytes = big ? 16 : 8;
    if (big && (fields.At(4, 2) != 8 || fields.At(6, 2) != 0)) {
        return HeadVerdict{Damaged("a BigTIFF header with offsets of " + std::to_string(*fields.At(4, 2)) +
                                   " bytes instead of 8")};
    }
    const std::uint64_t directory = *fields.At(4 + (big ? 4 : 0), big ? 8 : 4);
    if (directory < headerBytes) {
        return HeadVerdict{Damaged("the first directory's offset " + std::to_string(directory) +
                                   " lies within the header of " + std::to_string(headerBytes) + " bytes")};
    }
    if (fileBytes != UINT64_MAX && directory >= fileBytes) {
        return HeadVerdict{Damaged("the first directory's offset " + std::to_string(directory) +
                                   " lies outside the file of " + std::to_string(fileBytes) + " bytes")};
    }
    // A directory past the head (writers often put it at the file's end) is left to the decoder.
    const int countBytes = big ? 8 : 2;
    const int inlineBytes = big ? 8 : 4;
    const std::uint64_t entryBytes = big ? 20 : 12;
    const std::optional<std::uint64_t> entries = fields.At(directory, countBytes);
    if (!entries) {
        return {};
    }
    if (*entries == 0) {
        return HeadVerdict{Damaged("the first directory holds no entries")};
    }
    std::optional<std::uint64_t> width;
    std::optional<std::uint64_t> height;
    std::uint64_t bits = 1;
    std::uint64_t samples = 1;
    const std::uint64_t first = directory + static_cast<std::uint64_t>(countBytes);
    for (std::uint64_t i = 0; i < *entries; ++i) {
        const std::uint64_t entry = first + i * entryBytes;
        const std::optional<std::uint64_t> tag = fields.At(entry, 2);
        if (!tag || !fields.At(entry + entryBytes - 1, 1)) {
            return {};  // the directory goes on past the head: the decoder reads the rest
        }
        if (*tag == kImageWidthTag) {
            width = FirstValue(fields, entry, inlineBytes);
        } else if (*tag == kImageLengthTag) {
            height = FirstValue(fields, entry, inlineBytes);
        } else if (*tag == kBitsPerSampleTag) {
            bits = FirstValue(fields, entry, inlineBytes).value_or(1);
        } else if (*tag == kSamplesPerPixelTag) {
            samples = FirstValue(fields, entry, inlineBytes).value_or(1);
        }
    }
    if (!width || !height || *width == 0 || *height == 0) {
        return {};  // the decoder says what is missing
    }
    if (auto tooLarge = TooLargeReason(*width, *height, LeastDepth(bits, samples), options.maxPixelBytes)) {
        return HeadVerdict{Failure(OutcomeKind::TooLarge, std::move(*tooLarge))};
    }
    // Strips and tiles may lie anywhere in the file: its length gives no bound of its own.
    return {};
}

}  // namespace bowmeter
