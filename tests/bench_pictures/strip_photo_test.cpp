#include "bench/pictures/strip_photo.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace bowmeter {
namespace {

// Strips of each kind on a plain ground without noise or texture, so that every pixel's darkness is the
// strip's coverage (blurred in one case): the truth can then be read back from the pixels.
struct StripCase {
    const char* name;
    double arcDeg;
    double thickness;
    double tiltDeg;
    bool up;
    double blurSigma;
};

const StripCase kCases[] = {
    {"QuarterCircleUp", 90, 10, 0, true, 0},        {"BeyondHalfCircleDownTilted", 200, 8, 20, false, 0},
    {"ShallowUpTiltedDown", 3, 6, -25, true, 0},    {"StraightTilted", 0, 7, 12, true, 0},
    {"ThinWireBlurred", 120, 1.5, -10, false, 1.0}, {"ThickStrip", 150, 30, 5, true, 0},
};

void PrintTo(const StripCase& c, std::ostream* out) { *out << c.name; }

class TruthOfStripPhotos : public ::testing::TestWithParam<StripCase> {};

// Darkness from 0 (the ground) to 1 (the strip, drawn black) at any point, by bilinear interpolation of
// the red channel between pixel centres.
double DarknessAt(const WorkingImage& image, double ground, double x, double y) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto at = [&](double px, double py) {
        const int cx = std::clamp(static_cast<int>(px), 0, image.Width() - 1);
        const int cy = std::clamp(static_cast<int>(py), 0, image.Height() - 1);
        return 1 - image.Row(cy)[3 * cx + 2] / ground;
    };
    const double tx = x - fx;
    const double ty = y - fy;
    const double top = at(fx, fy) * (1 - tx) + at(fx + 1, fy) * tx;
    const double bottom = at(fx, fy + 1) * (1 - tx) + at(fx + 1, fy + 1) * tx;
    return top * (1 - ty) + bottom * ty;
}

// The centreline as the truth describes it: through the ends, its middle `sagitta` from the chord on the
// side `up` names. Point(f) for f from -1 (start) to 1 (end), with the unit tangent and normal there.
struct Centreline {
    explicit Centreline(const StripPhotoTruth& truth) : truth_(truth) {
        ux_ = (truth.endX - truth.startX) / truth.chord;
        uy_ = (truth.endY - truth.startY) / truth.chord;
        // The chord turned a quarter toward the picture's top (y down), or toward its bottom.
        nx_ = truth.up ? uy_ : -uy_;
        ny_ = truth.up ? -ux_ : ux_;
    }
    void Point(double f, double& x, double& y, double& tx, double& ty) const {
        const double mx = (truth_.startX + truth_.endX) / 2;
        const double my = (truth_.startY + truth_.endY) / 2;
        if (!std::isfinite(truth_.radius)) {
            x = mx + f * truth_.chord / 2 * ux_;
            y = my + f * truth_.chord / 2 * uy_;
            tx = ux_;
            ty = uy_;
            return;
        }
        const double r = truth_.radius;
        const double phi = f * truth_.arcDeg * std::numbers::pi / 360;
        const double cx = mx + (truth_.sagitta - r) * nx_;
        const double cy = my + (truth_.sagitta - r) * ny_;
        x = cx + r * (std::cos(phi) * nx_ + std::sin(phi) * ux_);
        y = cy + r * (std::cos(phi) * ny_ + std::sin(phi) * uy_);
        tx = -std::sin(phi) * nx_ + std::cos(phi) * ux_;
        ty = -std::sin(phi) * ny_ + std::cos(phi) * uy_;
    }
    const StripPhotoTruth& truth_;
    double ux_, uy_, nx_, ny_;
};

StripPhotoSpec PlainSpec(const StripCase& c) {
    StripPhotoSpec spec;
    spec.width = 900;
    spec.height = 700;
    spec.seed = 7;
    spec.arcDeg = c.arcDeg;
    spec.span = 0.6;
    spec.thickness = c.thickness;
    spec.tiltDeg = c.tiltDeg;
    spec.up = c.up;
    spec.placeX = 0.3;
    spec.placeY = 0.6;
    spec.stripLevel = 0;  // black whatever the strip's tint
    spec.stripTexture = 0;
    spec.groundLevel = 240;  // the red channel of a white ground
    spec.groundTexture = 0;
    spec.gradient = 0;
    spec.vignette = 0;
    spec.noiseSigma = 0;
    spec.blurSigma = c.blurSigma;
    return spec;
}

TEST_P(TruthOfStripPhotos, DescribesTheStripInThePicture) {
    const StripCase& c = GetParam();
    const StripPhotoSpec spec = PlainSpec(c);
    WorkingImage image;
    StripPhotoTruth truth;
    ASSERT_TRUE(MakeStripPhoto(spec, image, truth));

    // The numbers agree with one another and with the parameters the strip was drawn from.
    EXPECT_NEAR(truth.bend, 2000 * std::tan(c.arcDeg * std::numbers::pi / 720), 1e-9 * (1 + truth.bend));
    EXPECT_NEAR(truth.chord, std::hypot(truth.endX - truth.startX, truth.endY - truth.startY),
                1e-9 * truth.chord);
    EXPECT_NEAR(truth.tiltDeg, c.tiltDeg, 1e-9);
    EXPECT_LT(truth.startX, truth.endX);
    EXPECT_GT(truth.chord, 0.2 * spec.width);
    if (c.arcDeg > 0) {
        EXPECT_NEAR(truth.chord, 2 * truth.radius * std::sin(c.arcDeg * std::numbers::pi / 360),
                    1e-9 * truth.chord);
    } else {
        EXPECT_FALSE(std::isfinite(truth.radius));
    }

    const double ground = spec.groundLevel;
    const Centreline line(truth);
    const double blur = 3 * c.blurSigma;
    for (int i = -4; i <= 4; ++i) {
        double x = 0;
        double y = 0;
        double tx = 0;
        double ty = 0;
        line.Point(i / 5.0, x, y, tx, ty);
        // Dark on the centreline, light beside the strip on both sides.
        const double side = truth.thickness / 2 + blur + 1.5;
        EXPECT_GT(DarknessAt(image, ground, x, y), 0.4) << "centreline at " << x << ", " << y;
        EXPECT_LT(DarknessAt(image, ground, x + side * ty, y - side * tx), 0.05)
            << "beside " << x << ", " << y;
        EXPECT_LT(DarknessAt(image, ground, x - side * ty, y + side * tx), 0.05)
            << "beside " << x << ", " << y;
        // The darkness summed straight across the strip is its thickness.
        double across = 0;
        constexpr double kStep = 0.05;
        const int steps = static_cast<int>(std::floor((2 * side + 2) / kStep));
        for (int k = 0; k <= steps; ++k) {
            const double s = -side - 1 + k * kStep;
            across += DarknessAt(image, ground, x + s * ty, y - s * tx) * kStep;
        }
        EXPECT_NEAR(across, truth.thickness, 0.15) << "across " << x << ", " << y;
    }

    // At each end the darkness along the centreline falls to half its level inside the strip at the end
    // itself: the ends are square cuts through the truth's end points.
    for (const double f : {-1.0, 1.0}) {
        double x = 0;
        double y = 0;
        double tx = 0;
        double ty = 0;
        line.Point(f, x, y, tx, ty);
        const double outX = f * tx;  // pointing out of the strip
        const double outY = f * ty;
        const double inside = std::max(2.0, truth.thickness) + blur + 3;
        const double plateau = DarknessAt(image, ground, x - inside * outX, y - inside * outY);
        double crossing = 1e9;
        const int steps = static_cast<int>(std::floor((6 + blur) / 0.01));
        for (int k = 0; k <= steps; ++k) {
            const double s = -3 + k * 0.01;
            if (DarknessAt(image, ground, x + s * outX, y + s * outY) < plateau / 2) {
                crossing = s;
                break;
            }
        }
        EXPECT_NEAR(crossing, 0.0, 0.25) << (f < 0 ? "start " : "end ") << x << ", " << y;
        EXPECT_LT(DarknessAt(image, ground, x + (2 + blur) * outX, y + (2 + blur) * outY), 0.05)
            << "beyond " << (f < 0 ? "start" : "end");
    }
}

INSTANTIATE_TEST_SUITE_P(Strips, TruthOfStripPhotos, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bowmeter
