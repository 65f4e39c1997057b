#pragma once
// Rows of a picture as 0xFFRRGGBB words, the form that the window paints and the thumbnails shrink: the
// per-depth conversions that run over whole rows, faster than a pixel read at a time.

#include <cstdint>

#include "core/color_table.h"

namespace bowmeter {

// `count` pixels of 24 bits (blue, green, red bytes) as words.
void BgrToWords(const std::uint8_t* bgr, int count, std::uint32_t* words);

// The words of the 256 entries of an 8-bit picture's colour table (as a pixel read gives them), for
// IndexedToWords.
struct IndexWords {
    std::uint32_t word[256];
};
IndexWords WordsOfTable(const ColorTable& table);

// `count` pixels of 8 bits as the words of their indices.
void IndexedToWords(const std::uint8_t* indices, int count, const IndexWords& words, std::uint32_t* out);

}  // namespace bowmeter
