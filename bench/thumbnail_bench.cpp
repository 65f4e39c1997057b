// What --report adds to each picture, on a generated 3-megapixel arc picture after Grey and Process: the
// thumbnail (Thumbnail/<depth>), its WebP encoding (ThumbnailWebp/<depth>, with its size) and the larger
// thumbnail of the enlarged view with its palette PNG (LargeThumbnailPng/<depth>). And on the
// 640 x 480 pictures of a lab's batch (rgb, photo and palette, as bowmeter-make-arc-png makes them), where
// the report's share weighs most: the thumbnail (SmallThumbnail/<kind>) and its palette PNG
// (SmallThumbnailPng/<kind>, with its size), and both for the three in turn (SmallThumbnailPngMixed, the
// time of three pictures).

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/pictures/arc_picture.h"
#include "bench/pictures/photo_picture.h"
#include "core/arc_measurement.h"
#include "core/arc_thumbnail.h"
#include "core/binarization.h"
#include "core/working_image.h"
#include "thumbnails/palette_png_memory_encoder.h"
#include "thumbnails/webp_memory_encoder.h"

namespace bowmeter {
namespace {

struct MarkedPicture {
    WorkingImage image;
    ArcMeasurement measurement;
    std::vector<Point> chain;
};

// The picture as the report sees it: generated, greyed and processed, made once per depth.
const MarkedPicture& Marked(int depth) {
    static MarkedPicture cache[33];
    MarkedPicture& picture = cache[depth];
    if (picture.image.IsNull()) {
        MakeArcPicture(ArcPictureOfMegapixels(3, depth), picture.image);
        BinarizeImage(picture.image);
        picture.measurement = MeasureArc(picture.image, picture.chain);
    }
    return picture;
}

// The 640 x 480 picture of a kind (0 rgb, 1 photo, 2 palette), greyed and processed, made once per kind.
const MarkedPicture& SmallMarked(int kind) {
    static MarkedPicture cache[3];
    MarkedPicture& picture = cache[kind];
    if (picture.image.IsNull()) {
        if (kind == 1) {
            MakePhotoPicture({.width = 640, .height = 480}, picture.image);
        } else {
            ArcPictureSpec spec = ArcPictureOfMegapixels(3, kind == 2 ? 8 : 24);
            spec.width = 640;
            spec.height = 480;
            MakeArcPicture(spec, picture.image);
        }
        BinarizeImage(picture.image);
        picture.measurement = MeasureArc(picture.image, picture.chain);
    }
    return picture;
}

void SmallThumbnail(benchmark::State& state) {
    const MarkedPicture& picture = SmallMarked(static_cast<int>(state.range(0)));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        RgbPicture thumbnail = MakeArcThumbnail(picture.image, picture.measurement, picture.chain);
        benchmark::DoNotOptimize(thumbnail.rgb.data());
    }
}

void SmallThumbnailPng(benchmark::State& state) {
    const MarkedPicture& picture = SmallMarked(static_cast<int>(state.range(0)));
    const RgbPicture thumbnail = MakeArcThumbnail(picture.image, picture.measurement, picture.chain);
    std::size_t bytes = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const std::vector<std::uint8_t> png = EncodePalettePngInMemory(thumbnail);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}

void Thumbnail(benchmark::State& state) {
    const MarkedPicture& picture = Marked(static_cast<int>(state.range(0)));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        RgbPicture thumbnail = MakeArcThumbnail(picture.image, picture.measurement, picture.chain);
        benchmark::DoNotOptimize(thumbnail.rgb.data());
    }
}

// The larger thumbnail of the enlarged view (a quarter of the picture's size) with its palette PNG.
void LargeThumbnailPng(benchmark::State& state) {
    const MarkedPicture& picture = Marked(static_cast<int>(state.range(0)));
    const int side = LargeThumbnailSide(picture.image.Width(), picture.image.Height());
    std::size_t bytes = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const RgbPicture thumbnail =
            MakeArcThumbnail(picture.image, picture.measurement, picture.chain, side);
        const std::vector<std::uint8_t> png = EncodePalettePngInMemory(thumbnail);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}

void ThumbnailWebp(benchmark::State& state) {
    const MarkedPicture& picture = Marked(static_cast<int>(state.range(0)));
    const RgbPicture thumbnail = MakeArcThumbnail(picture.image, picture.measurement, picture.chain);
    std::size_t bytes = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        const std::vector<std::uint8_t> webp = EncodeWebpInMemory(thumbnail);
        bytes = webp.size();
        benchmark::DoNotOptimize(webp.data());
    }
    state.counters["webp_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(Thumbnail)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThumbnailWebp)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargeThumbnailPng)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
// The three kinds in turn, thumbnail and PNG, as a batch meets them: one picture's branches do not teach
// the processor the next one's, as the same picture run over and over does.
void SmallThumbnailPngMixed(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop
        for (int kind = 0; kind < 3; ++kind) {
            const MarkedPicture& picture = SmallMarked(kind);
            const RgbPicture thumbnail = MakeArcThumbnail(picture.image, picture.measurement, picture.chain);
            const std::vector<std::uint8_t> png = EncodePalettePngInMemory(thumbnail);
            bytes = png.size();
            benchmark::DoNotOptimize(png.data());
        }
    }
    state.counters["pictures"] = benchmark::Counter(3, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["png_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(SmallThumbnailPngMixed)->Unit(benchmark::kMicrosecond);
BENCHMARK(SmallThumbnail)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SmallThumbnailPng)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bowmeter
