#include "plumbing/positional_read.h"

#include <unistd.h>

#include <cerrno>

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
        if (got == 0) {
            return read;
        }
        read.bytes += static_cast<std::size_t>(got);
    }
    return read;
}

}  // namespace bowmeter
