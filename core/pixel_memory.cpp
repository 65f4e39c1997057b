#include "core/pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace bowmeter {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block takes few small-page faults anyway, and the alignment to huge pages would waste more.
constexpr std::size_t kOwnMappingThreshold = std::size_t{4} << 20;

// A fresh anonymous mapping of at least `bytes` bytes (zero-filled by the kernel), starting on a huge-page
// boundary and advised for huge pages; nullptr when it cannot be had. `mappedBytes` receives its length.
std::uint8_t* MapHugePageAligned(std::size_t bytes, std::size_t& mappedBytes) noexcept {
    if (bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) {
        return nullptr;
    }
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    // Recent kernels start mappings of whole huge pages on a huge-page boundary by themselves; only where
    // one does not is a huge page more mapped, so that an aligned start lies inside, and the ends given
    // back. Each mapping call stalls the page faults of the process's other threads, so fewer is better.
    std::size_t length = rounded;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base != MAP_FAILED && reinterpret_cast<std::uintptr_t>(base) % kHugePage != 0) {
        munmap(base, length);
        length = rounded + kHugePage;
        base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (base == MAP_FAILED) {
        return nullptr;
    }
    // The aligned start is reached by pointer arithmetic from the mapping, so the block stays derived from
    // it.
    auto* mapping = static_cast<std::uint8_t*>(base);
    const auto misalignment = reinterpret_cast<std::uintptr_t>(base) % kHugePage;
    const std::size_t head = misalignment == 0 ? 0 : kHugePage - misalignment;
    const std::size_t tail = length - head - rounded;
    if (head > 0) {
        munmap(mapping, head);
    }
    if (tail > 0) {
        munmap(mapping + head + rounded, tail);
    }
    std::uint8_t* block = mapping + head;
    // Only a hint: without transparent huge pages the block is used with small pages. The huge page the
    // block ends inside is left to small pages: as a huge page it would take its whole 2 MiB of memory for
    // the few bytes the block uses of it.
    if (const std::size_t whole = bytes / kHugePage * kHugePage; whole > 0) {
        madvise(block, whole, MADV_HUGEPAGE);
    }
    mappedBytes = rounded;
    return block;
}

// Freed mapped blocks kept for reuse, once the program has asked for it with KeepFreedBlocks. Most
// programs never do, and then no lock is taken.
struct FreedBlock {
    std::uint8_t* data;
    std::size_t mappedBytes;
};

class FreedBlocks {
  public:
    void SetLimit(std::size_t maxBlocks, std::size_t maxBytes) noexcept {
        const std::scoped_lock lock(mutex_);
        maxBlocks_ = maxBlocks;
        maxBytes_ = maxBytes;
        while (blocks_.size() > maxBlocks || keptBytes_ > maxBytes) {
            keptBytes_ -= blocks_.back().mappedBytes;
            munmap(blocks_.back().data, blocks_.back().mappedBytes);
            blocks_.pop_back();
        }
    }

    // Keeps the block when there is room; false when the caller is to unmap it.
    bool Put(const FreedBlock& block) noexcept {
        if (maxBlocks_ == 0) {
            return false;
        }
        const std::scoped_lock lock(mutex_);
        if (blocks_.size() >= maxBlocks_ || block.mappedBytes > maxBytes_ - keptBytes_) {
            return false;
        }
        try {
            blocks_.push_back(block);
        } catch (const std::exception&) {
            return false;
        }
        keptBytes_ += block.mappedBytes;
        return true;
    }

    // The smallest kept block of at least `bytes` that wastes no more than half of itself.
    std::optional<FreedBlock> Take(std::size_t bytes) noexcept {
        if (maxBlocks_ == 0) {
            return std::nullopt;
        }
        const std::scoped_lock lock(mutex_);
        auto best = blocks_.end();
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            if (it->mappedBytes >= bytes && it->mappedBytes / 2 <= bytes &&
                (best == blocks_.end() || it->mappedBytes < best->mappedBytes)) {
                best = it;
            }
        }
        if (best == blocks_.end()) {
            return std::nullopt;
        }
        const FreedBlock block = *best;
        *best = blocks_.back();
        blocks_.pop_back();
        keptBytes_ -= block.mappedBytes;
        return block;
    }

  private:
    std::mutex mutex_;
    std::vector<FreedBlock> blocks_;  // never more than maxBlocks_
    std::atomic<std::size_t> maxBlocks_ = 0;
    std::size_t maxBytes_ = 0;
    std::size_t keptBytes_ = 0;  // of the blocks kept, never more than maxBytes_
};

FreedBlocks& TheFreedBlocks() {
    // Never destroyed, so that pictures freed while the program ends still find it.
    static auto* const blocks = new FreedBlocks();  // NOLINT(cppcoreguidelines-owning-memory)
    return *blocks;
}

}  // namespace

void PixelMemory::KeepFreedBlocks(std::size_t maxBlocks, std::size_t maxBytes) noexcept {
    TheFreedBlocks().SetLimit(maxBlocks, maxBytes);
}

PixelMemory PixelMemory::Allocate(std::size_t bytes) noexcept {
    bool reused = false;
    PixelMemory memory = Obtain(bytes, reused);
    if (reused) {
        std::memset(memory.data_, 0, bytes);
    }
    return memory;
}

PixelMemory PixelMemory::Obtain(std::size_t bytes, bool& reused) noexcept {
    reused = false;
    PixelMemory memory;
    if (bytes == 0) {
        return memory;
    }
    if (bytes >= kOwnMappingThreshold) {
        if (const auto kept = TheFreedBlocks().Take(bytes)) {
            memory.data_ = kept->data;
            memory.mappedBytes_ = kept->mappedBytes;
            reused = true;
            memory.size_ = bytes;
            return memory;
        }
        memory.data_ = MapHugePageAligned(bytes, memory.mappedBytes_);
    } else {
        // calloc hands out zeroed memory without writing it when it comes fresh from the system.
        memory.data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    }
    memory.size_ = memory.data_ != nullptr ? bytes : 0;
    return memory;
}

PixelMemory PixelMemory::AllocateForOverwrite(std::size_t bytes) noexcept {
    bool reused = false;
    return Obtain(bytes, reused);
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }
    return *this;
}

PixelMemory::~PixelMemory() { Release(); }

void PixelMemory::Release() noexcept {
    if (mappedBytes_ > 0) {
        if (!TheFreedBlocks().Put({data_, mappedBytes_})) {
            munmap(data_, mappedBytes_);
        }
    } else {
        std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): pairs with the calloc above
    }
    data_ = nullptr;
    size_ = 0;
    mappedBytes_ = 0;
}

}  // namespace bowmeter
