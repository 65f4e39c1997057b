#include "core/dark_components.h"

#include <algorithm>
#include <numeric>

namespace bowmeter {

namespace {

// A component that touches the picture's edge (a ruler, a label, a dark corner, a strip running out of
// the frame) counts as spanning this share of its columns when the widest is chosen.
constexpr double kBorderWeight = 0.5;
// Components of fewer reduced pixels than this are dust and play no part in the choice.
constexpr std::int64_t kDustPixels = 4;
class UnionFind {
  public:
    int Add() {
        parent_.push_back(static_cast<int>(parent_.size()));
        return parent_.back();
    }
    int Find(int i) {
        while (parent_[static_cast<std::size_t>(i)] != i) {
            auto& p = parent_[static_cast<std::size_t>(i)];
            p = parent_[static_cast<std::size_t>(p)];
            i = p;
        }
        return i;
    }
    void Join(int a, int b) {
        a = Find(a);
        b = Find(b);
        if (a != b) {
            parent_[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
        }
    }

  private:
    std::vector<int> parent_;
};

}  // namespace

DarkComponents FindDarkComponents(const ReducedPicture& picture, int threshold) {
    DarkComponents result;
    UnionFind sets;
    std::size_t previousBegin = 0;  // the previous row's runs are runs[previousBegin, rowBegin)
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t rowBegin = result.runs.size();
        const std::uint8_t* row =
            picture.levels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
        for (int x = 0; x < picture.width;) {
            if (row[x] > threshold) {
                ++x;
                continue;
            }
            const int begin = x;
            while (x < picture.width && row[x] <= threshold) {
                ++x;
            }
            if (result.runs.size() >= kMaxDarkRuns) {
                result.tooMany = true;
                result.runs.clear();
                return result;
            }
            result.darkPixels += x - begin;
            result.runs.push_back(
                {y, static_cast<std::int16_t>(begin), static_cast<std::int16_t>(x), sets.Add()});
        }
        // Runs of neighbouring rows touch (8-connected) when their column ranges overlap or meet at a corner.
        std::size_t p = previousBegin;
        for (std::size_t c = rowBegin; c < result.runs.size(); ++c) {
            const DarkRun& run = result.runs[c];
            while (p < rowBegin && result.runs[p].end < run.begin) {
                ++p;
            }
            for (std::size_t q = p; q < rowBegin && result.runs[q].begin <= run.end; ++q) {
                sets.Join(run.component, result.runs[q].component);
            }
        }
        previousBegin = rowBegin;
    }
    // Number the sets 0, 1, ... in order of their first run, and gather each one's extent. A set is
    // named by the index of one of its runs, so `number` needs one entry per run.
    std::vector<int> number(result.runs.size(), -1);
    for (std::size_t i = 0; i < result.runs.size(); ++i) {
        DarkRun& run = result.runs[i];
        const int root = sets.Find(run.component);
        int& n = number[static_cast<std::size_t>(root)];
        if (n < 0) {
            n = static_cast<int>(result.components.size());
            result.components.push_back({run.begin, run.end - 1, run.y, run.y, 0, false});
        }
        run.component = n;
        DarkComponent& c = result.components[static_cast<std::size_t>(n)];
        c.minX = std::min(c.minX, static_cast<int>(run.begin));
        c.maxX = std::max(c.maxX, run.end - 1);
        c.minY = std::min(c.minY, run.y);
        c.maxY = std::max(c.maxY, run.y);
        c.pixels += run.end - run.begin;
        c.touchesBorder = c.touchesBorder || run.begin == 0 || run.end == picture.width || run.y == 0 ||
                          run.y == picture.height - 1;
    }
    return result;
}

double WeightedSpan(const DarkComponent& c) { return c.Span() * (c.touchesBorder ? kBorderWeight : 1.0); }

std::vector<int> StripCandidates(const DarkComponents& found, std::size_t most) {
    std::vector<int> order;
    for (std::size_t i = 0; i < found.components.size(); ++i) {
        if (found.components[i].pixels >= kDustPixels) {
            order.push_back(static_cast<int>(i));
        }
    }
    const auto span = [&](int i) { return WeightedSpan(found.components[static_cast<std::size_t>(i)]); };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return span(a) > span(b); });
    std::vector<int> candidates;
    for (const int i : order) {
        if (candidates.size() == most || span(i) < kCandidateShare * span(order.front())) {
            break;
        }
        candidates.push_back(i);
    }
    return candidates;
}

std::vector<FitPoint> ComponentPoints(const DarkComponents& found, int index, const ReducedPicture& reduced) {
    if (index < 0) {
        return {};
    }
    const DarkComponent& c = found.components[static_cast<std::size_t>(index)];
    const std::int64_t stride =
        std::max<std::int64_t>(1, c.pixels / static_cast<std::int64_t>(kMaxComponentPoints));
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

}  // namespace bowmeter
