// The batch's memory budget: the limits it follows, and the order and sizes in which pictures start.

#include "cli/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace bowmeter::cli {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(MemoryBudgetBytes, TheSmallestLimitLessAMargin) {
    EXPECT_EQ(MemoryBudgetBytes({}, 4), std::numeric_limits<std::uint64_t>::max()) << "no limit at all";
    const std::uint64_t fromAvailable = MemoryBudgetBytes({16 * kGiB, {}, {}, {}}, 4);
    const std::uint64_t fromAddressSpace = MemoryBudgetBytes({16 * kGiB, {}, 4 * kGiB, {}}, 4);
    const std::uint64_t fromCgroup = MemoryBudgetBytes({16 * kGiB, 2 * kGiB, 4 * kGiB, 8 * kGiB}, 4);
    EXPECT_LT(fromAvailable, 16 * kGiB);
    EXPECT_GT(fromAvailable, 14 * kGiB);
    EXPECT_LT(fromAddressSpace, 4 * kGiB);
    EXPECT_GT(fromAddressSpace, 3 * kGiB);
    EXPECT_LT(fromCgroup, 2 * kGiB);
    EXPECT_LT(MemoryBudgetBytes({16 * kGiB, {}, 4 * kGiB, {}}, 16), fromAddressSpace) << "more threads, less";
    EXPECT_EQ(MemoryBudgetBytes({{}, {}, {}, 10 * kMiB}, 4), 1U) << "a limit below the margin";
    // A thread reserves far more address space than the memory it uses.
    EXPECT_GT(MemoryBudgetBytes({{}, 4 * kGiB, {}, {}}, 16), 3 * kGiB) << "memory, 16 threads";
    EXPECT_LT(MemoryBudgetBytes({{}, {}, 4 * kGiB, {}}, 16), MemoryBudgetBytes({{}, 4 * kGiB, {}, {}}, 16))
        << "address space, 16 threads";
}

TEST(MemoryBudgetBytes, TheLimitsInForceAreRead) {
    const MemoryLimits limits = ReadMemoryLimits();
    ASSERT_TRUE(limits.available.has_value()) << "/proc/meminfo has MemAvailable";
    EXPECT_GT(*limits.available, 0U);
}

// Pictures start in order, each once it fits beside those in work; one larger than the whole budget
// starts once nothing else is held, and nothing starts beside it.
TEST(MemoryBudget, PicturesStartInOrderWhenTheyFit) {
    MemoryBudget budget(100);
    std::atomic<int> started{0};
    EXPECT_EQ(budget.Acquire(0, 60), 60U);
    started = 1;
    std::thread second([&] {
        const std::uint64_t held = budget.Acquire(1, 60);
        started = 2;
        budget.Release(held);
    });
    std::thread third([&] {
        const std::uint64_t held = budget.Acquire(2, 500);  // more than the budget: alone
        EXPECT_EQ(held, 100U);
        EXPECT_EQ(started.load(), 2) << "after the second, whose turn came first";
        started = 3;
        budget.Release(held);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(started.load(), 1) << "60 + 60 does not fit in 100";
    budget.Release(60);
    second.join();
    third.join();
    EXPECT_EQ(started.load(), 3);
    EXPECT_EQ(budget.Acquire(3, 100), 100U) << "everything was given back";
}

}  // namespace
}  // namespace bowmeter::cli
