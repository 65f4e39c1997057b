// The fast PNG path against the libspng path: for every file either the fast path declines, or both make
// the same picture to the byte (size, depth, alpha flag, colour table, every row).

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>

#include "bench/pictures/arc_picture.h"
#include "core/pixel_memory.h"
#include "imagefiles/image_files.h"
#include "imagefiles/png/fast_png_decoder.h"
#include "imagefiles/png/png_decoder.h"
#include "tests/imagefiles/filtered_png.h"
#include "tests/imagefiles/test_support.h"
#include "threads/codec_threads.h"

namespace bowmeter {
// Test messages show a fast-path result in words.
void PrintTo(const FastDecodeResult& result, std::ostream* out) { *out << DescribeFastDecodeResult(result); }
}  // namespace bowmeter

namespace bowmeter::testing {
namespace {

void ExpectIdentical(const WorkingImage& fast, const WorkingImage& reference) {
    ASSERT_EQ(fast.Width(), reference.Width());
    ASSERT_EQ(fast.Height(), reference.Height());
    ASSERT_EQ(fast.Depth(), reference.Depth());
    EXPECT_EQ(fast.HasAlpha(), reference.HasAlpha());
    ASSERT_EQ(fast.Colors().size, reference.Colors().size);
    for (int i = 0; i < fast.Colors().size; ++i) {
        const auto index = static_cast<std::size_t>(i);
        EXPECT_EQ(fast.Colors().entries[index], reference.Colors().entries[index])
            << "colour table entry " << i;
    }
    for (int y = 0; y < fast.Height(); ++y) {
        if (std::memcmp(fast.Row(y), reference.Row(y), static_cast<std::size_t>(fast.RowBytes())) != 0) {
            ADD_FAILURE() << "row " << y
                          << " differs; first differing pixel: " << FirstDifference(fast, reference);
            return;
        }
    }
}

// Decodes `png` on both paths (the fast path on `threads` threads); when the fast path takes the file,
// libspng must make the same picture. What the fast path made of it.
FastDecodeResult FastPathResult(const Bytes& png, int threads = DefaultCodecThreads()) {
    WorkingImage fast;
    CodecSettings settings;
    settings.threads = threads;
    const FastDecodeResult result = TryFastDecode(png, fast, settings);
    const bool taken = result.Decoded();
    WorkingImage reference;
    const CodecOutcome outcome = DecodePngWithSpng(png, reference, CodecSettings{});
    if (taken) {
        EXPECT_TRUE(outcome.Ok()) << "the fast path took a file that libspng refuses: " << outcome.reason;
        if (outcome.Ok()) {
            ExpectIdentical(fast, reference);
        }
    } else {
        EXPECT_TRUE(fast.IsNull()) << "a declined file left a picture behind";
    }
    return result;
}

// True when the fast path took `png` and libspng made the same picture.
bool FastPathAgrees(const Bytes& png, int threads = DefaultCodecThreads()) {
    return FastPathResult(png, threads).Decoded();
}

// What the loader (fast path first) makes of `png` is what libspng alone makes of it: the same failure
// with the same reason, or the same picture.
void ExpectLoadAsLibspng(const Bytes& png) {
    WorkingImage loaded;
    const FileResult result = LoadImageFromMemory(loaded, png, "1.png");
    WorkingImage reference;
    const CodecOutcome outcome = DecodePngWithSpng(png, reference, CodecSettings{});
    ASSERT_EQ(result.Ok(), outcome.Ok()) << result.Message() << " / " << outcome.reason;
    if (outcome.Ok()) {
        ExpectIdentical(loaded, reference);
    } else {
        EXPECT_EQ(result.reason, outcome.reason);
        EXPECT_TRUE(loaded.IsNull());
    }
}

TEST(FastPngPath, EveryPngSuiteFileDecodesAsLibspngOrIsDeclined) {
    // The plain 8-bit kinds, every filter type and a tRNS colour key: these the fast path must take.
    const std::set<std::string> mustTake = {"basn0g08.png", "basn2c08.png", "basn3p08.png", "basn4a08.png",
                                            "basn6a08.png", "f00n2c08.png", "f01n2c08.png", "f02n2c08.png",
                                            "f03n2c08.png", "f04n2c08.png", "tbrn2c08.png", "tp1n3p08.png"};
    int files = 0;
    int taken = 0;
    for (const auto& entry : std::filesystem::directory_iterator(BOWMETER_PNGSUITE_DIR)) {
        if (entry.path().extension() != ".png") {
            continue;
        }
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const bool took = FastPathAgrees(ReadFile(entry.path()));
        ++files;
        taken += took ? 1 : 0;
        if (mustTake.contains(name)) {
            EXPECT_TRUE(took) << "declined";
        }
    }
    ASSERT_GT(files, 0) << "no PNG suite in " << BOWMETER_PNGSUITE_DIR;
    std::cout << "fast path took " << taken << " of " << files << " PNG suite files\n";
    RecordProperty("fast_path_files", taken);
}

TEST(FastPngPath, SavedArcPicturesDecodeAsLibspng) {
    struct Kind {
        const char* name;
        int depth;
        bool alpha;
    };
    const Kind kinds[] = {{"rgb", 24, false}, {"rgba", 32, true}, {"palette", 8, false}};
    const int sizes[][2] = {{1, 1}, {3, 2}, {333, 17}, {17, 333}, {2048, 1536}};
    const TemporaryFolder folder;
    for (const Kind& kind : kinds) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]));
            ArcPictureSpec spec;
            spec.width = size[0];
            spec.height = size[1];
            spec.depth = kind.depth;
            spec.withAlpha = kind.alpha;
            WorkingImage picture;
            ASSERT_TRUE(MakeArcPicture(spec, picture));
            const auto path = folder / "arc.png";
            ASSERT_TRUE(SaveImageFile(picture, path).Ok());
            EXPECT_TRUE(FastPathAgrees(ReadFile(path))) << "declined";
        }
    }
}

// A picture of random samples, its rows filtered with all five filter types in turn.
FilteredPngSpec RandomPicture(int colorType, std::uint32_t width, std::uint32_t height) {
    FilteredPngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = colorType;
    spec.samples = RandomBytes(std::size_t{width} * height * static_cast<std::size_t>(ChannelsOf(colorType)),
                               width * 31 + height + static_cast<std::uint32_t>(colorType));
    if (colorType == 3) {
        spec.palette = RandomBytes(3 * 256, 7);
    }
    return spec;
}

// Pictures of several bands of inflated bytes, so that the inflater stops and goes on many times: random
// samples, which the compressor stores as they are (stored blocks cut across bands), and a random block
// repeated at shifting places, so that back references reach up to 30 KB back across the bands' ends.
TEST(FastPngPath, PicturesOfManyBandsDecodeAsLibspng) {
    FilteredPngSpec stored = RandomPicture(2, 700, 500);
    FilteredPngSpec repeats = stored;
    const Bytes block = RandomBytes(30000, 11);
    for (std::size_t i = 0; i < repeats.samples.size(); ++i) {
        repeats.samples[i] = block[(i + i / 50000 * 7) % block.size()];
    }
    repeats.filterOfRow = [](int /*y*/) { return 0; };
    EXPECT_TRUE(FastPathAgrees(MakeFilteredPng(stored))) << "declined";
    EXPECT_TRUE(FastPathAgrees(MakeFilteredPng(repeats))) << "declined";
}

// The fast path writes its pictures over memory it does not clear first: with blocks kept for reuse (as
// the command line keeps them), a picture decoded into another's old pixels must show nothing of them,
// row padding included (1001 RGB pixels take 3003 bytes, padded to 3004).
TEST(FastPngPath, APictureDecodedIntoReusedMemoryShowsNothingOfItsOldPixels) {
    PixelMemory::KeepFreedBlocks(1);
    {
        const PixelMemory old = PixelMemory::Allocate(std::size_t{3004} * 1500);
        ASSERT_FALSE(old.empty());
        std::fill(old.data(), old.data() + old.size(), std::uint8_t{0xAB});
    }
    EXPECT_TRUE(FastPathAgrees(MakeFilteredPng(RandomPicture(2, 1001, 1500)))) << "declined";
    PixelMemory::KeepFreedBlocks(0);
}

TEST(FastPngPath, EveryFilterTypeInEveryKindDecodesAsLibspng) {
    struct Kind {
        const char* what;
        int colorType;
        Bytes trns;
    };
    const Kind kinds[] = {
        {"grey", 0, {}},       {"grey with a colour key", 0, {0, 77}},
        {"RGB", 2, {}},        {"RGB with a colour key", 2, {0, 10, 0, 20, 0, 30}},
        {"palette", 3, {}},    {"palette with transparency", 3, {0, 128, 255}},
        {"grey+alpha", 4, {}}, {"RGBA", 6, {}},
    };
    // Widths on both sides of the 16-byte steps of the SIMD rows, and a few of them in one row.
    const std::uint32_t sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {5, 3}, {6, 3}, {16, 3}, {23, 11}, {67, 5}};
    for (const Kind& kind : kinds) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(kind.what) + " " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]));
            FilteredPngSpec spec = RandomPicture(kind.colorType, size[0], size[1]);
            spec.trns = kind.trns;
            if (!kind.trns.empty() && kind.colorType != 3) {
                // Make some pixels match the key, so that transparency shows.
                const std::size_t channels = kind.trns.size() / 2;
                for (std::size_t i = 0; i + channels <= spec.samples.size(); i += 3 * channels) {
                    for (std::size_t c = 0; c < channels; ++c) {
                        spec.samples[i + c] = kind.trns[2 * c + 1];
                    }
                }
            }
            EXPECT_TRUE(FastPathAgrees(MakeFilteredPng(spec))) << "declined";
        }
    }
}

// Rows wider than a band go piece by piece: every filter type in every kind, rows over 256 KiB whose
// pieces end in the middle of the row, the top row (zeros above) included.
TEST(FastPngPath, RowsWiderThanABandDecodeAsLibspng) {
    struct Kind {
        const char* what;
        int colorType;
        std::uint32_t width;
        Bytes trns;
    };
    const Kind kinds[] = {
        {"grey", 0, 600001, {}},    {"grey with a colour key", 0, 300001, {0, 77}},
        {"RGB", 2, 100003, {}},     {"RGB with a colour key", 2, 100003, {0, 10, 0, 20, 0, 30}},
        {"palette", 3, 600001, {}}, {"grey+alpha", 4, 150001, {}},
        {"RGBA", 6, 75001, {}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        FilteredPngSpec spec = RandomPicture(kind.colorType, kind.width, 6);
        spec.trns = kind.trns;
        EXPECT_TRUE(FastPathAgrees(MakeFilteredPng(spec))) << "declined";
    }
}

// Whatever the shape, the inflater holds at most a band: a row of 1431655765 RGB pixels (4 GiB) too.
TEST(FastPngPath, TheInflatedPieceStaysWithinABandWhateverTheRowWidth) {
    const struct {
        std::uint64_t width;
        int pngPixelBytes;
        std::uint32_t height;
    } shapes[] = {
        {1431655765, 3, 1}, {1073741823, 4, 1}, {2147483647, 1, 2}, {100000, 3, 30000}, {1, 1, 2147483647}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height));
        const std::uint64_t rowBytes = 1 + shape.width * static_cast<std::uint64_t>(shape.pngPixelBytes);
        const FastDecodePieces pieces = PlanFastDecodePieces(rowBytes, shape.pngPixelBytes, shape.height);
        EXPECT_GT(pieces.largestPiece, 0U);
        EXPECT_LE(pieces.largestPiece, std::size_t{256} << 10);
    }
}

// Byte edits of a valid file.
Bytes WithChunkBefore(Bytes png, std::string_view before, std::string_view type, const Bytes& data) {
    Bytes chunk;
    AppendChunk(chunk, type, data);
    const std::size_t at = FindChunk(png, before);
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    return png;
}

// The data length of the chunk at `at`.
std::size_t ChunkLength(const Bytes& png, std::size_t at) {
    return (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) | (std::size_t{png[at + 2]} << 8) |
           png[at + 3];
}

// Flips a bit of the CRC of the first chunk of `type`.
Bytes WithBadCrc(Bytes png, std::string_view type) {
    const std::size_t at = FindChunk(png, type);
    png[at + 8 + ChunkLength(png, at)] ^= 0x01;
    return png;
}

// Replaces the IDAT chunks by one holding `stream`.
Bytes WithStream(const FilteredPngSpec& spec, const Bytes& stream) {
    Bytes png = MakeFilteredPng(spec);
    png.resize(FindChunk(png, "IDAT"));
    AppendChunk(png, "IDAT", stream);
    AppendChunk(png, "IEND", {});
    return png;
}

Bytes Zlib(const FilteredPngSpec& spec) { return ZlibCompress(FilterRows(spec)); }

// A zlib stream with one block of the fixed Huffman code, written symbol by symbol, that expands to zeros:
// for the corners of the code where libdeflate reads what zlib refuses.
class FixedCodeStream {
  public:
    FixedCodeStream() {
        Bit(1);      // final block
        Bits(1, 2);  // fixed code
    }
    void Literal0() {
        Code(0x30, 8);
        produced_ += 1;
    }
    // A match of `length` (symbols 285 to 287 carry no extra bits) at distance symbol `distanceSymbol`
    // with its extra bits 0.
    void Match(int lengthSymbol, int length, int distanceSymbol, int distanceExtraBits) {
        Code(0xC0 + lengthSymbol - 280, 8);
        Code(static_cast<std::uint32_t>(distanceSymbol), 5);
        Bits(0, distanceExtraBits);
        produced_ += static_cast<std::size_t>(length);
    }
    [[nodiscard]] std::size_t Produced() const { return produced_; }
    Bytes Finish() {
        Code(0, 7);  // end of block
        Bytes stream = {0x78, 0x01};
        stream.insert(stream.end(), bytes_.begin(), bytes_.end());
        const Bytes zeros(produced_, 0);
        const std::uint32_t adler = libdeflate_adler32(1, zeros.data(), zeros.size());
        for (int shift = 24; shift >= 0; shift -= 8) {
            stream.push_back(static_cast<std::uint8_t>(adler >> shift));
        }
        return stream;
    }

  private:
    void Bit(std::uint32_t bit) {
        if (used_ % 8 == 0) {
            bytes_.push_back(0);
        }
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << (used_ % 8)));
        ++used_;
    }
    void Bits(std::uint32_t value, int count) {  // extra bits: least significant first
        for (int i = 0; i < count; ++i) {
            Bit((value >> i) & 1);
        }
    }
    void Code(std::uint32_t code, int length) {  // Huffman codes: most significant bit first
        for (int i = length - 1; i >= 0; --i) {
            Bit((code >> i) & 1);
        }
    }
    Bytes bytes_ = {};
    std::size_t used_ = 0;
    std::size_t produced_ = 0;
};

// A one-row grey picture whose filter byte and samples are all zeros, as `stream` must expand to.
Bytes GreyRowOfZeros(std::uint32_t width, const Bytes& stream) {
    Bytes png = PngSignature();
    AppendChunk(png, "IHDR", IhdrData(width, 1, 8, 0));
    AppendChunk(png, "IDAT", stream);
    AppendChunk(png, "IEND", {});
    return png;
}

struct OddFile {
    const char* what;
    std::function<Bytes()> make;
    FastDecodeResult expected;  // what the fast path makes of it, and why it declines
};

constexpr FastDecodeResult kTaken{};
constexpr FastDecodeResult Chunks(PngScanStatus status) { return {FastDecline::kChunks, status, {}}; }
constexpr FastDecodeResult Inflate(InflateStatus status) { return {FastDecline::kInflate, {}, status}; }
constexpr FastDecodeResult Declined(FastDecline decline) { return {decline, {}, {}}; }

// Files that the reference decoder may treat in its own way: the fast path declines them and the loader's
// result is libspng's. A few harmless extras the fast path takes.
const OddFile kOddFiles[] = {
    {"a CRC error in an ancillary chunk (libspng drops the chunk)",
     [] {
         return WithBadCrc(
             WithChunkBefore(MakeFilteredPng(RandomPicture(2, 9, 7)), "IDAT", "tEXt", {'a', 0, 'b'}), "tEXt");
     },
     Chunks(PngScanStatus::kBadCrc)},
    {"a CRC error in IDAT", [] { return WithBadCrc(MakeFilteredPng(RandomPicture(2, 9, 7)), "IDAT"); },
     Chunks(PngScanStatus::kBadCrc)},
    {"a CRC error in IEND (libspng never reads it)",
     [] { return WithBadCrc(MakeFilteredPng(RandomPicture(2, 9, 7)), "IEND"); },
     Chunks(PngScanStatus::kBadCrc)},
    {"bytes after IEND",
     [] {
         Bytes png = MakeFilteredPng(RandomPicture(2, 9, 7));
         png.push_back(0);
         return png;
     },
     Chunks(PngScanStatus::kBadEnd)},
    {"no IEND",
     [] {
         Bytes png = MakeFilteredPng(RandomPicture(2, 9, 7));
         png.resize(FindChunk(png, "IEND"));
         return png;
     },
     Chunks(PngScanStatus::kChunkPastEnd)},
    {"a grey tRNS of the wrong length (libspng drops it)",
     [] {
         FilteredPngSpec spec = RandomPicture(0, 9, 7);
         spec.trns = {0, 5, 0};
         return MakeFilteredPng(spec);
     },
     Chunks(PngScanStatus::kBadTransparency)},
    {"a grey tRNS key above 255",
     [] {
         FilteredPngSpec spec = RandomPicture(0, 9, 7);
         spec.trns = {1, spec.samples[0]};
         return MakeFilteredPng(spec);
     },
     Chunks(PngScanStatus::kBadTransparency)},
    {"an RGB tRNS key above 255",
     [] {
         FilteredPngSpec spec = RandomPicture(2, 9, 7);
         spec.trns = {1, spec.samples[0], 0, spec.samples[1], 0, spec.samples[2]};
         return MakeFilteredPng(spec);
     },
     Chunks(PngScanStatus::kBadTransparency)},
    {"a tRNS in an RGBA file (libspng drops it)",
     [] {
         return WithChunkBefore(MakeFilteredPng(RandomPicture(6, 9, 7)), "IDAT", "tRNS", {0, 1, 0, 2, 0, 3});
     },
     Chunks(PngScanStatus::kBadTransparency)},
    {"a palette tRNS longer than the palette",
     [] {
         FilteredPngSpec spec = RandomPicture(3, 9, 7);
         spec.palette.resize(3 * 4);
         spec.trns = {1, 2, 3, 4, 5};
         return MakeFilteredPng(spec);
     },
     Chunks(PngScanStatus::kBadTransparency)},
    {"a second PLTE after tRNS (libspng refuses it)",
     [] {
         FilteredPngSpec spec = RandomPicture(3, 9, 7);
         spec.trns = {9};
         return WithChunkBefore(MakeFilteredPng(spec), "IDAT", "PLTE", {1, 2, 3});
     },
     Chunks(PngScanStatus::kBadPalette)},
    {"a PLTE in an RGB file",
     [] {
         return WithChunkBefore(MakeFilteredPng(RandomPicture(2, 9, 7)), "IDAT", "PLTE", {1, 2, 3});
     },
     Chunks(PngScanStatus::kBadPalette)},
    {"a palette file without PLTE",
     [] {
         FilteredPngSpec spec = RandomPicture(3, 9, 7);
         spec.palette.clear();
         return MakeFilteredPng(spec);
     },
     Chunks(PngScanStatus::kOutOfOrder)},
    {"an unknown critical chunk",
     [] { return WithChunkBefore(MakeFilteredPng(RandomPicture(2, 9, 7)), "IDAT", "CRIT", {1}); },
     Chunks(PngScanStatus::kUnknownCritical)},
    {"a zTXt chunk",
     [] {
         return WithChunkBefore(MakeFilteredPng(RandomPicture(2, 9, 7)), "IDAT", "zTXt",
                                {'k', 0, 0, 0x78, 1});
     },
     Chunks(PngScanStatus::kDeclinedAncillary)},
    {"IDAT pieces with another chunk between them",
     [] {
         FilteredPngSpec spec = RandomPicture(2, 9, 7);
         spec.idatPieces = 2;
         Bytes png = MakeFilteredPng(spec);
         const std::size_t first = FindChunk(png, "IDAT");
         Bytes chunk;
         AppendChunk(chunk, "tEXt", {'a', 0, 'b'});
         png.insert(png.begin() + static_cast<std::ptrdiff_t>(first + 12 + ChunkLength(png, first)),
                    chunk.begin(), chunk.end());
         return png;
     },
     Chunks(PngScanStatus::kOutOfOrder)},
    {"a row with filter type 5",
     [] {
         FilteredPngSpec spec = RandomPicture(2, 9, 7);
         Bytes rows = FilterRows(spec);
         rows[3 * (1 + 27)] = 5;
         return WithStream(spec, ZlibCompress(rows));
     },
     Declined(FastDecline::kBadFilterType)},
    {"a zlib stream cut short",
     [] {
         const FilteredPngSpec spec = RandomPicture(2, 9, 7);
         Bytes stream = Zlib(spec);
         stream.resize(stream.size() / 2);
         return WithStream(spec, stream);
     },
     Inflate(InflateStatus::kTruncatedInput)},
    {"a zlib stream with a wrong checksum (libspng stops reading before it)",
     [] {
         const FilteredPngSpec spec = RandomPicture(2, 9, 7);
         Bytes stream = Zlib(spec);
         stream.back() ^= 1;
         return WithStream(spec, stream);
     },
     Inflate(InflateStatus::kBadChecksum)},
    {"bytes after the zlib stream in IDAT",
     [] {
         const FilteredPngSpec spec = RandomPicture(2, 9, 7);
         Bytes stream = Zlib(spec);
         stream.push_back(0);
         return WithStream(spec, stream);
     },
     Inflate(InflateStatus::kDataAfterStream)},
    {"rows missing from the zlib stream",
     [] {
         const FilteredPngSpec spec = RandomPicture(2, 9, 7);
         Bytes rows = FilterRows(spec);
         rows.resize(rows.size() - 28);
         return WithStream(spec, ZlibCompress(rows));
     },
     Inflate(InflateStatus::kTooLittleOutput)},
    {"more rows in the zlib stream than the header has",
     [] {
         const FilteredPngSpec spec = RandomPicture(2, 9, 7);
         Bytes rows = FilterRows(spec);
         rows.resize(rows.size() + 28);
         return WithStream(spec, ZlibCompress(rows));
     },
     Inflate(InflateStatus::kTooMuchOutput)},
    {"a zlib header declaring a 256-byte window for more data",
     [] {
         const FilteredPngSpec spec = RandomPicture(2, 40, 40);
         Bytes stream = Zlib(spec);
         stream[0] = 0x08;  // deflate, 256-byte window
         stream[1] = 0x1D;  // header check: 0x081D is a multiple of 31
         return WithStream(spec, stream);
     },
     Declined(FastDecline::kSmallWindow)},
    {"a zlib header declaring a 256-byte window for less data",
     [] {
         const FilteredPngSpec spec = RandomPicture(2, 4, 4);
         Bytes stream = Zlib(spec);
         stream[0] = 0x08;
         stream[1] = 0x1D;
         return WithStream(spec, stream);
     },
     kTaken},
    {"an unknown ancillary chunk",
     [] {
         return WithChunkBefore(MakeFilteredPng(RandomPicture(2, 9, 7)), "IDAT", "vpAg", {1, 2, 3});
     },
     kTaken},
    {"text, time, gamma, sRGB, physical size and background chunks, some after IDAT",
     [] {
         Bytes png = MakeFilteredPng(RandomPicture(6, 9, 7));
         png = WithChunkBefore(png, "IDAT", "gAMA", {0, 0, 0xB1, 0x8F});
         png = WithChunkBefore(png, "IDAT", "sRGB", {0});
         png = WithChunkBefore(png, "IDAT", "pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1});
         png = WithChunkBefore(png, "IDAT", "bKGD", {0, 1, 0, 2, 0, 3});
         png = WithChunkBefore(png, "IEND", "tEXt", {'T', 'i', 't', 'l', 'e', 0, 'a', 'r', 'c'});
         return WithChunkBefore(png, "IEND", "tIME", {0x07, 0xEA, 12, 20, 6, 30, 0});
     },
     kTaken},
    {"an empty IDAT before the others",
     [] { return WithChunkBefore(MakeFilteredPng(RandomPicture(0, 9, 7)), "IDAT", "IDAT", {}); }, kTaken},
    {"palette indices past the end of the palette",
     [] {
         FilteredPngSpec spec = RandomPicture(3, 9, 7);
         spec.palette.resize(3 * 5);
         return MakeFilteredPng(spec);
     },
     kTaken},
    {"the fixed code's length symbol 286 (libdeflate reads length 258, zlib refuses it)",
     [] {
         FixedCodeStream stream;
         stream.Literal0();
         stream.Match(286, 258, 0, 0);
         return GreyRowOfZeros(static_cast<std::uint32_t>(stream.Produced() - 1), stream.Finish());
     },
     Inflate(InflateStatus::kRefusedLengthSymbol)},
    {"the fixed code's distance symbol 30 (libdeflate reads distance 24577, zlib refuses it)",
     [] {
         FixedCodeStream stream;
         stream.Literal0();
         while (stream.Produced() < 25000) {
             stream.Match(285, 258, 0, 0);
         }
         stream.Match(285, 258, 30, 13);
         return GreyRowOfZeros(static_cast<std::uint32_t>(stream.Produced() - 1), stream.Finish());
     },
     Inflate(InflateStatus::kRefusedDistanceSymbol)},
    {"the same stream with only valid symbols",
     [] {
         FixedCodeStream stream;
         stream.Literal0();
         while (stream.Produced() < 25000) {
             stream.Match(285, 258, 0, 0);
         }
         stream.Match(285, 258, 29, 13);
         return GreyRowOfZeros(static_cast<std::uint32_t>(stream.Produced() - 1), stream.Finish());
     },
     kTaken},
};

TEST(FastPngPath, OddFilesLoadAsLibspngLoadsThem) {
    for (const OddFile& odd : kOddFiles) {
        SCOPED_TRACE(odd.what);
        const Bytes png = odd.make();
        EXPECT_EQ(FastPathResult(png), odd.expected);
        ExpectLoadAsLibspng(png);
    }
}

// A picture of many bands: 600 x 2600 random RGB pixels, 1801 inflated bytes a row, 145 rows a band, 18
// bands; the compressor stores its random rows, so a place in the stream is about the same place in the
// rows.
struct ManyBandsDamage {
    const char* what;
    int badFilterRow;     // the row given filter type 5, or -1
    double keptFraction;  // how much of the zlib stream is kept
    bool flipChecksum;    // a wrong Adler-32
    FastDecodeResult expected;
    bool loads;  // whether the loader (libspng's verdict) takes the file
};

const ManyBandsDamage kManyBandsDamage[] = {
    {"intact", -1, 1.0, false, kTaken, true},
    {"filter type 5 in the last row", 2599, 1.0, false, Declined(FastDecline::kBadFilterType), false},
    {"the stream cut short in the middle", -1, 0.5, false, Inflate(InflateStatus::kTruncatedInput), false},
    {"filter type 5 in the second band, the stream cut short in the fifteenth", 200, 0.8, false,
     Declined(FastDecline::kBadFilterType), false},
    {"filter type 5 in the second band, the stream cut short in the third", 150, 0.15, false,
     Declined(FastDecline::kBadFilterType), false},
    {"the stream cut short in the fourth band, filter type 5 in the last row", 2599, 0.2, false,
     Inflate(InflateStatus::kTruncatedInput), false},
    {"a wrong checksum after the last band", -1, 1.0, true, Inflate(InflateStatus::kBadChecksum), false},
};

// Whether the bands go on one thread or on two, a failure in a late band gives the same verdict as on one
// thread, leaves no picture behind, and leaves the picture that the loader was to replace as it was.
TEST(FastPngPath, FailuresInLateBandsGiveTheirVerdictAndLeaveTheTargetAlone) {
    const FilteredPngSpec spec = RandomPicture(2, 600, 2600);
    const Bytes intactRows = FilterRows(spec);
    for (const int threads : {1, 4}) {
        CodecSettings settings;
        settings.threads = threads;
        for (const ManyBandsDamage& damage : kManyBandsDamage) {
            SCOPED_TRACE(std::string(damage.what) + ", " + std::to_string(threads) + " threads");
            Bytes rows = intactRows;
            if (damage.badFilterRow >= 0) {
                rows[static_cast<std::size_t>(damage.badFilterRow) * (1 + 3 * spec.width)] = 5;
            }
            Bytes stream = ZlibCompress(rows);
            if (damage.flipChecksum) {
                stream.back() ^= 1;
            }
            stream.resize(static_cast<std::size_t>(static_cast<double>(stream.size()) * damage.keptFraction));
            const Bytes png = WithStream(spec, stream);
            EXPECT_EQ(FastPathResult(png, threads), damage.expected);
            ExpectLoadAsLibspng(png);

            WorkingImage target;
            ASSERT_TRUE(target.Create(5, 3, 8));
            std::fill(target.Row(1), target.Row(1) + target.RowBytes(), std::uint8_t{0x5A});
            const FileResult result = LoadImageFromMemory(target, png, "1.png", settings);
            EXPECT_EQ(result.Ok(), damage.loads) << result.Message();
            if (!result.Ok()) {
                EXPECT_EQ(target.Width(), 5);
                EXPECT_EQ(target.Height(), 3);
                EXPECT_EQ(target.Row(1)[4], 0x5A);
            }
        }
    }
}

// Image data split over many IDAT chunks is inflated chunk by chunk where it lies in the file, across
// the chunks' ends (the lengths, CRCs and types between them are not part of the stream).
TEST(FastPngPath, ImageDataInManyChunksDecodesAsLibspng) {
    FilteredPngSpec spec = RandomPicture(2, 2000, 1500);  // 9 MB of random rows, stored as they are
    spec.idatPieces = 1003;
    EXPECT_TRUE(FastPathAgrees(MakeFilteredPng(spec), 4)) << "declined";
}

TEST(FastPngPath, PicturesAboveTheLimitAreLeftToLibspng) {
    const Bytes png = MakeFilteredPng(RandomPicture(2, 64, 64));
    WorkingImage fast;
    CodecSettings options;
    options.maxPixelBytes = 64 * 64 * 3 - 1;
    EXPECT_EQ(TryFastDecode(png, fast, options), Declined(FastDecline::kTooLarge));
    WorkingImage loaded;
    const FileResult result = LoadImageFromMemory(loaded, png, "1.png", options);
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.reason.rfind("too large", 0), 0U) << result.reason;
}

}  // namespace
}  // namespace bowmeter::testing
