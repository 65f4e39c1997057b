#pragma once
// Colour values as the measurement sees them: 0x00BBGGRR, red in the low byte, top byte zero.

#include <cstdint>

namespace bowmeter {

using ColorRef = std::uint32_t;

inline constexpr ColorRef kWhite = 0xFFFFFF;
inline constexpr ColorRef kBlack = 0x000000;
inline constexpr ColorRef kYellow = 0x00FFFF;
inline constexpr ColorRef kBlue = 0xFF0000;
inline constexpr ColorRef kRed = 0x0000FF;
// What a pixel read outside the picture returns.
inline constexpr ColorRef kInvalidColor = 0xFFFFFFFF;

constexpr std::uint8_t RedOf(ColorRef c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GreenOf(ColorRef c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t BlueOf(ColorRef c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }
constexpr ColorRef MakeColor(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

// One colour-table entry of an indexed picture, in memory order.
struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

constexpr ColorRef ColorOf(RgbQuad q) { return MakeColor(q.red, q.green, q.blue); }

}  // namespace bowmeter
