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

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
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
    // Told how many pieces are finished (handed over or waiting), on every change and now and then between.
    using Progress = std::function<void(std::size_t finished)>;

    // `window` is raised to `jobs` when smaller.
    OrderedRunner(std::size_t count, int jobs, std::size_t window)
        : count_(count),
          jobs_(static_cast<std::size_t>(std::max(jobs, 1))),
          window_(std::max(window, jobs_)) {}

    // Runs work(0) ... work(count - 1) and calls deliver for each, in order, on the calling thread. If a
    // piece of work throws, then when its turn to be handed over comes no new pieces are started, the
    // running ones finish, and its exception is thrown from here. When the system gives fewer threads than
    // asked for, the pieces run on those it gave.
    void Run(const Work& work, const Deliver& deliver, const Progress& progress = {}) {
        slots_.assign(std::min(window_, std::max<std::size_t>(count_, 1)), Slot{});
        const std::size_t threadCount = std::min(jobs_, count_);
        std::vector<std::thread> workers;
        workers.reserve(threadCount);
        for (std::size_t t = 0; t < threadCount; ++t) {
            try {
                workers.emplace_back([this, &work] { WorkLoop(work); });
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
        changed_.notify_all();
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

    void WorkLoop(const Work& work) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Piece `next_` may start once it fits in the window of outstanding pieces.
            changed_.wait(lock, [&] { return stopping_ || next_ >= count_ || next_ < delivered_ + window_; });
            if (stopping_ || next_ >= count_) {
                return;
            }
            const std::size_t index = next_++;
            lock.unlock();
            Slot slot;
            try {
                slot.result.emplace(work(index));
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.ready = true;
            lock.lock();
            slots_[index % slots_.size()] = std::move(slot);
            ++finished_;
            changed_.notify_all();
        }
    }

    void DeliverLoop(const Deliver& deliver, const Progress& progress) {
        // Between results the progress is refreshed this often, so a rate keeps moving during slow pieces.
        constexpr auto kRefresh = std::chrono::milliseconds(250);
        std::size_t reportedFinished = 0;
        std::unique_lock lock(mutex_);
        while (delivered_ < count_) {
            Slot& slot = slots_[delivered_ % slots_.size()];
            if (!slot.ready) {
                changed_.wait_for(lock, kRefresh,
                                  [&] { return slot.ready || finished_ != reportedFinished; });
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
            changed_.notify_all();
        }
        lock.unlock();
        if (progress) {
            progress(count_);
        }
    }

    const std::size_t count_;
    const std::size_t jobs_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;       // the next piece to start
    std::size_t finished_ = 0;   // pieces whose result is in a slot or handed over
    std::size_t delivered_ = 0;  // pieces handed over
    bool stopping_ = false;
};

}  // namespace bowmeter
