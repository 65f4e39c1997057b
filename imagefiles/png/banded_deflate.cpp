#include "imagefiles/png/banded_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace bowmeter {

namespace {

struct CompressedBand {
    std::vector<std::uint8_t> bytes;
    std::uint32_t adler = 1;  // of the band's input alone
    std::size_t inputBytes = 0;
    bool done = false;
};

// Deflates one band with a reset stream: a sync flush at its end, or the stream's end for the last band.
// Z_OK, or zlib's error.
int DeflateBand(z_stream& stream, std::span<const std::uint8_t> input, bool last,
                std::vector<std::uint8_t>& out) {
    if (const int status = deflateReset(&stream); status != Z_OK) {
        return status;
    }
    const std::size_t start = out.size();
    // Room for a band that compresses well, as the flat pictures of scans do; grown below, by doubling,
    // when it does not fit. Room for the worst case, deflateBound, would have every band zero a buffer of
    // its own size that it mostly never uses.
    const std::size_t room = std::min<std::size_t>(deflateBound(&stream, static_cast<uLong>(input.size())),
                                                   input.size() / 16 + (std::size_t{16} << 10));
    out.resize(start + room + 64);
    stream.next_in = const_cast<Bytef*>(input.data());  // zlib's interface is not const; it only reads
    stream.avail_in = static_cast<uInt>(input.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    std::size_t used = start;
    for (;;) {
        if (out.size() - used < 64) {
            out.resize(out.size() * 2);
        }
        stream.next_out = out.data() + used;
        stream.avail_out = static_cast<uInt>(out.size() - used);
        const int status = deflate(&stream, flush);
        used = out.size() - stream.avail_out;
        if (status == Z_STREAM_ERROR) {
            return status;
        }
        if (last ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0) {
            break;
        }
    }
    out.resize(used);
    return Z_OK;
}

// The bands in flight, shared by the workers and the thread that hands the stream on. Band i waits in
// slot i % slots until it has been handed on.
class BandBoard {
  public:
    BandBoard(std::size_t bandCount, std::size_t slots) : bandCount_(bandCount), slots_(slots) {}

    // The next band to make, or false when there is none or the work has stopped.
    bool Take(std::size_t& index) {
        std::unique_lock lock(mutex_);
        slotFree_.wait(lock,
                       [&] { return stopped_ || next_ >= bandCount_ || next_ < handedOn_ + slots_.size(); });
        if (stopped_ || next_ >= bandCount_) {
            return false;
        }
        index = next_++;
        return true;
    }
    void Put(std::size_t index, CompressedBand&& band) {
        {
            const std::lock_guard lock(mutex_);
            band.done = true;
            slots_[index % slots_.size()] = std::move(band);
        }
        bandDone_.notify_all();
    }
    // Waits for the next band in order; false when the work stopped first.
    bool Next(CompressedBand& band) {
        std::unique_lock lock(mutex_);
        CompressedBand& slot = slots_[handedOn_ % slots_.size()];
        bandDone_.wait(lock, [&] { return stopped_ || slot.done; });
        if (!slot.done) {
            return false;
        }
        band = std::move(slot);
        slot = CompressedBand{};
        return true;
    }
    void HandedOn() {
        {
            const std::lock_guard lock(mutex_);
            ++handedOn_;
        }
        slotFree_.notify_all();
    }
    // Stops the work with the first failure.
    void Stop(BandedDeflateStatus failure) {
        {
            const std::lock_guard lock(mutex_);
            if (!stopped_) {
                failure_ = failure;
                stopped_ = true;
            }
        }
        slotFree_.notify_all();
        bandDone_.notify_all();
    }
    BandedDeflateStatus Failure() {
        const std::lock_guard lock(mutex_);
        return failure_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable slotFree_;
    std::condition_variable bandDone_;
    const std::size_t bandCount_;
    std::vector<CompressedBand> slots_;
    std::size_t next_ = 0;
    std::size_t handedOn_ = 0;
    bool stopped_ = false;
    BandedDeflateStatus failure_ = BandedDeflateStatus::kOk;
};

void Work(BandBoard& board, std::size_t bandCount, int zlibLevel, int zlibStrategy,
          const BandMaker& makeBand) {
    z_stream stream{};
    if (const int status = deflateInit2(&stream, zlibLevel, Z_DEFLATED, -15, 8, zlibStrategy);
        status != Z_OK) {
        board.Stop(status == Z_MEM_ERROR ? BandedDeflateStatus::kOutOfMemory
                                         : BandedDeflateStatus::kZlibFailed);
        return;
    }
    std::vector<std::uint8_t> input;
    std::size_t index = 0;
    while (board.Take(index)) {
        CompressedBand band;
        int status = Z_OK;
        try {
            input.clear();
            makeBand(index, input);
            band.inputBytes = input.size();
            band.adler = libdeflate_adler32(1, input.data(), input.size());
            if (index == 0) {
                const std::array<std::uint8_t, 2> header = ZlibHeader(zlibLevel);
                band.bytes.assign(header.begin(), header.end());
            }
            status = DeflateBand(stream, input, index + 1 == bandCount, band.bytes);
        } catch (const std::bad_alloc&) {
            status = Z_MEM_ERROR;
        }
        if (status != Z_OK) {
            board.Stop(status == Z_MEM_ERROR ? BandedDeflateStatus::kOutOfMemory
                                             : BandedDeflateStatus::kZlibFailed);
            break;
        }
        board.Put(index, std::move(band));
    }
    deflateEnd(&stream);
}

}  // namespace

std::array<std::uint8_t, 2> ZlibHeader(int zlibLevel) {
    // Deflate with a 32 KiB window, the level class, and the check bits that make the two bytes a
    // multiple of 31.
    const int levelClass = zlibLevel <= 1 ? 0 : zlibLevel <= 5 ? 1 : zlibLevel == 6 ? 2 : 3;
    const unsigned cmf = 0x78;
    unsigned flg = static_cast<unsigned>(levelClass) << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    return {static_cast<std::uint8_t>(cmf), static_cast<std::uint8_t>(flg)};
}

BandedDeflateStatus DeflateInBands(std::size_t bandCount, int threads, int zlibLevel, int zlibStrategy,
                                   const BandMaker& makeBand, const StreamPieceSink& sink) {
    std::vector<std::thread> workers;
    std::optional<BandBoard> board;
    try {
        workers.reserve(static_cast<std::size_t>(threads));
        board.emplace(bandCount, 2 * static_cast<std::size_t>(threads));
    } catch (const std::bad_alloc&) {
        return BandedDeflateStatus::kOutOfMemory;
    }
    try {
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back(Work, std::ref(*board), bandCount, zlibLevel, zlibStrategy,
                                 std::cref(makeBand));
        }
    } catch (const std::system_error&) {
        // fewer workers than asked for still do all the work
    }
    if (workers.empty()) {
        return BandedDeflateStatus::kNoThreads;
    }
    std::uint32_t adler = 1;
    CompressedBand band;
    for (std::size_t index = 0; index < bandCount && board->Next(band); ++index) {
        adler = static_cast<std::uint32_t>(
            adler32_combine(adler, band.adler, static_cast<z_off_t>(band.inputBytes)));
        if (index + 1 == bandCount) {
            const std::array<std::uint8_t, 4> trailer = {
                static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
            // The trailer is handed on as a piece of its own: appending it could fail for memory.
            if (!sink(band.bytes) || !sink(trailer)) {
                board->Stop(BandedDeflateStatus::kSinkFailed);
            }
            break;
        }
        if (!sink(band.bytes)) {
            board->Stop(BandedDeflateStatus::kSinkFailed);
            break;
        }
        board->HandedOn();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return board->Failure();
}

}  // namespace bowmeter
