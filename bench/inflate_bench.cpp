// The strict inflater against zlib's inflate and libdeflate's whole-buffer inflate, on the IDAT data of the
// files Load reads (png_subject.h), at 24 MP. The rates go over the picture's pixel memory, as the other
// PNG figures do, so that they compare with Load's.
//
//   Inflate/<kind>/24             StrictInflater as the fast PNG path drives it: on the IDAT chunks' data
//                                 where it lies in the file, band by band, each band handed out and its
//                                 Adler-32 summed
//   InflateJoined/<kind>/24       the same on the IDAT data joined into one piece beforehand (the join not
//                                 timed): what reading across the chunks' ends costs
//   ZlibInflate/<kind>/24         zlib's inflate of the whole stream into a ready buffer
//   LibdeflateInflate/<kind>/24   libdeflate_zlib_decompress of the whole stream into a ready buffer
//   LibdeflateUnfilter/<kind>/24  the same, then the rows unfiltered into a ready picture: the floor that
//                                 Load's fast path is measured against
// kinds: rgb, rgba, palette (arc pictures as Save writes them), photo (as libspng writes it).

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/png_subject.h"
#include "imagefiles/deflate/strict_inflate.h"
#include "imagefiles/png/png_chunk_scan.h"
#include "imagefiles/png/png_unfilter.h"

namespace bowmeter {
namespace {

// The fast PNG path's band: about this many inflated bytes at a time.
constexpr std::uint64_t kBandBytes = std::uint64_t{256} << 10;

// The IDAT data of a subject's file, joined and as its chunks hold it, and what it inflates to.
struct IdatData {
    FileBytes file;
    std::vector<std::span<const std::uint8_t>> parts;  // in `file`
    std::vector<std::uint8_t> stream;
    PngHeader header;
    std::uint64_t rowBytes = 0;  // the filter byte and the pixels
    std::uint64_t inflatedBytes = 0;
    PngRowLayout layout = PngRowLayout::kRgbToBgr;
    bool ok = false;
};

const IdatData& IdatFor(const std::string& kind) {
    static std::string key;
    static IdatData data;
    if (key == kind) {
        return data;
    }
    key = kind;
    data = IdatData{};
    const PngSubject& subject = SubjectFor(kind, 24);
    data.file = ReadAll(subject.file);
    PngChunkScan scan;
    if (!subject.ok || !data.file.Ok() || ScanPngChunks(data.file.Bytes(), scan) != PngScanStatus::kTaken) {
        return data;
    }
    data.parts = scan.idatPieces;
    for (const auto& piece : scan.idatPieces) {
        data.stream.insert(data.stream.end(), piece.begin(), piece.end());
    }
    data.header = scan.header;
    static constexpr std::array<int, 7> kChannels = {1, 0, 3, 1, 2, 0, 4};
    data.rowBytes =
        std::uint64_t{scan.header.width} * kChannels[static_cast<std::size_t>(scan.header.colorType)] + 1;
    data.inflatedBytes = data.rowBytes * scan.header.height;
    data.layout = scan.header.colorType == 6   ? PngRowLayout::kRgbaToBgra
                  : scan.header.colorType == 2 ? PngRowLayout::kRgbToBgr
                                               : PngRowLayout::kIndex;
    data.ok = scan.header.colorType != 4 && !scan.colorKey;
    return data;
}

std::int64_t PixelBytesOf(const std::string& kind) { return SubjectFor(kind, 24).pixelBytes; }

// `Input` is the stream's parts or the joined stream.
template <class Input>
void InflateInBands(benchmark::State& state, const std::string& kind, const Input& input) {
    const IdatData& data = IdatFor(kind);
    const std::uint64_t rowsPerBand =
        std::clamp<std::uint64_t>(kBandBytes / data.rowBytes, 1, data.header.height);
    const auto band = static_cast<std::size_t>(rowsPerBand * data.rowBytes);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        StrictInflater inflater(input, data.inflatedBytes, band);
        for (std::uint64_t done = 0; done < data.inflatedBytes;) {
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(band, data.inflatedBytes - done));
            const auto piece = inflater.Fill(want);
            if (piece.size() < want) {
                state.SkipWithError(InflateStatusName(inflater.Status()));
                return;
            }
            benchmark::DoNotOptimize(piece.data());
            inflater.Consume(want);
            done += want;
        }
        if (!inflater.Finish()) {
            state.SkipWithError(InflateStatusName(inflater.Status()));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * PixelBytesOf(kind));
}

void BM_Inflate(benchmark::State& state, const std::string& kind) {
    const IdatData& data = IdatFor(kind);
    if (!data.ok) {
        state.SkipWithError("no IDAT data");
        return;
    }
    InflateInBands(state, kind, std::span<const std::span<const std::uint8_t>>(data.parts));
}

void BM_InflateJoined(benchmark::State& state, const std::string& kind) {
    const IdatData& data = IdatFor(kind);
    if (!data.ok) {
        state.SkipWithError("no IDAT data");
        return;
    }
    InflateInBands(state, kind, std::span<const std::uint8_t>(data.stream));
}

void BM_ZlibInflate(benchmark::State& state, const std::string& kind) {
    const IdatData& data = IdatFor(kind);
    if (!data.ok) {
        state.SkipWithError("no IDAT data");
        return;
    }
    std::vector<std::uint8_t> out(data.inflatedBytes, 0);  // the ready buffer, its pages already touched
    std::vector<std::uint8_t> in = data.stream;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        z_stream z{};
        inflateInit(&z);
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (result != Z_STREAM_END) {
            state.SkipWithError("zlib refuses the stream");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * PixelBytesOf(kind));
}

bool InflateWithLibdeflate(libdeflate_decompressor* decompressor, const IdatData& data,
                           std::vector<std::uint8_t>& out) {
    return libdeflate_zlib_decompress(decompressor, data.stream.data(), data.stream.size(), out.data(),
                                      out.size(), nullptr) == LIBDEFLATE_SUCCESS;
}

void BM_LibdeflateInflate(benchmark::State& state, const std::string& kind) {
    const IdatData& data = IdatFor(kind);
    if (!data.ok) {
        state.SkipWithError("no IDAT data");
        return;
    }
    std::vector<std::uint8_t> out(data.inflatedBytes, 0);
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        if (!InflateWithLibdeflate(decompressor.get(), data, out)) {
            state.SkipWithError("libdeflate refuses the stream");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * PixelBytesOf(kind));
}

void BM_LibdeflateUnfilter(benchmark::State& state, const std::string& kind) {
    const IdatData& data = IdatFor(kind);
    if (!data.ok) {
        state.SkipWithError("no IDAT data");
        return;
    }
    std::vector<std::uint8_t> out(data.inflatedBytes, 0);
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    const int depth = data.layout == PngRowLayout::kIndex      ? 8
                      : data.layout == PngRowLayout::kRgbToBgr ? 24
                                                               : 32;
    WorkingImage picture;  // the ready picture, its pages touched by the first run
    if (!picture.Create(static_cast<int>(data.header.width), static_cast<int>(data.header.height), depth,
                        depth == 32)) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        if (!InflateWithLibdeflate(decompressor.get(), data, out) ||
            !UnfilterPngRows(data.layout, out, picture, {}, 0, picture.Height())) {
            state.SkipWithError("libdeflate refuses the stream");
            return;
        }
        benchmark::DoNotOptimize(picture.Bits());
    }
    state.SetBytesProcessed(state.iterations() * PixelBytesOf(kind));
}

// Grouped by picture, so that each picture is made once.
const bool kRegistered = [] {
    for (const std::string kind : {"rgb", "rgba", "palette", "photo"}) {
        const std::string suffix = "/" + kind + "/24";
        Timed(benchmark::RegisterBenchmark(("Inflate" + suffix).c_str(), BM_Inflate, kind));
        Timed(benchmark::RegisterBenchmark(("InflateJoined" + suffix).c_str(), BM_InflateJoined, kind));
        Timed(benchmark::RegisterBenchmark(("ZlibInflate" + suffix).c_str(), BM_ZlibInflate, kind));
        Timed(
            benchmark::RegisterBenchmark(("LibdeflateInflate" + suffix).c_str(), BM_LibdeflateInflate, kind));
        Timed(benchmark::RegisterBenchmark(("LibdeflateUnfilter" + suffix).c_str(), BM_LibdeflateUnfilter,
                                           kind));
    }
    return true;
}();

}  // namespace
}  // namespace bowmeter
