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
#include "core/triangle_threshold.h"

namespace bowmeter {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A component that touches the picture's edge (a ruler, a label, a dark corner, a strip running out of
// the frame) counts as spanning this share of its columns when the widest is chosen.
constexpr double kBorderWeight = 0.5;
// Another component whose weighted span is at least this share of the chosen one's makes the choice doubtful.
constexpr double kSimilarSpan = 0.7;
// Components of fewer reduced pixels than this are dust and play no part in the choice.
constexpr std::int64_t kDustPixels = 4;
// A strip must span at least this many picture pixels to be measured.
constexpr double kShortestStrip = 12.0;
// The initial fit takes at most this many of the component's pixels.
constexpr std::size_t kMaxComponentPoints = 20000;
// At most this many sections are read along the strip in one pass.
constexpr double kMaxSections = 4000;
// A strip whose centreline strays from the circle by more than this (in pixels, or as a share of its
// thickness if that is larger) is no clean circular arc.
constexpr double kPoorFitRms = 0.75;
constexpr double kPoorFitThicknessShare = 0.1;
// ... nor is one whose centreline points are outliers in more than this share, or whose dark component
// lies off the fitted strip in more than this share of its pixels (a crossing strip, a ruler touching it).
constexpr double kPoorFitOutlierShare = 0.2;
constexpr double kPoorFitStrayShare = 0.15;

struct Choice {
    int index = -1;
    bool severalCandidates = false;
};

Choice ChooseComponent(const DarkComponents& found) {
    Choice choice;
    double best = 0;
    const auto weighted = [](const DarkComponent& c) {
        return c.Span() * (c.touchesBorder ? kBorderWeight : 1.0);
    };
    for (std::size_t i = 0; i < found.components.size(); ++i) {
        const DarkComponent& c = found.components[i];
        if (c.pixels >= kDustPixels && weighted(c) > best) {
            best = weighted(c);
            choice.index = static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < found.components.size(); ++i) {
        const DarkComponent& c = found.components[i];
        if (static_cast<int>(i) != choice.index && c.pixels >= kDustPixels && weighted(c) >= kSimilarSpan * best) {
            choice.severalCandidates = true;
        }
    }
    return choice;
}

// The component's pixels as picture coordinates of their reduced cells' centres, evenly thinned out.
std::vector<FitPoint> ComponentPoints(const DarkComponents& found, int index, const ReducedPicture& reduced) {
    const DarkComponent& c = found.components[static_cast<std::size_t>(index)];
    const std::int64_t stride = std::max<std::int64_t>(1, c.pixels / static_cast<std::int64_t>(kMaxComponentPoints));
    std::vector<FitPoint> points;
    points.reserve(static_cast<std::size_t>(c.pixels / stride + 1));
    std::int64_t n = 0;
    for (const DarkRun& run : found.runs) {
        if (run.component != index) {
            continue;
        }
        for (int x = run.begin; x < run.end; ++x, ++n) {
            if (n % stride == 0) {
                points.push_back({reduced.PictureX(x), reduced.PictureY(run.y)});
            }
        }
    }
    return points;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The strip read along the curve between two arc lengths.
struct Sections {
    std::vector<double> s;
    std::vector<StripSection> read;
};

Sections ReadSections(const FlatSampler& sampler, const CurveModel& curve, double from, double to, double halfWidth,
                      double step) {
    Sections sections;
    const double length = to - from;
    const double spacing = std::max(0.5, length / kMaxSections);
    const int count = static_cast<int>(std::floor(length / spacing)) + 1;
    for (int i = 0; i < count; ++i) {
        const double s = from + i * spacing;
        sections.s.push_back(s);
        sections.read.push_back(ReadSection(sampler, curve, s, halfWidth, step));
    }
    return sections;
}

// The arc length where the strip ends on one side of `middle` (direction +1 or -1): where its darkness
// falls below half the plateau and stays there for `run` sections. Refined between the two sections
// around it by reading finely and interpolating the half-way crossing. Nothing when it never falls.
std::optional<double> EndOf(const FlatSampler& sampler, const CurveModel& curve, const Sections& sections,
                            std::size_t middle, int direction, double half, int run, double halfWidth, double step) {
    const auto count = static_cast<std::ptrdiff_t>(sections.s.size());
    for (std::ptrdiff_t j = static_cast<std::ptrdiff_t>(middle) + direction; j >= 0 && j < count; j += direction) {
        if (sections.read[static_cast<std::size_t>(j)].darkness >= half) {
            continue;
        }
        bool staysLight = true;
        for (std::ptrdiff_t k = j; k >= 0 && k < count && std::abs(k - j) < run; k += direction) {
            staysLight = staysLight && sections.read[static_cast<std::size_t>(k)].darkness < half;
        }
        if (!staysLight) {
            continue;
        }
        // The crossing lies between sections j - direction (dark) and j (light): read it in fine steps.
        const double inner = sections.s[static_cast<std::size_t>(j - direction)];
        const double outer = sections.s[static_cast<std::size_t>(j)];
        const double fine = std::min(0.25, std::abs(outer - inner) / 4);
        const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(outer - inner) / fine)));
        double previousS = inner;
        double previousD = sections.read[static_cast<std::size_t>(j - direction)].darkness;
        for (int i = 1; i <= steps; ++i) {
            const double s = inner + (outer - inner) * i / steps;
            const double d = i == steps ? sections.read[static_cast<std::size_t>(j)].darkness
                                        : ReadSection(sampler, curve, s, halfWidth, step).darkness;
            if (d < half) {
                return previousS + (s - previousS) * (previousD - half) / (previousD - d);
            }
            previousS = s;
            previousD = d;
        }
        return outer;
    }
    return std::nullopt;
}

struct StripGeometry {
    CurveModel curve;
    CurveFit fit;
    double thickness = 0;
    double from = 0;  // arc lengths of the ends
    double to = 0;
    bool endsFound = false;
    bool leavesPicture = false;
};

// Refines the curve from the reduced component to the strip's centreline at full resolution, and finds
// its ends.
StripGeometry Refine(const FlatSampler& sampler, CurveModel curve, double from, double to, double thickness,
                     int factor, int width, int height) {
    StripGeometry g;
    g.thickness = thickness;
    g.from = from;
    g.to = to;
    for (int pass = 0; pass < 3; ++pass) {
        const double t = g.thickness;
        const double halfWidth = std::max(1.2 * t, t / 2 + 6) + (pass == 0 ? 2.0 * factor : 0.0);
        const double step = std::clamp(t / 16, 0.25, 2.0);
        const double margin = 2 * t + 3 * factor + 8;
        double begin = g.from - margin;
        double end = g.to + margin;
        // A ring is read once round, never over itself.
        if (curve.curvature != 0) {
            const double round = 2 * kPi / std::abs(curve.curvature);
            if (end - begin > round) {
                const double middle = (g.from + g.to) / 2;
                begin = middle - round / 2;
                end = middle + round / 2;
            }
        }
        const Sections sections = ReadSections(sampler, curve, begin, end, halfWidth, step);
        std::vector<double> inner;
        std::vector<double> peaks;
        for (std::size_t i = 0; i < sections.s.size(); ++i) {
            if (sections.s[i] >= g.from && sections.s[i] <= g.to) {
                inner.push_back(sections.read[i].darkness);
                peaks.push_back(sections.read[i].peak);
            }
        }
        const double plateau = Median(inner);
        if (plateau <= 0) {
            return g;
        }
        std::vector<FitPoint> centreline;
        std::vector<double> onStrip;
        for (std::size_t i = 0; i < sections.s.size(); ++i) {
            const StripSection& r = sections.read[i];
            if (r.darkness >= 0.5 * plateau) {
                const FitPoint p = curve.PointAt(sections.s[i]);
                const FitPoint n = curve.NormalAt(sections.s[i]);
                centreline.push_back({p.x + r.offset * n.x, p.y + r.offset * n.y});
                onStrip.push_back(r.darkness);
            }
        }
        if (centreline.size() < 3) {
            return g;
        }
        g.fit = FitCurveRobust(centreline, curve, 0.1);
        // The strip's thickness: its darkness across, divided by its contrast, the median peak.
        const double contrast = Median(peaks);
        if (contrast > 0) {
            g.thickness = std::max(1.0, Median(onStrip) / contrast);
        }
        // The new curve's arc lengths start from its own anchor: carry the strip's extent over.
        const double newFrom = g.fit.curve.ArcPositionOf(curve.PointAt(g.from));
        const double newTo = g.fit.curve.ArcPositionOf(curve.PointAt(g.to));
        const double newBegin = g.fit.curve.ArcPositionOf(curve.PointAt(begin));
        curve = g.fit.curve;
        // The ends, read along the refined curve.
        const double t2 = g.thickness;
        const double halfWidth2 = std::max(1.2 * t2, t2 / 2 + 6);
        const double step2 = std::clamp(t2 / 16, 0.25, 2.0);
        const double span = end - begin;
        const Sections along = ReadSections(sampler, curve, newBegin, newBegin + span, halfWidth2, step2);
        std::vector<double> plateauAlong;
        std::size_t middle = 0;
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < along.s.size(); ++i) {
            if (along.s[i] >= newFrom && along.s[i] <= newTo) {
                plateauAlong.push_back(along.read[i].darkness);
            }
            if (std::abs(along.s[i] - (newFrom + newTo) / 2) < nearest) {
                nearest = std::abs(along.s[i] - (newFrom + newTo) / 2);
                middle = i;
            }
        }
        const double half = 0.5 * Median(plateauAlong);
        if (half <= 0 || along.s.size() < 3) {
            return g;
        }
        const double spacing = along.s[1] - along.s[0];
        const int run = std::max(3, static_cast<int>(std::ceil((t2 + 4) / spacing)));
        const auto low = EndOf(sampler, curve, along, middle, -1, half, run, halfWidth2, step2);
        const auto high = EndOf(sampler, curve, along, middle, +1, half, run, halfWidth2, step2);
        g.curve = curve;
        if (!low || !high) {
            g.endsFound = false;
            return g;
        }
        g.from = *low;
        g.to = *high;
        g.endsFound = true;
    }
    const auto onEdge = [&](FitPoint p) { return p.x < 1 || p.y < 1 || p.x > width - 2 || p.y > height - 2; };
    g.leavesPicture = onEdge(g.curve.PointAt(g.from)) || onEdge(g.curve.PointAt(g.to));
    return g;
}

// The share of the component's pixels that lie farther from the centreline than the strip's half
// thickness and a reduced cell allow.
double StrayShare(const std::vector<FitPoint>& points, const CurveModel& curve, double thickness, int factor) {
    if (points.empty()) {
        return 0.0;
    }
    const double reach = thickness / 2 + 1.5 * factor + 1;
    std::size_t stray = 0;
    for (const FitPoint& p : points) {
        stray += std::abs(curve.DistanceOf(p)) > reach ? 1 : 0;
    }
    return static_cast<double>(stray) / static_cast<double>(points.size());
}

void Fill(FitMeasurement& m, const StripGeometry& g, int width, int height) {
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
    // A curvature within twice its standard error of 0 (a sagitta that the noise could make) is a
    // straight strip.
    const double sagittaError = g.fit.curvatureError * length * length / 8;
    const double sagitta = curve.curvature == 0 ? 0.0 : (1 - std::cos(turn / 2)) / std::abs(curve.curvature);
    const bool straight = curve.curvature == 0 || sagitta < 2 * sagittaError;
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
    (void)width;
    (void)height;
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
    const int height = image.Height();
    const ReducedPicture reduced = ReducePicture(image);
    const GroundModel ground = GroundModel::Estimate(reduced);
    const ReducedPicture flat = FlattenReduced(reduced, ground);
    MeanHistogram histogram{};
    for (const std::uint8_t level : flat.levels) {
        ++histogram[level];
    }
    m.threshold = TriangleThreshold(histogram);
    const DarkComponents found = FindDarkComponents(flat, m.threshold);
    if (found.tooMany || 2 * found.darkPixels > static_cast<std::int64_t>(flat.levels.size())) {
        m.warnings.Add(MeasurementWarning::ThresholdSplitsBackground);
    }
    const Choice choice = ChooseComponent(found);
    if (choice.index < 0 ||
        found.components[static_cast<std::size_t>(choice.index)].Span() * reduced.factor < kShortestStrip) {
        m.warnings.Add(MeasurementWarning::NoArc);
        return m;
    }
    if (choice.severalCandidates) {
        m.warnings.Add(MeasurementWarning::SeveralCandidates);
    }
    const DarkComponent& component = found.components[static_cast<std::size_t>(choice.index)];
    const std::vector<FitPoint> points = ComponentPoints(found, choice.index, reduced);

    // A first curve through the component's cells: a circle, or a line where the cells lie on one.
    const double extent = std::hypot(component.maxX - component.minX + 1, component.maxY - component.minY + 1) *
                          reduced.factor;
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
    const double thickness = std::max(1.0, static_cast<double>(component.pixels) * reduced.factor * reduced.factor / length);

    const FlatSampler sampler(image, ground);
    const StripGeometry g = Refine(sampler, coarse.curve, from, to, thickness, reduced.factor, width, height);
    if (!g.endsFound || g.to - g.from < kShortestStrip ||
        (g.curve.curvature != 0 && std::abs(g.curve.curvature) * (g.to - g.from) >= 2 * kPi * 0.98)) {
        m.warnings.Add(MeasurementWarning::NoArc);
        return m;
    }
    m.found = true;
    Fill(m, g, width, height);
    if (m.fitRms > std::max(kPoorFitRms, kPoorFitThicknessShare * m.thickness) ||
        g.fit.inlierShare < 1 - kPoorFitOutlierShare ||
        StrayShare(points, g.curve, g.thickness, reduced.factor) > kPoorFitStrayShare) {
        m.warnings.Add(MeasurementWarning::PoorFit);
    }
    if (component.Span() * reduced.factor < 0.2 * width) {
        m.warnings.Add(MeasurementWarning::ShortChain);
    }
    if (m.chord >= 0.9 * std::hypot(width, height)) {
        m.warnings.Add(MeasurementWarning::ChordSpansPicture);
    }
    if (g.leavesPicture) {
        m.warnings.Add(MeasurementWarning::ArcLeavesPicture);
    }
    return m;
}

}  // namespace bowmeter
