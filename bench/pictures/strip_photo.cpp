#include "bench/pictures/strip_photo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <vector>

#include "bench/pictures/random_sequence.h"

namespace bowmeter {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Uniform(RandomSequence& random, double low, double high) {
    return low + (high - low) * static_cast<double>(random.Next() >> 11) * 0x1p-53;
}

bool Chance(RandomSequence& random, double probability) { return Uniform(random, 0.0, 1.0) < probability; }

int Between(RandomSequence& random, int low, int high) { return low + random.Below(high - low + 1); }

// A well-stirred 64-bit value of `value` (splitmix64's finaliser), for seeds derived from other seeds.
std::uint64_t Stir(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

double SmoothStep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Smooth value noise from -0.5 to 0.5 with features about `cell` pixels across: random values on a grid,
// hashed from the grid point (so no tile repeats), blended with a smooth step.
double ValueNoise(std::uint64_t seed, double x, double y, double cell) {
    const double gx = x / cell;
    const double gy = y / cell;
    const double fx = std::floor(gx);
    const double fy = std::floor(gy);
    const auto ix = static_cast<std::int64_t>(fx);
    const auto iy = static_cast<std::int64_t>(fy);
    const auto at = [seed](std::int64_t cx, std::int64_t cy) {
        const std::uint64_t h = Stir(seed ^ (static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ULL) ^
                                     (static_cast<std::uint64_t>(cy) * 0xC2B2AE3D27D4EB4FULL));
        return static_cast<double>(h >> 11) * 0x1p-53 - 0.5;
    };
    const double tx = gx - fx;
    const double ty = gy - fy;
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
};

Rgb Times(Rgb colour, double factor) {
    return {colour.red * factor, colour.green * factor, colour.blue * factor};
}

struct Box {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    [[nodiscard]] Box Grown(double by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
    [[nodiscard]] bool Overlaps(const Box& other) const {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

// The picture while it is drawn: red, green and blue per pixel as brightness levels (0-255) in floats,
// before the light, the blur and the noise of the camera.
class Canvas {
  public:
    Canvas(int width, int height)
        : width_(width), height_(height), values_(static_cast<std::size_t>(width) * height * 3) {}
    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] int Height() const { return height_; }
    float* At(int x, int y) { return values_.data() + (static_cast<std::size_t>(y) * width_ + x) * 3; }
    std::vector<float>& Values() { return values_; }
    void Blend(int x, int y, Rgb colour, double cover) {
        float* pixel = At(x, y);
        const auto mix = [cover](float& value, double wanted) {
            value = static_cast<float>(value + (wanted - value) * cover);
        };
        mix(pixel[0], colour.red);
        mix(pixel[1], colour.green);
        mix(pixel[2], colour.blue);
    }
    void Scale(int x, int y, double factor) {
        float* pixel = At(x, y);
        for (int c = 0; c < 3; ++c) {
            pixel[c] = static_cast<float>(pixel[c] * factor);
        }
    }
    // The pixels a box touches, clipped to the picture: [x0, x1) x [y0, y1).
    struct Range {
        int x0, y0, x1, y1;
    };
    [[nodiscard]] Range RangeOf(const Box& box) const {
        return {std::max(0, static_cast<int>(std::floor(box.x0 + 0.5))),
                std::max(0, static_cast<int>(std::floor(box.y0 + 0.5))),
                std::min(width_, static_cast<int>(std::floor(box.x1 + 0.5)) + 1),
                std::min(height_, static_cast<int>(std::floor(box.y1 + 0.5)) + 1)};
    }

  private:
    int width_;
    int height_;
    std::vector<float> values_;
};

// How much of pixel x (covering x - 0.5 .. x + 0.5) lies in [from, to].
double Overlap(int x, double from, double to) {
    return std::clamp(std::min(to, x + 0.5) - std::max(from, x - 0.5), 0.0, 1.0);
}

// An axis-aligned rectangle by its exact coverage of each pixel.
void FillBox(Canvas& canvas, const Box& box, Rgb colour) {
    const Canvas::Range range = canvas.RangeOf(box);
    for (int y = range.y0; y < range.y1; ++y) {
        const double coverY = Overlap(y, box.y0, box.y1);
        for (int x = range.x0; x < range.x1; ++x) {
            const double cover = coverY * Overlap(x, box.x0, box.x1);
            if (cover > 0) {
                canvas.Blend(x, y, colour, cover);
            }
        }
    }
}

// The strip: an annular sector (a band of the thickness around an arc of the centreline circle, cut square
// along the radii through its ends) or a rectangle for a straight strip. Local coordinates: `a` along the
// chord from its middle toward the end, `b` across it toward the arc's middle.
class StripShape {
  public:
    StripShape(double arcDeg, double chord, double thickness, double tiltDeg, bool up, double middleX,
               double middleY)
        : straight_(arcDeg <= 0), chord_(chord), half_(thickness / 2), ox_(middleX), oy_(middleY) {
        const double tilt = tiltDeg * kPi / 180;
        ux_ = std::cos(tilt);
        uy_ = -std::sin(tilt);  // rising to the right in a picture whose y grows downward
        // Toward the arc's middle: the chord direction turned a quarter toward the top, or the bottom.
        nx_ = up ? uy_ : -uy_;
        ny_ = up ? -ux_ : ux_;
        if (!straight_) {
            const double halfAngle = arcDeg * kPi / 360;
            radius_ = chord / (2 * std::sin(halfAngle));
            sagitta_ = radius_ * (1 - std::cos(halfAngle));
            cosHalf_ = std::cos(halfAngle);
            endA_ = std::sin(halfAngle);
            centreB_ = sagitta_ - radius_;
        }
    }

    [[nodiscard]] bool Straight() const { return straight_; }
    [[nodiscard]] double Radius() const {
        return straight_ ? std::numeric_limits<double>::infinity() : radius_;
    }
    [[nodiscard]] double Sagitta() const { return straight_ ? 0.0 : sagitta_; }
    [[nodiscard]] double Chord() const { return chord_; }
    // A centreline end: -1 the start side, +1 the end side.
    [[nodiscard]] double EndX(int side) const { return ox_ + side * chord_ / 2 * ux_; }
    [[nodiscard]] double EndY(int side) const { return oy_ + side * chord_ / 2 * uy_; }

    // The centreline's point at `t` from -1 (one end) to 1 (the other).
    void CentrelinePoint(double t, double& x, double& y) const {
        double a = t * chord_ / 2;
        double b = 0;
        if (!straight_) {
            const double angle = t * std::acos(cosHalf_);
            a = radius_ * std::sin(angle);
            b = centreB_ + radius_ * std::cos(angle);
        }
        x = ox_ + a * ux_ + b * nx_;
        y = oy_ + a * uy_ + b * ny_;
    }

    // The box of every pixel centre the strip may cover, from the centreline sampled finely enough that
    // the sampling misses less than a pixel.
    [[nodiscard]] Box Bounds() const {
        Box box{1e300, 1e300, -1e300, -1e300};
        const int steps = straight_ ? 1 : 4096;
        for (int i = 0; i <= steps; ++i) {
            double x = 0;
            double y = 0;
            CentrelinePoint(-1 + 2.0 * i / steps, x, y);
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x);
            box.y1 = std::max(box.y1, y);
        }
        return box.Grown(half_ + 1.5);
    }

    // The share of pixel (x, y) the strip covers: exact inside and outside, and from 8 x 8 samples in the
    // pixels its outline may cross.
    [[nodiscard]] double Coverage(int x, int y) const {
        double a = 0;
        double b = 0;
        Local(x, y, a, b);
        if (OutlineDistanceBound(a, b) >= 0.75) {  // farther than a pixel's half diagonal
            return Inside(a, b) ? 1.0 : 0.0;
        }
        constexpr int kSamples = 8;
        int inside = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
            const double dy = (sy + 0.5) / kSamples - 0.5;
            for (int sx = 0; sx < kSamples; ++sx) {
                const double dx = (sx + 0.5) / kSamples - 0.5;
                inside += Inside(a + dx * ux_ + dy * uy_, b + dx * nx_ + dy * ny_) ? 1 : 0;
            }
        }
        return static_cast<double>(inside) / (kSamples * kSamples);
    }

    // Roughly the signed distance from the strip's outline (negative inside), for soft shadows and for
    // keeping other things off the strip.
    [[nodiscard]] double SignedDistance(double x, double y) const {
        double a = 0;
        double b = 0;
        Local(x, y, a, b);
        if (straight_) {
            return std::max(std::abs(a) - chord_ / 2, std::abs(b) - half_);
        }
        const double db = b - centreB_;
        const double r = std::hypot(a, db);
        if (db >= r * cosHalf_) {
            return std::abs(r - radius_) - half_;
        }
        return std::min(EndDistance(a, db, 1), EndDistance(a, db, -1));
    }

    // Across the centreline at (x, y), toward the outside of the circle (the straight strip: toward the
    // arc's side); for the highlight along the middle.
    [[nodiscard]] double Across(int x, int y) const {
        double a = 0;
        double b = 0;
        Local(x, y, a, b);
        return straight_ ? b : std::hypot(a, b - centreB_) - radius_;
    }

  private:
    void Local(double x, double y, double& a, double& b) const {
        a = (x - ox_) * ux_ + (y - oy_) * uy_;
        b = (x - ox_) * nx_ + (y - oy_) * ny_;
    }
    [[nodiscard]] bool Inside(double a, double b) const {
        if (straight_) {
            return std::abs(a) <= chord_ / 2 && std::abs(b) <= half_;
        }
        const double db = b - centreB_;
        const double r = std::hypot(a, db);
        // Within the band, and within the sector: the angle from the middle's radius is at most half the
        // arc, so its cosine db / r is at least the half arc's (cosine falls all the way to 180 degrees).
        return std::abs(r - radius_) <= half_ && db >= r * cosHalf_;
    }
    // From (a, db) (db from the circle's centre) to the square cut at one end: the radius segment through
    // that end across the band.
    [[nodiscard]] double EndDistance(double a, double db, int side) const {
        const double da = side * endA_;
        const double along = std::clamp(a * da + db * cosHalf_, radius_ - half_, radius_ + half_);
        return std::hypot(a - along * da, db - along * cosHalf_);
    }
    // No more than the distance from (a, b) to the strip's outline.
    [[nodiscard]] double OutlineDistanceBound(double a, double b) const {
        if (straight_) {
            return std::min(std::abs(std::abs(a) - chord_ / 2), std::abs(std::abs(b) - half_));
        }
        const double db = b - centreB_;
        const double r = std::hypot(a, db);
        const double toBand = std::min(std::abs(r - radius_ + half_), std::abs(r - radius_ - half_));
        return std::min({toBand, EndDistance(a, db, 1), EndDistance(a, db, -1)});
    }

    bool straight_;
    double chord_;
    double half_;
    double ox_;
    double oy_;
    double ux_ = 1;
    double uy_ = 0;
    double nx_ = 0;
    double ny_ = -1;
    double radius_ = 0;
    double sagitta_ = 0;
    double cosHalf_ = 1;
    double endA_ = 0;
    double centreB_ = 0;
};

// What things put on the ground keep `gap` clear of: the strip by its outline (so that a label may lie in
// the arc's bend), and the boxes of the things put down before.
class Keepout {
  public:
    Keepout(const StripShape& strip, double thickness, double gap) : half_(thickness / 2), gap_(gap) {
        constexpr int kSteps = 2048;  // a few pixels apart on the longest strip: well within the gap
        for (int i = 0; i <= kSteps; ++i) {
            double x = 0;
            double y = 0;
            strip.CentrelinePoint(-1 + 2.0 * i / kSteps, x, y);
            centreline_.push_back({x, y});
        }
    }
    [[nodiscard]] double Gap() const { return gap_; }
    void Take(const Box& box) { boxes_.push_back(box); }
    [[nodiscard]] bool Clear(const Box& box) const {
        const Box grown = box.Grown(gap_);
        if (std::any_of(boxes_.begin(), boxes_.end(),
                        [&](const Box& other) { return grown.Overlaps(other); })) {
            return false;
        }
        return std::all_of(centreline_.begin(), centreline_.end(), [&](const std::array<double, 2>& p) {
            const double dx = std::max({box.x0 - p[0], 0.0, p[0] - box.x1});
            const double dy = std::max({box.y0 - p[1], 0.0, p[1] - box.y1});
            return std::hypot(dx, dy) >= half_ + gap_;
        });
    }
    [[nodiscard]] const std::vector<std::array<double, 2>>& Centreline() const { return centreline_; }
    [[nodiscard]] const std::vector<Box>& Boxes() const { return boxes_; }
    [[nodiscard]] double Half() const { return half_; }

  private:
    std::vector<std::array<double, 2>> centreline_;
    double half_;
    double gap_;
    std::vector<Box> boxes_;
};

// The chord for a span of `spanPixels`: the chord itself up to a half circle, the diameter beyond.
double ChordForSpan(double arcDeg, double spanPixels) {
    if (arcDeg <= 180) {
        return spanPixels;
    }
    return spanPixels * std::sin(arcDeg * kPi / 360);
}

// Where the strip may lie: the picture less a margin and the band a ruler takes along one edge.
struct Room {
    Box box;
    Box ruler;  // x1 <= x0 when there is no ruler
    bool rulerAlongRows = true;
    bool ticksFromLowSide = true;
};

// The ruler's band: along one edge, sometimes cut by the border, sometimes a little way in.
Room PlanRoom(const StripPhotoSpec& spec, RandomSequence& random, double margin) {
    const double w = spec.width;
    const double h = spec.height;
    const double shortSide = std::min(w, h);
    Room room;
    room.box = {margin, margin, w - margin, h - margin};
    room.ruler = {0, 0, -1, -1};
    if (spec.rulers <= 0) {
        return room;
    }
    const double rulerWidth = shortSide * Uniform(random, 0.045, 0.08);
    const double gap = Chance(random, 0.5) ? -Uniform(random, 0.0, 0.3) * rulerWidth
                                           : Uniform(random, 0.01, 0.05) * shortSide;
    const int edge = random.Below(4);  // top, bottom, left, right
    room.rulerAlongRows = edge < 2;
    const double length = (room.rulerAlongRows ? w : h) * Uniform(random, 0.45, 1.05);
    const double along = ((room.rulerAlongRows ? w : h) - length) * Uniform(random, 0.0, 1.0);
    const double inner = gap + rulerWidth;  // from the edge to the ruler's inner side
    room.ticksFromLowSide = Chance(random, 0.5);
    switch (edge) {
        case 0:
            room.ruler = {along, gap, along + length, inner};
            room.box.y0 = inner + margin;
            break;
        case 1:
            room.ruler = {along, h - inner, along + length, h - gap};
            room.box.y1 = h - inner - margin;
            break;
        case 2:
            room.ruler = {gap, along, inner, along + length};
            room.box.x0 = inner + margin;
            break;
        default:
            room.ruler = {w - inner, along, w - gap, along + length};
            room.box.x1 = w - inner - margin;
            break;
    }
    return room;
}

// The strip scaled down until it fits the room (its thickness kept), then placed in it.
StripShape PlaceStrip(const StripPhotoSpec& spec, const Box& room) {
    const double arcDeg = std::clamp(spec.arcDeg, 0.0, 300.0);
    double chord = ChordForSpan(arcDeg, spec.span * spec.width);
    const double roomWidth = std::max(1.0, room.x1 - room.x0);
    const double roomHeight = std::max(1.0, room.y1 - room.y0);
    for (int attempt = 0; attempt < 40; ++attempt) {
        const Box bounds = StripShape(arcDeg, chord, spec.thickness, spec.tiltDeg, spec.up, 0, 0).Bounds();
        const double fit =
            std::min(roomWidth / (bounds.x1 - bounds.x0), roomHeight / (bounds.y1 - bounds.y0));
        if (fit >= 1) {
            break;
        }
        chord *= std::max(0.5, fit * 0.995);
    }
    const Box bounds = StripShape(arcDeg, chord, spec.thickness, spec.tiltDeg, spec.up, 0, 0).Bounds();
    const double left =
        room.x0 + std::clamp(spec.placeX, 0.0, 1.0) * std::max(0.0, roomWidth - (bounds.x1 - bounds.x0));
    const double top =
        room.y0 + std::clamp(spec.placeY, 0.0, 1.0) * std::max(0.0, roomHeight - (bounds.y1 - bounds.y0));
    return {arcDeg, chord, spec.thickness, spec.tiltDeg, spec.up, left - bounds.x0, top - bounds.y0};
}

Rgb GroundColour(const StripPhotoSpec& spec) {
    const double level = spec.groundLevel;
    switch (spec.ground) {
        case StripGround::White:
            return {level, level, level * 0.975};
        case StripGround::Grey:
            return {level, level * 0.995, level * 0.985};
        case StripGround::BluePaper:
            return {level * 0.70, level * 0.83, level};
        case StripGround::GreenPaper:
            return {level * 0.74, level, level * 0.72};
        case StripGround::BrownPaper:
            return {level, level * 0.80, level * 0.58};
    }
    return {level, level, level};
}

void DrawGround(Canvas& canvas, const StripPhotoSpec& spec, std::uint64_t seed) {
    const Rgb colour = GroundColour(spec);
    const double coarse = std::min(canvas.Width(), canvas.Height()) * 0.04;
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            // Paper or bench: broad blotches and a fine grain.
            const double grain = 0.7 * ValueNoise(seed, x, y, coarse) + 0.3 * ValueNoise(seed + 1, x, y, 3.0);
            const double factor = 1 + 2 * spec.groundTexture * grain;
            float* pixel = canvas.At(x, y);
            pixel[0] = static_cast<float>(colour.red * factor);
            pixel[1] = static_cast<float>(colour.green * factor);
            pixel[2] = static_cast<float>(colour.blue * factor);
        }
    }
}

// A table edge across a corner (a straight boundary) or the dark inside of a box (a rounded one), kept
// clear of the strip and of what lies on the ground.
void DrawDarkCorner(Canvas& canvas, RandomSequence& random, const Keepout& keepout) {
    const double w = canvas.Width();
    const double h = canvas.Height();
    const double shortSide = std::min(w, h);
    const bool straightEdge = Chance(random, 0.5);
    const double soft = Chance(random, 0.5) ? 1.0 : shortSide * Uniform(random, 0.005, 0.03);
    const double level = Uniform(random, 15, 70);
    const Rgb tint = Chance(random, 0.5) ? Rgb{1.0, 0.82, 0.62} : Rgb{0.97, 1.0, 1.04};
    const std::uint64_t seed = random.Next();
    const double a = w * Uniform(random, 0.15, 0.45);
    const double b = h * Uniform(random, 0.15, 0.45);
    const int firstCorner = random.Below(4);
    for (int turn = 0; turn < 4; ++turn) {
        const int corner = (firstCorner + turn) % 4;
        const bool right = corner == 1 || corner == 2;
        const bool bottom = corner >= 2;
        // Distances from the corner's two sides (pixel x covers x - 0.5 .. x + 0.5).
        const auto fromSideX = [&](double x) { return right ? w - 0.5 - x : x + 0.5; };
        const auto fromSideY = [&](double y) { return bottom ? h - 0.5 - y : y + 0.5; };
        for (int shrink = 0; shrink < 12; ++shrink) {
            const double sa = a * std::pow(0.88, shrink);
            const double sb = b * std::pow(0.88, shrink);
            if (sa < 0.06 * w || sb < 0.06 * h) {
                break;
            }
            // The shape's measure, below 1 inside, and about how far one unit of it is in pixels.
            const auto measure = [&](double dx, double dy) {
                return straightEdge ? dx / sa + dy / sb : std::hypot(dx / sa, dy / sb);
            };
            const double across = straightEdge ? sa * sb / std::hypot(sa, sb) : std::min(sa, sb);
            const double clearance = 1 + (soft + keepout.Gap()) / across;
            const bool clearOfStrip = std::all_of(keepout.Centreline().begin(), keepout.Centreline().end(),
                                                  [&](const std::array<double, 2>& p) {
                                                      return measure(std::max(0.0, fromSideX(p[0])),
                                                                     std::max(0.0, fromSideY(p[1]))) >=
                                                             clearance + keepout.Half() / across;
                                                  });
            // A box's point nearest the corner decides: the measure only grows away from the corner.
            const bool clearOfBoxes =
                std::all_of(keepout.Boxes().begin(), keepout.Boxes().end(), [&](const Box& box) {
                    const double dx = std::max(0.0, std::min(fromSideX(box.x0), fromSideX(box.x1)));
                    const double dy = std::max(0.0, std::min(fromSideY(box.y0), fromSideY(box.y1)));
                    return measure(dx, dy) >= clearance;
                });
            if (!clearOfStrip || !clearOfBoxes) {
                continue;
            }
            const double reachX = sa * (1 + soft / across) + 2;
            const double reachY = sb * (1 + soft / across) + 2;
            const Box region = right ? Box{w - reachX, 0, w, 0} : Box{0, 0, reachX, 0};
            const Box box =
                bottom ? Box{region.x0, h - reachY, region.x1, h} : Box{region.x0, 0, region.x1, reachY};
            const Canvas::Range range = canvas.RangeOf(box);
            for (int y = range.y0; y < range.y1; ++y) {
                for (int x = range.x0; x < range.x1; ++x) {
                    const double inside =
                        (1 - measure(fromSideX(x), fromSideY(y))) * across;  // about the distance inward
                    const double cover = std::clamp(0.5 + inside / soft, 0.0, 1.0);
                    if (cover > 0) {
                        const double textured = level * (1 + 0.25 * ValueNoise(seed, x, y, shortSide * 0.02));
                        canvas.Blend(x, y, Times(tint, textured), cover);
                    }
                }
            }
            return;
        }
    }
}

// A ruler: a light (wood, white plastic) or steel-grey bar with millimetre ticks from one long side and
// number-like marks by every tenth.
void DrawRuler(Canvas& canvas, RandomSequence& random, const Room& room) {
    const Box& bar = room.ruler;
    const bool rows = room.rulerAlongRows;
    const double width = rows ? bar.y1 - bar.y0 : bar.x1 - bar.x0;
    const double length = rows ? bar.x1 - bar.x0 : bar.y1 - bar.y0;
    const int look = random.Below(3);
    const Rgb body = look == 0   ? Rgb{222, 200, 150}
                     : look == 1 ? Rgb{236, 236, 230}
                                 : Times(Rgb{0.97, 0.99, 1.03}, Uniform(random, 150, 185));
    const std::uint64_t seed = random.Next();
    {
        const Canvas::Range range = canvas.RangeOf(bar);
        for (int y = range.y0; y < range.y1; ++y) {
            for (int x = range.x0; x < range.x1; ++x) {
                const double across = rows ? (y - bar.y0) / width : (x - bar.x0) / width;
                // A steel ruler's sheen across its width, and the grain of wood or plastic.
                const double sheen = look == 2 ? 1 + 0.08 * std::sin(across * kPi * 1.7) : 1.0;
                const double grain = 1 + 0.03 * ValueNoise(seed, x, y, std::max(2.0, width * 0.2));
                const double cover = Overlap(x, bar.x0, bar.x1) * Overlap(y, bar.y0, bar.y1);
                canvas.Blend(x, y, Times(body, sheen * grain), cover);
            }
        }
    }
    const double tickLevel = Uniform(random, 20, 60);
    const Rgb ink{tickLevel, tickLevel, tickLevel * 1.05};
    const double millimetre = width / Uniform(random, 25, 34);
    const double tickWidth = std::max(0.8, 0.12 * millimetre);
    const double start = Uniform(random, 0.2, 1.0) * millimetre * 5;
    const auto place = [&](double along0, double along1, double across0, double across1) {
        // From the ruler's own coordinates to the picture's; the ticks start at the chosen long side.
        const double from = room.ticksFromLowSide ? across0 : width - across1;
        const double to = room.ticksFromLowSide ? across1 : width - across0;
        return rows ? Box{bar.x0 + along0, bar.y0 + from, bar.x0 + along1, bar.y0 + to}
                    : Box{bar.x0 + from, bar.y0 + along0, bar.x0 + to, bar.y0 + along1};
    };
    for (int mm = 0;; ++mm) {
        const double at = start + mm * millimetre;
        if (at > length - millimetre) {
            break;
        }
        const bool ten = mm % 10 == 0;
        const bool five = mm % 5 == 0;
        if (millimetre < 2.5 && !five) {
            continue;  // too fine to be seen in the picture
        }
        const double tick = width * (ten ? 0.38 : five ? 0.27 : 0.17);
        FillBox(canvas, place(at - tickWidth / 2, at + tickWidth / 2, 0.04 * width, 0.04 * width + tick),
                ink);
        if (ten) {
            const int digits = mm >= 100 ? 2 : 1;
            const double digitWidth = 0.1 * width;
            const double digitHeight = 0.16 * width;
            for (int d = 0; d < digits; ++d) {
                const double left = at - digits * digitWidth * 0.6 + d * digitWidth * 1.2;
                FillBox(canvas, place(left, left + digitWidth, 0.5 * width, 0.5 * width + digitHeight), ink);
            }
        }
    }
}

// A label: a white or coloured card with rows of text-like marks, often a dark border.
void DrawLabel(Canvas& canvas, RandomSequence& random, const Box& label) {
    static constexpr std::array<Rgb, 4> kCards = {Rgb{245, 245, 240}, Rgb{250, 236, 140}, Rgb{200, 225, 250},
                                                  Rgb{248, 205, 215}};
    FillBox(canvas, label, kCards[static_cast<std::size_t>(random.Below(4))]);
    const double height = label.y1 - label.y0;
    const double level = Uniform(random, 20, 60);
    const Rgb ink{level, level, level};
    if (Chance(random, 0.6)) {
        const double border = std::max(1.0, height * Uniform(random, 0.01, 0.03));
        const Box inner = label.Grown(-height * 0.04);
        FillBox(canvas, {inner.x0, inner.y0, inner.x1, inner.y0 + border}, ink);
        FillBox(canvas, {inner.x0, inner.y1 - border, inner.x1, inner.y1}, ink);
        FillBox(canvas, {inner.x0, inner.y0, inner.x0 + border, inner.y1}, ink);
        FillBox(canvas, {inner.x1 - border, inner.y0, inner.x1, inner.y1}, ink);
    }
    const int lines = Between(random, 2, 5);
    const double pad = height * 0.14;
    const double lineHeight = (height - 2 * pad) / lines;
    const double letterHeight = lineHeight * Uniform(random, 0.45, 0.65);
    for (int line = 0; line < lines; ++line) {
        const double top = label.y0 + pad + line * lineHeight + (lineHeight - letterHeight) / 2;
        const double lineEnd = label.x1 - pad * Uniform(random, 1.0, 3.0);
        double x = label.x0 + pad;
        while (true) {
            const int letters = Between(random, 2, 8);
            const double wordStart = x;
            for (int l = 0; l < letters; ++l) {
                const double letterWidth = letterHeight * Uniform(random, 0.35, 0.7);
                // Some letters reach above or below the line, as ascenders and descenders do.
                const double rise = Chance(random, 0.2) ? letterHeight * 0.3 : 0.0;
                const double drop = Chance(random, 0.1) ? letterHeight * 0.3 : 0.0;
                if (x + letterWidth > lineEnd) {
                    break;
                }
                FillBox(canvas, {x, top - rise, x + letterWidth, top + letterHeight + drop}, ink);
                x += letterWidth + letterHeight * Uniform(random, 0.12, 0.25);
            }
            x += letterHeight * 0.6;
            if (x >= lineEnd || x == wordStart) {
                break;
            }
        }
    }
}

// A box for a label that keeps clear of the strip and of what lies on the ground, shrunk until one fits;
// false when none does.
bool PlaceLabel(RandomSequence& random, double width, double height, const Keepout& keepout, Box& label) {
    const double shortSide = std::min(width, height);
    double labelWidth = width * Uniform(random, 0.12, 0.28);
    double labelHeight = labelWidth * Uniform(random, 0.35, 0.65);
    for (int shrink = 0; shrink < 6; ++shrink) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            const double x = Uniform(random, 0.01 * shortSide, width - labelWidth - 0.01 * shortSide);
            const double y = Uniform(random, 0.01 * shortSide, height - labelHeight - 0.01 * shortSide);
            const Box box{x, y, x + labelWidth, y + labelHeight};
            if (keepout.Clear(box)) {
                label = box;
                return true;
            }
        }
        labelWidth *= 0.8;
        labelHeight *= 0.8;
    }
    return false;
}

void DrawDropShadow(Canvas& canvas, RandomSequence& random, const StripShape& strip, double thickness,
                    double strength) {
    const double angle = Uniform(random, 0, 2 * kPi);
    const double distance = thickness * Uniform(random, 0.3, 0.8) + 2;
    const double soft = thickness * Uniform(random, 0.4, 1.0) + 2;
    const double dx = distance * std::cos(angle);
    const double dy = distance * std::sin(angle);
    const Box bounds = strip.Bounds();
    const Box box = Box{bounds.x0 + dx, bounds.y0 + dy, bounds.x1 + dx, bounds.y1 + dy}.Grown(soft + 1);
    const Canvas::Range range = canvas.RangeOf(box);
    for (int y = range.y0; y < range.y1; ++y) {
        for (int x = range.x0; x < range.x1; ++x) {
            const double darkness = 1 - SmoothStep(-soft, soft, strip.SignedDistance(x - dx, y - dy));
            if (darkness > 0) {
                canvas.Scale(x, y, 1 - strength * darkness);
            }
        }
    }
}

void DrawStrip(Canvas& canvas, RandomSequence& random, const StripShape& strip, const StripPhotoSpec& spec) {
    static constexpr std::array<Rgb, 4> kTints = {Rgb{1.0, 1.0, 1.0}, Rgb{0.95, 0.98, 1.07},
                                                  Rgb{1.06, 0.98, 0.92}, Rgb{0.98, 1.02, 0.98}};
    const Rgb tint = kTints[static_cast<std::size_t>(random.Below(4))];
    const std::uint64_t seed = random.Next();
    const double cell = std::max(3.0, spec.thickness);
    const double highlightAt = spec.thickness * Uniform(random, -0.12, 0.12);
    const double highlightWidth = spec.thickness * Uniform(random, 0.08, 0.15);
    const Canvas::Range range = canvas.RangeOf(strip.Bounds());
    for (int y = range.y0; y < range.y1; ++y) {
        for (int x = range.x0; x < range.x1; ++x) {
            const double cover = strip.Coverage(x, y);
            if (cover <= 0) {
                continue;
            }
            double level = spec.stripLevel * (1 + 2 * spec.stripTexture * ValueNoise(seed, x, y, cell));
            if (spec.highlight > 0) {
                const double off = (strip.Across(x, y) - highlightAt) / highlightWidth;
                level += spec.highlight * std::exp(-off * off);
            }
            canvas.Blend(x, y, Times(tint, level), cover);
        }
    }
}

// Dust: small dark dots anywhere but at the strip's ends, where one would lengthen the strip.
void DrawSpecks(Canvas& canvas, RandomSequence& random, const StripShape& strip, double thickness,
                int count) {
    const double scale = std::max(1.0, std::min(canvas.Width(), canvas.Height()) / 1500.0);
    for (int i = 0; i < count; ++i) {
        const double radius = Uniform(random, 0.5, 2.2) * scale;
        const double level = Uniform(random, 30, 120);
        double cx = 0;
        double cy = 0;
        bool clear = false;
        for (int attempt = 0; attempt < 20 && !clear; ++attempt) {
            cx = Uniform(random, 0, canvas.Width());
            cy = Uniform(random, 0, canvas.Height());
            clear = std::hypot(cx - strip.EndX(-1), cy - strip.EndY(-1)) > thickness + radius + 10 &&
                    std::hypot(cx - strip.EndX(1), cy - strip.EndY(1)) > thickness + radius + 10;
        }
        if (!clear) {
            continue;
        }
        const Canvas::Range range = canvas.RangeOf(Box{cx, cy, cx, cy}.Grown(radius + 1));
        for (int y = range.y0; y < range.y1; ++y) {
            for (int x = range.x0; x < range.x1; ++x) {
                const double cover = std::clamp(radius + 0.5 - std::hypot(x - cx, y - cy), 0.0, 1.0);
                if (cover > 0) {
                    canvas.Blend(x, y, Rgb{level, level * 0.97, level * 0.94}, cover);
                }
            }
        }
    }
}

// Hairs and fibres: short thin curves (quadratic Bezier). One may cross the strip, as a hair lying over it
// does, but not run along it for long nor come near its ends, where it would change what the strip is.
void DrawFibres(Canvas& canvas, RandomSequence& random, const StripShape& strip, double thickness,
                int count) {
    const double shortSide = std::min(canvas.Width(), canvas.Height());
    const double scale = std::max(1.0, shortSide / 1500.0);
    constexpr int kPoints = 64;
    for (int i = 0; i < count; ++i) {
        const double length = shortSide * Uniform(random, 0.02, 0.08);
        const double width = Uniform(random, 0.7, 1.6) * scale;
        const double level = Uniform(random, 40, 130);
        std::array<double, 2 * (kPoints + 1)> points{};
        bool clear = false;
        for (int attempt = 0; attempt < 20 && !clear; ++attempt) {
            const double x0 = Uniform(random, 0, canvas.Width());
            const double y0 = Uniform(random, 0, canvas.Height());
            const double angle = Uniform(random, 0, 2 * kPi);
            const double bow = length * Uniform(random, -0.35, 0.35);
            const double x2 = x0 + length * std::cos(angle);
            const double y2 = y0 + length * std::sin(angle);
            const double x1 = (x0 + x2) / 2 - bow * std::sin(angle);
            const double y1 = (y0 + y2) / 2 + bow * std::cos(angle);
            int onStrip = 0;
            bool awayFromEnds = true;
            for (int p = 0; p <= kPoints; ++p) {
                const double t = static_cast<double>(p) / kPoints;
                const double x = (1 - t) * (1 - t) * x0 + 2 * t * (1 - t) * x1 + t * t * x2;
                const double y = (1 - t) * (1 - t) * y0 + 2 * t * (1 - t) * y1 + t * t * y2;
                points[2 * static_cast<std::size_t>(p)] = x;
                points[2 * static_cast<std::size_t>(p) + 1] = y;
                onStrip += strip.SignedDistance(x, y) <= width + 3 ? 1 : 0;
                for (const int side : {-1, 1}) {
                    awayFromEnds = awayFromEnds && std::hypot(x - strip.EndX(side), y - strip.EndY(side)) >
                                                       thickness + width + 10;
                }
            }
            clear = awayFromEnds && onStrip <= kPoints / 4;
        }
        if (!clear) {
            continue;
        }
        Box box{1e300, 1e300, -1e300, -1e300};
        for (int p = 0; p <= kPoints; ++p) {
            box.x0 = std::min(box.x0, points[2 * static_cast<std::size_t>(p)]);
            box.x1 = std::max(box.x1, points[2 * static_cast<std::size_t>(p)]);
            box.y0 = std::min(box.y0, points[2 * static_cast<std::size_t>(p) + 1]);
            box.y1 = std::max(box.y1, points[2 * static_cast<std::size_t>(p) + 1]);
        }
        const Canvas::Range range = canvas.RangeOf(box.Grown(width + 1));
        for (int y = range.y0; y < range.y1; ++y) {
            for (int x = range.x0; x < range.x1; ++x) {
                double nearest = 1e300;
                for (int p = 0; p < kPoints; p += 4) {  // 16 segments
                    const double ax = points[2 * static_cast<std::size_t>(p)];
                    const double ay = points[2 * static_cast<std::size_t>(p) + 1];
                    const double bx = points[2 * static_cast<std::size_t>(p + 4)];
                    const double by = points[2 * static_cast<std::size_t>(p + 4) + 1];
                    const double lengthSquared = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
                    const double t =
                        lengthSquared > 0
                            ? std::clamp(((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / lengthSquared, 0.0,
                                         1.0)
                            : 0.0;
                    nearest = std::min(nearest, std::hypot(x - ax - t * (bx - ax), y - ay - t * (by - ay)));
                }
                const double cover = std::clamp(width / 2 + 0.5 - nearest, 0.0, 1.0);
                if (cover > 0) {
                    canvas.Blend(x, y, Rgb{level, level * 0.96, level * 0.92}, cover);
                }
            }
        }
    }
}

std::vector<float> GaussianKernel(double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double weight = std::exp(-0.5 * i * i / (sigma * sigma));
        const int tap = i + radius;
        kernel[static_cast<std::size_t>(tap)] = static_cast<float>(weight);
        sum += weight;
    }
    for (float& weight : kernel) {
        weight = static_cast<float>(weight / sum);
    }
    return kernel;
}

// Lens blur: a separable Gaussian, the picture's border pixels repeated beyond it.
void Blur(Canvas& canvas, double sigma) {
    const std::vector<float> kernel = GaussianKernel(sigma);
    const int radius = static_cast<int>(kernel.size() / 2);
    const int width = canvas.Width();
    const int height = canvas.Height();
    std::vector<float> line(static_cast<std::size_t>(width + 2 * radius) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = -radius; x < width + radius; ++x) {
            const float* source = canvas.At(std::clamp(x, 0, width - 1), y);
            std::copy(source, source + 3, line.begin() + static_cast<std::ptrdiff_t>(x + radius) * 3);
        }
        for (int x = 0; x < width; ++x) {
            float sum[3] = {0, 0, 0};
            for (int k = 0; k <= 2 * radius; ++k) {
                const float* source = line.data() + static_cast<std::size_t>(x + k) * 3;
                for (int c = 0; c < 3; ++c) {
                    sum[c] += kernel[static_cast<std::size_t>(k)] * source[c];
                }
            }
            std::copy(sum, sum + 3, canvas.At(x, y));
        }
    }
    // Columns in blocks, so that each pass reads whole cache lines.
    constexpr int kBlock = 32;
    std::vector<float> block(static_cast<std::size_t>(height + 2 * radius) * kBlock * 3);
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        const int columns = std::min(kBlock, width - x0);
        for (int y = -radius; y < height + radius; ++y) {
            const float* source = canvas.At(x0, std::clamp(y, 0, height - 1));
            std::copy(source, source + columns * 3,
                      block.begin() + static_cast<std::ptrdiff_t>(y + radius) * kBlock * 3);
        }
        for (int y = 0; y < height; ++y) {
            float* target = canvas.At(x0, y);
            for (int i = 0; i < columns * 3; ++i) {
                float sum = 0;
                for (int k = 0; k <= 2 * radius; ++k) {
                    sum += kernel[static_cast<std::size_t>(k)] *
                           block[static_cast<std::size_t>(y + k) * kBlock * 3 + static_cast<std::size_t>(i)];
                }
                target[i] = sum;
            }
        }
    }
}

// The light over the picture: a fall-off in one direction, toward the corners, and a soft broad shadow.
class Light {
  public:
    Light(const StripPhotoSpec& spec, RandomSequence& random)
        : spec_(spec), width_(spec.width), height_(spec.height) {
        const double angle = spec.gradientDeg * kPi / 180;
        gx_ = std::cos(angle);
        gy_ = -std::sin(angle);
        reach_ = (std::abs(gx_) * width_ + std::abs(gy_) * height_) / 2;
        shadowX_ = Uniform(random, 0, width_);
        shadowY_ = Uniform(random, 0, height_);
        shadowRx_ = width_ * Uniform(random, 0.25, 0.6);
        shadowRy_ = height_ * Uniform(random, 0.25, 0.6);
        shadowSoft_ = Uniform(random, 0.3, 0.6);
    }
    [[nodiscard]] double At(int x, int y) const {
        const double dx = x - width_ / 2;
        const double dy = y - height_ / 2;
        double light = 1;
        if (spec_.gradient > 0) {
            light *= 1 - spec_.gradient * (1 + (dx * gx_ + dy * gy_) / reach_) / 2;
        }
        if (spec_.vignette > 0) {
            light *= 1 - spec_.vignette * (dx * dx + dy * dy) / (width_ * width_ / 4 + height_ * height_ / 4);
        }
        if (spec_.broadShadow > 0) {
            const double e = std::hypot((x - shadowX_) / shadowRx_, (y - shadowY_) / shadowRy_);
            light *= 1 - spec_.broadShadow * (1 - SmoothStep(1 - shadowSoft_, 1 + shadowSoft_, e));
        }
        return light;
    }

  private:
    const StripPhotoSpec& spec_;
    double width_;
    double height_;
    double gx_;
    double gy_;
    double reach_;
    double shadowX_;
    double shadowY_;
    double shadowRx_;
    double shadowRy_;
    double shadowSoft_;
};

// Light, then sensor noise (a part shared by the three channels, as a Bayer sensor's demosaicking gives),
// then whole levels, into the 24-bit picture (blue, green, red in memory). Each row's noise has a seed
// of its own, so a row comes out the same whatever else is drawn.
void Develop(Canvas& canvas, const Light& light, const StripPhotoSpec& spec, WorkingImage& image) {
    const double shared = std::sqrt(std::clamp(spec.noiseShared, 0.0, 1.0));
    const double own = std::sqrt(1 - shared * shared);
    // The sum of two uniform numbers less 1 has variance 1/6.
    const double unit = std::sqrt(6.0) * 0x1p-16;
    for (int y = 0; y < canvas.Height(); ++y) {
        RandomSequence noise(Stir(spec.seed * 0x2545F4914F6CDD1DULL + static_cast<std::uint64_t>(y)));
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < canvas.Width(); ++x) {
            const std::uint64_t first = noise.Next();
            const std::uint64_t second = noise.Next();
            const auto pair = [unit](std::uint64_t bits, int shift) {
                return (static_cast<double>((bits >> shift) & 0xFFFF) +
                        static_cast<double>((bits >> (shift + 16)) & 0xFFFF) - 65535.0) *
                       unit;
            };
            const double common = pair(first, 0);
            const std::array<double, 3> ownNoise = {pair(first, 32), pair(second, 0), pair(second, 32)};
            const double lit = light.At(x, y);
            const float* pixel = canvas.At(x, y);
            for (int c = 0; c < 3; ++c) {
                const double value =
                    pixel[c] * lit +
                    spec.noiseSigma * (shared * common + own * ownNoise[static_cast<std::size_t>(c)]);
                row[3 * x + 2 - c] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            }
        }
    }
}

}  // namespace

bool MakeStripPhoto(const StripPhotoSpec& spec, WorkingImage& image, StripPhotoTruth& truth) {
    if (spec.width < 16 || spec.height < 16 || !image.Create(spec.width, spec.height, 24)) {
        return false;
    }
    RandomSequence random(spec.seed);
    const double shortSide = std::min(spec.width, spec.height);
    const double margin = 0.03 * shortSide + spec.thickness / 2;
    const Room room = PlanRoom(spec, random, margin);
    const StripShape strip = PlaceStrip(spec, room.box);

    Canvas canvas(spec.width, spec.height);
    DrawGround(canvas, spec, random.Next());
    // Things on the ground keep this far from the strip and from each other.
    Keepout keepout(strip, spec.thickness, std::max(6.0, 0.012 * shortSide));
    if (spec.rulers > 0) {
        DrawRuler(canvas, random, room);
        keepout.Take(room.ruler);
    }
    for (int i = 0; i < spec.labels; ++i) {
        Box label;
        if (PlaceLabel(random, spec.width, spec.height, keepout, label)) {
            DrawLabel(canvas, random, label);
            keepout.Take(label);
        }
    }
    for (int i = 0; i < spec.darkCorners; ++i) {
        DrawDarkCorner(canvas, random, keepout);
    }
    if (spec.dropShadow > 0) {
        DrawDropShadow(canvas, random, strip, spec.thickness, spec.dropShadow);
    }
    DrawStrip(canvas, random, strip, spec);
    DrawSpecks(canvas, random, strip, spec.thickness, spec.specks);
    DrawFibres(canvas, random, strip, spec.thickness, spec.fibres);
    if (spec.blurSigma > 0) {
        Blur(canvas, spec.blurSigma);
    }
    const Light light(spec, random);
    Develop(canvas, light, spec, image);

    truth = {};
    truth.radius = strip.Radius();
    truth.chord = strip.Chord();
    truth.sagitta = strip.Sagitta();
    truth.bend = 4000 * truth.sagitta / truth.chord;
    truth.arcDeg = strip.Straight() ? 0.0 : std::clamp(spec.arcDeg, 0.0, 300.0);
    truth.thickness = spec.thickness;
    truth.up = spec.up;
    // The ends from the left one (the chord's tilt stays within -90..90, so its direction points right).
    truth.startX = strip.EndX(-1);
    truth.startY = strip.EndY(-1);
    truth.endX = strip.EndX(1);
    truth.endY = strip.EndY(1);
    if (truth.endX < truth.startX || (truth.endX == truth.startX && truth.endY < truth.startY)) {
        std::swap(truth.startX, truth.endX);
        std::swap(truth.startY, truth.endY);
    }
    truth.tiltDeg = std::atan2(truth.startY - truth.endY, truth.endX - truth.startX) * 180 / kPi;
    return true;
}

// The sets.

namespace {

struct PictureSize {
    int width;
    int height;
};

// Camera and phone sizes from 2 to 24 megapixels: 4:3, 3:2, 16:9, and portrait ones.
constexpr std::array<PictureSize, 16> kFullSizes = {{{1632, 1224},
                                                     {1920, 1080},
                                                     {2048, 1536},
                                                     {1224, 1632},
                                                     {3000, 2000},
                                                     {2592, 1944},
                                                     {2160, 3840},
                                                     {3264, 2448},
                                                     {3840, 2160},
                                                     {4000, 3000},
                                                     {2448, 3264},
                                                     {4500, 3000},
                                                     {5120, 2880},
                                                     {4608, 3456},
                                                     {3648, 5472},
                                                     {6000, 4000}}};
constexpr std::array<PictureSize, 9> kSmallSizes = {{{1024, 768},
                                                     {960, 640},
                                                     {1280, 720},
                                                     {768, 1024},
                                                     {800, 600},
                                                     {1152, 864},
                                                     {640, 960},
                                                     {1200, 800},
                                                     {720, 1280}}};

enum class Category : std::uint8_t {
    Clean,
    Light,
    Noise,
    Blur,
    Dust,
    Ruler,
    Label,
    DarkCorner,
    Grey,
    Tinted,
    Tilt,
    Thick,
    Thin,
    Shallow,
    Deep,
    Straight,
    Shadow,
    Mixed,
};
constexpr int kCategories = 18;

// What every picture has unless its category changes it: a white ground in fairly even light, a
// moderately bent strip of moderate thickness slightly tilted, a little noise, sometimes a little blur.
StripPhotoSpec BaseSpec(RandomSequence& random, PictureSize size) {
    StripPhotoSpec spec;
    spec.width = size.width;
    spec.height = size.height;
    spec.seed = random.Next();
    const double shortSide = std::min(size.width, size.height);
    spec.arcDeg = Uniform(random, 25, 160);
    spec.span = Uniform(random, 0.35, 0.8);
    spec.thickness = std::max(2.0, shortSide * Uniform(random, 0.006, 0.025));
    spec.tiltDeg = Uniform(random, -8, 8);
    spec.up = Chance(random, 0.5);
    spec.placeX = Uniform(random, 0, 1);
    spec.placeY = Uniform(random, 0, 1);
    spec.stripLevel = Uniform(random, 10, 110);
    spec.stripTexture = Uniform(random, 0.03, 0.08);
    spec.highlight = spec.thickness >= 8 && Chance(random, 0.35) ? Uniform(random, 12, 35) : 0.0;
    spec.groundLevel = Uniform(random, 226, 246);
    spec.groundTexture = Uniform(random, 0.01, 0.03);
    spec.gradient = Uniform(random, 0, 0.08);
    spec.gradientDeg = Uniform(random, 0, 360);
    spec.vignette = Uniform(random, 0, 0.08);
    spec.noiseSigma = Uniform(random, 1.5, 3);
    spec.noiseShared = Uniform(random, 0.2, 0.5);
    spec.blurSigma = Chance(random, 0.5) ? Uniform(random, 0.3, 0.6) : 0.0;
    return spec;
}

void ApplyLight(StripPhotoSpec& spec, RandomSequence& random) {
    const int kinds = 1 + random.Below(7);  // one or more of the three, as bits
    if ((kinds & 1) != 0) {
        spec.gradient = Uniform(random, 0.3, 0.5);
    }
    if ((kinds & 2) != 0) {
        spec.vignette = Uniform(random, 0.25, 0.45);
    }
    if ((kinds & 4) != 0) {
        spec.broadShadow = Uniform(random, 0.25, 0.45);
    }
}

void ApplyGround(StripPhotoSpec& spec, RandomSequence& random, bool tinted) {
    if (tinted) {
        spec.ground = static_cast<StripGround>(static_cast<int>(StripGround::BluePaper) + random.Below(3));
        spec.groundLevel = Uniform(random, 170, 230);
    } else {
        spec.ground = StripGround::Grey;
        spec.groundLevel = Uniform(random, 120, 200);
    }
    spec.groundTexture = Uniform(random, 0.015, 0.04);
}

void ApplyTilt(StripPhotoSpec& spec, RandomSequence& random) {
    spec.tiltDeg = (Chance(random, 0.5) ? 1 : -1) *
                   (Chance(random, 0.6) ? Uniform(random, 8, 15) : Uniform(random, 15, 30));
}

void ApplyShallow(StripPhotoSpec& spec, RandomSequence& random) {
    // Bends of 10 to 100 mM, evenly on a log scale: bend = 2000 tan(arc / 4).
    const double bend = 10 * std::pow(10.0, Uniform(random, 0, 1));
    spec.arcDeg = 4 * std::atan(bend / 2000) * 180 / kPi;
}

void ApplyCategory(StripPhotoSpec& spec, RandomSequence& random, Category category) {
    const double shortSide = std::min(spec.width, spec.height);
    switch (category) {
        case Category::Clean:
            spec.gradient = Uniform(random, 0, 0.03);
            spec.vignette = 0;
            break;
        case Category::Light:
            ApplyLight(spec, random);
            break;
        case Category::Noise:
            spec.noiseSigma = Uniform(random, 4, 12);
            spec.noiseShared = Uniform(random, 0.2, 0.7);
            break;
        case Category::Blur:
            spec.blurSigma = Uniform(random, 0.5, 2.0);
            break;
        case Category::Dust:
            spec.specks = Between(random, 20, 80);
            spec.fibres = Between(random, 5, 25);
            break;
        case Category::Ruler:
            spec.rulers = 1;
            break;
        case Category::Label:
            spec.labels = Chance(random, 0.3) ? 2 : 1;
            break;
        case Category::DarkCorner:
            spec.darkCorners = Chance(random, 0.25) ? 2 : 1;
            break;
        case Category::Grey:
            ApplyGround(spec, random, false);
            break;
        case Category::Tinted:
            ApplyGround(spec, random, true);
            break;
        case Category::Tilt:
            ApplyTilt(spec, random);
            break;
        case Category::Thick:
            spec.thickness = shortSide * Uniform(random, 0.03, 0.06);
            spec.arcDeg = std::min(spec.arcDeg, 150.0);
            spec.highlight = Chance(random, 0.4) ? Uniform(random, 12, 35) : 0.0;
            break;
        case Category::Thin:
            spec.thickness = Uniform(random, 1.5, 2.5);
            spec.highlight = 0;
            break;
        case Category::Shallow:
            ApplyShallow(spec, random);
            break;
        case Category::Deep:
            spec.arcDeg = Uniform(random, 150, 210);
            break;
        case Category::Straight:
            spec.arcDeg = 0;
            break;
        case Category::Shadow:
            spec.dropShadow = Uniform(random, 0.15, 0.35);
            break;
        case Category::Mixed: {
            // Each hazard at random, and now and then a strip of an unusual kind.
            const std::array<Category, 10> hazards = {
                Category::Light, Category::Noise,      Category::Blur, Category::Dust,   Category::Ruler,
                Category::Label, Category::DarkCorner, Category::Tilt, Category::Shadow, Category::Grey};
            for (const Category hazard : hazards) {
                if (Chance(random, 0.45)) {
                    ApplyCategory(
                        spec, random,
                        hazard == Category::Grey && Chance(random, 0.5) ? Category::Tinted : hazard);
                }
            }
            const double kind = Uniform(random, 0, 1);
            if (kind < 0.15) {
                ApplyCategory(spec, random, Category::Thin);
            } else if (kind < 0.3) {
                ApplyCategory(spec, random, Category::Thick);
            }
            const double shape = Uniform(random, 0, 1);
            if (shape < 0.12) {
                ApplyShallow(spec, random);
            } else if (shape < 0.24) {
                spec.arcDeg = Uniform(random, 150, 210);
            } else if (shape < 0.3) {
                spec.arcDeg = 0;
            }
            break;
        }
    }
    // The strip stays clearly darker than its ground, whichever ground that is.
    spec.stripLevel = std::min(spec.stripLevel, 0.45 * spec.groundLevel);
    // A strip thick for its circle would close up into a disc: keep the radius above twice the thickness.
    if (spec.arcDeg > 0) {
        const double chord = ChordForSpan(spec.arcDeg, spec.span * spec.width);
        const double radius = chord / (2 * std::sin(spec.arcDeg * kPi / 360));
        spec.thickness = std::min(spec.thickness, radius / 2);
    }
}

const std::array<const char*, kCategories> kCategoryNames = {
    "clean",  "light", "noise", "blur", "dust",    "ruler", "label",    "dark-corner", "grey",
    "tinted", "tilt",  "thick", "thin", "shallow", "deep",  "straight", "shadow",      "mixed"};

template <std::size_t kSizes>
std::vector<StripPhotoEntry> MakeSet(const std::array<PictureSize, kSizes>& sizes, int perCategory,
                                     int mixedCount, std::uint64_t setSeed) {
    std::vector<StripPhotoEntry> entries;
    int counter = 0;
    for (int c = 0; c < kCategories; ++c) {
        const auto category = static_cast<Category>(c);
        const int count = category == Category::Mixed ? mixedCount : perCategory;
        for (int i = 0; i < count; ++i) {
            RandomSequence random(
                Stir(setSeed ^ (static_cast<std::uint64_t>(c) << 32) ^ static_cast<std::uint64_t>(i)));
            // Sizes in turn, started at a different one for each category, so that each sees many.
            const PictureSize size =
                sizes[static_cast<std::size_t>((i * 5 + c * 3) % static_cast<int>(kSizes))];
            StripPhotoSpec spec = BaseSpec(random, size);
            ApplyCategory(spec, random, category);
            // Mostly JPEG, as cameras write; some PNG and TIFF.
            const char* extension = counter % 8 == 3 ? "png" : counter % 8 == 6 ? "tif" : "jpg";
            ++counter;
            char name[64];
            (void)std::snprintf(name, sizeof name, "%s-%03d.%s", kCategoryNames[static_cast<std::size_t>(c)],
                                i + 1, extension);
            entries.push_back({name, kCategoryNames[static_cast<std::size_t>(c)], spec});
        }
    }
    return entries;
}

}  // namespace

const std::vector<std::string>& StripPhotoCategories() {
    static const std::vector<std::string> names(kCategoryNames.begin(), kCategoryNames.end());
    return names;
}

std::vector<StripPhotoEntry> SmallStripPhotoSet() { return MakeSet(kSmallSizes, 3, 6, 0x5111A11); }

std::vector<StripPhotoEntry> FullStripPhotoSet() { return MakeSet(kFullSizes, 11, 24, 0xF0117); }

std::vector<StripPhotoEntry> HardStripPhotoSet() {
    // Camera sizes, the strip drawn by hand rather than through the categories, so that each hazard can
    // go past the full set's bounds.
    constexpr std::array<PictureSize, 5> sizes = {
        {{6000, 4000}, {4032, 3024}, {3000, 2000}, {2592, 1944}, {4000, 6000}}};
    const std::array<const char*, 5> kinds = {"hard-thin", "hard-faint", "hard-all", "hard-deep",
                                              "hard-shallow"};
    std::vector<StripPhotoEntry> entries;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        for (int i = 0; i < 25; ++i) {
            RandomSequence random(
                Stir(0x4A4Du ^ (static_cast<std::uint64_t>(k) << 32) ^ static_cast<std::uint64_t>(i)));
            const PictureSize size = sizes[static_cast<std::size_t>(i) % sizes.size()];
            StripPhotoSpec s;
            s.width = size.width;
            s.height = size.height;
            s.seed = random.Next();
            s.arcDeg = Uniform(random, 20, 170);
            s.span = Uniform(random, 0.3, 0.8);
            s.tiltDeg = Uniform(random, -12, 12);
            s.up = Chance(random, 0.5);
            s.placeX = Uniform(random, 0, 1);
            s.placeY = Uniform(random, 0, 1);
            s.thickness = std::min(size.width, size.height) * Uniform(random, 0.005, 0.02);
            s.stripLevel = Uniform(random, 20, 90);
            s.groundLevel = Uniform(random, 200, 245);
            s.noiseSigma = Uniform(random, 2, 5);
            const std::string kind = kinds[k];
            if (kind == "hard-thin") {
                // Wires of little more than a pixel on a large, noisy, slightly blurred photo.
                s.thickness = Uniform(random, 1.2, 2.2);
                s.noiseSigma = Uniform(random, 6, 12);
                s.blurSigma = Uniform(random, 0.6, 1.2);
            } else if (kind == "hard-faint") {
                // A strip only a quarter to two fifths darker than its ground.
                s.stripLevel = s.groundLevel * Uniform(random, 0.6, 0.75);
                s.noiseSigma = Uniform(random, 3, 8);
            } else if (kind == "hard-all") {
                // Every hazard at once, at the far end of its range.
                s.gradient = Uniform(random, 0.3, 0.6);
                s.gradientDeg = Uniform(random, 0, 360);
                s.vignette = Uniform(random, 0.2, 0.4);
                s.broadShadow = Uniform(random, 0.2, 0.4);
                s.noiseSigma = Uniform(random, 5, 12);
                s.blurSigma = Uniform(random, 0.5, 1.5);
                s.specks = 80;
                s.fibres = 30;
                s.rulers = 1;
                s.labels = 2;
                s.darkCorners = 2;
                s.dropShadow = Uniform(random, 0.2, 0.35);
                s.tiltDeg = Uniform(random, -25, 25);
                s.ground = static_cast<StripGround>(random.Below(5));
                if (s.ground != StripGround::White) {
                    s.groundLevel = Uniform(random, 130, 210);
                }
                s.stripLevel = std::min(s.stripLevel, 0.45 * s.groundLevel);
            } else if (kind == "hard-deep") {
                s.arcDeg = Uniform(random, 200, 290);
                s.span = Uniform(random, 0.3, 0.5);
            } else {
                // Bends of 5 to 40 mM, down to a sagitta of a few pixels.
                s.arcDeg = 4 * std::atan(Uniform(random, 5, 40) / 2000) * 180 / kPi;
                s.thickness = Uniform(random, 3, 20);
                s.noiseSigma = Uniform(random, 2, 8);
            }
            char name[64];
            (void)std::snprintf(name, sizeof name, "%s-%03d.jpg", kind.c_str(), i + 1);
            entries.push_back({name, kind, s});
        }
    }
    return entries;
}

std::vector<StripPhotoEntry> SpeedStripPhotoSet() {
    RandomSequence random(24);
    StripPhotoSpec spec = BaseSpec(random, {6000, 4000});
    ApplyCategory(spec, random, Category::Light);
    ApplyCategory(spec, random, Category::Noise);
    ApplyCategory(spec, random, Category::Dust);
    ApplyCategory(spec, random, Category::Ruler);
    ApplyCategory(spec, random, Category::Label);
    return {{"speed-24mp.jpg", "mixed", spec}};
}

}  // namespace bowmeter
