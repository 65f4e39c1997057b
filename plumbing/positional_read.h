#pragma once
// Reads a stretch of an open file at a given offset, without moving the file's position, so that several
// threads (or a header peek beside a load) may read one descriptor at once.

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

}  // namespace bowmeter
