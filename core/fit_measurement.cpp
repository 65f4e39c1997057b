#include "core/fit_measurement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "core/circle_fit.h"
#include "core/dark_components.h"
#include "core/ground_levels.h"
#include "core/reduced_picture.h"
#include "core/strip_profile.h"
#include "core/strip_refinement.h"
#include "core/triangle_threshold.h"

namespace bowmeter {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A strip must span at least this many picture pixels to be measured.
constexpr double kShortestStrip = 12.0;
// A sagitta below this many pixels is taken for a straight strip.
constexpr double kStraightSagitta = 0.05;
// A strip whose centreline strays from the circle by more than this (in pixels, or as a share of its
// thickness if that is larger) is no clean circular arc.
constexpr double kPoorFitRms = 0.75;
constexpr double kPoorFitThicknessShare = 0.1;
// ... nor is one whose centreline points are outliers in more than this share, or whose dark component
// lies off the fitted strip in more than this share of its pixels (a crossing strip, a ruler touching it).
constexpr double kPoorFitOutlierShare = 0.2;
constexpr double kPoorFitStrayShare = 0.15;
// ... nor one whose darkness across varies along it by more than this share of its mean (a ruler's
// scale, whose ticks alternate with gaps, or a row of specks).
constexpr double kPoorFitDarknessSpread = 0.35;
// At most this many components are measured as the strip, widest first.
constexpr std::size_t kMostCandidates = 3;
// Another sound candidate whose weighted span is at least this share of the chosen one's makes the
// choice doubtful.
constexpr double kSimilarSpan = 0.7;

// The share of the component's pixels that lie farther from the centreline than a whole thickness and
// two reduced cells: a strip's own soft shadow or a speck touching it stays within that, a crossing strip
// or a ruler it lies against does not.
double StrayShare(const std::vector<FitPoint>& points, const CurveModel& curve, double thickness,
                  int factor) {
    if (points.empty()) {
        return 0.0;
    }
    const double reach = std::max(thickness, 4.0) + 2.0 * factor + 2;
    std::size_t stray = 0;
    for (const FitPoint& p : points) {
        stray += std::abs(curve.DistanceOf(p)) > reach ? 1 : 0;
    }
    return static_cast<double>(stray) / static_cast<double>(points.size());
}

void Fill(FitMeasurement& m, const StripGeometry& g) {
    const CurveModel& curve = g.curve;
    const double length = g.to - g.from;
    const double turn = std::abs(curve.curvature) * length;
    FitPoint a = curve.PointAt(g.from);
    FitPoint b = curve.PointAt(g.to);
    m.middle = curve.PointAt((g.from + g.to) / 2);
    if (b.x < a.x || (b.x == a.x && b.y < a.y)) {
        std::swap(a, b);
    }
    m.start = a;
    m.end = b;
    m.chord = std::hypot(b.x - a.x, b.y - a.y);
    m.arcDeg = turn * 180 / kPi;
    // A curvature within twice its standard error of 0 (a sagitta that the noise could make), or a sagitta
    // below a twentieth of a pixel (no photo resolves that), is a straight strip.
    const double sagittaError = g.fit.curvatureError * length * length / 8;
    const double sagitta = curve.curvature == 0 ? 0.0 : (1 - std::cos(turn / 2)) / std::abs(curve.curvature);
    const bool straight = curve.curvature == 0 || sagitta < std::max(2 * sagittaError, kStraightSagitta);
    if (straight) {
        m.sagitta = 0;
        m.radius = std::numeric_limits<double>::infinity();
        m.centerX = kNaN;
        m.centerY = kNaN;
        m.bendValue = 0.0F;
    } else {
        m.sagitta = sagitta;
        m.radius = 1 / std::abs(curve.curvature);
        const FitPoint n = curve.NormalAt(0);
        m.centerX = curve.anchor.x + n.x / curve.curvature;
        m.centerY = curve.anchor.y + n.y / curve.curvature;
        m.bendValue = static_cast<float>(4000.0 * m.sagitta / m.chord);
    }
    // The tilt with y up, as one reads an angle off the picture.
    m.tiltDeg = std::atan2(-(b.y - a.y), b.x - a.x) * 180 / kPi;
    if (m.tiltDeg <= -90) {
        m.tiltDeg += 180;
    } else if (m.tiltDeg > 90) {
        m.tiltDeg -= 180;
    }
    // "Up" is the side of the chord toward the picture's top: the chord's direction turned a quarter left.
    const double dx = (b.x - a.x) / std::max(1e-12, m.chord);
    const double dy = (b.y - a.y) / std::max(1e-12, m.chord);
    const double rise = (m.middle.x - (a.x + b.x) / 2) * dy + (m.middle.y - (a.y + b.y) / 2) * -dx;
    m.direction = rise >= 0 ? ArcDirection::Up : ArcDirection::Down;
    m.thickness = g.thickness;
    m.fitRms = g.fit.rms;
}

struct Candidate {
    FitMeasurement measurement;
    bool sound = false;  // found, and neither a poor fit nor uneven along its length
    double span = 0;     // its component's weighted span
};

// Measures one component as the strip: a first curve through its cells (a circle, or a line where the
// cells lie on one), refined at full resolution.
Candidate MeasureCandidate(const DarkComponents& found, int index, const ReducedPicture& reduced,
                           const FlatSampler& sampler, int width) {
    Candidate candidate;
    FitMeasurement& m = candidate.measurement;
    m.bendValue = std::numeric_limits<float>::quiet_NaN();
    const DarkComponent& component = found.components[static_cast<std::size_t>(index)];
    if (component.Span() * reduced.factor < kShortestStrip) {
        return candidate;
    }
    const std::vector<FitPoint> points = ComponentPoints(found, index, reduced);
    const double extent =
        std::hypot(component.maxX - component.minX + 1, component.maxY - component.minY + 1) * reduced.factor;
    const std::optional<Circle> circle = FitCircleTaubin(points);
    const CurveModel start = circle && circle->radius < 1e4 * extent ? CurveThroughCircle(*circle, points)
                                                                     : CurveThroughLine(points);
    const CurveFit coarse = FitCurveRobust(points, start, reduced.factor);
    double from = std::numeric_limits<double>::infinity();
    double to = -from;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (coarse.weights[i] > 0) {
            const double s = coarse.curve.ArcPositionOf(points[i]);
            from = std::min(from, s);
            to = std::max(to, s);
        }
    }
    const double length = std::max(1.0, to - from);
    const double thickness =
        std::max(1.0, static_cast<double>(component.pixels) * reduced.factor * reduced.factor / length);
    const int height = sampler.Height();
    const StripGeometry g =
        RefineStrip(sampler, coarse.curve, from, to, thickness, reduced.factor, width, height);
    if (!g.endsFound || g.to - g.from < kShortestStrip ||
        (g.curve.curvature != 0 && std::abs(g.curve.curvature) * (g.to - g.from) >= 2 * kPi * 0.98)) {
        return candidate;
    }
    m.found = true;
    Fill(m, g);
    if (m.fitRms > std::max(kPoorFitRms, kPoorFitThicknessShare * m.thickness) ||
        g.fit.inlierShare < 1 - kPoorFitOutlierShare || g.darknessSpread > kPoorFitDarknessSpread ||
        StrayShare(points, g.curve, g.thickness, reduced.factor) > kPoorFitStrayShare) {
        m.warnings.Add(MeasurementWarning::PoorFit);
    }
    candidate.sound = !m.warnings.Has(MeasurementWarning::PoorFit);
    if (component.Span() * reduced.factor < 0.2 * width) {
        m.warnings.Add(MeasurementWarning::ShortChain);
    }
    if (m.chord >= 0.9 * std::hypot(width, height)) {
        m.warnings.Add(MeasurementWarning::ChordSpansPicture);
    }
    if (g.leavesPicture) {
        m.warnings.Add(MeasurementWarning::ArcLeavesPicture);
    }
    return candidate;
}

}  // namespace

FitMeasurement FitArc(const WorkingImage& image) {
    FitMeasurement m;
    m.bendValue = std::numeric_limits<float>::quiet_NaN();
    m.centerX = m.centerY = m.radius = m.chord = m.sagitta = kNaN;
    m.tiltDeg = m.arcDeg = m.thickness = m.fitRms = kNaN;
    if (image.IsNull()) {
        m.warnings.Add(MeasurementWarning::NoArc);
        return m;
    }
    const int width = image.Width();
    const ReducedPicture reduced = ReducePicture(image);
    const GroundModel ground = GroundModel::Estimate(reduced);
    const ReducedPicture flat = FlattenReduced(reduced, ground);
    MeanHistogram histogram{};
    for (const std::uint8_t level : flat.levels) {
        ++histogram[level];
    }
    const int threshold = TriangleThreshold(histogram);
    m.threshold = threshold;
    const DarkComponents found = FindDarkComponents(flat, threshold);
    if (found.tooMany || 2 * found.darkPixels > static_cast<std::int64_t>(flat.levels.size())) {
        m.warnings.Add(MeasurementWarning::ThresholdSplitsBackground);
    }
    const std::vector<int> candidates = StripCandidates(found, kMostCandidates);
    // The widest candidate that is a sound strip is the strip; one that is not (a ruler's scale, a band
    // of dust) gives way to the next. Another sound one nearly as wide makes the choice doubtful.
    const FlatSampler sampler(image, ground);
    std::optional<Candidate> chosen;
    std::optional<Candidate> fallback;
    bool severalCandidates = false;
    for (const int index : candidates) {
        const double span = WeightedSpan(found.components[static_cast<std::size_t>(index)]);
        if (chosen) {
            if (span >= kSimilarSpan * chosen->span &&
                MeasureCandidate(found, index, reduced, sampler, width).sound) {
                severalCandidates = true;
            }
            continue;
        }
        Candidate candidate = MeasureCandidate(found, index, reduced, sampler, width);
        candidate.span = span;
        if (candidate.sound) {
            chosen = candidate;
        } else if (!fallback && candidate.measurement.found) {
            fallback = candidate;
        }
    }
    if (!chosen) {
        chosen = fallback;
    }
    if (!chosen) {
        m.warnings.Add(MeasurementWarning::NoArc);
        return m;
    }
    const MeasurementWarnings before = m.warnings;
    m = chosen->measurement;
    m.threshold = threshold;
    for (const MeasurementWarning w : before.List()) {
        m.warnings.Add(w);
    }
    if (severalCandidates) {
        m.warnings.Add(MeasurementWarning::SeveralCandidates);
    }
    return m;
}

}  // namespace bowmeter
