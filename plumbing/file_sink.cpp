/*
 * Gathers small appends into blocks of up to 256 KiB and sends them to the descriptor in order.
 * Append passes full buffers to Flush and large pieces straight to WriteAll, which also starts the
 * writeback once 4 MiB have gathered since the last one. The caller must call Flush after the last
 * Append.
 */
#include "plumbing/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace bowmeter {

bool FileSink::Append(const std::uint8_t* bytes, std::size_t length) {
    // What is held goes out first, which keeps the bytes in order: with 200 KiB held, another 100
    // KiB flushes the 200 and is then buffered alone.
    if (buffer_.size() + length > kBlockBytes && !Flush()) {
        return false;
    }
    if (length >= kBlockBytes) {
        return WriteAll(bytes, length);
    }
    buffer_.insert(buffer_.end(), bytes, bytes + length);
    return true;
}

bool FileSink::Flush() {
    const bool ok = WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

bool FileSink::WriteAll(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd_, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            errorNumber_ = errno;
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on with the rest.
        bytes += written;
        length -= static_cast<std::size_t>(written);
        written_ += static_cast<std::uint64_t>(written);
    }
    if (writeback_ && written_ - writebackFrom_ >= kWritebackBytes) {
        StartWriteback();
    }
    return true;
}

void FileSink::StartWriteback() {
#if defined(__linux__)
    // Only starts the writing; a failure here shows again, and is reported, at the flush to disk.
    if (::sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                          static_cast<off_t>(written_ - writebackFrom_), SYNC_FILE_RANGE_WRITE) != 0) {
        writeback_ = false;
    }
    writebackFrom_ = written_;
#else
    writeback_ = false;
#endif
}

}  // namespace bowmeter
