// The measurement by fit, stage by stage, on the generated photo-like picture (a dark arc under uneven
// light with sensor noise on every pixel) of 24 MP:
//   FitFlatten     the reduced grey copy, the ground model and the flattened copy
//   FitThreshold   the flattened copy's histogram and its Triangle threshold
//   FitComponents  the dark components and the strip's choice among them
//   FitCircle      the circle fits and the centreline read across at full resolution, with the ends
//   FitArc         all of it, as bowmeter-cli --method=fit runs it (the marks not drawn)
// bytes_per_second is over the picture's pixel memory, as for Grey and Process.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/pictures/photo_picture.h"
#include "core/circle_fit.h"
#include "core/dark_components.h"
#include "core/fit_measurement.h"
#include "core/ground_levels.h"
#include "core/reduced_picture.h"
#include "core/strip_profile.h"
#include "core/strip_refinement.h"
#include "core/triangle_threshold.h"

namespace bowmeter {
namespace {

const WorkingImage& Photo(int megapixels) {
    static int made = 0;
    static std::unique_ptr<WorkingImage> photo;
    if (made != megapixels) {
        photo = std::make_unique<WorkingImage>();
        PhotoPictureSpec spec;
        if (megapixels == 3) {
            spec.width = 2048;
            spec.height = 1536;
        }
        MakePhotoPicture(spec, *photo);
        made = megapixels;
    }
    return *photo;
}

void CountBytes(benchmark::State& state, const WorkingImage& image) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.RowBytes() *
                            image.Height());
}

int ThresholdOf(const ReducedPicture& flat) {
    MeanHistogram histogram{};
    for (const std::uint8_t level : flat.levels) {
        ++histogram[level];
    }
    return TriangleThreshold(histogram);
}

void FitFlatten(benchmark::State& state, int megapixels) {
    const WorkingImage& image = Photo(megapixels);
    for (auto _ : state) {
        const ReducedPicture reduced = ReducePicture(image);
        benchmark::DoNotOptimize(FlattenReduced(reduced, GroundModel::Estimate(reduced)).levels.data());
    }
    CountBytes(state, image);
}

void FitThreshold(benchmark::State& state, int megapixels) {
    const WorkingImage& image = Photo(megapixels);
    const ReducedPicture reduced = ReducePicture(image);
    const ReducedPicture flat = FlattenReduced(reduced, GroundModel::Estimate(reduced));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ThresholdOf(flat));
    }
    CountBytes(state, image);
}

void FitComponents(benchmark::State& state, int megapixels) {
    const WorkingImage& image = Photo(megapixels);
    const ReducedPicture reduced = ReducePicture(image);
    const ReducedPicture flat = FlattenReduced(reduced, GroundModel::Estimate(reduced));
    const int threshold = ThresholdOf(flat);
    for (auto _ : state) {
        const DarkComponents found = FindDarkComponents(flat, threshold);
        benchmark::DoNotOptimize(StripCandidates(found, 3).size());
    }
    CountBytes(state, image);
}

void FitCircle(benchmark::State& state, int megapixels) {
    const WorkingImage& image = Photo(megapixels);
    const ReducedPicture reduced = ReducePicture(image);
    const GroundModel ground = GroundModel::Estimate(reduced);
    const ReducedPicture flat = FlattenReduced(reduced, ground);
    const DarkComponents found = FindDarkComponents(flat, ThresholdOf(flat));
    const std::vector<int> candidates = StripCandidates(found, 1);
    const std::vector<FitPoint> points =
        ComponentPoints(found, candidates.empty() ? -1 : candidates.front(), reduced);
    const FlatSampler sampler(image, ground);
    if (points.empty()) {
        state.SkipWithError("the photo's strip was not found");
        return;
    }
    for (auto _ : state) {
        const std::optional<Circle> circle = FitCircleTaubin(points);
        const CurveModel start = circle ? CurveThroughCircle(*circle, points) : CurveThroughLine(points);
        const CurveFit coarse = FitCurveRobust(points, start, reduced.factor);
        double from = 1e300;
        double to = -1e300;
        for (const FitPoint& p : points) {
            from = std::min(from, coarse.curve.ArcPositionOf(p));
            to = std::max(to, coarse.curve.ArcPositionOf(p));
        }
        const StripGeometry g =
            RefineStrip(sampler, coarse.curve, from, to, 8.0, reduced.factor, image.Width(), image.Height());
        benchmark::DoNotOptimize(g.to);
    }
    CountBytes(state, image);
}

void FitArcWhole(benchmark::State& state, int megapixels) {
    const WorkingImage& image = Photo(megapixels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(FitArc(image).bendValue);
    }
    CountBytes(state, image);
}

BENCHMARK_CAPTURE(FitFlatten, 3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitThreshold, 3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitComponents, 3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitCircle, 3, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitArcWhole, 3, 3)->Name("FitArc/3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitFlatten, 24, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitThreshold, 24, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitComponents, 24, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitCircle, 24, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FitArcWhole, 24, 24)->Name("FitArc/24")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bowmeter
