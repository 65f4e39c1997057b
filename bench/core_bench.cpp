// Grey and Process on generated arc pictures of 3, 24 and 108 megapixels, against a plain memcpy of the
// same number of bytes as the machine's reference. Every figure is bytes_per_second over the picture's
// pixel memory.
//
// Both commands change the picture, so each iteration works on the unprocessed picture again: what the
// previous run changed is put back while the timing is paused.
//
// Process runs on the raw generated picture, as Load leaves it: its light noise (about one pixel in a
// hundred, near-white greys) counts as dark, so the scan meets noise before the arc and the chain wanders
// through it. ProcessGreyed runs on the same picture after Grey, where only the arc and the specks are left
// and the first point lies farther to the right.
//
// ProcessWhite is the hard case: an all-white picture, where the scan reads every pixel and finds nothing.
// It reads each byte once where Memcpy reads and writes it, so it should run at least at Memcpy's rate.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/pictures/arc_picture.h"
#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "core/pixel_memory.h"
#include "core/working_image.h"

namespace bowmeter {
namespace {

std::size_t PixelMemorySize(const WorkingImage& image) {
    return static_cast<std::size_t>(image.RowBytes()) * static_cast<std::size_t>(image.Height());
}

std::uint8_t* PixelMemoryStart(const WorkingImage& image) {
    return image.Row(image.Height() - 1);  // rows are bottom-up: the bottom row comes first
}

void CopyPicture(const WorkingImage& from, WorkingImage& to) {
    if (to.Width() != from.Width() || to.Height() != from.Height() || to.Depth() != from.Depth()) {
        to.Destroy();
        to.Create(from.Width(), from.Height(), from.Depth(), from.HasAlpha());
        to.SetColorTable(0, from.Colors().size, from.Colors().entries.data());
    }
    std::memcpy(PixelMemoryStart(to), PixelMemoryStart(from), PixelMemorySize(from));
}

// The benchmarks run one size after the other, so one picture is kept at a time: each is generated once.
struct CachedPicture {
    int depth = 0;
    int megapixels = 0;
    bool greyed = false;
    std::unique_ptr<WorkingImage> image;
};

const WorkingImage* Picture(int depth, int megapixels, bool greyed) {
    static CachedPicture cache;
    if (cache.image == nullptr || cache.depth != depth || cache.megapixels != megapixels ||
        cache.greyed != greyed) {
        cache.image.reset();  // free the previous picture before making the next
        auto image = std::make_unique<WorkingImage>();
        if (!MakeArcPicture(ArcPictureOfMegapixels(megapixels, depth), *image)) {
            return nullptr;
        }
        if (greyed) {
            BinarizeImage(*image);
        }
        cache = CachedPicture{depth, megapixels, greyed, std::move(image)};
    }
    return cache.image.get();
}

// The byte spans of each row in which `changed` differs from `original`.
struct Span {
    std::size_t offset;
    std::size_t length;
};

std::vector<Span> ChangedSpans(const WorkingImage& original, const WorkingImage& changed) {
    std::vector<Span> spans;
    const auto rowBytes = static_cast<std::size_t>(original.RowBytes());
    const std::uint8_t* a = PixelMemoryStart(original);
    const std::uint8_t* b = PixelMemoryStart(changed);
    for (std::size_t row = 0; row < PixelMemorySize(original); row += rowBytes) {
        std::size_t first = 0;
        while (first < rowBytes && a[row + first] == b[row + first]) {
            ++first;
        }
        if (first == rowBytes) {
            continue;
        }
        std::size_t end = rowBytes;
        while (a[row + end - 1] == b[row + end - 1]) {
            --end;
        }
        spans.push_back({row + first, end - first});
    }
    return spans;
}

// Each iteration runs the command on the unprocessed picture. The command does the same on the same
// picture every time, so after one trial run the bytes it changes are known, and putting back just those
// bytes (untimed) makes the picture the unprocessed one again, without copying the whole picture.
template <class Command>
void TimeOnFreshCopies(benchmark::State& state, int depth, int megapixels, bool greyed, Command command) {
    const WorkingImage* original = Picture(depth, megapixels, greyed);
    if (original == nullptr) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    WorkingImage work;
    CopyPicture(*original, work);
    command(work);
    const std::vector<Span> changed = ChangedSpans(*original, work);
    const std::uint8_t* from = PixelMemoryStart(*original);
    std::uint8_t* to = PixelMemoryStart(work);
    const auto restore = [&] {
        for (const Span& span : changed) {
            std::memcpy(to + span.offset, from + span.offset, span.length);
        }
    };
    restore();
    for (auto _ : state) {
        command(work);
        state.PauseTiming();
        restore();
        state.ResumeTiming();
    }
    if (std::memcmp(to, from, PixelMemorySize(*original)) != 0) {
        state.SkipWithError("the command changed the picture differently from one run to the next");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(PixelMemorySize(*original)));
    state.counters["width"] = original->Width();
    state.counters["height"] = original->Height();
}

void Grey(benchmark::State& state, int depth, int megapixels) {
    TimeOnFreshCopies(state, depth, megapixels, false, [](WorkingImage& image) { BinarizeImage(image); });
}

void Process(benchmark::State& state, int depth, int megapixels) {
    TimeOnFreshCopies(state, depth, megapixels, false,
                      [](WorkingImage& image) { benchmark::DoNotOptimize(MeasureArc(image)); });
}

void ProcessGreyed(benchmark::State& state, int depth, int megapixels) {
    TimeOnFreshCopies(state, depth, megapixels, true,
                      [](WorkingImage& image) { benchmark::DoNotOptimize(MeasureArc(image)); });
}

// Process on an all-white picture of the arc picture's size: nothing is found, so nothing is painted and
// every iteration scans the same picture.
void ProcessWhite(benchmark::State& state, int depth, int megapixels) {
    const ArcPictureSpec spec = ArcPictureOfMegapixels(megapixels, depth);
    WorkingImage white;
    if (!white.Create(spec.width, spec.height, depth, false)) {
        state.SkipWithError("cannot make the picture");
        return;
    }
    std::memset(PixelMemoryStart(white), 0xFF, PixelMemorySize(white));
    for (auto _ : state) {
        const ArcMeasurement measurement = MeasureArc(white);
        if (measurement.firstY != -1) {
            state.SkipWithError("an arc was found in a white picture");
            return;
        }
        benchmark::DoNotOptimize(measurement);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(PixelMemorySize(white)));
}

// A plain copy of as many bytes as the 24-bit picture of that size holds, between two blocks of the same
// kind of memory as pictures get, both written before the timing starts.
void Memcpy(benchmark::State& state, int megapixels) {
    const ArcPictureSpec spec = ArcPictureOfMegapixels(megapixels, 24);
    const auto bytes = static_cast<std::size_t>(*WorkingImage::PixelMemoryBytes(spec.width, spec.height, 24));
    PixelMemory from = PixelMemory::Allocate(bytes);
    PixelMemory to = PixelMemory::Allocate(bytes);
    if (from.empty() || to.empty()) {
        state.SkipWithError("cannot allocate the buffers");
        return;
    }
    std::memset(from.data(), 0xA5, bytes);
    std::memset(to.data(), 0x5A, bytes);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is unused
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Registered size by size, so that each size's reference runs next to its commands and each picture is
// generated once. The second argument is the name's tail, kept as written.
// clang-format off
BENCHMARK_CAPTURE(Memcpy, 3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Grey, 24/3, 24, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Process, 24/3, 24, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessGreyed, 24/3, 24, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Grey, 32/3, 32, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Process, 32/3, 32, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessGreyed, 32/3, 32, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Memcpy, 24, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Grey, 24/24, 24, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Process, 24/24, 24, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessGreyed, 24/24, 24, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Grey, 32/24, 32, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Process, 32/24, 32, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessGreyed, 32/24, 32, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessWhite, 24/24, 24, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessWhite, 32/24, 32, 24)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Memcpy, 108, 108)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Grey, 24/108, 24, 108)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Process, 24/108, 24, 108)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessGreyed, 24/108, 24, 108)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Grey, 32/108, 32, 108)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Process, 32/108, 32, 108)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessGreyed, 32/108, 32, 108)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessWhite, 24/108, 24, 108)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessWhite, 32/108, 32, 108)->Unit(benchmark::kMillisecond);
// clang-format on

}  // namespace
}  // namespace bowmeter
