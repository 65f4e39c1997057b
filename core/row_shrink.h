#pragma once
// One row of 0xFFRRGGBB words shrunk to fewer boxes, each close to the mean of its pixels: the row is
// halved (each pixel the rounded-up mean of a pair) while it is at least twice as wide as the boxes, and
// then each box, now one or two pixels wide, takes its pixel or the mean of its two. So a box's value is
// the mean over a box within a factor of two of its own, at a cost of a few operations a pixel, the same
// on every row. Halving leaves out a last unpaired pixel: fewer than 2^k of the rightmost pixels after k
// halvings, which a thumbnail can afford.

#include <cstdint>
#include <vector>

namespace bowmeter {

class RowShrinker {
  public:
    // Rows of `width` pixels into `boxes` boxes, 1 <= boxes <= width.
    RowShrinker(int width, int boxes);

    // Where a row is put before Shrink: `width` words, overwritten by Shrink.
    [[nodiscard]] std::uint32_t* Row() { return row_.data(); }

    // Writes the boxes of the row in Row() as three bytes each, red first.
    void Shrink(std::uint8_t* rgb);
    // The same for a row of `width` words elsewhere, left as it is: a 32-bit picture's own row (blue,
    // green, red and a top byte that plays no part).
    void ShrinkFrom(const std::uint8_t* words, std::uint8_t* rgb);

  private:
    // The last steps, from the row halved to `width` pixels.
    void Finish(int width, std::uint8_t* rgb);

    int width_;
    int boxes_;
    int halvings_ = 0;
    int halvedWidth_;
    std::vector<std::uint32_t> row_;    // the row, then the means of its neighbouring pixels
    std::vector<std::uint32_t> picks_;  // a box's word in row_: a pixel, or the mean of two
};

// The byte-wise rounded-up mean of two words, as SIMD's average instructions give it.
constexpr std::uint32_t MeanOfWords(std::uint32_t a, std::uint32_t b) {
    return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7FU);
}

}  // namespace bowmeter
