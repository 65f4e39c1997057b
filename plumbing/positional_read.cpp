/*
 * Reads byte ranges with pread, so the descriptor's position is neither used nor moved and several
 * threads can share it. ReadAtOnThreads cuts a range into slices, runs ReadAt on each, and joins
 * the counts into one result.
 */
#include "plumbing/positional_read.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "threads/slice_threads.h"

namespace bowmeter {

PositionalRead ReadAt(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t length) {
    PositionalRead read;
    while (read.bytes < length) {
        const ssize_t got =
            ::pread(fd, to + read.bytes, length - read.bytes, static_cast<off_t>(offset + read.bytes));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            read.errorNumber = errno;
            return read;
        }
        // The file ended early: the caller sees fewer bytes than asked and an errorNumber of 0.
        if (got == 0) {
            return read;
        }
        read.bytes += static_cast<std::size_t>(got);
    }
    return read;
}

PositionalRead ReadAtOnThreads(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t length,
                               int threads) {
    const std::size_t slices =
        std::clamp<std::size_t>(length / kReadSliceBytes, 1, static_cast<std::size_t>(std::max(threads, 1)));
    // Rounded up so that the slices cover the whole range: 10 bytes in 4 slices would be 3, 3, 3
    // and 1.
    const std::size_t slice = (length + slices - 1) / slices;
    std::vector<PositionalRead> reads(slices);
    RunSlicesOnThreads(slices, [&](std::size_t index) {
        const std::size_t start = index * slice;
        if (start < length) {
            // Each slice has its own part of the buffer and its own entry in reads, so no lock is
            // needed.
            reads[index] = ReadAt(fd, offset + start, to + start, std::min(slice, length - start));
        }
    });
    PositionalRead read;
    for (std::size_t index = 0; index < slices; ++index) {
        const std::size_t start = index * slice;
        const std::size_t wanted = start < length ? std::min(slice, length - start) : 0;
        // Counting stops at the first failed or short slice, so bytes is the unbroken run from
        // offset even if later slices were read in full.
        read.bytes += reads[index].bytes;
        if (reads[index].errorNumber != 0) {
            read.errorNumber = reads[index].errorNumber;
            return read;
        }
        if (reads[index].bytes < wanted) {
            return read;
        }
    }
    return read;
}

}  // namespace bowmeter
