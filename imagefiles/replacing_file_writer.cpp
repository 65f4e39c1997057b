#include "imagefiles/replacing_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

namespace bowmeter {

namespace {

// A name no other writer uses at the same moment, in this process (counter) or another one (process id).
std::string TemporaryName(const std::filesystem::path& target, int attempt) {
    static std::atomic<unsigned> counter{0};
    const auto clock = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF);
    return "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(clock + static_cast<unsigned>(attempt));
}

}  // namespace

ReplacingFileWriter::~ReplacingFileWriter() { Discard(); }

int ReplacingFileWriter::Open(const std::filesystem::path& target) {
    Discard();
    target_ = target;
    // The replacement keeps the permissions of the file it replaces; a new file gets the usual ones.
    mode_t mode = 0666;
    struct stat existing = {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replacing) {
        mode = existing.st_mode & 07777;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = target.parent_path() / TemporaryName(target, attempt);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            if (replacing) {
                ::fchmod(fd_, mode);  // open applied the umask; the old file's mode is what the user chose
            }
            return 0;
        }
        if (errno != EEXIST) {
            const int error = errno;
            temporary_.clear();
            return error;
        }
    }
    temporary_.clear();
    return EEXIST;
}

int ReplacingFileWriter::Commit() {
    if (fd_ < 0) {
        return EBADF;
    }
    int error = 0;
    if (::fsync(fd_) != 0) {
        error = errno;
    }
    if (::close(fd_) != 0 && error == 0) {
        error = errno;
    }
    fd_ = -1;
    if (error == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        Discard();
        return error;
    }
    temporary_.clear();
    // Make the rename itself durable; a folder that cannot be synced changes nothing about the result.
    const std::filesystem::path folder = target_.parent_path().empty() ? "." : target_.parent_path();
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return 0;
}

void ReplacingFileWriter::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace bowmeter
