// Differential fuzzer of the two PNG decoding paths: whenever the fast path takes an input, libspng must
// decode it too, to exactly the same picture (size, depth, alpha flag, colour table, every row).
//
// Random mutations nearly always break a chunk CRC or the zlib checksum, and the fast path declines such
// files at once. So each input is tried three ways: as it is; with every chunk CRC made right; and with
// the zlib checksum made right as well, so that the deflate data itself decides on both paths.

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "imagefiles/png/fast_png_decoder.h"
#include "imagefiles/png/png_decoder.h"

namespace {

using bowmeter::WorkingImage;
using Bytes = std::vector<std::uint8_t>;

// Small pictures keep each run fast and within the sanitizers' memory; both paths get the same limit.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{16} << 20;

std::uint32_t ReadU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void WriteU32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

// Calls `visit(offset, length)` for each chunk that fits in the file, after the signature.
template <class Visit>
void ForEachChunk(const Bytes& png, Visit visit) {
    std::size_t at = 8;
    while (png.size() >= 12 && at <= png.size() - 12) {
        const std::uint32_t length = ReadU32(png.data() + at);
        if (length > png.size() - at - 12) {
            return;
        }
        visit(at, length);
        at += std::size_t{length} + 12;
    }
}

void RepairCrcs(Bytes& png) {
    ForEachChunk(png, [&](std::size_t at, std::uint32_t length) {
        WriteU32(png.data() + at + 8 + length,
                 libdeflate_crc32(0, png.data() + at + 4, std::size_t{length} + 4));
    });
}

// Makes the Adler-32 at the end of the IDAT zlib stream match what its deflate data inflates to.
void RepairAdler(Bytes& png) {
    // Where each byte of the joined IDAT data lies in the file.
    std::vector<std::size_t> places;
    ForEachChunk(png, [&](std::size_t at, std::uint32_t length) {
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
            for (std::uint32_t i = 0; i < length; ++i) {
                places.push_back(at + 8 + i);
            }
        }
    });
    if (places.size() < 6) {
        return;
    }
    Bytes stream(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        stream[i] = png[places[i]];
    }
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr) {
        return;
    }
    Bytes out(std::size_t{1} << 22);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const auto result = libdeflate_deflate_decompress_ex(decompressor, stream.data() + 2, stream.size() - 2,
                                                         out.data(), out.size(), &consumed, &produced);
    libdeflate_free_decompressor(decompressor);
    if (result != LIBDEFLATE_SUCCESS || 2 + consumed + 4 > stream.size()) {
        return;
    }
    std::uint8_t adler[4];
    WriteU32(adler, libdeflate_adler32(1, out.data(), produced));
    for (std::size_t i = 0; i < 4; ++i) {
        png[places[2 + consumed + i]] = adler[i];
    }
}

[[noreturn]] void Fail(const char* what, const char* detail) {
    (void)std::fprintf(stderr, "png_paths_fuzzer: %s %s\n", what, detail);
    std::abort();
}

void ExpectIdentical(const WorkingImage& fast, const WorkingImage& reference) {
    if (fast.Width() != reference.Width() || fast.Height() != reference.Height() ||
        fast.Depth() != reference.Depth() || fast.HasAlpha() != reference.HasAlpha()) {
        Fail("the two paths disagree on", "size, depth or alpha");
    }
    if (fast.Colors().size != reference.Colors().size ||
        fast.Colors().entries != reference.Colors().entries) {
        Fail("the two paths disagree on", "the colour table");
    }
    for (int y = 0; y < fast.Height(); ++y) {
        if (std::memcmp(fast.Row(y), reference.Row(y), static_cast<std::size_t>(fast.RowBytes())) != 0) {
            Fail("the two paths disagree on", "the pixels");
        }
    }
}

void CheckBothPaths(std::span<const std::uint8_t> png) {
    bowmeter::CodecSettings options;
    options.maxPixelBytes = kMaxPixelBytes;
    WorkingImage fast;
    const bool taken = bowmeter::TryFastDecode(png, fast, options).Decoded();
    WorkingImage reference;
    const bowmeter::CodecOutcome outcome = bowmeter::DecodePngWithSpng(png, reference, options);
    if (!taken) {
        if (!fast.IsNull()) {
            Fail("the fast path declined", "but left a picture");
        }
        return;
    }
    if (!outcome.Ok()) {
        Fail("the fast path took a file that libspng refuses:", outcome.reason.c_str());
    }
    ExpectIdentical(fast, reference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes png(data, data + size);
    CheckBothPaths(png);
    RepairCrcs(png);
    CheckBothPaths(png);
    RepairAdler(png);
    RepairCrcs(png);
    CheckBothPaths(png);
    return 0;
}
