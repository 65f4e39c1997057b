#pragma once
// Hands bands of bytes from one thread that makes them to one thread that uses them, in order, through a
// ring of a few slot buffers: the maker copies band i into its slot, piece by piece, while the user works
// on the bands before it, and waits only when every slot holds a band not yet used up. So however many bands
// pass, the handover holds a few slots' worth.
//
// A band takes some tens to hundreds of microseconds on either side, about what it costs to put a thread to
// sleep and wake it again; sleeping at every band would put that cost on the slower side too, which then
// waits for the other to come round. So a side that has to wait spins for a short while first (the other
// side is usually about to be done) and only then sleeps.
//
// The maker copies with stores that go around its caches: the slot it writes was last read by the user's
// core, and taking those cache lines back one by one made a plain copy three to four times slower (15 ms
// against 4 ms for the 72 MB of a 24-megapixel photo), while the user reads the band from memory no slower
// than from the other core's cache.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace bowmeter {

class BandHandover {
  public:
    // `slots` buffers of up to `slotBytes` bytes each; Ready() is false when they cannot be had. At most
    // 2^31 - 1 bands go through one handover.
    BandHandover(std::size_t slots, std::size_t slotBytes)
        : slots_(slots),
          slotStride_((slotBytes + kLine - 1) / kLine * kLine),
          buffer_(new (std::nothrow) std::uint8_t[slots * slotStride_ + kLine]),
          sizes_(new (std::nothrow) std::size_t[slots]) {}

    [[nodiscard]] bool Ready() const { return buffer_ != nullptr && sizes_ != nullptr && slots_ > 0; }

    // The maker's side. Copies `bytes` to the end of the band being made, which must stay within
    // `slotBytes`; its first bytes wait for a free slot. False, with nothing copied, once the user has
    // stopped.
    bool Add(std::span<const std::uint8_t> bytes) {
        if (making_ == 0) {
            const std::uint32_t released = WaitFor(
                released_, [&](std::uint32_t seen) { return (seen & kEnd) != 0 || made_ - seen < slots_; });
            if ((released & kEnd) != 0) {
                return false;
            }
        }
        CopyAroundCaches(Slot(made_) + making_, bytes);
        making_ += bytes.size();
        return true;
    }
    // The band made so far, never empty, is complete: it is handed over.
    void Publish() {
        sizes_[made_ % slots_] = making_;
        making_ = 0;
        ++made_;
        published_.store(made_, std::memory_order_release);
        published_.notify_one();
    }
    // No more bands follow; the user still gets those handed over.
    void Close() {
        published_.store(made_ | kEnd, std::memory_order_release);
        published_.notify_one();
    }

    // The user's side. The next band, once it is handed over, valid until Release; empty when the maker
    // closed the handover before it.
    std::span<const std::uint8_t> Take() {
        const std::uint32_t published =
            WaitFor(published_, [&](std::uint32_t seen) { return (seen & kEnd) != 0 || seen > used_; });
        if ((published & ~kEnd) <= used_) {
            return {};
        }
        return {Slot(used_), sizes_[used_ % slots_]};
    }
    // The band from Take is used up: its slot is free for the maker.
    void Release() {
        ++used_;
        released_.store(used_, std::memory_order_release);
        released_.notify_one();
    }
    // The user takes no more bands: the maker's Add refuses them from now on.
    void Stop() {
        released_.store(used_ | kEnd, std::memory_order_release);
        released_.notify_one();
    }

  private:
    // Marks the count of `published_` as final (closed), or the count of `released_` (stopped).
    static constexpr std::uint32_t kEnd = std::uint32_t{1} << 31;
    // How long a side spins before it sleeps: a few bands' worth of the faster side's work.
    static constexpr std::chrono::microseconds kSpin{50};
    static constexpr std::size_t kLine = 64;

    // Slots start on a cache line: the buffer is one line longer than the slots, for the start's sake.
    [[nodiscard]] std::uint8_t* Slot(std::uint32_t band) const {
        const auto address = reinterpret_cast<std::uintptr_t>(buffer_.get());
        return buffer_.get() + (kLine - address % kLine) % kLine + band % slots_ * slotStride_;
    }

    static void CopyAroundCaches(std::uint8_t* to, std::span<const std::uint8_t> from) {
        std::size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
        // The streamed stores want whole cache lines: the bytes up to the next line go the usual way.
        done = std::min(from.size(), (kLine - reinterpret_cast<std::uintptr_t>(to) % kLine) % kLine);
        std::memcpy(to, from.data(), done);
        constexpr std::size_t kStep = 16;
        for (; done + 4 * kStep <= from.size(); done += 4 * kStep) {
            const auto* source = reinterpret_cast<const __m128i*>(from.data() + done);
            auto* target = reinterpret_cast<__m128i*>(to + done);
            const __m128i a = _mm_loadu_si128(source);
            const __m128i b = _mm_loadu_si128(source + 1);
            const __m128i c = _mm_loadu_si128(source + 2);
            const __m128i d = _mm_loadu_si128(source + 3);
            _mm_stream_si128(target, a);
            _mm_stream_si128(target + 1, b);
            _mm_stream_si128(target + 2, c);
            _mm_stream_si128(target + 3, d);
        }
        _mm_sfence();  // the streamed stores are seen before the band is handed over
#endif
        if (done < from.size()) {
            std::memcpy(to + done, from.data() + done, from.size() - done);
        }
    }

    template <class IsReady>
    static std::uint32_t WaitFor(const std::atomic<std::uint32_t>& value, const IsReady& isReady) {
        std::uint32_t seen = value.load(std::memory_order_acquire);
        if (isReady(seen)) {
            return seen;
        }
        const auto until = std::chrono::steady_clock::now() + kSpin;
        for (int round = 1; !isReady(seen); ++round) {
            if (round % 64 == 0 && std::chrono::steady_clock::now() > until) {
                break;
            }
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
            seen = value.load(std::memory_order_acquire);
        }
        while (!isReady(seen)) {
            value.wait(seen, std::memory_order_acquire);
            seen = value.load(std::memory_order_acquire);
        }
        return seen;
    }

    const std::size_t slots_;
    const std::size_t slotStride_;
    const std::unique_ptr<std::uint8_t[]> buffer_;
    const std::unique_ptr<std::size_t[]> sizes_;
    std::atomic<std::uint32_t> published_{0};  // bands handed over, kEnd once closed
    std::atomic<std::uint32_t> released_{0};   // bands used up, kEnd once stopped
    std::uint32_t made_ = 0;                   // the maker's own count of bands handed over
    std::size_t making_ = 0;                   // bytes of the band being made
    std::uint32_t used_ = 0;                   // the user's own count of bands used up
};

}  // namespace bowmeter
