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
// The stream may come in parts, as a PNG file's IDAT chunks hold it, read in place one after the other or
// handed over one at a time as they are read from the file; a part may be of any length, empty too, and the
// header, a symbol or the checksum may straddle parts. The
// bulk loop reads within one part; near a part's end the careful steps read across into the next.
//
// The inflated bytes pass through one buffer of the last 32 KiB (the farthest a back reference reaches)
// plus the largest piece asked for, so a picture of any size is inflated in a few hundred kilobytes. The
// bulk of each block is decoded by a loop that reads the input a 64-bit word at a time and several
// literals per word, two per table look-up where their codewords are short enough (DecodeFast); the last
// few bytes before the end of a piece or of the expected output, and the last bytes of input, go through
// careful steps that check each symbol against those ends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace bowmeter {

// Why the inflater stopped: each check that refuses a stream has its own status, so that a test or a
// fuzzer can tell which rule a stream broke. zlib refuses every one of these streams too, except the two
// that compare the stream with the expected size (kTooMuchOutput, kTooLittleOutput), which zlib does not
// know.
enum class InflateStatus : std::uint8_t {
    kOk,
    kOutOfMemory,              // the buffers could not be had
    kBadZlibHeader,            // not deflate, a window above 32 KiB, or the header check bits wrong
    kPresetDictionary,         // the header asks for a preset dictionary
    kBadBlockType,             // block type 3
    kBadStoredLength,          // a stored block's length and its complement disagree
    kTooManyLengthSymbols,     // a dynamic header with more than 286 literal/length symbols
    kTooManyDistanceSymbols,   // a dynamic header with more than 30 distance symbols
    kBadPrecode,               // the code-length code is over-subscribed or incomplete
    kRepeatWithoutLength,      // code-length symbol 16 with no length before it to repeat
    kTooManyCodeLengths,       // a repeat that runs past the lengths the header declares
    kNoEndOfBlockCode,         // the literal/length code has no codeword for end of block
    kBadLiteralLengthLengths,  // the literal/length code is over-subscribed or incomplete
    kBadDistanceLengths,       // the distance code is over-subscribed or incomplete
    kNoCodeword,               // input bits that no codeword of an incomplete code starts
    kRefusedLengthSymbol,      // the fixed code's length symbols 286 and 287
    kRefusedDistanceSymbol,    // the fixed code's distance symbols 30 and 31
    kDistanceTooFarBack,       // a back reference to before the first byte
    kTooMuchOutput,            // the stream inflates to more than the expected bytes
    kTooLittleOutput,          // the deflate data ends before the expected bytes
    kTruncatedInput,           // the zlib stream ends inside the deflate data or its checksum
    kBadChecksum,              // the Adler-32 does not match the inflated bytes
    kDataAfterStream,          // bytes follow the Adler-32
};

// The status as a short phrase, for test and fuzzer messages: "bad checksum".
const char* InflateStatusName(InflateStatus status);

// A stream whose parts are read as the inflating goes, so that a large file never needs to be in memory
// whole: each call gives the next part (of any length, empty too), which stays valid until the next call;
// nullopt once there are no more.
class InflateInput {
  public:
    virtual ~InflateInput() = default;
    virtual std::optional<std::span<const std::uint8_t>> NextPart() = 0;
};

class StrictInflater {
  public:
    // `zlibStream` is the whole stream (the two header bytes, the deflate data, the Adler-32) with nothing
    // after it; it must inflate to exactly `expectedBytes` bytes. Fill is never asked for more than
    // `largestPiece` bytes at once.
    StrictInflater(std::span<const std::uint8_t> zlibStream, std::uint64_t expectedBytes,
                   std::size_t largestPiece);
    // The same stream given as its parts in order. The parts and the list of them must stay as they are
    // while the inflater lives.
    StrictInflater(std::span<const std::span<const std::uint8_t>> zlibParts, std::uint64_t expectedBytes,
                   std::size_t largestPiece);
    // The same stream read from `input` as it is needed; `input` must outlive the inflater.
    StrictInflater(InflateInput& input, std::uint64_t expectedBytes, std::size_t largestPiece);
    StrictInflater(const StrictInflater&) = delete;
    StrictInflater& operator=(const StrictInflater&) = delete;
    ~StrictInflater();

    // False when the buffers could not be had or the zlib header is not one that zlib reads.
    [[nodiscard]] bool Ready() const { return status_ == InflateStatus::kOk; }
    // kOk until a call fails; then why it failed.
    [[nodiscard]] InflateStatus Status() const { return status_; }

    // The inflated bytes not consumed yet, at least `bytes` of them (at most `largestPiece`) and at most a
    // back reference's worth more; empty when the stream is invalid or ends before that many bytes. Every
    // byte handed out comes from the stream's own bits. The span is valid until the next call.
    std::span<const std::uint8_t> Fill(std::size_t bytes);

    // Marks the first `bytes` of what Fill returned as used.
    void Consume(std::size_t bytes);

    // Once all `expectedBytes` are consumed: true when the deflate data ended right there, the Adler-32
    // matches the bytes and nothing follows it; otherwise Status() says what was wrong.
    bool Finish();

  private:
    struct State;
    void Start(std::size_t largestPiece);
    InflateStatus Produce(std::size_t goal);
    InflateStatus ProduceStored(std::size_t goal);
    InflateStatus ProduceCompressed(std::size_t goal);
    void MakeRoom(std::size_t bytes);

    std::unique_ptr<State> state_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t read_ = 0;  // the first byte not consumed
    std::size_t end_ = 0;   // the end of the bytes inflated so far
    std::uint64_t expected_ = 0;
    std::uint64_t produced_ = 0;
    std::uint32_t adler_ = 1;
    InflateStatus status_ = InflateStatus::kOk;
};

}  // namespace bowmeter
