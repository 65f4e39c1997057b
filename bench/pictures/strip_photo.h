#pragma once
// Generated photos of one dark bent strip with their exact truth, for judging a measurement on photos: the
// strip's centreline is an arc of a circle (or a straight line) with square-cut ends, drawn by its exact
// anti-aliased coverage, on a ground under the hazards of real photos (uneven light, noise, lens blur, dust
// and fibres, rulers, labels, dark corners, grey and tinted grounds, a soft drop shadow). Everything is
// drawn from the picture's parameters and its seed through RandomSequence, so the same parameters give the
// same picture everywhere.

#include <cstdint>
#include <string>
#include <vector>

#include "core/working_image.h"

namespace bowmeter {

enum class StripGround : std::uint8_t { White, Grey, BluePaper, GreenPaper, BrownPaper };

struct StripPhotoSpec {
    int width = 1024;
    int height = 768;
    std::uint64_t seed = 1;  // textures, noise, and the places and looks of the hazards

    // The strip. Its size is given by `span`, the centreline's extent along its chord (the chord itself up
    // to a half circle, the circle's diameter beyond) as a share of the width; a strip that does not fit
    // inside the margins is scaled down (the thickness kept), and the truth says what was drawn.
    double arcDeg = 90.0;  // the angle the centreline turns through, 0 for a straight strip, below 300
    double span = 0.6;
    double thickness = 8.0;      // pixels
    double tiltDeg = 0.0;        // the chord's angle to the rows, positive rising to the right, -45 to 45
    bool up = true;              // the arc's middle above its chord once the tilt is taken out
    double placeX = 0.5;         // where the strip lies in the room left to it: 0 at the left (top), 1 at
    double placeY = 0.5;         // the right (bottom)
    double stripLevel = 50.0;    // the strip's own brightness, 0-255
    double stripTexture = 0.06;  // its slight texture, a share of its brightness
    double highlight = 0.0;      // brightness a shiny metal strip gains along its middle, 0 for none

    StripGround ground = StripGround::White;
    double groundLevel = 238.0;  // the ground's brightness (of its brightest channel on tinted paper)
    double groundTexture = 0.02;

    // Uneven light, each a share of the light lost: across the picture in one direction, toward the
    // corners, and under one soft broad shadow.
    double gradient = 0.0;
    double gradientDeg = 0.0;  // where the light falls off toward, 0 to the right, 90 to the top
    double vignette = 0.0;
    double broadShadow = 0.0;

    double noiseSigma = 2.0;   // sensor noise per channel
    double noiseShared = 0.3;  // its share of variance common to the three channels
    double blurSigma = 0.0;    // lens blur, a Gaussian of this sigma in pixels; 0 for none

    int specks = 0;       // small dark dust dots
    int fibres = 0;       // hairs and fibres: short thin dark curves
    int rulers = 0;       // 0 or 1: a ruler along one of the picture's edges
    int labels = 0;       // 0 to 2: a label with text-like marks and a border
    int darkCorners = 0;  // 0 to 2: a dark region reaching in from a corner
    // The darkness of the strip's soft shadow beside it, a share of the light; 0 for none.
    double dropShadow = 0.0;
};

// What was drawn, in pixel coordinates (pixel (x, y) covers x - 0.5 .. x + 0.5, y down).
struct StripPhotoTruth {
    double bend = 0.0;     // 4000 x sagitta / chord of the centreline, = 2000 tan(arc / 4)
    double radius = 0.0;   // the centreline's radius, infinity for a straight strip
    double chord = 0.0;    // between the centreline's ends
    double sagitta = 0.0;  // chord's middle to the centreline's middle, 0 for a straight strip
    double arcDeg = 0.0;
    double tiltDeg = 0.0;  // the chord's angle to the rows, -90 < tilt <= 90, positive rising to the right
    double thickness = 0.0;
    bool up = true;       // the arc's middle above its chord once the tilt is taken out
    double startX = 0.0;  // the centreline's ends: start is the left one (the upper one for a vertical chord)
    double startY = 0.0;
    double endX = 0.0;
    double endY = 0.0;
};

// Fills `image` (which must be empty) with the 24-bit picture of `spec` and `truth` with what it shows;
// false when the picture cannot be created (a size below 16 pixels or memory that cannot be had).
bool MakeStripPhoto(const StripPhotoSpec& spec, WorkingImage& image, StripPhotoTruth& truth);

struct StripPhotoEntry {
    std::string file;  // "dust-007.jpg": the category, a number, and the format by the extension
    std::string category;
    StripPhotoSpec spec;
};

// The categories, each one hazard or one kind of strip, and "mixed", all of them at random together.
const std::vector<std::string>& StripPhotoCategories();

// A few dozen pictures of at most 1 megapixel, each category several times: quick enough for the test suite.
std::vector<StripPhotoEntry> SmallStripPhotoSet();
// About two hundred pictures of 2 to 24 megapixels in several aspect ratios, portrait ones among them.
std::vector<StripPhotoEntry> FullStripPhotoSet();
// 125 JPEG photos of 5 to 24 megapixels past the full set's bounds, 25 of each kind: wires of 1.2-2.2 px
// under heavy noise and blur, strips only 25-40 % darker than their ground, every hazard at once, arcs of
// 200-290 degrees, and bends of 5-40 mM.
std::vector<StripPhotoEntry> HardStripPhotoSet();
// One 6000 x 4000 picture of the mixed kind, for timing: "speed-24mp.jpg".
std::vector<StripPhotoEntry> SpeedStripPhotoSet();

}  // namespace bowmeter
