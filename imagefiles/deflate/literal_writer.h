#pragma once
// Writes runs of literals under one block's Huffman code, all of whose byte codes are at most
// kMaxLiteralWriterBits long, so that four literals go out between two flushes of the bit writer. Most of
// a photo's compressed data is such runs, and writing them is most of the time of its save.
//
// With AVX-512 VBMI the codes of 64 literals are looked up at once (byte tables in registers), joined four
// by four in the vector registers, and each group's place in the output (its shift within a byte, the bytes
// the writer moves on after it) worked out from the lengths there, so that putting a group takes an or, a
// store and a shift. Without it, each literal's code and length come from one table, four put a flush.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "imagefiles/deflate/bit_writer.h"

namespace bowmeter {

inline constexpr int kMaxLiteralWriterBits = 14;

class LiteralWriter {
  public:
    // `codes` are bit-reversed as the writer sends them; every byte's length is at most
    // kMaxLiteralWriterBits (0 for a byte that does not occur).
    LiteralWriter(std::span<const std::uint16_t, 256> codes, std::span<const std::uint8_t, 256> lengths);

    // Returns the writer after the literals. The writer goes in and out by value: one whose address the
    // caller gave away would be read back from memory after every byte store.
    [[nodiscard]] BitWriter Write(const std::uint8_t* literals, std::size_t count, BitWriter writer) const;

  private:
    std::array<std::uint32_t, 256> packed_{};  // code | length << 16
    // The code's low and high bytes and the length, each as a byte table of its own for the vector lookup.
    alignas(64) std::array<std::uint8_t, 256> low_{};
    alignas(64) std::array<std::uint8_t, 256> high_{};
    alignas(64) std::array<std::uint8_t, 256> length_{};
};

}  // namespace bowmeter
