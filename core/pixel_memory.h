#pragma once
// Owns the zero-filled pixel memory of one picture.
//
// Large blocks are mapped on their own, aligned to 2 MiB and marked for transparent huge pages: the first
// write into fresh memory then takes one page fault per 2 MiB instead of one per 4 KiB. Measured here on a
// 72 MiB block (a 24-megapixel picture at 24 bits): 10 ms for the first write instead of 43 ms with calloc.
// Where the system grants no huge pages the block works the same, with small pages.

#include <cstddef>
#include <cstdint>

namespace bowmeter {

class PixelMemory {
  public:
    PixelMemory() = default;
    // Zero-filled memory of `bytes` bytes; an empty object when the memory cannot be had.
    static PixelMemory Allocate(std::size_t bytes) noexcept;
    // The same, with the pages of a large block made present at once by up to `maxThreads` threads (at
    // most 4 all the same), each taking a slice: for a scratch buffer that is written in full right away.
    // The kernel's zeroing of fresh pages then runs in parallel; measured here on 324 MiB in new processes:
    // 200-350 ms instead of 450-600 ms with 4 threads.
    static PixelMemory AllocateTouched(std::size_t bytes, unsigned maxThreads) noexcept;

    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    ~PixelMemory();

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return data_ == nullptr; }

    // Gives the whole pages of the first `end` bytes back to the system; they read as zeros afterwards.
    // For a scratch buffer that is used up from front to back while another block is first written: the
    // other block's fresh pages then come from the pages just given back. On a virtual machine whose host
    // reclaims free memory that is much cheaper than memory not touched for a while (measured here: 11 ms
    // instead of 130 ms for the first write of 72 MiB in a new process). Blocks from calloc keep theirs.
    void ReleaseFront(std::size_t end) noexcept;

  private:
    void Release() noexcept;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedBytes_ = 0;    // length of the own mapping; 0 when the block came from calloc
    std::size_t releasedBytes_ = 0;  // the front of the mapping already given back
};

}  // namespace bowmeter
