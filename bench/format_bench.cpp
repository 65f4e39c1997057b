// JPEG and TIFF load and save against the bare libraries, on the generated 24-megapixel arc picture at
// 24 bits. Every benchmark counts bytes_per_second over the picture's pixel memory (72 MB), so the ratio
// of two of them is the ratio of their speeds.
//
//   MemcpyFresh/24              the picture's bytes copied into newly allocated memory, as a load must
//                               (allocated as a load allocates its picture)
//   Load/jpeg/24                LoadImageFile of the picture saved as JPEG by Save (quality 90)
//   TurboJpegDecode/24          TurboJPEG decoding the same file into a ready BGR buffer (accurate DCT,
//                               fancy upsampling: the options Load uses)
//   Load/tiff/24                LoadImageFile of the picture as uncompressed RGB TIFF
//   Load/tiff-deflate/24        LoadImageFile of the picture as Save writes it (Deflate, predictor)
//   LibtiffRead/tiff-deflate/24 libtiff reading the same file's strips into a ready RGB buffer
//   Save/jpeg/24                SaveImageFile of the picture after Grey and Process
//   TurboJpegEncode/24          TurboJPEG encoding the same picture from its ready BGR rows, quality 90,
//                               4:2:0, and writing the file
//   Save/tiff/24                SaveImageFile of the picture after Grey and Process
//   LibtiffWrite/tiff/24        libtiff writing the same picture from ready RGB rows with Save's settings

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/pictures/arc_picture.h"
#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "core/pixel_memory.h"
#include "imagefiles/image_files.h"
#include "plumbing/file_bytes.h"

namespace bowmeter {
namespace {

constexpr int kMegapixels = 24;
constexpr std::uint32_t kRowsPerStrip = 64;  // 1.1 MB strips at 6000 pixels a row, as Save writes them

// The picture and its files, made once, in a folder of their own that goes at exit.
struct Subject {
    std::filesystem::path folder;
    WorkingImage loaded;            // as generated: what the files hold
    WorkingImage marked;            // after Grey and Process: what Save writes
    std::vector<std::uint8_t> rgb;  // the marked picture's rows as RGB, top row first
    std::int64_t pixelBytes = 0;
    bool ok = false;

    Subject() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bowmeter-format-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder = pattern;
        const ArcPictureSpec spec = ArcPictureOfMegapixels(kMegapixels, 24);
        ok = MakeArcPicture(spec, loaded) && MakeArcPicture(spec, marked) &&
             SaveImageFile(loaded, File("jpeg")).Ok() && SaveImageFile(loaded, File("tiff-deflate")).Ok() &&
             WriteUncompressedTiff(loaded, File("tiff"));
        if (ok) {
            BinarizeImage(marked);
            MeasureArc(marked);
            const auto width = static_cast<std::size_t>(marked.Width());
            rgb.resize(width * 3 * static_cast<std::size_t>(marked.Height()));
            for (int y = 0; y < marked.Height(); ++y) {
                const std::uint8_t* from = marked.Row(y);
                std::uint8_t* to = rgb.data() + static_cast<std::size_t>(y) * width * 3;
                for (std::size_t x = 0; x < width; ++x) {
                    to[3 * x] = from[3 * x + 2];
                    to[3 * x + 1] = from[3 * x + 1];
                    to[3 * x + 2] = from[3 * x];
                }
            }
        }
        pixelBytes = loaded.RowBytes() * loaded.Height();
    }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;
    ~Subject() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    [[nodiscard]] std::filesystem::path File(const std::string& kind) const {
        return folder / (kind == "jpeg" ? "picture.jpg" : kind + ".tif");
    }

    static bool WriteUncompressedTiff(const WorkingImage& picture, const std::filesystem::path& path) {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        if (tiff == nullptr) {
            return false;
        }
        const auto width = static_cast<std::uint32_t>(picture.Width());
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.Height()));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
        bool ok = true;
        for (int y = 0; y < picture.Height() && ok; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                row[3 * x] = picture.Row(y)[3 * x + 2];
                row[3 * x + 1] = picture.Row(y)[3 * x + 1];
                row[3 * x + 2] = picture.Row(y)[3 * x];
            }
            ok = TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
        }
        TIFFClose(tiff);
        return ok;
    }
};

Subject& TheSubject() {
    static Subject subject;
    return subject;
}

FileBytes ReadAll(const std::filesystem::path& path) { return ReadFileBytes(path, std::uint64_t{1} << 40); }

// Load and Save use threads of their own besides the benchmark's (pages made present), so their rate goes
// over the wall time, as for the PNG benchmarks; the bare libraries run on this thread alone.
void SetWallClockRate(benchmark::State& state, std::int64_t pixelBytes,
                      std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    state.counters["bytes_per_second"] = static_cast<double>(state.iterations() * pixelBytes) / wall.count();
}

void BM_MemcpyFresh(benchmark::State& state) {
    Subject& subject = TheSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const auto bytes = static_cast<std::size_t>(subject.pixelBytes);
    const std::uint8_t* from = subject.loaded.Row(subject.loaded.Height() - 1);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        PixelMemory to = PixelMemory::AllocateForOverwrite(bytes);
        std::memcpy(to.data(), from, bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    SetWallClockRate(state, subject.pixelBytes, start);
}

void BM_Load(benchmark::State& state, const std::string& kind) {
    Subject& subject = TheSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const std::filesystem::path file = subject.File(kind);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        WorkingImage image;
        const FileResult result = LoadImageFile(image, file);
        if (!result.Ok()) {
            state.SkipWithError(result.Message().c_str());
            return;
        }
        benchmark::DoNotOptimize(image.Bits());
    }
    SetWallClockRate(state, subject.pixelBytes, start);
}

void BM_TurboJpegDecode(benchmark::State& state) {
    Subject& subject = TheSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const int width = subject.loaded.Width();
    const int height = subject.loaded.Height();
    std::vector<std::uint8_t> out(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    tjhandle decoder = tjInitDecompress();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const FileBytes file = ReadAll(subject.File("jpeg"));
        if (tjDecompress2(decoder, file.data.get(), static_cast<unsigned long>(file.size), out.data(), width,
                          0, height, TJPF_BGR, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(decoder));
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    tjDestroy(decoder);
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
}

void BM_LibtiffRead(benchmark::State& state) {
    Subject& subject = TheSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    std::vector<std::uint8_t> out(subject.rgb.size(), 0);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        TIFF* tiff = TIFFOpen(subject.File("tiff-deflate").c_str(), "r");
        if (tiff == nullptr) {
            state.SkipWithError("libtiff cannot open the file");
            return;
        }
        const std::uint32_t strips = TIFFNumberOfStrips(tiff);
        const tmsize_t stripBytes = TIFFStripSize(tiff);
        std::size_t at = 0;
        for (std::uint32_t strip = 0; strip < strips; ++strip) {
            const tmsize_t read =
                TIFFReadEncodedStrip(tiff, strip, out.data() + at,
                                     std::min<tmsize_t>(stripBytes, static_cast<tmsize_t>(out.size() - at)));
            if (read < 0) {
                state.SkipWithError("libtiff cannot decode a strip");
                break;
            }
            at += static_cast<std::size_t>(read);
        }
        TIFFClose(tiff);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
}

void BM_Save(benchmark::State& state, const std::string& kind) {
    Subject& subject = TheSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const std::filesystem::path out = subject.folder / (kind == "jpeg" ? "saved.jpg" : "saved.tif");
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const FileResult result = SaveImageFile(subject.marked, out);
        if (!result.Ok()) {
            state.SkipWithError(result.Message().c_str());
            return;
        }
    }
    SetWallClockRate(state, subject.pixelBytes, start);
    state.counters["bytes_out"] = static_cast<double>(std::filesystem::file_size(out));
}

void BM_TurboJpegEncode(benchmark::State& state) {
    Subject& subject = TheSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const WorkingImage& picture = subject.marked;
    // Ready rows: the picture's BGR rows, top row first.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(picture.Width());
    std::vector<std::uint8_t> bgr(rowBytes * static_cast<std::size_t>(picture.Height()));
    for (int y = 0; y < picture.Height(); ++y) {
        std::memcpy(bgr.data() + static_cast<std::size_t>(y) * rowBytes, picture.Row(y), rowBytes);
    }
    const std::filesystem::path out = subject.folder / "turbojpeg.jpg";
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        if (tjCompress2(encoder, bgr.data(), picture.Width(), static_cast<int>(rowBytes), picture.Height(),
                        TJPF_BGR, &jpeg, &size, TJSAMP_420, 90, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(encoder));
            break;
        }
        std::FILE* file = std::fopen(out.c_str(), "wb");
        (void)std::fwrite(jpeg, 1, size, file);
        (void)std::fclose(file);
    }
    tjFree(jpeg);
    tjDestroy(encoder);
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
    state.counters["bytes_out"] = static_cast<double>(size);
}

void BM_LibtiffWrite(benchmark::State& state) {
    Subject& subject = TheSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const std::filesystem::path out = subject.folder / "libtiff.tif";
    const auto width = static_cast<std::uint32_t>(subject.marked.Width());
    const auto height = static_cast<std::uint32_t>(subject.marked.Height());
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    const auto rowsPerStrip = static_cast<std::uint32_t>((std::size_t{1} << 20) / rowBytes);
    std::vector<std::uint8_t> strip(rowBytes * rowsPerStrip);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        TIFF* tiff = TIFFOpen(out.c_str(), "w");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        for (std::uint32_t y = 0, index = 0; y < height; y += rowsPerStrip, ++index) {
            const std::uint32_t rows = std::min(rowsPerStrip, height - y);
            // The predictor works in place, so each strip goes through a copy, as in Save.
            std::memcpy(strip.data(), subject.rgb.data() + y * rowBytes, rows * rowBytes);
            TIFFWriteEncodedStrip(tiff, index, strip.data(), static_cast<tmsize_t>(rows * rowBytes));
        }
        TIFFClose(tiff);
    }
    state.SetBytesProcessed(state.iterations() * subject.pixelBytes);
    state.counters["bytes_out"] = static_cast<double>(std::filesystem::file_size(out));
}

void Timed(benchmark::internal::Benchmark* benchmark) { benchmark->Unit(benchmark::kMillisecond); }

// In the order of the comparisons, so that each pair runs side by side.
const bool kRegistered = [] {
    Timed(benchmark::RegisterBenchmark("MemcpyFresh/24", BM_MemcpyFresh));
    Timed(benchmark::RegisterBenchmark("Load/jpeg/24", BM_Load, std::string("jpeg")));
    Timed(benchmark::RegisterBenchmark("TurboJpegDecode/24", BM_TurboJpegDecode));
    Timed(benchmark::RegisterBenchmark("Load/tiff/24", BM_Load, std::string("tiff")));
    Timed(benchmark::RegisterBenchmark("Load/tiff-deflate/24", BM_Load, std::string("tiff-deflate")));
    Timed(benchmark::RegisterBenchmark("LibtiffRead/tiff-deflate/24", BM_LibtiffRead));
    Timed(benchmark::RegisterBenchmark("Save/jpeg/24", BM_Save, std::string("jpeg")));
    Timed(benchmark::RegisterBenchmark("TurboJpegEncode/24", BM_TurboJpegEncode));
    Timed(benchmark::RegisterBenchmark("Save/tiff/24", BM_Save, std::string("tiff")));
    Timed(benchmark::RegisterBenchmark("LibtiffWrite/tiff/24", BM_LibtiffWrite));
    return true;
}();

}  // namespace
}  // namespace bowmeter
