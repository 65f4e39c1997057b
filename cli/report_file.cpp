#include "cli/report_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "plumbing/replacing_file_writer.h"

namespace bowmeter::cli {

namespace {

// Writes go out in pieces of about this size: few system calls, little held in memory.
constexpr std::size_t kWriteSize = std::size_t{1} << 20;

}  // namespace

std::string ReportFile::Open(const std::string& path) {
    const OpenOutcome outcome = writer_.Open(std::filesystem::path(path));
    return outcome.Ok() ? std::string() : OutputOpenFailureReason(outcome);
}

void ReportFile::Write(std::string_view text) {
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
        return OutputWriteFailureReason(error_);  // the writer removes its temporary file
    }
    const int error = writer_.Commit();
    return error == 0 ? std::string() : OutputWriteFailureReason(error);
}

}  // namespace bowmeter::cli
