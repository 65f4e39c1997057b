// BMP load and save on the generated 24-megapixel arc picture at 24 bits, against MemcpyFresh/24
// (format_bench.cpp) and a bare write of the same file. Every benchmark counts bytes_per_second over the
// picture's pixel memory (72 MB), so the ratio of two of them is the ratio of their speeds.
//
//   Load/bmp/24        LoadImageFile of the picture saved as BMP (bottom-up 24-bit rows)
//   Save/bmp/24        SaveImageFile of the picture after Grey and Process
//   WriteBare/bmp/24   the bytes of that file written to a new file with open, write and close

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/pictures/arc_picture.h"
#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "imagefiles/image_files.h"
#include "plumbing/file_bytes.h"

namespace bowmeter {
namespace {

constexpr int kMegapixels = 24;

struct BmpSubject {
    std::filesystem::path folder;
    WorkingImage marked;  // after Grey and Process: what Save writes
    FileBytes saved;      // the file Save writes of it
    std::int64_t pixelBytes = 0;
    bool ok = false;

    BmpSubject() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bowmeter-bmp-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder = pattern;
        WorkingImage loaded;
        const ArcPictureSpec spec = ArcPictureOfMegapixels(kMegapixels, 24);
        ok = MakeArcPicture(spec, loaded) && MakeArcPicture(spec, marked) &&
             SaveImageFile(loaded, folder / "picture.bmp").Ok();
        if (ok) {
            BinarizeImage(marked);
            MeasureArc(marked);
            ok = SaveImageFile(marked, folder / "marked.bmp").Ok();
            saved = ReadFileBytes(folder / "marked.bmp", std::uint64_t{1} << 40);
            ok = ok && saved.Ok();
        }
        pixelBytes = loaded.RowBytes() * loaded.Height();
    }
    BmpSubject(const BmpSubject&) = delete;
    BmpSubject& operator=(const BmpSubject&) = delete;
    ~BmpSubject() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BmpSubject& TheBmpSubject() {
    static BmpSubject subject;
    return subject;
}

// Load and Save may use threads of their own, so their rate goes over the wall time, as for the other
// formats.
void SetWallClockRate(benchmark::State& state, std::int64_t pixelBytes,
                      std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    state.counters["bytes_per_second"] = static_cast<double>(state.iterations() * pixelBytes) / wall.count();
}

void BM_LoadBmp(benchmark::State& state) {
    BmpSubject& subject = TheBmpSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const std::filesystem::path file = subject.folder / "picture.bmp";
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

void BM_SaveBmp(benchmark::State& state) {
    BmpSubject& subject = TheBmpSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const std::filesystem::path out = subject.folder / "saved.bmp";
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

void BM_WriteBareBmp(benchmark::State& state) {
    BmpSubject& subject = TheBmpSubject();
    if (!subject.ok) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    const std::filesystem::path out = subject.folder / "bare.bmp";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::uint8_t* bytes = subject.saved.data.get();
        std::size_t left = subject.saved.size;
        while (fd >= 0 && left > 0) {
            const ssize_t written = ::write(fd, bytes, left);
            if (written <= 0) {
                state.SkipWithError("cannot write");
                break;
            }
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        if (fd < 0 || ::close(fd) != 0) {
            state.SkipWithError("cannot write");
            return;
        }
    }
    SetWallClockRate(state, subject.pixelBytes, start);
}

void Timed(benchmark::internal::Benchmark* benchmark) { benchmark->Unit(benchmark::kMillisecond); }

const bool kRegistered = [] {
    Timed(benchmark::RegisterBenchmark("Load/bmp/24", BM_LoadBmp));
    Timed(benchmark::RegisterBenchmark("Save/bmp/24", BM_SaveBmp));
    Timed(benchmark::RegisterBenchmark("WriteBare/bmp/24", BM_WriteBareBmp));
    return true;
}();

}  // namespace
}  // namespace bowmeter
