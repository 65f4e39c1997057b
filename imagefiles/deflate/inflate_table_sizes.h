#pragma once
// The sizes of the strict inflater's Huffman tables. Each code is looked up in a root table indexed by its
// next `RootBits` input bits; a root entry whose bits start longer codewords points to a subtable as large
// as the longest of them needs. How many entries the root table and all subtables take together depends
// on the code; the most that any complete code of n symbols and codewords of at most 15 bits can take is
// what zlib's `enough` program computes for (n, root bits, 15). The tests compute the same bound again
// from first principles and check these numbers against it.

#include <cstddef>

namespace bowmeter::inflate_tables {

// The literal/length code: 286 symbols at most in a dynamic block, codewords of up to 15 bits. 11 root
// bits take nearly every literal of a photo's code in one look-up, four of them in the 56 bits of one
// refill, and the table (9.1 KiB) stays in the first-level cache with the others.
inline constexpr int kLiteralLengthRootBits = 11;
inline constexpr std::size_t kLiteralLengthEntries = 2340;  // enough 286 11 15

// The distance code: 30 symbols at most, codewords of up to 15 bits.
inline constexpr int kDistanceRootBits = 8;
inline constexpr std::size_t kDistanceEntries = 400;  // enough 30 8 15

// The code-length code (the precode): 19 symbols, codewords of at most 7 bits, so its root table of
// 2^7 entries holds every codeword and no subtable is ever needed.
inline constexpr int kPrecodeRootBits = 7;
inline constexpr std::size_t kPrecodeEntries = std::size_t{1} << kPrecodeRootBits;

}  // namespace bowmeter::inflate_tables
