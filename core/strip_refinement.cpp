#include "core/strip_refinement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "core/median.h"

namespace bowmeter {

namespace {

constexpr double kPi = std::numbers::pi;
// At most this many sections are read along the strip in one pass.
constexpr double kMaxSections = 3000;
// The strip is read across and refitted at least this many times, and at most this many, stopping once
// the centreline's residual no longer falls.
constexpr int kMinPasses = 3;
constexpr int kMaxPasses = 6;
// How far past an end the darkness must stay below half its plateau, in pixels.
constexpr double kEndGap = 4.0;

// The strip read along the curve between two arc lengths.
struct Sections {
    std::vector<double> s;
    std::vector<StripSection> read;
};

Sections ReadSections(const FlatSampler& sampler, const CurveModel& curve, double from, double to,
                      double halfWidth, double step, double most = kMaxSections) {
    Sections sections;
    const double length = to - from;
    const double spacing = std::max(0.5, length / most);
    const int count = static_cast<int>(std::floor(length / spacing)) + 1;
    for (int i = 0; i < count; ++i) {
        const double s = from + i * spacing;
        sections.s.push_back(s);
        sections.read.push_back(ReadSection(sampler, curve, s, halfWidth, step));
    }
    return sections;
}

// Where the strip was last read along the refined curve: from `begin` for `span`, the strip lying between
// `from` and `to`, all arc lengths of that curve.
struct Reach {
    double begin = 0;
    double span = 0;
    double from = 0;
    double to = 0;
};

// The arc length where the strip ends on one side of `middle` (direction +1 or -1): where its darkness
// falls below half the plateau and stays there for `run` sections. Refined between the two sections
// around it by reading finely and interpolating the half-way crossing. Nothing when it never falls.
std::optional<double> EndOf(const FlatSampler& sampler, const CurveModel& curve, const Sections& sections,
                            std::size_t middle, int direction, double half, int run, double halfWidth,
                            double step) {
    const auto count = static_cast<std::ptrdiff_t>(sections.s.size());
    for (std::ptrdiff_t j = static_cast<std::ptrdiff_t>(middle) + direction; j >= 0 && j < count;
         j += direction) {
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

// Where the strip between reach.from and reach.to ends on either side, read along g.curve from
// reach.begin for reach.span (and on past that where it is still dark); false when an end is not found.
// Sets g's ends and how evenly dark the strip is between them.
bool ReadEnds(const FlatSampler& sampler, const Reach& reach, StripGeometry& g) {
    const CurveModel& curve = g.curve;
    const double t2 = g.thickness;
    const double halfWidth2 = std::max(1.2 * t2, t2 / 2 + 6);
    const double step2 = std::clamp(t2 / 16, 0.25, 2.0);
    Sections along = ReadSections(sampler, curve, reach.begin, reach.begin + reach.span, halfWidth2, step2);
    std::vector<double> plateauAlong;
    std::size_t middle = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < along.s.size(); ++i) {
        if (along.s[i] >= reach.from && along.s[i] <= reach.to) {
            plateauAlong.push_back(along.read[i].darkness);
        }
        if (std::abs(along.s[i] - (reach.from + reach.to) / 2) < nearest) {
            nearest = std::abs(along.s[i] - (reach.from + reach.to) / 2);
            middle = i;
        }
    }
    const double half = 0.5 * Median(plateauAlong);
    if (half <= 0 || along.s.size() < 3) {
        return false;
    }
    const double spacing = along.s[1] - along.s[0];
    // Light for a few pixels is the end: nothing breaks a strip across, and a dark object a little
    // beyond its end must not be taken for more of it.
    const int run = std::max(3, static_cast<int>(std::ceil(kEndGap / spacing)));
    auto low = EndOf(sampler, curve, along, middle, -1, half, run, halfWidth2, step2);
    auto high = EndOf(sampler, curve, along, middle, +1, half, run, halfWidth2, step2);
    // Still dark where the reading stopped: the strip goes on, so read on past it (never more than
    // once round a ring).
    for (int more = 0; more < 3 && (!low || !high); ++more) {
        const double round = curve.curvature != 0 ? 2 * kPi / std::abs(curve.curvature) : 1e300;
        const double length = along.s.back() - along.s.front();
        const double grow = std::min(length, (round - length) / 2);
        if (grow < spacing) {
            break;
        }
        const double first = along.s.front() - (low ? 0.0 : grow);
        const double last = along.s.back() + (high ? 0.0 : grow);
        const double middleS = along.s[middle];
        along = ReadSections(sampler, curve, first, last, halfWidth2, step2);
        middle =
            static_cast<std::size_t>(std::lround((middleS - along.s.front()) / (along.s[1] - along.s[0])));
        middle = std::min(middle, along.s.size() - 1);
        low = EndOf(sampler, curve, along, middle, -1, half, run, halfWidth2, step2);
        high = EndOf(sampler, curve, along, middle, +1, half, run, halfWidth2, step2);
    }
    if (!low || !high) {
        return false;
    }
    g.from = *low;
    g.to = *high;
    g.endsFound = true;
    double sum = 0;
    double squares = 0;
    double count = 0;
    for (std::size_t i = 0; i < along.s.size(); ++i) {
        if (along.s[i] >= g.from && along.s[i] <= g.to) {
            sum += along.read[i].darkness;
            squares += along.read[i].darkness * along.read[i].darkness;
            ++count;
        }
    }
    if (count > 1 && sum > 0) {
        const double mean = sum / count;
        g.darknessSpread = std::sqrt(std::max(0.0, squares / count - mean * mean)) / mean;
    }
    return true;
}

}  // namespace

StripGeometry RefineStrip(const FlatSampler& sampler, CurveModel curve, double from, double to,
                          double thickness, int factor, int width, int height) {
    StripGeometry g;
    g.thickness = thickness;
    g.from = from;
    g.to = to;
    double previousRms = std::numeric_limits<double>::infinity();
    std::optional<Reach> reach;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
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
        // The first passes only bring the curve on to the strip: fewer sections do for them.
        const Sections sections = ReadSections(sampler, curve, begin, end, halfWidth, step,
                                               pass + 1 < kMinPasses ? kMaxSections / 3 : kMaxSections);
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
        g.curve = curve;
        // Until the fit settles, the next pass reads the strip where its sound centreline points lie and
        // where it was looked for before: a first curve that strays off part of the strip must not lose
        // that part for good.
        const bool settled = pass + 1 >= kMinPasses && g.fit.rms > previousRms * 0.98;
        previousRms = g.fit.rms;
        if (!settled && pass + 1 < kMaxPasses) {
            double first = newFrom;
            double last = newTo;
            for (std::size_t i = 0; i < centreline.size(); ++i) {
                if (g.fit.weights[i] > 0) {
                    const double s = curve.ArcPositionOf(centreline[i]);
                    first = std::min(first, s);
                    last = std::max(last, s);
                }
            }
            g.from = first;
            g.to = last;
            continue;
        }
        reach = {newBegin, end - begin, newFrom, newTo};
        break;
    }
    if (!reach || !ReadEnds(sampler, *reach, g)) {
        return g;
    }
    const auto onEdge = [&](FitPoint p) { return p.x < 1 || p.y < 1 || p.x > width - 2 || p.y > height - 2; };
    g.leavesPicture = onEdge(g.curve.PointAt(g.from)) || onEdge(g.curve.PointAt(g.to));
    return g;
}

}  // namespace bowmeter
