#pragma once
// One zlib stream compressed on several threads: the input comes in bands, each band is deflated on its
// own (a fresh window, the same level and strategy) and ends with a sync flush, which closes it on a byte
// boundary without ending the stream, so that the bands laid end to end form one raw deflate stream. The
// last band ends the stream; the zlib header goes before the first and the Adler-32 of all the input
// after the last. Standard inflaters read the result as any other zlib stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace bowmeter {

// The two bytes of a zlib header for deflate with a 32 KiB window at `zlibLevel`.
std::array<std::uint8_t, 2> ZlibHeader(int zlibLevel);

// Makes band `index` of the input into `out` (which arrives empty). Runs on worker threads, several bands
// at once; must not throw anything but std::bad_alloc.
using BandMaker = std::function<void(std::size_t index, std::vector<std::uint8_t>& out)>;
// Takes the next piece of the zlib stream, on the calling thread and in order; false (a failed write)
// stops the compression.
using StreamPieceSink = std::function<bool(std::span<const std::uint8_t> piece)>;

enum class BandedDeflateStatus : std::uint8_t {
    kOk,
    kNoThreads,  // no worker thread could be started; nothing was given to the sink
    kOutOfMemory,
    kZlibFailed,
    kSinkFailed,
};

// Compresses `bandCount` (at least 1) bands on `threads` worker threads (at least 1), handing the stream
// to `sink` band by band as the bands are done in order. At most two bands per thread are made or wait
// at any time.
BandedDeflateStatus DeflateInBands(std::size_t bandCount, int threads, int zlibLevel, int zlibStrategy,
                                   const BandMaker& makeBand, const StreamPieceSink& sink);

}  // namespace bowmeter
