#include "imagefiles/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace bowmeter {

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int get() const { return fd_; }

  private:
    int fd_;
};

FileBytes Failure(int errorNumber) {
    FileBytes result;
    result.errorNumber = errorNumber;
    return result;
}

}  // namespace

FileBytes ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return Failure(errno);
    }
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) {
        return Failure(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return Failure(EISDIR);
    }
    FileBytes result;
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        result.tooLarge = true;
        return result;
    }
    // A regular file is read in one go; a pipe's length is unknown, so its buffer grows as data comes.
    std::size_t capacity = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 1 << 16;
    capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, maxBytes + 1));
    result.data.reset(new (std::nothrow) std::uint8_t[capacity]);
    if (!result.data) {
        return Failure(ENOMEM);
    }
    for (;;) {
        if (result.size == capacity) {
            if (capacity > maxBytes) {
                result.tooLarge = true;
                result.data.reset();
                result.size = 0;
                return result;
            }
            const std::size_t grown =
                static_cast<std::size_t>(std::min<std::uint64_t>(capacity * 2, maxBytes + 1));
            std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[grown]);
            if (!larger) {
                return Failure(ENOMEM);
            }
            std::memcpy(larger.get(), result.data.get(), result.size);
            result.data = std::move(larger);
            capacity = grown;
        }
        const ssize_t got = ::read(file.get(), result.data.get() + result.size, capacity - result.size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure(errno);
        }
        if (got == 0) {
            return result;
        }
        result.size += static_cast<std::size_t>(got);
    }
}

}  // namespace bowmeter
