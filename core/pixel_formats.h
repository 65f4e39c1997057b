#pragma once
// How each depth stores a pixel in a row. Each format reads a pixel as a ColorRef, turns a colour into the
// value that the depth can store (`Encode`), and stores such a value (`Store`). The hot loops are templates
// over these formats, chosen once per command by `VisitPixelFormat`, so no pixel pays for a depth switch.
//
//  1, 4, 8 bits: an index into the colour table, packed from the most significant bit of each byte.
//               Encode picks the closest table entry (see ClosestIndex).
//  16 bits:     a little-endian word, red in bits 14-10, green 9-5, blue 4-0, bit 15 unused (stored as 0).
//               Encode keeps the top 5 bits of each channel; a read widens v to (v << 3) | (v >> 2), so
//               31 reads as 255 and white stays white.
//  24 bits:     blue, green, red bytes.
//  32 bits:     blue, green, red, top byte. A write always stores 255 in the top byte, so what the program
//               draws stays opaque in a picture whose top byte is alpha.

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/color.h"
#include "core/color_table.h"

namespace bowmeter {

template <int Depth>
struct IndexedFormat {
    static constexpr int kDepth = Depth;
    static constexpr int kPixelsPerByte = 8 / Depth;
    static constexpr std::uint32_t kMask = (1U << Depth) - 1;

    static std::uint32_t IndexAt(const std::uint8_t* row, int x) {
        const int shift = 8 - Depth * (x % kPixelsPerByte + 1);
        return (row[x / kPixelsPerByte] >> shift) & kMask;
    }
    static ColorRef Read(const std::uint8_t* row, int x, const ColorTable& table) {
        return ColorOf(table.entries[IndexAt(row, x)]);
    }
    static std::uint32_t Encode(ColorRef color, const ColorTable& table) {
        return ClosestIndex(table, color);
    }
    static void Store(std::uint8_t* row, int x, std::uint32_t index) {
        const int shift = 8 - Depth * (x % kPixelsPerByte + 1);
        std::uint8_t& byte = row[x / kPixelsPerByte];
        byte = static_cast<std::uint8_t>((byte & ~(kMask << shift)) | ((index & kMask) << shift));
    }
};

using Format1 = IndexedFormat<1>;
using Format4 = IndexedFormat<4>;
using Format8 = IndexedFormat<8>;

struct Format16 {
    static constexpr int kDepth = 16;
    static std::uint32_t WordAt(const std::uint8_t* row, int x) {
        const std::uint8_t* p = row + 2 * static_cast<std::ptrdiff_t>(x);
        return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
    }
    static constexpr std::uint32_t Widen(std::uint32_t v5) { return (v5 << 3) | (v5 >> 2); }
    static constexpr ColorRef ColorOfWord(std::uint32_t word) {
        return MakeColor(Widen((word >> 10) & 31), Widen((word >> 5) & 31), Widen(word & 31));
    }
    static ColorRef Read(const std::uint8_t* row, int x, const ColorTable& /*table*/) {
        return ColorOfWord(WordAt(row, x));
    }
    static constexpr std::uint32_t Encode(ColorRef color, const ColorTable& /*table*/ = {}) {
        return (static_cast<std::uint32_t>(RedOf(color) >> 3) << 10) |
               (static_cast<std::uint32_t>(GreenOf(color) >> 3) << 5) | (BlueOf(color) >> 3U);
    }
    static void Store(std::uint8_t* row, int x, std::uint32_t word) {
        std::uint8_t* p = row + 2 * static_cast<std::ptrdiff_t>(x);
        p[0] = static_cast<std::uint8_t>(word & 0xFF);
        p[1] = static_cast<std::uint8_t>((word >> 8) & 0x7F);
    }
};

struct Format24 {
    static constexpr int kDepth = 24;
    static ColorRef Read(const std::uint8_t* row, int x, const ColorTable& /*table*/) {
        const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
        return MakeColor(p[2], p[1], p[0]);
    }
    // Stored as the bytes blue, green, red: the value 0x00RRGGBB.
    static constexpr std::uint32_t Encode(ColorRef color, const ColorTable& /*table*/ = {}) {
        return (static_cast<std::uint32_t>(RedOf(color)) << 16) | (GreenOf(color) << 8U) | BlueOf(color);
    }
    static void Store(std::uint8_t* row, int x, std::uint32_t bgr) {
        std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
        p[0] = static_cast<std::uint8_t>(bgr & 0xFF);
        p[1] = static_cast<std::uint8_t>((bgr >> 8) & 0xFF);
        p[2] = static_cast<std::uint8_t>((bgr >> 16) & 0xFF);
    }
};

struct Format32 {
    static constexpr int kDepth = 32;
    static ColorRef Read(const std::uint8_t* row, int x, const ColorTable& /*table*/) {
        const std::uint8_t* p = row + 4 * static_cast<std::ptrdiff_t>(x);
        return MakeColor(p[2], p[1], p[0]);
    }
    // The little-endian word blue, green, red, 255.
    static constexpr std::uint32_t Encode(ColorRef color, const ColorTable& /*table*/ = {}) {
        return 0xFF000000U | Format24::Encode(color);
    }
    static void Store(std::uint8_t* row, int x, std::uint32_t word) {
        std::uint8_t* p = row + 4 * static_cast<std::ptrdiff_t>(x);
        p[0] = static_cast<std::uint8_t>(word & 0xFF);
        p[1] = static_cast<std::uint8_t>((word >> 8) & 0xFF);
        p[2] = static_cast<std::uint8_t>((word >> 16) & 0xFF);
        p[3] = static_cast<std::uint8_t>(word >> 24);
    }
};

// Calls visitor(Format{}) with the format of `depth`; returns false for a depth that no picture has.
template <class Visitor>
bool VisitPixelFormat(int depth, Visitor&& visitor) {
    switch (depth) {
        case 1:
            std::forward<Visitor>(visitor)(Format1{});
            return true;
        case 4:
            std::forward<Visitor>(visitor)(Format4{});
            return true;
        case 8:
            std::forward<Visitor>(visitor)(Format8{});
            return true;
        case 16:
            std::forward<Visitor>(visitor)(Format16{});
            return true;
        case 24:
            std::forward<Visitor>(visitor)(Format24{});
            return true;
        case 32:
            std::forward<Visitor>(visitor)(Format32{});
            return true;
        default:
            return false;
    }
}

}  // namespace bowmeter
