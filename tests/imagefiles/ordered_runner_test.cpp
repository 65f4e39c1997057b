/*
 * Drives the ordered runner with small callbacks and checks what comes back: results arrive in
 * piece order, work overlaps, and only a bounded number of pieces is outstanding. Run works
 * through a known count of pieces, while RunFrom draws pieces from a source until it returns
 * nullopt. The work callbacks overlap, so the counters they share are atomic. The delivery
 * callbacks append to plain vectors and bump plain counters, so these tests also rely on
 * deliveries not overlapping.
 */
#include "threads/ordered_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bowmeter {
namespace {

// Work whose duration varies from piece to piece, so that later pieces often finish first.
void SleepFor(std::size_t index) {
    // Pieces 0 to 3 sleep 0, 1919, 838 and 2757 microseconds, so with two or more workers piece 2
    // tends to finish before piece 1.
    std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 3000));
}

TEST(OrderedRunner, DeliversEveryResultInOrderForAnyNumberOfJobs) {
    // From one worker, where nothing overlaps, to 64, which is more workers than the 40 pieces can
    // occupy.
    for (const int jobs : {1, 2, 3, 8, 64}) {
        constexpr std::size_t kCount = 40;
        std::vector<std::size_t> delivered;
        OrderedRunner<std::size_t> runner(kCount, jobs, 2 * static_cast<std::size_t>(jobs));
        runner.Run(
            [](std::size_t i) {
                SleepFor(i);
                return i * i;
            },
            [&](std::size_t index, std::size_t&& result) {
                // The square ties a result to its piece, so a result handed over under another
                // piece's index is caught.
                EXPECT_EQ(result, index * index);
                delivered.push_back(index);
            });
        std::vector<std::size_t> expected(kCount);
        for (std::size_t i = 0; i < kCount; ++i) {
            expected[i] = i;
        }
        EXPECT_EQ(delivered, expected) << "jobs " << jobs;
    }
}

// Raises `most` to `value` when it is larger.
void NoteMost(std::atomic<int>& most, int value) {
    // A failed exchange reloads `seen` with the current value, so the loop tries again only while
    // `value` is still larger and never lowers a maximum that another thread has stored.
    int seen = most;
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}

TEST(OrderedRunner, BoundsThePiecesInWorkAndTheOutstandingOnes) {
    constexpr int kJobs = 4;
    constexpr std::size_t kWindow = 6;
    constexpr std::size_t kCount = 60;
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    std::atomic<int> delivered{0};
    std::atomic<int> mostRunning{0};
    std::atomic<int> mostOutstanding{0};
    OrderedRunner<int> runner(kCount, kJobs, kWindow);
    runner.Run(
        [&](std::size_t i) {
            // Outstanding means started but not yet delivered, and the piece that is just starting
            // counts itself.
            NoteMost(mostOutstanding, ++started - delivered);
            NoteMost(mostRunning, ++running);
            // Piece 0 and piece 30 are slow: the others must wait for them instead of piling up behind.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 30 == 0 ? 50 : 1));
            --running;
            return 0;
        },
        [&](std::size_t /*index*/, int&& /*result*/) { ++delivered; });
    EXPECT_EQ(delivered, static_cast<int>(kCount));
    EXPECT_LE(mostRunning, kJobs);
    // The upper bounds alone would also pass with one worker doing everything in turn.
    EXPECT_GE(mostRunning, 2) << "the jobs ran side by side";
    EXPECT_LE(mostOutstanding, static_cast<int>(kWindow));
    // While piece 0 sleeps 50 ms, pieces 1 to 5 can start and finish but not be delivered, which
    // makes 6 outstanding. A runner that kept workers idle until piece 0 was delivered would stop
    // at 4.
    EXPECT_GT(mostOutstanding, kJobs) << "the window let workers go on past the slow piece";
}

TEST(OrderedRunner, RunsPiecesSideBySide) {
    // Four pieces that each wait for all four to have started can only finish if four run at once.
    constexpr int kJobs = 4;
    std::atomic<int> started{0};
    OrderedRunner<int> runner(kJobs, kJobs, kJobs);
    int delivered = 0;
    runner.Run(
        [&](std::size_t /*index*/) {
            ++started;
            // The deadline turns a runner that does not overlap its pieces into a failed
            // expectation instead of a test that hangs.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (started < kJobs && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            // `started` never goes down, so a piece that left the loop before the deadline returns
            // 4, and one that timed out may return less.
            return started.load();
        },
        [&](std::size_t /*index*/, int&& seen) {
            EXPECT_EQ(seen, kJobs);
            ++delivered;
        });
    EXPECT_EQ(delivered, kJobs);
}

TEST(OrderedRunner, FirstFailureInOrderIsThrownAfterEarlierResults) {
    std::vector<std::size_t> delivered;
    OrderedRunner<std::size_t> runner(20, 4, 8);
    EXPECT_THROW(runner.Run(
                     [](std::size_t i) {
                         // Piece 9 may fail on another worker while earlier results are still
                         // waiting, and that must not cut off pieces 0 to 4.
                         if (i == 5 || i == 9) {
                             throw std::runtime_error("piece " + std::to_string(i));
                         }
                         return i;
                     },
                     [&](std::size_t index, std::size_t&& /*result*/) { delivered.push_back(index); }),
                 std::runtime_error);
    // Pieces 6 to 8 may well have been worked on, but nothing after the failed piece 5 is
    // delivered.
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(OrderedRunner, NothingToDoDeliversNothing) {
    OrderedRunner<int> runner(0, 8, 16);
    int calls = 0;
    // Starts at a value other than 0, so the check below passes only if progress is reported even
    // for an empty run.
    std::size_t lastProgress = 99;
    runner.Run([&](std::size_t) { return ++calls; }, [&](std::size_t, int&&) { ++calls; },
               [&](std::size_t finished) { lastProgress = finished; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(lastProgress, 0U);
}

TEST(OrderedRunner, ProgressEndsAtTheTotal) {
    std::vector<std::size_t> reports;
    OrderedRunner<int> runner(10, 3, 1);  // a window below the jobs is raised to them
    runner.Run([](std::size_t i) { return static_cast<int>(i); }, [](std::size_t, int&&) {},
               [&](std::size_t finished) { reports.push_back(finished); });
    // Stops the test here when there are no reports, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 10U);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_LE(reports[i - 1], reports[i]);
    }
}

// A source whose length is known only at its end: each piece once, in order, and no more taken ahead of
// the deliveries than the window holds, so a list of any length costs only the window.
TEST(OrderedRunner, TakesFromASourceOnlyAsFarAsTheWindowReaches) {
    // An empty source, one with fewer pieces than workers, and one many times longer than the
    // window.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{200}}) {
        constexpr int kJobs = 4;
        constexpr std::size_t kWindow = 6;
        // A plain counter, so the source must not be called from two threads at once; `delivered`
        // is atomic because the source reads it while deliveries raise it.
        std::size_t given = 0;
        std::atomic<std::size_t> delivered{0};
        std::size_t mostAhead = 0;
        std::vector<std::size_t> pieces;
        OrderedRunner<std::size_t> runner(kJobs, kWindow);
        runner.RunFrom<std::size_t>(
            [&]() -> std::optional<std::size_t> {
                EXPECT_LE(given, count) << "asked again after its end";
                if (given == count) {
                    // Moves `given` past `count` to mark that the end was announced; with a count
                    // of 0, a second call would find 1 and fail the check above.
                    ++given;
                    return std::nullopt;
                }
                mostAhead = std::max(mostAhead, given - delivered);
                // The offset of 1000 keeps a piece's value apart from its index, so mixing up the
                // two arguments shows.
                return 1000 + given++;
            },
            [](std::size_t index, std::size_t&& piece) {
                SleepFor(index);
                return piece;
            },
            [&](std::size_t index, std::size_t&& piece) {
                EXPECT_EQ(piece, 1000 + index);
                pieces.push_back(index);
                ++delivered;
            });
        EXPECT_EQ(pieces.size(), count);
        // `given` is read before the new piece is counted, so a full window of 6 shows as 5 here,
        // hence less than and not equal.
        EXPECT_LT(mostAhead, kWindow) << "count " << count;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i], i);
        }
    }
}

TEST(OrderedRunner, ASourceThatThrowsEndsTheRunAfterEarlierResults) {
    std::size_t given = 0;
    std::vector<std::size_t> delivered;
    OrderedRunner<std::size_t> runner(3, 8);
    EXPECT_THROW(runner.RunFrom<std::size_t>(
                     [&]() -> std::optional<std::size_t> {
                         // The fifth request fails, when pieces 0 to 3 are already handed out and
                         // still have to be worked on and delivered.
                         if (given == 4) {
                             throw std::runtime_error("list unreadable");
                         }
                         return given++;
                     },
                     [](std::size_t, std::size_t&& piece) { return piece; },
                     [&](std::size_t index, std::size_t&&) { delivered.push_back(index); }),
                 std::runtime_error);
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace bowmeter
