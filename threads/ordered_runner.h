#pragma once
// Runs numbered pieces of work on several threads and hands their results over in number order, each as
// soon as it and every one before it are done.
//
// `jobs` threads run the pieces, so at most `jobs` pieces (each with its picture) are in work at once; a
// finished piece keeps only its small result. At most `window` pieces are outstanding (started but not
// handed over): a worker starts piece i only once every piece before i - window + 1 has been handed over.
// So however many pieces there are and however slowly one of them runs, the waiting results stay bounded,
// in a ring of `window` slots. A window somewhat wider than `jobs` lets the other workers go on past one
// slow piece instead of idling behind it.
//
// The pieces are either counted beforehand (0 to count - 1) or taken one by one from a source whose end
// is known only when it is reached (names read from a list as the run goes): then nothing but the window
// is held, whatever the number of pieces.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace bowmeter {

template <class Result>
class OrderedRunner {
  public:
    using Work = std::function<Result(std::size_t index)>;
    using Deliver = std::function<void(std::size_t index, Result&& result)>;
    // Told how many pieces are finished (handed over or waiting) while the next result is awaited, and now
    // and then between.
    using Progress = std::function<void(std::size_t finished)>;
    // The next piece of a source, or none when there are no more. Called on one thread at a time, in the
    // pieces' order, and never again once it gave none (or threw).
    template <class Piece>
    using Source = std::function<std::optional<Piece>()>;
    template <class Piece>
    using PieceWork = std::function<Result(std::size_t index, Piece&& piece)>;

    // `count` pieces. `window` is raised to `jobs` when smaller.
    OrderedRunner(std::size_t count, int jobs, std::size_t window)
        : count_(count),
          jobs_(static_cast<std::size_t>(std::max(jobs, 1))),
          window_(std::max(window, jobs_)) {}

    // As many pieces as a source gives, for RunFrom.
    OrderedRunner(int jobs, std::size_t window)
        : OrderedRunner(std::numeric_limits<std::size_t>::max(), jobs, window) {}

    // Runs work(0) ... work(count - 1) and calls deliver for each, in order, on the calling thread. If a
    // piece of work throws, then when its turn to be handed over comes no new pieces are started, the
    // running ones finish, and its exception is thrown from here. When the system gives fewer threads than
    // asked for, the pieces run on those it gave.
    void Run(const Work& work, const Deliver& deliver, const Progress& progress = {}) {
        std::size_t next = 0;
        const Source<std::size_t> counted = [&]() -> std::optional<std::size_t> {
            return next < count_ ? std::optional<std::size_t>(next++) : std::nullopt;
        };
        RunFrom<std::size_t>(
            counted, [&](std::size_t index, std::size_t&&) { return work(index); }, deliver, progress);
    }

    // The same for the pieces of `source`: work(i, piece i) for each. A source that throws counts as a
    // piece that threw, and ends the source.
    template <class Piece>
    void RunFrom(const Source<Piece>& source, const PieceWork<Piece>& work, const Deliver& deliver,
                 const Progress& progress = {}) {
        if (jobs_ == 1) {
            RunOnThisThread(source, work, deliver, progress);
            return;
        }
        slots_.assign(std::min(window_, std::max<std::size_t>(count_, 1)), Slot{});
        // At least one worker, so that even a source with nothing in it is asked, and its end is known.
        const std::size_t threadCount = std::max<std::size_t>(std::min(jobs_, count_), 1);
        std::vector<std::thread> workers;
        workers.reserve(threadCount);
        for (std::size_t t = 0; t < threadCount; ++t) {
            try {
                workers.emplace_back([this, &source, &work] { WorkLoop(source, work); });
            } catch (const std::system_error&) {
                if (workers.empty()) {
                    throw;
                }
                break;
            }
        }
        std::exception_ptr failure;
        try {
            DeliverLoop(deliver, progress);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        windowMoved_.notify_all();
        for (std::thread& worker : workers) {
            worker.join();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

  private:
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        bool ready = false;
    };

    // A piece taken from the source with its number; none when the source has ended.
    template <class Piece>
    struct Taken {
        std::size_t index = 0;
        std::optional<Piece> piece;
        std::exception_ptr error;
    };

    // One job needs no other thread: each piece is worked and handed over in turn, without the wake-ups
    // that cost more than a piece of microseconds (the name of a missing file) does.
    template <class Piece>
    void RunOnThisThread(const Source<Piece>& source, const PieceWork<Piece>& work, const Deliver& deliver,
                         const Progress& progress) {
        constexpr auto kRefresh = std::chrono::milliseconds(250);
        auto lastProgress = std::chrono::steady_clock::now();
        std::size_t done = 0;
        for (std::optional<Piece> piece = source(); piece; piece = source()) {
            deliver(done, work(done, std::move(*piece)));
            ++done;
            if (progress && std::chrono::steady_clock::now() - lastProgress >= kRefresh) {
                lastProgress = std::chrono::steady_clock::now();
                progress(done);
            }
        }
        if (progress) {
            progress(done);
        }
    }

    // The source is read under a lock of its own, so that a slow source (a pipe that brings names as
    // another program finds them) holds up neither the other workers' results nor their delivery.
    template <class Piece>
    std::optional<Taken<Piece>> TakeFrom(const Source<Piece>& source) {
        const std::lock_guard sourceLock(sourceMutex_);
        if (sourceEnded_) {
            return std::nullopt;
        }
        Taken<Piece> taken;
        try {
            taken.piece = source();
        } catch (...) {
            taken.error = std::current_exception();
        }
        if (taken.piece || taken.error) {
            taken.index = taken_++;
        }
        if (!taken.piece) {
            sourceEnded_ = true;
            const std::lock_guard lock(mutex_);
            total_ = taken_;
            windowMoved_.notify_all();
            resultReady_.notify_one();
        }
        if (!taken.piece && !taken.error) {
            return std::nullopt;
        }
        return taken;
    }

    template <class Piece>
    void WorkLoop(const Source<Piece>& source, const PieceWork<Piece>& work) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A piece may start once it fits in the window of outstanding pieces: each worker first
            // reserves a place, so that the number the source then gives lies within the window.
            windowMoved_.wait(lock, [&] { return stopping_ || total_ || reserved_ < delivered_ + window_; });
            if (stopping_ || total_) {
                return;
            }
            ++reserved_;
            lock.unlock();
            std::optional<Taken<Piece>> taken = TakeFrom(source);
            if (!taken) {
                return;
            }
            Slot slot;
            slot.error = taken->error;
            if (!slot.error) {
                try {
                    slot.result.emplace(work(taken->index, std::move(*taken->piece)));
                } catch (...) {
                    slot.error = std::current_exception();
                }
            }
            slot.ready = true;
            lock.lock();
            slots_[taken->index % slots_.size()] = std::move(slot);
            ++finished_;
            // Only the result handed over next wakes the delivering thread; the others wait in their slots.
            if (taken->index == delivered_) {
                resultReady_.notify_one();
            }
        }
    }

    void DeliverLoop(const Deliver& deliver, const Progress& progress) {
        // Between results the progress is refreshed this often, so a rate keeps moving during slow pieces.
        constexpr auto kRefresh = std::chrono::milliseconds(250);
        std::size_t reportedFinished = 0;
        std::unique_lock lock(mutex_);
        const auto allDelivered = [&] { return total_ && delivered_ == *total_; };
        while (!allDelivered()) {
            Slot& slot = slots_[delivered_ % slots_.size()];
            if (!slot.ready) {
                resultReady_.wait_for(lock, kRefresh, [&] { return slot.ready || allDelivered(); });
                reportedFinished = finished_;
                if (progress) {
                    lock.unlock();
                    progress(reportedFinished);
                    lock.lock();
                }
                continue;
            }
            Slot taken = std::move(slot);
            slot = Slot{};
            const std::size_t index = delivered_;
            lock.unlock();
            if (taken.error) {
                std::rethrow_exception(taken.error);
            }
            deliver(index, std::move(*taken.result));
            lock.lock();
            // The slot is free only now, after its result was handed over: a worker may start the next piece.
            ++delivered_;
            windowMoved_.notify_one();
        }
        const std::size_t total = *total_;
        lock.unlock();
        if (progress) {
            progress(total);
        }
    }

    const std::size_t count_;  // the most pieces there can be: sizes the threads and the ring
    const std::size_t jobs_;
    const std::size_t window_;
    std::mutex mutex_;
    // Two conditions, so that a finished piece wakes the delivering thread only and a delivery one worker
    // only: with pieces of microseconds (names of missing files) waking every thread each time cost more
    // than the pieces.
    std::condition_variable windowMoved_;
    std::condition_variable resultReady_;
    std::vector<Slot> slots_;
    std::size_t reserved_ = 0;          // places in the window taken by workers, ever
    std::size_t finished_ = 0;          // pieces whose result is in a slot or handed over
    std::size_t delivered_ = 0;         // pieces handed over
    std::optional<std::size_t> total_;  // the number of pieces, once the source has ended
    bool stopping_ = false;
    // Taken with sourceMutex_ held; sourceMutex_ is taken before mutex_, never after.
    std::mutex sourceMutex_;
    std::size_t taken_ = 0;  // pieces given by the source
    bool sourceEnded_ = false;
};

}  // namespace bowmeter
