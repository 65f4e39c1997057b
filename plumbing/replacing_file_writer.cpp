#include "plumbing/replacing_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "plumbing/system_reason.h"

namespace bowmeter {

namespace {

namespace fs = std::filesystem;

// Links followed before giving up with ELOOP, as the kernel does (MAXSYMLINKS).
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;

// A name no other writer uses at the same moment, in this process (counter) or another one (process id).
std::string TemporaryName(const fs::path& target, int attempt) {
    static std::atomic<unsigned> counter{0};
    const auto clock = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF);
    return "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(clock + static_cast<unsigned>(attempt));
}

fs::path FolderOf(const fs::path& path) { return path.parent_path().empty() ? "." : path.parent_path(); }

// The file a write to `path` lands on: `path` itself, or for a symbolic link the end of its chain.
struct Destination {
    fs::path path;
    bool exists = false;
    struct stat info = {};
    OpenOutcome outcome;  // why there is none
};

Destination FollowLinks(const fs::path& path) {
    Destination destination;
    destination.path = path;
    for (int links = 0;; ++links) {
        if (::lstat(destination.path.c_str(), &destination.info) != 0) {
            if (errno == ENOENT) {
                // A missing file is created; a missing one behind a link is refused, as cp does, since
                // the link may have been set to make a privileged run create a file somewhere.
                destination.outcome.refusal = links > 0 ? TargetRefusal::DanglingLink : TargetRefusal::None;
            } else {
                destination.outcome.errorNumber = errno;
            }
            return destination;
        }
        if (!S_ISLNK(destination.info.st_mode)) {
            destination.exists = true;
            return destination;
        }
        if (links == kMaxLinks) {
            destination.outcome.errorNumber = ELOOP;
            return destination;
        }
        std::error_code error;
        const fs::path link = fs::read_symlink(destination.path, error);
        if (error) {
            destination.outcome.errorNumber = error.value();
            return destination;
        }
        destination.path = link.is_absolute() ? link : destination.path.parent_path() / link;
    }
}

// Whether this user may replace the existing regular file: its mode must allow it, whoever the user is.
// access() alone lets root replace a file that no one may write, which cp and QSaveFile refuse too.
int WritePermission(const fs::path& path, const struct stat& info) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno;
    }
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? EACCES : 0;
}

// An O_TMPFILE file is linked in through /proc/self/fd (AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH).
bool CanLinkUnnamedFiles() {
    static const bool procMounted = ::access("/proc/self/fd", F_OK) == 0;
    return procMounted;
}

int LinkDescriptor(int fd, const fs::path& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
}

}  // namespace

ReplacingFileWriter::~ReplacingFileWriter() { Discard(); }

OpenOutcome ReplacingFileWriter::Open(const fs::path& target) {
    Discard();
    const Destination destination = FollowLinks(target);
    if (!destination.outcome.Ok()) {
        return destination.outcome;
    }
    target_ = destination.path;
    targetExisted_ = destination.exists;
    // The replacement keeps the permissions of the file it replaces; a new file gets the usual ones.
    mode_t mode = 0666;
    if (targetExisted_) {
        if (!S_ISREG(destination.info.st_mode)) {
            return {0, TargetRefusal::NotRegularFile};
        }
        if (const int error = WritePermission(target_, destination.info); error != 0) {
            return {error};
        }
        mode = destination.info.st_mode & 07777;
    }
    if (CanLinkUnnamedFiles()) {
        fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            unnamed_ = true;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return {errno};  // EISDIR and EINVAL: a kernel or file system without O_TMPFILE
        }
    }
    if (fd_ < 0) {
        if (const int error = OpenNamed(mode); error != 0) {
            return {error};
        }
    }
    if (targetExisted_) {
        ::fchmod(fd_, mode);  // open applied the umask; the old file's mode is what the user chose
    }
    return {};
}

int ReplacingFileWriter::OpenNamed(mode_t mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary_ = std::make_unique<TemporaryFileName>(FolderOf(target_) / TemporaryName(target_, attempt));
        fd_ = ::open(temporary_->Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            temporary_->Created();
            return 0;
        }
        const int error = errno;
        temporary_.reset();  // the name is someone else's, or was never created
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

// A new name can be linked to the file directly. An existing one cannot be linked over, so the file gets a
// fresh name beside it first and is renamed over the target, in one step as for a named temporary file.
int ReplacingFileWriter::LinkUnnamed() {
    if (!targetExisted_) {
        const int error = LinkDescriptor(fd_, target_);
        if (error != EEXIST) {
            return error;
        }
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary_ = std::make_unique<TemporaryFileName>(FolderOf(target_) / TemporaryName(target_, attempt));
        if (const int error = LinkDescriptor(fd_, temporary_->Path()); error != 0) {
            temporary_.reset();
            if (error != EEXIST) {
                return error;
            }
            continue;
        }
        temporary_->Created();
        if (::rename(temporary_->Path().c_str(), target_.c_str()) != 0) {
            return errno;  // Discard removes the name
        }
        temporary_.reset();
        return 0;
    }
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
    if (error == 0 && unnamed_) {
        error = LinkUnnamed();
    }
    if (::close(fd_) != 0 && error == 0) {
        error = errno;
    }
    fd_ = -1;
    if (error == 0 && !unnamed_ && ::rename(temporary_->Path().c_str(), target_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        Discard();
        return error;
    }
    temporary_.reset();  // renamed: the name no longer exists
    // Make the new name itself durable; a folder that cannot be synced changes nothing about the result.
    const int folderFd = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (temporary_) {
        ::unlink(temporary_->Path().c_str());
        temporary_.reset();
    }
    unnamed_ = false;
}

std::string OutputWriteFailureReason(int errorNumber) {
    return "cannot write: " +
           (errorNumber == ENOENT ? std::string("no such folder") : SystemReason(errorNumber));
}

std::string OutputOpenFailureReason(const OpenOutcome& outcome) {
    switch (outcome.refusal) {
        case TargetRefusal::NotRegularFile:
            return "cannot write: not a regular file";
        case TargetRefusal::DanglingLink:
            return "cannot write: the symbolic link points to no file";
        case TargetRefusal::None:
            break;
    }
    return OutputWriteFailureReason(outcome.errorNumber);
}

}  // namespace bowmeter
