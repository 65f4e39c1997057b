#include "cli/report_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "imagefiles/system_reason.h"

namespace bowmeter::cli {

namespace {

// Writes go out in pieces of about this size: few system calls, little held in memory.
constexpr std::size_t kWriteSize = std::size_t{1} << 20;

// The reasons in the words a marked picture's save uses. The temporary file goes beside the target, so a
// missing entry can only be the folder.
std::string WriteFailureReason(int errorNumber) {
    return "cannot write: " +
           (errorNumber == ENOENT ? std::string("no such folder") : SystemReason(errorNumber));
}

}  // namespace

std::string ReportFile::Open(const std::string& path) {
    const OpenOutcome outcome = writer_.Open(std::filesystem::path(path));
    switch (outcome.refusal) {
        case TargetRefusal::NotRegularFile:
            return "cannot write: not a regular file";
        case TargetRefusal::DanglingLink:
            return "cannot write: the symbolic link points to no file";
        case TargetRefusal::None:
            break;
    }
    return outcome.errorNumber == 0 ? std::string() : WriteFailureReason(outcome.errorNumber);
}

void ReportFile::Write(const std::string& text) {
    pending_ += text;
    if (pending_.size() >= kWriteSize) {
        Flush();
    }
}

void ReportFile::Flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < pending_.size()) {
        const ssize_t written = ::write(writer_.Descriptor(), pending_.data() + done, pending_.size() - done);
        if (written < 0) {
            if (errno != EINTR) {
                error_ = errno;
            }
            continue;
        }
        done += static_cast<std::size_t>(written);
    }
    pending_.clear();
}

std::string ReportFile::Commit() {
    Flush();
    if (error_ != 0) {
        return WriteFailureReason(error_);  // the writer removes its temporary file
    }
    const int error = writer_.Commit();
    return error == 0 ? std::string() : WriteFailureReason(error);
}

}  // namespace bowmeter::cli
