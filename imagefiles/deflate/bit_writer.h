#pragma once
// The bit writer of the band deflater: deflate's bits, lowest first, into a buffer with at least 8 bytes of
// room past the last whole byte, a 64-bit word stored at each flush.

#include <cstdint>
#include <cstring>

namespace bowmeter {

class BitWriter {
  public:
    BitWriter(std::uint8_t* out, std::uint64_t bits, int count) : out_(out), bits_(bits), count_(count) {}

    // At most 56 bits in all between two Flush calls.
    void Put(std::uint64_t value, int count) {
        bits_ |= value << count_;
        count_ += count;
    }
    // The whole bytes out, without a branch: fewer than 64 bits are held, so the whole bytes' bits are
    // count & 56.
    void Flush() {
        std::memcpy(out_, &bits_, 8);
        out_ += count_ >> 3;
        bits_ >>= count_ & 56;
        count_ &= 7;
    }
    // The bits up to the next byte boundary as zeros, flushed.
    void Align() {
        Flush();
        count_ = (count_ + 7) & ~7;
        Flush();
    }
    [[nodiscard]] std::uint8_t* End() const { return out_; }
    [[nodiscard]] std::uint64_t Bits() const { return bits_; }
    [[nodiscard]] int Count() const { return count_; }

  private:
    std::uint8_t* out_;
    std::uint64_t bits_;
    int count_;
};

}  // namespace bowmeter
