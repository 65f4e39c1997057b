/*
 * Fits an arc or a straight line to points in two stages. An algebraic fit on the points' moments
 * gives a circle without a starting guess; CurveThroughCircle turns that circle into a CurveModel,
 * or CurveThroughLine takes the points' main axis instead. FitCurveRobust then refines such a
 * model by reweighted least squares on true distances. No stage calls another, so the caller joins
 * them. Because a model is an anchor, a heading and a signed curvature, the refinement can pass
 * through curvature 0 without a jump.
 */
#include "core/circle_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/median.h"

namespace bowmeter {

namespace {

constexpr double kPi = std::numbers::pi;

// sin(a) / a and (1 - cos(a)) / a, stable near 0.
double SinOverA(double a) { return std::abs(a) < 1e-6 ? 1.0 - a * a / 6.0 : std::sin(a) / a; }
double VersineOverA(double a) {
    if (std::abs(a) < 1e-6) {
        return a / 2.0;
    }
    // 1 - cos(a) equals 2 sin²(a / 2); this form avoids subtracting two nearly equal numbers when
    // a is small.
    const double half = std::sin(a / 2.0);
    return 2.0 * half * half / a;
}

// Solves the symmetric 3 x 3 system m x = b by Cramer's rule; false when it is singular.
bool Solve3(const std::array<std::array<double, 3>, 3>& m, const std::array<double, 3>& b,
            std::array<double, 3>& x) {
    const auto det = [](const std::array<std::array<double, 3>, 3>& a) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    // On failure x is left as it came in, so callers must test the result before using it.
    if (!std::isfinite(d) || std::abs(d) < 1e-300) {
        return false;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        // Cramer's rule needs the other columns as they were, so each unknown starts from a fresh
        // copy of m.
        auto mk = m;
        for (std::size_t r = 0; r < 3; ++r) {
            mk[r][k] = b[r];
        }
        x[k] = det(mk) / d;
    }
    return true;
}

// A curve with its heading's cosine and sine worked out, for measuring many points against it.
struct PreparedCurve {
    // Takes a snapshot: a later change to the model does not reach it, so a new one is built for
    // each model tried.
    explicit PreparedCurve(const CurveModel& c)
        : ax(c.anchor.x), ay(c.anchor.y), tx(std::cos(c.angle)), ty(std::sin(c.angle)), k(c.curvature) {}
    // |p - centre| - radius, written so that it stays exact as the curvature goes to 0 (a line: -v).
    [[nodiscard]] double Distance(FitPoint p) const {
        const double qx = p.x - ax;
        const double qy = p.y - ay;
        const double u = qx * tx + qy * ty;
        const double v = -qx * ty + qy * tx;
        // With u along the heading and v along the normal, k = 0.01, u = 0, v = 10 gives (1 - 20)
        // / (1 + 0.9) = -10: ten pixels toward the centre. For a negative k the sign is the
        // reverse of |p - centre| - radius, so that the normal's side stays negative as the
        // curvature changes sign.
        return (k * (u * u + v * v) - 2 * v) / (1 + std::sqrt((k * u) * (k * u) + (1 - k * v) * (1 - k * v)));
    }
    double ax;
    double ay;
    double tx;
    double ty;
    double k;
};

}  // namespace

// Works from weighted moments about the mean: a root of the characteristic polynomial corrects the
// 2 x 2 system that gives the centre. When `weights` is not empty it must hold at least one entry
// per point, as it is indexed without a check.
std::optional<Circle> FitCircleTaubin(std::span<const FitPoint> points, std::span<const double> weights) {
    if (points.size() < 3) {
        return std::nullopt;
    }
    const auto weightOf = [&](std::size_t i) { return weights.empty() ? 1.0 : weights[i]; };
    double total = 0;
    double meanX = 0;
    double meanY = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        total += weightOf(i);
        meanX += weightOf(i) * points[i].x;
        meanY += weightOf(i) * points[i].y;
    }
    if (total <= 0) {
        return std::nullopt;
    }
    meanX /= total;
    meanY /= total;
    double mxx = 0;
    double myy = 0;
    double mxy = 0;
    double mxz = 0;
    double myz = 0;
    double mzz = 0;
    // Coordinates are taken from the mean, so the first moments vanish and drop out of the
    // formulas below.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double w = weightOf(i);
        const double x = points[i].x - meanX;
        const double y = points[i].y - meanY;
        const double z = x * x + y * y;
        mxx += w * x * x;
        myy += w * y * y;
        mxy += w * x * y;
        mxz += w * x * z;
        myz += w * y * z;
        mzz += w * z * z;
    }
    // Dividing by the total makes the moments means, so multiplying all weights by one factor
    // changes nothing.
    mxx /= total;
    myy /= total;
    mxy /= total;
    mxz /= total;
    myz /= total;
    mzz /= total;
    // The root of Taubin's characteristic polynomial nearest 0, by Newton's method from 0.
    const double mz = mxx + myy;
    const double covXY = mxx * myy - mxy * mxy;
    const double varZ = mzz - mz * mz;
    const double a3 = 4 * mz;
    const double a2 = -3 * mz * mz - mzz;
    const double a1 = varZ * mz + 4 * covXY * mz - mxz * mxz - myz * myz;
    const double a0 = mxz * (mxz * myy - myz * mxy) + myz * (myz * mxx - mxz * mxy) - varZ * covXY;
    double x = 0;
    double y = a0;
    for (int iteration = 0; iteration < 99; ++iteration) {
        const double slope = a1 + x * (2 * a2 + 3 * a3 * x);
        const double next = x - y / slope;
        // A zero slope makes the step infinite or NaN; x then keeps its last good value.
        if (next == x || !std::isfinite(next)) {
            break;
        }
        const double value = a0 + next * (a1 + next * (a2 + next * a3));
        // A step that does not bring the polynomial closer to 0 is dropped, which also ends the
        // loop at rounding level.
        if (std::abs(value) >= std::abs(y)) {
            break;
        }
        x = next;
        y = value;
    }
    // The determinant of the moment matrix with x taken off its diagonal. For (0,0), (1,0), (2,0)
    // covXY is 0, the root stays 0 and so does this, hence no circle.
    const double det = x * x - x * mz + covXY;
    if (det == 0 || !std::isfinite(det)) {
        return std::nullopt;
    }
    const double cx = (mxz * (myy - x) - myz * mxy) / det / 2;
    const double cy = (myz * (mxx - x) - mxz * mxy) / det / 2;
    // Relative to the mean, this is the root mean square distance of the points from the centre.
    // Points (±1, 0) and (0, ±1) give mz = 1 and centre 0, so radius 1.
    const double radius = std::sqrt(cx * cx + cy * cy + mz);
    if (!std::isfinite(radius) || !std::isfinite(cx) || !std::isfinite(cy)) {
        return std::nullopt;
    }
    return Circle{cx + meanX, cy + meanY, radius};
}

// The heading turns by a = curvature * s on the way. With curvature 0.01 and s = 157.08, a quarter
// turn, the point lies 100 along the heading and 100 across; with curvature 0 it lies s along and
// 0 across.
FitPoint CurveModel::PointAt(double s) const {
    const double a = curvature * s;
    const double along = s * SinOverA(a);
    const double across = s * VersineOverA(a);
    const double tx = std::cos(angle);
    const double ty = std::sin(angle);
    // The normal (-ty, tx) is the heading turned a quarter toward the centre.
    return {anchor.x + along * tx - across * ty, anchor.y + along * ty + across * tx};
}

FitPoint CurveModel::NormalAt(double s) const {
    const double heading = angle + curvature * s;
    return {-std::sin(heading), std::cos(heading)};
}

double CurveModel::DistanceOf(FitPoint p) const { return PreparedCurve(*this).Distance(p); }

// The inverse of PointAt for points on the curve, within half a turn of the anchor either way.
double CurveModel::ArcPositionOf(FitPoint p) const {
    const double qx = p.x - anchor.x;
    const double qy = p.y - anchor.y;
    const double tx = std::cos(angle);
    const double ty = std::sin(angle);
    const double u = qx * tx + qy * ty;
    const double v = -qx * ty + qy * tx;
    const double k = curvature;
    // On a line, or very near the anchor compared with the radius, the arc length is just u;
    // returning here also avoids 0 / 0 when k is 0.
    if (std::abs(k * u) < 1e-12 && std::abs(k * v) < 1e-12) {
        return u;
    }
    // The angle at the centre between the anchor and p, divided by k. For k = 0.01, u = v = 100 it
    // is atan2(1, 0) / 0.01 = 157.08. Dividing by the signed k keeps positions ahead of the anchor
    // positive for either direction of bend.
    return std::atan2(k * u, 1 - k * v) / k;
}

// Needs a radius other than 0. The anchor lies on the circle, not necessarily on one of the
// points.
CurveModel CurveThroughCircle(const Circle& circle, std::span<const FitPoint> points) {
    // The middle of the points' angles around the centre: opposite the widest gap between them.
    std::vector<double> angles;
    angles.reserve(points.size());
    for (const FitPoint& p : points) {
        angles.push_back(std::atan2(p.y - circle.centerY, p.x - circle.centerX));
    }
    std::sort(angles.begin(), angles.end());
    double middle = 0;
    if (!angles.empty()) {
        // The gap across the ±pi seam is the first candidate, as the loop sees only gaps between
        // sorted neighbours. Angles of -170 and 170 degrees have a seam gap of 20 and an inner gap
        // of 340, so the middle is 170 + 20 / 2 = 180, where a plain average would give 0, the
        // opposite side.
        double widest = angles.front() + 2 * kPi - angles.back();
        double gapEnd = angles.front();
        for (std::size_t i = 1; i < angles.size(); ++i) {
            if (angles[i] - angles[i - 1] > widest) {
                widest = angles[i] - angles[i - 1];
                gapEnd = angles[i];
            }
        }
        // The points run from the gap's end round to its start, covering 2 pi minus the gap.
        middle = gapEnd + (2 * kPi - widest) / 2;
    }
    CurveModel curve;
    curve.anchor = {circle.centerX + circle.radius * std::cos(middle),
                    circle.centerY + circle.radius * std::sin(middle)};
    // Heading a quarter turn on from the radius, so that the centre lies on the normal's side.
    curve.angle = middle + kPi / 2;
    // Positive, since the heading chosen above puts the normal toward the centre.
    curve.curvature = 1.0 / circle.radius;
    return curve;
}

// The curvature keeps its default 0; without points the whole default model is returned.
CurveModel CurveThroughLine(std::span<const FitPoint> points) {
    CurveModel curve;
    if (points.empty()) {
        return curve;
    }
    double mx = 0;
    double my = 0;
    for (const FitPoint& p : points) {
        mx += p.x;
        my += p.y;
    }
    mx /= static_cast<double>(points.size());
    my /= static_cast<double>(points.size());
    double sxx = 0;
    double syy = 0;
    double sxy = 0;
    for (const FitPoint& p : points) {
        sxx += (p.x - mx) * (p.x - mx);
        syy += (p.y - my) * (p.y - my);
        sxy += (p.x - mx) * (p.y - my);
    }
    curve.anchor = {mx, my};
    // The axis of greatest spread, which also handles upright lines, where a slope would divide by
    // 0: there sxy = 0 and sxx < syy, so half of atan2(0, negative) is pi / 2. Points along y = x
    // give half of pi / 2, which is pi / 4.
    curve.angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    return curve;
}

// Six rounds each fix the weights from the current distances, then minimise the weighted squares
// with those weights held still. The result depends on `start`, whose distances decide the first
// weights.
CurveFit FitCurveRobust(std::span<const FitPoint> points, const CurveModel& start, double minScale) {
    CurveFit fit;
    fit.curve = start;
    fit.weights.assign(points.size(), 1.0);
    // Three unknowns need three points; with fewer, the start comes back unchanged with unit
    // weights and the error figures at 0.
    if (points.size() < 3) {
        return fit;
    }
    std::vector<double> residuals(points.size());
    // Also overwrites `residuals` with the distances to `model`, so they belong to whichever model
    // was measured last.
    const auto residualsOf = [&](const CurveModel& model) {
        const PreparedCurve curve(model);
        double sum = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            residuals[i] = curve.Distance(points[i]);
            sum += fit.weights[i] * residuals[i] * residuals[i];
        }
        return sum;
    };
    // A step moves the anchor along its normal by d[0], turns the heading by d[1] and sets the curvature
    // to curvature + d[2]; each step is taken from a new anchor, so the three numbers stay well scaled.
    const auto stepped = [](const CurveModel& c, const std::array<double, 3>& d) {
        CurveModel next = c;
        const FitPoint n = c.NormalAt(0);
        next.anchor = {c.anchor.x + d[0] * n.x, c.anchor.y + d[0] * n.y};
        next.angle = c.angle + d[1];
        next.curvature = c.curvature + d[2];
        return next;
    };
    std::array<std::array<double, 3>, 3> normal{};
    double scale = 0;
    for (int round = 0; round < 6; ++round) {
        // Robust weights from the distances to the current curve.
        residualsOf(fit.curve);
        std::vector<double> absolute(residuals.size());
        std::transform(residuals.begin(), residuals.end(), absolute.begin(),
                       [](double r) { return std::abs(r); });
        // 1.4826 times the median absolute distance estimates the standard deviation of normal
        // noise, and outliers hardly move it. The floor keeps the cutoff from shrinking to nothing
        // when over half of the points lie on the curve: a minScale of 0.25 gives a cutoff of at
        // least 1.17 pixels.
        scale = std::max(minScale, 1.4826 * Median(absolute));
        const double cutoff = 4.685 * scale;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double u = residuals[i] / cutoff;
            // The weight falls smoothly to 0 at the cutoff; at half the cutoff it is 0.75² =
            // 0.5625.
            fit.weights[i] = std::abs(u) < 1 ? (1 - u * u) * (1 - u * u) : 0.0;
        }
        double lambda = 1e-3;
        // The new weights change the sum even for the same curve, so a cost from the previous
        // round cannot be compared with.
        double cost = residualsOf(fit.curve);
        // The farthest arc position from the anchor, at least 1. A curvature change moves far
        // points most, so its probe step shrinks with this: 1e-9 at an extent of 1000.
        double extent = 1;
        for (const FitPoint& p : points) {
            extent = std::max(extent, std::abs(fit.curve.ArcPositionOf(p)));
        }
        for (int iteration = 0; iteration < 20; ++iteration) {
            // Jacobian by central differences, in steps matched to the curve's size.
            const std::array<double, 3> h = {1e-3, 1e-6, 1e-6 / extent};
            // Plus and minus probes sit in pairs, 2k and 2k + 1 for parameter k. Building them
            // before the point loop works out their cosines and sines once per iteration.
            std::array<PreparedCurve, 6> probes = {PreparedCurve(stepped(fit.curve, {h[0], 0, 0})),
                                                   PreparedCurve(stepped(fit.curve, {-h[0], 0, 0})),
                                                   PreparedCurve(stepped(fit.curve, {0, h[1], 0})),
                                                   PreparedCurve(stepped(fit.curve, {0, -h[1], 0})),
                                                   PreparedCurve(stepped(fit.curve, {0, 0, h[2]})),
                                                   PreparedCurve(stepped(fit.curve, {0, 0, -h[2]}))};
            std::array<double, 3> gradient{};
            normal = {};
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (fit.weights[i] == 0) {
                    continue;
                }
                std::array<double, 3> j{};
                for (std::size_t k = 0; k < 3; ++k) {
                    j[k] = (probes[2 * k].Distance(points[i]) - probes[2 * k + 1].Distance(points[i])) /
                           (2 * h[k]);
                }
                for (std::size_t a = 0; a < 3; ++a) {
                    // Needs `residuals` to be those of fit.curve, which the measurement after the
                    // attempts restores for the next iteration.
                    gradient[a] += fit.weights[i] * j[a] * residuals[i];
                    for (std::size_t b = 0; b < 3; ++b) {
                        normal[a][b] += fit.weights[i] * j[a] * j[b];
                    }
                }
            }
            // Damped steps, the damping raised until one lowers the cost.
            bool accepted = false;
            bool converged = false;
            // The increment also runs after a success or a `continue`, so a singular system is
            // retried with more damping, and an accepted step lowers lambda tenfold in all: 1e-3 /
            // 100 * 10 = 1e-4.
            for (int attempt = 0; attempt < 10 && !accepted; ++attempt, lambda *= 10) {
                auto damped = normal;
                for (std::size_t a = 0; a < 3; ++a) {
                    // Scaling the diagonal, rather than adding a constant, suits parameters of
                    // different units: pixels, radians and 1 / pixels.
                    damped[a][a] *= 1 + lambda;
                }
                std::array<double, 3> d{};
                if (!Solve3(damped, {-gradient[0], -gradient[1], -gradient[2]}, d)) {
                    continue;
                }
                const CurveModel candidate = stepped(fit.curve, d);
                const double candidateCost = residualsOf(candidate);
                if (std::isfinite(candidateCost) && candidateCost <= cost) {
                    // Must come before `cost` is overwritten. An equal cost is accepted too and
                    // counts as converged.
                    converged = cost - candidateCost <= 1e-10 * (1 + cost);
                    fit.curve = candidate;
                    cost = candidateCost;
                    lambda = std::max(1e-9, lambda / 100);
                    accepted = true;
                }
            }
            // The last candidate may have been rejected, so the distances are taken again from the
            // curve that was kept.
            residualsOf(fit.curve);
            // Ends this round's minimisation only; the next round still reweights and starts
            // again.
            if (!accepted || converged) {
                break;
            }
        }
    }
    // The final distances are summed unweighted over the points whose last weight is above 0, so a
    // point near the cutoff counts in full.
    double sum = 0;
    double weightSum = 0;
    std::size_t inliers = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (fit.weights[i] > 0) {
            sum += residuals[i] * residuals[i];
            weightSum += fit.weights[i];
            ++inliers;
        }
    }
    fit.rms = inliers > 0 ? std::sqrt(sum / static_cast<double>(inliers)) : 0.0;
    fit.inlierShare = static_cast<double>(inliers) / static_cast<double>(points.size());
    // The curvature's variance: the inverse normal matrix's last diagonal entry times the residuals'
    // variance.
    std::array<double, 3> column{};
    // `normal` is the undamped matrix of the last iteration, taken before its final step. If it is
    // singular the error stays 0, so 0 can also mean undetermined.
    if (weightSum > 0 && Solve3(normal, {0, 0, 1}, column)) {
        // Three fitted parameters use up three degrees of freedom: 103 inliers divide by 100. The
        // lower limit of 1 covers three or fewer.
        const double variance = sum / std::max<double>(1, static_cast<double>(inliers) - 3);
        fit.curvatureError = std::sqrt(std::max(0.0, column[2] * variance));
    }
    return fit;
}

}  // namespace bowmeter
