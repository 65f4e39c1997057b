// PNG load and save against libspng's own decode and encode, on the generated arc pictures and on a
// photo-like picture. Every benchmark counts bytes_per_second over the picture's pixel memory, so the
// ratio of two of them is the ratio of their speeds; saves also report the file size as bytes_out.
//
//   Load/<kind>/<MP>        LoadImageFile of the picture as Save wrote it (read, decode, convert)
//   LoadViaSpng/<kind>/<MP> the same file read and decoded by the libspng path alone (no fast path)
//   SpngDecode/<kind>/<MP>  libspng decoding the same file, in the file's own format, into a ready buffer
//   Save/<kind>/<MP>        SaveImageFile of the picture after Grey and Process
//   Save/<kind>/<MP>/threads:1  the same on one thread, as each picture of a batch is saved
//   Deflate1/<kind>/<MP>    a reference for one thread: the ready rows filtered (Sub, or Up on the photo)
//                           and compressed by libdeflate at level 1 into memory, no file written
//   SpngEncode/<kind>/<MP>  libspng with its default settings encoding the same picture from ready rows
//   Load/photo/24, SpngDecode/photo/24, Save/photo/24, SpngEncode/photo/24: the same on the photo-like
//   picture, which Load reads as libspng saved it with its default settings
// kinds: rgb (24 bits), rgba (32 bits with alpha), palette (8 bits with a grey colour table); see
// png_subject.h. Rates go over CPU time, except Load's and Save's (over wall time, see SetWallClockRate);
// the Time column gives the wall time, which for Save includes waiting for the disk.

#include <benchmark/benchmark.h>
#include <spng.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "bench/png_subject.h"
#include "imagefiles/codec_settings.h"
#include "imagefiles/image_files.h"
#include "imagefiles/png/png_decoder.h"
#include "imagefiles/png/png_rows.h"
#include "plumbing/file_bytes.h"

namespace bowmeter {
namespace {

void BM_Load(benchmark::State& state, const std::string& kind, int megapixels) {
    PngSubject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        WorkingImage image;
        const FileResult result = LoadImageFile(image, subject.file);
        if (!result.Ok()) {
            state.SkipWithError(result.Message().c_str());
            return;
        }
        benchmark::DoNotOptimize(image.Bits());
    }
    SetWallClockRate(state, subject.pixelBytes, start);
}

void BM_LoadViaSpng(benchmark::State& state, const std::string& kind, int megapixels) {
    PngSubject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const FileBytes file = ReadAll(subject.file);
        WorkingImage image;
        const CodecOutcome outcome = DecodePngWithSpng(file.Bytes(), image, CodecSettings{});
        if (!outcome.Ok()) {
            state.SkipWithError(outcome.reason.c_str());
            return;
        }
        benchmark::DoNotOptimize(image.Bits());
    }
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
}

void BM_SpngDecode(benchmark::State& state, const std::string& kind, int megapixels) {
    PngSubject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    std::vector<std::uint8_t> out;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const FileBytes file = ReadAll(subject.file);
        spng_ctx* context = spng_ctx_new(0);
        spng_set_png_buffer(context, file.data.get(), file.size);
        std::size_t size = 0;
        int error = spng_decoded_image_size(context, SPNG_FMT_PNG, &size);
        if (error == 0 && out.size() != size) {
            state.PauseTiming();
            out.assign(size, 0);  // the ready buffer, its pages already touched
            state.ResumeTiming();
        }
        if (error == 0) {
            error = spng_decode_image(context, out.data(), out.size(), SPNG_FMT_PNG, 0);
        }
        spng_ctx_free(context);
        if (error != 0) {
            state.SkipWithError(spng_strerror(error));
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
}

void BM_Save(benchmark::State& state, const std::string& kind, int megapixels, int threads) {
    PngSubject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const std::filesystem::path out = BenchFile("saved.png");
    CodecSettings settings;
    settings.threads = threads;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const FileResult result = SaveImageFile(subject.picture, out, settings);
        if (!result.Ok()) {
            state.SkipWithError(result.Message().c_str());
            return;
        }
    }
    SetWallClockRate(state, subject.pixelBytes, start);
    state.counters["bytes_out"] = static_cast<double>(std::filesystem::file_size(out));
}

void BM_SpngEncode(benchmark::State& state, const std::string& kind, int megapixels) {
    PngSubject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    spng_ihdr header{};
    spng_plte palette{};
    std::vector<std::uint8_t> rows = SpngRows(subject.picture, header, palette);
    const std::filesystem::path out = BenchFile("spng.png");
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const int error = EncodeWithSpng(rows, header, palette, out);
        if (error != 0) {
            state.SkipWithError(spng_strerror(error));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
    state.counters["bytes_out"] = static_cast<double>(std::filesystem::file_size(out));
}

void BM_Deflate1(benchmark::State& state, const std::string& kind, int megapixels) {
    PngSubject& subject = SubjectFor(kind, megapixels);
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    spng_ihdr header{};
    spng_plte palette{};
    const std::vector<std::uint8_t> rows = SpngRows(subject.picture, header, palette);
    const PngLayout layout = PngLayoutOf(subject.picture);
    const PngRowFilter filter = kind == "photo" ? PngRowFilter::kUp : PngRowFilter::kSub;
    const std::size_t height = header.height;
    std::vector<std::uint8_t> filtered(height * (layout.rowBytes + 1));
    const std::vector<std::uint8_t> zeros(layout.rowBytes, 0);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor, filtered.size()));
    std::size_t size = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* row = rows.data() + y * layout.rowBytes;
            FilterPngRow(filter, row, y == 0 ? zeros.data() : row - layout.rowBytes, layout.rowBytes,
                         layout.bytesPerPixel, filtered.data() + y * (layout.rowBytes + 1));
        }
        size = libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_compressor(compressor);
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
    state.counters["bytes_out"] = static_cast<double>(size);
}

// Grouped by picture, so that each picture is made once.
const bool kRegistered = [] {
    for (const int megapixels : {24, 108}) {
        for (const std::string kind : {"rgb", "rgba", "palette"}) {
            const std::string suffix = "/" + kind + "/" + std::to_string(megapixels);
            Timed(benchmark::RegisterBenchmark(("Load" + suffix).c_str(), BM_Load, kind, megapixels));
            Timed(benchmark::RegisterBenchmark(("LoadViaSpng" + suffix).c_str(), BM_LoadViaSpng, kind,
                                               megapixels));
            Timed(benchmark::RegisterBenchmark(("SpngDecode" + suffix).c_str(), BM_SpngDecode, kind,
                                               megapixels));
            Timed(benchmark::RegisterBenchmark(("Save" + suffix).c_str(), BM_Save, kind, megapixels,
                                               DefaultCodecThreads()));
            Timed(benchmark::RegisterBenchmark(("Save" + suffix + "/threads:1").c_str(), BM_Save, kind,
                                               megapixels, 1));
            Timed(benchmark::RegisterBenchmark(("Deflate1" + suffix).c_str(), BM_Deflate1, kind, megapixels));
            Timed(benchmark::RegisterBenchmark(("SpngEncode" + suffix).c_str(), BM_SpngEncode, kind,
                                               megapixels));
        }
    }
    const std::string photo = "photo";
    Timed(benchmark::RegisterBenchmark("Load/photo/24", BM_Load, photo, 24));
    Timed(benchmark::RegisterBenchmark("SpngDecode/photo/24", BM_SpngDecode, photo, 24));
    Timed(benchmark::RegisterBenchmark("Save/photo/24", BM_Save, photo, 24, DefaultCodecThreads()));
    Timed(benchmark::RegisterBenchmark("Save/photo/24/threads:1", BM_Save, photo, 24, 1));
    Timed(benchmark::RegisterBenchmark("Deflate1/photo/24", BM_Deflate1, photo, 24));
    Timed(benchmark::RegisterBenchmark("SpngEncode/photo/24", BM_SpngEncode, std::string("photo"), 24));
    return true;
}();

}  // namespace
}  // namespace bowmeter
