#pragma once
// The memory a batch gives its pictures: a picture starts only when what its header declares (pixels plus
// the codec's working memory) fits in what the pictures in work leave of the budget. Pictures start in
// input order; one larger than the whole budget starts once nothing else is in work, and runs alone.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace bowmeter::cli {

// What the limits in force leave for pictures, each when it applies: the system's available memory, the
// cgroup's memory.max less its use (the cgroup's and every ancestor's), RLIMIT_AS less the address space
// in use, RLIMIT_DATA less the data in use.
struct MemoryLimits {
    std::optional<std::uint64_t> available;
    std::optional<std::uint64_t> cgroup;
    std::optional<std::uint64_t> addressSpace;
    std::optional<std::uint64_t> data;
};

MemoryLimits ReadMemoryLimits();

// The smallest of the limits, each less a margin for what the program needs besides its pictures
// (libraries, `threads` threads' stacks and heaps, the results: the space reserved for them under an
// address-space or data limit, the memory in use under the others); at least 1 byte. No limit at all gives
// the largest value there is.
std::uint64_t MemoryBudgetBytes(const MemoryLimits& limits, int threads);

class MemoryBudget {
  public:
    explicit MemoryBudget(std::uint64_t bytes) : total_(bytes) {}

    // Waits for the turn of picture `ticket` (0, 1, 2, ... : each taken exactly once) and for `bytes` to
    // fit in what is free, or, for more than the whole budget, for nothing else to be held; then takes
    // them. Returns what was taken, for Release.
    std::uint64_t Acquire(std::size_t ticket, std::uint64_t bytes);
    void Release(std::uint64_t bytes);

  private:
    const std::uint64_t total_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t held_ = 0;
    std::size_t nextTicket_ = 0;
};

}  // namespace bowmeter::cli
