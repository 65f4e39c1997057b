#pragma once
// The pseudo-random numbers the generated pictures are drawn with: xorshift64, so that a picture of one
// seed is the same on every machine and in every build.

#include <cstdint>

namespace bowmeter {

class RandomSequence {
  public:
    explicit RandomSequence(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // A number in [0, n).
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

  private:
    std::uint64_t state_;
};

}  // namespace bowmeter
