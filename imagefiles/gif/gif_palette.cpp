#include "imagefiles/gif/gif_palette.h"

#include <array>

namespace bowmeter {

namespace {

constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 51;
constexpr int kCubeEntries = kCubeLevels * kCubeLevels * kCubeLevels;
constexpr int kExtraGreys = 256 - kCubeEntries;

// Greys spread over 0..255 apart from the cube's: 255 * i / 41 for i = 1..40, none a multiple of 51.
constexpr int ExtraGrey(int i) { return (255 * (i + 1) + 20) / (kExtraGreys + 1); }

ColorTable MakePalette() {
    ColorTable table;
    table.size = 256;
    for (int r = 0; r < kCubeLevels; ++r) {
        for (int g = 0; g < kCubeLevels; ++g) {
            for (int b = 0; b < kCubeLevels; ++b) {
                const int index = (r * kCubeLevels + g) * kCubeLevels + b;
                table.entries[static_cast<std::size_t>(index)] = RgbQuad{
                    static_cast<std::uint8_t>(b * kCubeStep), static_cast<std::uint8_t>(g * kCubeStep),
                    static_cast<std::uint8_t>(r * kCubeStep), 0};
            }
        }
    }
    for (int i = 0; i < kExtraGreys; ++i) {
        const auto grey = static_cast<std::uint8_t>(ExtraGrey(i));
        const int index = kCubeEntries + i;
        table.entries[static_cast<std::size_t>(index)] = RgbQuad{grey, grey, grey, 0};
    }
    return table;
}

// The distance from a colour to the grey g is 3g^2 - 2g(r+g+b) plus a term that is the same for every
// grey, so the closest grey depends on the sum alone: for each sum, the grey entry (cube or extra) that
// is closest, the lowest index on a tie.
struct GreyChoice {
    std::uint8_t index;
    std::uint8_t level;
};

std::array<GreyChoice, 766> MakeGreyChoices(const ColorTable& palette) {
    std::array<GreyChoice, 766> choices{};
    for (int sum = 0; sum <= 765; ++sum) {
        long best = 0;
        int bestIndex = -1;
        for (int i = 0; i < 256; ++i) {
            const RgbQuad& q = palette.entries[static_cast<std::size_t>(i)];
            if (q.red != q.green || q.green != q.blue) {
                continue;
            }
            const long g = q.red;
            const long cost = 3 * g * g - 2 * g * sum;
            if (bestIndex < 0 || cost < best) {
                best = cost;
                bestIndex = i;
            }
        }
        const auto level = palette.entries[static_cast<std::size_t>(bestIndex)].red;
        choices[static_cast<std::size_t>(sum)] = GreyChoice{static_cast<std::uint8_t>(bestIndex), level};
    }
    return choices;
}

int Squared(int v) { return v * v; }

}  // namespace

const ColorTable& FixedGifPalette() {
    static const ColorTable palette = MakePalette();
    return palette;
}

std::uint8_t FixedGifPaletteIndex(ColorRef color) {
    static const std::array<GreyChoice, 766> greys = MakeGreyChoices(FixedGifPalette());
    const int red = RedOf(color);
    const int green = GreenOf(color);
    const int blue = BlueOf(color);
    // The cube's closest entry is the closest level in each channel; the midpoints between levels are
    // never whole numbers, so there is no tie within the cube.
    const int r = (red + kCubeStep / 2) / kCubeStep;
    const int g = (green + kCubeStep / 2) / kCubeStep;
    const int b = (blue + kCubeStep / 2) / kCubeStep;
    const int cubeIndex = (r * kCubeLevels + g) * kCubeLevels + b;
    const int cubeDistance =
        Squared(red - r * kCubeStep) + Squared(green - g * kCubeStep) + Squared(blue - b * kCubeStep);
    const int sum = red + green + blue;
    const GreyChoice grey = greys[static_cast<std::size_t>(sum)];
    const int greyDistance =
        Squared(red - grey.level) + Squared(green - grey.level) + Squared(blue - grey.level);
    if (greyDistance < cubeDistance || (greyDistance == cubeDistance && grey.index < cubeIndex)) {
        return grey.index;
    }
    return static_cast<std::uint8_t>(cubeIndex);
}

}  // namespace bowmeter
