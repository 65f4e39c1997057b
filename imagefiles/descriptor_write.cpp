/*
 * Loops over write, moving the pointer and the remaining length past what each call took, so a
 * zero length returns 0 without a system call.
 */
#include "imagefiles/descriptor_write.h"

#include <unistd.h>

#include <cerrno>

namespace bowmeter {

int WriteAllToDescriptor(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace bowmeter
