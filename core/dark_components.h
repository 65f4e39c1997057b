#pragma once
// The dark objects of a (reduced, flattened) picture: its pixels at or below a threshold, joined into
// 8-connected components by runs, so that labelling costs a pass over the rows and memory per run, not
// per pixel.

#include <cstdint>
#include <vector>

#include "core/fit_point.h"
#include "core/reduced_picture.h"

namespace bowmeter {

struct DarkRun {
    std::int32_t y = 0;
    std::int16_t begin = 0;  // first dark x
    std::int16_t end = 0;    // one past the last dark x
    std::int32_t component = 0;
};

struct DarkComponent {
    int minX = 0;
    int maxX = 0;
    int minY = 0;
    int maxY = 0;
    std::int64_t pixels = 0;
    bool touchesBorder = false;  // holds a pixel of the picture's outermost rows or columns
    [[nodiscard]] int Span() const { return maxX - minX + 1; }  // columns it spans
};

struct DarkComponents {
    std::vector<DarkComponent> components;
    std::vector<DarkRun> runs;  // row by row; each names its component
    std::int64_t darkPixels = 0;
    bool tooMany = false;  // more runs than kMaxDarkRuns: labelling stopped, `components` is empty
};

// A picture whose dark pixels break into more runs than this is noise, not a strip on a ground.
inline constexpr std::size_t kMaxDarkRuns = std::size_t{1} << 20;

// The components of the pixels whose level is at most `threshold`. The reduced copy is at most 32767
// pixels wide (ReducePicture keeps it near 2000).
DarkComponents FindDarkComponents(const ReducedPicture& picture, int threshold);

// How far a component reaches across the picture when the strip is sought: the columns it spans, half
// of them for one on the picture's edge (a ruler, a label, a dark corner, though a strip may run out of
// the frame too).
double WeightedSpan(const DarkComponent& component);

// The components that may be the strip, widest first: at most `most`, none of fewer than a few pixels
// (dust), none of less than kCandidateShare of the widest's weighted span.
inline constexpr double kCandidateShare = 0.5;
std::vector<int> StripCandidates(const DarkComponents& found, std::size_t most);

// The pixels of component `index` as picture coordinates of their reduced pixels' centres, evenly
// thinned out to at most kMaxComponentPoints; none for index -1.
inline constexpr std::size_t kMaxComponentPoints = 5000;
std::vector<FitPoint> ComponentPoints(const DarkComponents& found, int index, const ReducedPicture& reduced);

}  // namespace bowmeter
