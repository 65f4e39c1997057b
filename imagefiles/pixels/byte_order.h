/*
 * Turns 16- and 32-bit numbers into file bytes and back by shifting one byte at a time, so neither
 * the machine's byte order nor the alignment of the pointer matters. The callers must provide 2 or
 * 4 accessible bytes; nothing here checks a length.
 */
#pragma once
// Reading and writing multi-byte numbers stored in a file in a fixed byte order, whatever the machine's.

#include <cstdint>

namespace bowmeter {

inline std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
    // Widening before the shift matters: a byte of 0x80 or more shifted by 24 as a plain int would
    // reach the sign bit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::uint16_t LoadLittleEndian16(const std::uint8_t* p) {
    // The bytes 34 12 (hex) give 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadLittleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

inline void StoreBigEndian32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

inline void StoreLittleEndian16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreLittleEndian32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace bowmeter
