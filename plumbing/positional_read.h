#pragma once
// Reads a stretch of an open file at a given offset, without moving the file's position, so that several
// threads (or a header peek beside a load) may read one descriptor at once; a large stretch on threads.

#include <cstddef>
#include <cstdint>

namespace bowmeter {

struct PositionalRead {
    std::size_t bytes = 0;  // how many bytes came; fewer than asked where the file ends first
    int errorNumber = 0;    // errno of a failed read; 0 when the read succeeded or met the end
};

// Reads up to `length` bytes at `offset` of `fd` into `to`, going on after short reads and interruptions
// until all came, the file ended or a read failed.
PositionalRead ReadAt(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t length);

// A large read is shared out in slices of at least this many bytes.
inline constexpr std::size_t kReadSliceBytes = std::size_t{8} << 20;

// The same read in slices on up to `threads` threads (the calling one among them): most of the time of a
// large read into fresh memory goes into the kernel's clearing and filling its pages, which then runs in
// parallel. `bytes` counts what came before the first slice that came short (where the file ended, or
// became shorter meanwhile); the error is the first slice's that failed.
PositionalRead ReadAtOnThreads(int fd, std::uint64_t offset, std::uint8_t* to, std::size_t length,
                               int threads);

}  // namespace bowmeter
