#pragma once
// One zlib stream compressed on several threads: the input comes in bands, each band is compressed on its
// own by a BandDeflater, with the last 32 KiB of the input before it as the history its matches may reach
// into, and ends with an empty stored block, which closes it on a byte boundary without ending the stream,
// so that the bands laid end to end form one raw deflate stream. The last band ends the stream; the zlib
// header goes before the first and the Adler-32 of all the input after the last. Standard inflaters read
// the result as any other zlib stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace bowmeter {

class BandDeflater;

// The two bytes of a zlib header for deflate with a 32 KiB window, marked as compressed fastest.
std::array<std::uint8_t, 2> ZlibHeader();

// The history a band is given: this much of the input before it, as much as deflate's window reaches.
inline constexpr std::size_t kBandHistoryBytes = std::size_t{32} << 10;

// Makes band `index` of the input into `out`, which holds what the thread's last band left (so that a
// buffer of the same size is not cleared again; the maker sets its size): the input just before the band, at
// least kBandHistoryBytes of it or all there is (only the last kBandHistoryBytes are used), then the
// band's own input; returns how many bytes of history it put first. `deflater` is the thread's own, free
// to use while the band is made (to measure filters with). Runs on worker threads, several bands at once;
// must not throw anything but std::bad_alloc.
using BandMaker =
    std::function<std::size_t(std::size_t index, std::vector<std::uint8_t>& out, BandDeflater& deflater)>;
// A band made a piece at a time, so that a thread holds one piece and its history instead of a whole
// band: piece `piece` (0, 1, ... in turn) of band `index` into `out`, as BandMaker makes a whole band, the
// input just before the piece first. Each piece is compressed on its own, its matches reaching into the
// history. `more` when the band has pieces after this one.
struct BandPiece {
    std::size_t historyBytes;
    bool more;
};
using BandPieceMaker = std::function<BandPiece(std::size_t index, std::size_t piece,
                                               std::vector<std::uint8_t>& out, BandDeflater& deflater)>;
// Takes the next piece of the zlib stream, on the calling thread and in order; false (a failed write)
// stops the compression.
using StreamPieceSink = std::function<bool(std::span<const std::uint8_t> piece)>;

enum class BandedDeflateStatus : std::uint8_t {
    kOk,
    kOutOfMemory,
    kSinkFailed,
};

// Compresses `bandCount` (at least 1) bands on `threads` worker threads, handing the stream to `sink` band
// by band as the bands are done in order. At most two bands per thread are made or wait at any time,
// so that the other threads go on past a band whose thread the system holds up for a while (four a thread
// were no faster on Save/photo/24 and Save/rgb/24, and held twice the compressed bytes of a photo). With
// one thread, or when no worker thread can be started, the bands are compressed in turn on the calling
// thread.
BandedDeflateStatus DeflateInBands(std::size_t bandCount, int threads, const BandMaker& makeBand,
                                   const StreamPieceSink& sink);
// The same with bands made in pieces.
BandedDeflateStatus DeflateInBands(std::size_t bandCount, int threads, const BandPieceMaker& makePiece,
                                   const StreamPieceSink& sink);

}  // namespace bowmeter
