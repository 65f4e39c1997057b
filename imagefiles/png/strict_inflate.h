#pragma once
// Inflates a zlib stream a piece at a time, accepting exactly the streams that zlib's inflate accepts.
//
// The fast PNG path undoes the row filters band by band while the band's inflated bytes are still in the
// cache, so it needs an inflater that can stop and go on, and that is as strict as zlib, which libspng
// uses: libdeflate, for one, reads the fixed code's length symbols 286 and 287 and distance symbols 30 and
// 31, dynamic headers with more than 286 length or 30 distance symbols, an incomplete precode and the
// unused half of a one-symbol code, where zlib fails. On every stream that zlib refuses this inflater
// fails too, and the caller then leaves the file to libspng and its verdict.
//
// The inflated bytes pass through one buffer of the last 32 KiB (the farthest a back reference reaches)
// plus the largest piece asked for, so a picture of any size is inflated in a few hundred kilobytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace bowmeter {

class StrictInflater {
  public:
    // `zlibStream` is the whole stream (the two header bytes, the deflate data, the Adler-32) with nothing
    // after it; it must inflate to exactly `expectedBytes` bytes. Fill is never asked for more than
    // `largestPiece` bytes at once.
    StrictInflater(std::span<const std::uint8_t> zlibStream, std::uint64_t expectedBytes,
                   std::size_t largestPiece);
    StrictInflater(const StrictInflater&) = delete;
    StrictInflater& operator=(const StrictInflater&) = delete;
    ~StrictInflater();

    // False when the buffers could not be had or the zlib header is not one that zlib reads.
    [[nodiscard]] bool Ready() const { return !failed_; }

    // The inflated bytes not consumed yet, at least `bytes` of them (at most `largestPiece`); empty when the
    // stream is invalid or ends before that many bytes. The span is valid until the next call.
    std::span<const std::uint8_t> Fill(std::size_t bytes);

    // Marks the first `bytes` of what Fill returned as used.
    void Consume(std::size_t bytes);

    // Once all `expectedBytes` are consumed: true when the deflate data ended right there, the Adler-32
    // matches the bytes and nothing follows it.
    bool Finish();

  private:
    struct State;
    bool Produce(std::size_t goal);
    bool ProduceStored(std::size_t goal);
    bool ProduceCompressed(std::size_t goal);
    void MakeRoom(std::size_t bytes);

    std::unique_ptr<State> state_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t read_ = 0;  // the first byte not consumed
    std::size_t end_ = 0;   // the end of the bytes inflated so far
    std::uint64_t expected_ = 0;
    std::uint64_t produced_ = 0;
    std::uint32_t adler_ = 1;
    bool failed_ = false;
};

}  // namespace bowmeter
