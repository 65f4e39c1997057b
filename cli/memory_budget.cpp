#include "cli/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace bowmeter::cli {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Besides its pictures the program needs its libraries and results (the fixed part), and per thread a
// stack and a heap: under an address-space or data limit each with the whole space reserved for it (malloc
// reserves 64 MiB for a thread's heap), under a limit of memory only the pages in use, which the codecs'
// plans do not count (a stack's, a heap's own bookkeeping).
constexpr std::uint64_t kFixedMargin = 128 * kMiB;
constexpr std::uint64_t kReservedPerThread = 80 * kMiB;
constexpr std::uint64_t kResidentPerThread = 8 * kMiB;

std::optional<std::uint64_t> ReadNumber(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    // The word must consist of digits alone before it reaches stoull, which would throw on a word
    // such as max.
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;  // missing, or "max"
    }
    return std::stoull(word);
}

std::optional<std::uint64_t> MemAvailable() {
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("MemAvailable:")) {
            // 13 is the length of the label with its colon. The value that follows is in KiB,
            // hence the factor 1024 below.
            std::istringstream fields(line.substr(13));
            std::uint64_t kib = 0;
            if (fields >> kib) {
                return kib * 1024;
            }
        }
    }
    return std::nullopt;
}

// cgroup v2: the line "0::/path" names the process's cgroup under /sys/fs/cgroup; every ancestor's limit
// applies too.
std::optional<std::uint64_t> CgroupFree() {
    std::ifstream in("/proc/self/cgroup");
    std::string relative;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("0::")) {
            relative = line.substr(3);
        }
    }
    if (relative.empty()) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> free;
    // For /a/b this visits /a/b, /a and then the empty path, which stands for the cgroup root
    // folder; the tightest limit found wins.
    for (std::string path = relative;; path = path.substr(0, path.rfind('/'))) {
        const std::string folder = "/sys/fs/cgroup" + path;
        const auto max = ReadNumber(folder + "/memory.max");
        const auto current = ReadNumber(folder + "/memory.current");
        if (max) {
            // A use that can't be read, or that has reached the limit, counts as nothing free; the
            // subtraction would otherwise wrap around.
            const std::uint64_t left = current && *current < *max ? *max - *current : 0;
            free = std::min(free.value_or(left), left);
        }
        if (path.empty() || path == "/") {
            break;
        }
    }
    return free;
}

// The process's address space and data in use, from /proc/self/statm (in pages).
struct Usage {
    std::uint64_t addressSpace = 0;
    std::uint64_t data = 0;
};

Usage CurrentUsage() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    std::uint64_t shared = 0;
    std::uint64_t text = 0;
    std::uint64_t library = 0;
    std::uint64_t data = 0;
    in >> size >> resident >> shared >> text >> library >> data;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return Usage{size * page, data * page};
}

std::optional<std::uint64_t> LimitLeft(int resource, std::uint64_t used) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    return cap > used ? cap - used : 0;
}

}  // namespace

MemoryLimits ReadMemoryLimits() {
    const Usage usage = CurrentUsage();
    return MemoryLimits{MemAvailable(), CgroupFree(), LimitLeft(RLIMIT_AS, usage.addressSpace),
                        LimitLeft(RLIMIT_DATA, usage.data)};
}

std::uint64_t MemoryBudgetBytes(const MemoryLimits& limits, int threads) {
    const auto count = static_cast<std::uint64_t>(std::max(threads, 1));
    std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
    const auto within = [&](const std::optional<std::uint64_t>& limit, std::uint64_t perThread) {
        if (!limit) {
            return;
        }
        const std::uint64_t margin = kFixedMargin + count * perThread + *limit / 16;
        smallest = std::min(smallest, *limit > margin ? *limit - margin : 1);
    };
    within(limits.available, kResidentPerThread);
    within(limits.cgroup, kResidentPerThread);
    within(limits.addressSpace, kReservedPerThread);
    within(limits.data, kReservedPerThread);
    return smallest;
}

std::uint64_t MemoryBudget::Acquire(std::size_t ticket, std::uint64_t bytes) {
    // Capping the request at the total lets an oversized picture fit once nothing is held: with a
    // total of 100, a request for 150 takes 100.
    const std::uint64_t taken = std::min(bytes, total_);
    std::unique_lock lock(mutex_);
    // The ticket test makes a small later picture wait behind a large earlier one, so the large
    // one isn't starved. The subtraction can't wrap as long as held_ stays at or below total_.
    changed_.wait(lock, [&] { return nextTicket_ == ticket && (held_ == 0 || taken <= total_ - held_); });
    held_ += taken;
    ++nextTicket_;
    lock.unlock();
    // All waiters are woken because each waits for its own ticket; waking a single one could pick
    // a thread whose turn hasn't come.
    changed_.notify_all();
    return taken;
}

// Takes the value Acquire returned, not the size asked for: for a capped request the two differ,
// and giving back more than was taken would wrap held_.
void MemoryBudget::Release(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

}  // namespace bowmeter::cli
