#include "imagefiles/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace bowmeter {

namespace {

// A pipe or device is read in pieces of this size at most, into a buffer that starts at this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kFirstPipeBuffer = std::size_t{1} << 16;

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

// Grows the buffer to `capacity` bytes; realloc moves a large block by remapping its pages, so the old
// and the new buffer never both take memory.
bool Grow(FileBytes& result, std::size_t capacity) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): realloc is the point, see above
    auto* grown = static_cast<std::uint8_t*>(std::realloc(result.data.get(), capacity));
    if (grown == nullptr) {
        return false;
    }
    (void)result.data.release();
    result.data.reset(grown);
    return true;
}

// Reads into result.data from result.size up to `until` bytes, or to the end of the file, at most
// `pieceBytes` a call. 0, or errno.
int ReadUntil(int fd, FileBytes& result, std::size_t until, std::size_t pieceBytes, bool& ended) {
    while (result.size < until) {
        const std::size_t want = std::min(until - result.size, pieceBytes);
        const ssize_t got = ::read(fd, result.data.get() + result.size, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            ended = true;
            return 0;
        }
        result.size += static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace

FileBytes ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes, StartCheck check) {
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
    const bool regular = S_ISREG(info.st_mode);
    if (regular && static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        result.tooLarge = true;
        return result;
    }
    // A regular file is read into a buffer of its size (and one byte more, to see that it did not grow);
    // a pipe's or device's length is unknown, so its buffer grows as data comes.
    std::size_t capacity = regular ? static_cast<std::size_t>(info.st_size) + 1 : kFirstPipeBuffer;
    capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, maxBytes + 1));
    capacity = std::max(capacity, check.startBytes);
    if (!Grow(result, capacity)) {
        return Failure(ENOMEM);
    }
    // A regular file holds what fstat said and is read in as few calls as the system takes.
    const std::size_t pieceBytes = regular ? SIZE_MAX : kPieceBytes;
    bool ended = false;
    if (check.accepts != nullptr) {
        if (const int error = ReadUntil(file.get(), result, check.startBytes, pieceBytes, ended);
            error != 0) {
            return Failure(error);
        }
        if (!check.accepts(result.Bytes().first(std::min(result.size, check.startBytes)))) {
            FileBytes refused;
            refused.notRecognised = true;
            return refused;
        }
    }
    while (!ended) {
        if (result.size == capacity) {
            if (capacity > maxBytes) {
                FileBytes refused;
                refused.tooLarge = true;
                return refused;
            }
            const std::size_t grown =
                static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{capacity} * 2, maxBytes + 1));
            if (!Grow(result, grown)) {
                return Failure(ENOMEM);
            }
            capacity = grown;
        }
        if (const int error = ReadUntil(file.get(), result, capacity, pieceBytes, ended); error != 0) {
            return Failure(error);
        }
    }
    return result;
}

}  // namespace bowmeter
