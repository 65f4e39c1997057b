#pragma once
// Reads given stretches of an open file in their order on a helper thread, one stretch ahead of the
// caller, so that the copying out of the system's cache runs beside the caller's work on the stretch
// before. Two buffers of the largest stretch are all the memory it takes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "plumbing/positional_read.h"

namespace bowmeter {

struct FileStretch {
    std::uint64_t offset = 0;
    std::size_t length = 0;
};

class ReadAhead {
  public:
    // Reads `stretches` of `fd` (which must stay open while this lives); without a helper thread (one
    // cannot be started) each is read when it is asked for.
    ReadAhead(int fd, std::vector<FileStretch> stretches);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead();

    // The next stretch's bytes, valid until the next call: fewer than its length where the file ended
    // first or the read failed (the read's errno in `read`). Empty once every stretch was handed out.
    std::span<const std::uint8_t> Next(PositionalRead& read);

  private:
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        PositionalRead read;
    };
    void Fill(std::size_t index);
    void Help();

    int fd_;
    std::vector<FileStretch> stretches_;
    Slot slots_[2];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;  // stretches read so far
    std::size_t handed_ = 0;  // stretches handed out so far
    bool stopping_ = false;
    bool helped_ = false;
    std::thread helper_;
};

}  // namespace bowmeter
