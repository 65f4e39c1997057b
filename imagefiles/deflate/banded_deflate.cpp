#include "imagefiles/deflate/banded_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <mutex>
#include <new>
#include <system_error>

#include "imagefiles/deflate/band_deflater.h"
#include "threads/ordered_runner.h"

namespace bowmeter {

namespace {

struct CompressedBand {
    std::vector<std::uint8_t> bytes;
    std::uint32_t adler = 1;  // of the band's own input alone
    std::size_t inputBytes = 0;
};

// Band buffers handed back once their band is delivered, for later bands to fill: a fresh buffer of a
// megabyte or more costs the system a page fault and a cleared page every 4 KiB. There are never more
// than the bands outstanding at once.
class BufferPool {
  public:
    std::vector<std::uint8_t> Take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) {
            return {};
        }
        std::vector<std::uint8_t> buffer = std::move(spare_.back());
        spare_.pop_back();
        buffer.clear();
        return buffer;
    }
    void Give(std::vector<std::uint8_t>&& buffer) {
        const std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(buffer));
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> spare_;
};

// What one thread keeps from band to band.
struct BandScratch {
    BandDeflater deflater;
    std::vector<std::uint8_t> input;
};

CompressedBand CompressBand(std::size_t index, std::size_t bandCount, const BandPieceMaker& makePiece,
                            BandScratch& scratch, BufferPool& pool) {
    CompressedBand band;
    band.bytes = pool.Take();
    if (index == 0) {
        const std::array<std::uint8_t, 2> header = ZlibHeader();
        band.bytes.assign(header.begin(), header.end());
    }
    for (std::size_t piece = 0;; ++piece) {
        const BandPiece made = makePiece(index, piece, scratch.input, scratch.deflater);
        const std::span<const std::uint8_t> own =
            std::span<const std::uint8_t>(scratch.input).subspan(made.historyBytes);
        band.adler = static_cast<std::uint32_t>(libdeflate_adler32(band.adler, own.data(), own.size()));
        band.inputBytes += own.size();
        scratch.deflater.Compress(scratch.input, made.historyBytes, !made.more && index + 1 == bandCount,
                                  band.bytes);
        if (!made.more) {
            return band;
        }
    }
}

// Thrown from the hand-over when the sink fails, to stop the work.
struct SinkFailed {};

// Hands one band on to the sink, with the trailer after the last; throws SinkFailed.
class StreamAssembler {
  public:
    StreamAssembler(std::size_t bandCount, const StreamPieceSink& sink)
        : bandCount_(bandCount), sink_(sink) {}

    void Deliver(std::size_t index, const CompressedBand& band) {
        adler_ = static_cast<std::uint32_t>(
            adler32_combine(adler_, band.adler, static_cast<z_off_t>(band.inputBytes)));
        if (!sink_(band.bytes)) {
            throw SinkFailed{};
        }
        if (index + 1 == bandCount_) {
            const std::array<std::uint8_t, 4> trailer = {
                static_cast<std::uint8_t>(adler_ >> 24), static_cast<std::uint8_t>(adler_ >> 16),
                static_cast<std::uint8_t>(adler_ >> 8), static_cast<std::uint8_t>(adler_)};
            if (!sink_(trailer)) {
                throw SinkFailed{};
            }
        }
    }

  private:
    std::size_t bandCount_;
    const StreamPieceSink& sink_;
    std::uint32_t adler_ = 1;
};

void DeflateOnThisThread(std::size_t bandCount, const BandPieceMaker& makePiece, StreamAssembler& assembler,
                         BufferPool& pool) {
    // Kept from save to save on this thread (a batch's worker saves picture after picture this way): a
    // fresh deflater clears its quarter-megabyte table, and fresh buffers cost a page fault every 4 KiB,
    // about a millisecond a save. Each band starts the deflater afresh, so nothing of a save is seen by
    // the next; what is kept is about a megabyte.
    thread_local BandScratch scratch;
    for (std::size_t index = 0; index < bandCount; ++index) {
        CompressedBand band = CompressBand(index, bandCount, makePiece, scratch, pool);
        assembler.Deliver(index, band);
        pool.Give(std::move(band.bytes));
    }
}

}  // namespace

std::array<std::uint8_t, 2> ZlibHeader() {
    // Deflate with a 32 KiB window, level class 0 (fastest), and the check bits that make the two bytes a
    // multiple of 31.
    const unsigned cmf = 0x78;
    unsigned flg = 0;
    flg += 31 - (cmf * 256 + flg) % 31;
    return {static_cast<std::uint8_t>(cmf), static_cast<std::uint8_t>(flg)};
}

BandedDeflateStatus DeflateInBands(std::size_t bandCount, int threads, const BandMaker& makeBand,
                                   const StreamPieceSink& sink) {
    const BandPieceMaker wholeBands = [&makeBand](std::size_t index, std::size_t /*piece*/,
                                                  std::vector<std::uint8_t>& out, BandDeflater& deflater) {
        return BandPiece{makeBand(index, out, deflater), false};
    };
    return DeflateInBands(bandCount, threads, wholeBands, sink);
}

BandedDeflateStatus DeflateInBands(std::size_t bandCount, int threads, const BandPieceMaker& makePiece,
                                   const StreamPieceSink& sink) {
    StreamAssembler assembler(bandCount, sink);
    BufferPool pool;
    try {
        if (threads <= 1 || bandCount < 2) {
            DeflateOnThisThread(bandCount, makePiece, assembler, pool);
            return BandedDeflateStatus::kOk;
        }
        OrderedRunner<CompressedBand> runner(bandCount, threads, 2 * static_cast<std::size_t>(threads));
        try {
            runner.Run(
                [&](std::size_t index) {
                    // Each worker's own, freed when the worker ends with the run.
                    thread_local BandScratch scratch;
                    return CompressBand(index, bandCount, makePiece, scratch, pool);
                },
                [&](std::size_t index, CompressedBand&& band) {
                    assembler.Deliver(index, band);
                    pool.Give(std::move(band.bytes));
                });
        } catch (const std::system_error&) {
            // Thrown only when no worker thread could be started, so before any band was handed on.
            DeflateOnThisThread(bandCount, makePiece, assembler, pool);
        }
    } catch (const std::bad_alloc&) {
        return BandedDeflateStatus::kOutOfMemory;
    } catch (const SinkFailed&) {
        return BandedDeflateStatus::kSinkFailed;
    }
    return BandedDeflateStatus::kOk;
}

}  // namespace bowmeter
