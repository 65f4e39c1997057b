#pragma once
// Owns the pixel memory of one picture: zero-filled, unless it is asked for to be overwritten at once.
//
// Large blocks are mapped on their own, aligned to 2 MiB and marked for transparent huge pages: the first
// write into fresh memory then takes one page fault per 2 MiB instead of one per 4 KiB. Measured once on a
// 72 MiB block (a 24-megapixel picture at 24 bits): 10 ms for the first write instead of 43 ms with calloc;
// MemcpyFresh/24 of bowmeter-bench times such a first write.
// Where the system grants no huge pages the block works the same, with small pages.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace bowmeter {

class PixelMemory {
  public:
    PixelMemory() = default;
    // Zero-filled memory of `bytes` bytes; an empty object when the memory cannot be had.
    static PixelMemory Allocate(std::size_t bytes) noexcept;
    // Memory of `bytes` bytes whose contents are unspecified, for a caller that writes all of it right
    // away. Fresh pages come on first write; a caller that wants them sooner (a decoder, on threads of
    // its own) makes them present itself.
    static PixelMemory AllocateForOverwrite(std::size_t bytes) noexcept;

    // From now on up to `maxBlocks` freed large blocks are kept, and handed out again in place of fresh
    // memory (Allocate clears them first, AllocateForOverwrite hands them out as they are); 0 gives the
    // kept ones back to the system. For a program that handles picture
    // after picture on several threads: fresh memory costs a page fault and the kernel's zeroing per page,
    // and each mapping and unmapping stalls every other thread's page faults in the same process.
    // The kept blocks together never take more than `maxBytes`: a program that plans its memory counts
    // them as in use.
    static void KeepFreedBlocks(std::size_t maxBlocks,
                                std::size_t maxBytes = std::numeric_limits<std::size_t>::max()) noexcept;

    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    ~PixelMemory();

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return data_ == nullptr; }

  private:
    // A kept block when one fits (its old contents still in it; `reused` is set), else fresh zero-filled
    // memory.
    static PixelMemory Obtain(std::size_t bytes, bool& reused) noexcept;
    void Release() noexcept;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedBytes_ = 0;  // length of the own mapping; 0 when the block came from calloc
};

}  // namespace bowmeter
