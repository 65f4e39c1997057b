#include "plumbing/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "plumbing/positional_read.h"
#include "threads/codec_threads.h"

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

// A large buffer takes one page fault per 2 MiB instead of one per 4 KiB where the system grants huge
// pages: the part of it that covers whole 2 MiB pages is marked for them.
void AskForHugePages(std::uint8_t* buffer, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (bytes < 2 * kHugePage) {
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t skip = (kHugePage - address % kHugePage) % kHugePage;
    const std::uintptr_t whole = (bytes - skip) / kHugePage * kHugePage;
    if (whole > 0) {
        (void)::madvise(buffer + skip, whole, MADV_HUGEPAGE);
    }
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
    AskForHugePages(grown, capacity);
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

// A large regular file is read in slices on several threads: most of a read's time goes into the kernel
// clearing and filling fresh pages, which then runs in parallel. `until` bytes from result.size; a slice
// that comes back short (the file shrank meanwhile) ends the file there. 0, or errno.
int ReadInSlices(int fd, FileBytes& result, std::size_t until, bool& ended, int threadLimit) {
    const PositionalRead read =
        ReadAtOnThreads(fd, result.size, result.data.get() + result.size, until - result.size, threadLimit);
    if (read.errorNumber != 0) {
        return read.errorNumber;
    }
    ended = result.size + read.bytes < until;
    result.size += read.bytes;
    if (ended) {
        return 0;
    }
    // What follows is read from the descriptor's position, which pread left where it was.
    if (::lseek(fd, static_cast<off_t>(result.size), SEEK_SET) < 0) {
        return errno;
    }
    return 0;
}

}  // namespace

FileBytes ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes, const StartCheck& check,
                        int threads) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return Failure(errno);
    }
    return ReadDescriptorBytes(file.get(), maxBytes, check, threads);
}

FileBytes ReadDescriptorBytes(int fd, std::uint64_t maxBytes, const StartCheck& check, int threads) {
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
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
    // A regular file holds what fstat said and is read in as few calls as the system takes.
    const std::size_t pieceBytes = regular ? SIZE_MAX : kPieceBytes;
    bool ended = false;
    bool pastStreamBound = false;
    if (check.judge) {
        // The start alone first, into a buffer of its size: a file refused by it costs no more.
        if (!Grow(result, std::max<std::size_t>(check.startBytes, 1))) {
            return Failure(ENOMEM);
        }
        if (const int error = ReadUntil(fd, result, check.startBytes, pieceBytes, ended); error != 0) {
            return Failure(error);
        }
        const bool whole = ended || (regular && result.size >= static_cast<std::uint64_t>(info.st_size));
        const auto fileBytes = regular ? static_cast<std::uint64_t>(info.st_size) : UINT64_MAX;
        const std::optional<StartBounds> bounds = check.judge(result.Bytes(), whole, fileBytes);
        if (!bounds) {
            FileBytes refused;
            refused.notRecognised = true;
            return refused;
        }
        maxBytes = std::min(maxBytes, bounds->fileBytes);
        if (regular && fileBytes > maxBytes) {
            FileBytes refused;
            refused.tooLarge = true;
            return refused;
        }
        if (!regular && bounds->streamBytes < maxBytes) {
            maxBytes = bounds->streamBytes;
            pastStreamBound = true;
        }
        if (result.size > maxBytes) {
            FileBytes refused;
            refused.tooLarge = true;
            refused.pastStreamBound = pastStreamBound;
            return refused;
        }
    }
    // A regular file is read into a buffer of its size (and one byte more, to see that it did not grow);
    // a pipe's or device's length is unknown, so its buffer grows as data comes.
    std::size_t capacity = regular ? static_cast<std::size_t>(info.st_size) + 1 : kFirstPipeBuffer;
    capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, maxBytes + 1));
    capacity = std::max(capacity, result.size);
    if (!ended && !Grow(result, capacity)) {
        return Failure(ENOMEM);
    }
    if (regular && !ended && capacity - 1 >= 2 * kReadSliceBytes) {
        if (const int error = ReadInSlices(fd, result, capacity - 1, ended, threads); error != 0) {
            return Failure(error);
        }
    }
    while (!ended) {
        if (result.size == capacity) {
            if (capacity > maxBytes) {
                FileBytes refused;
                refused.tooLarge = true;
                refused.pastStreamBound = pastStreamBound;
                return refused;
            }
            const std::size_t grown =
                static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{capacity} * 2, maxBytes + 1));
            if (!Grow(result, grown)) {
                return Failure(ENOMEM);
            }
            capacity = grown;
        }
        if (const int error = ReadUntil(fd, result, capacity, pieceBytes, ended); error != 0) {
            return Failure(error);
        }
    }
    return result;
}

}  // namespace bowmeter
