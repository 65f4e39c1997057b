#include "cli/report_file.h"

#include <cerrno>
#include <filesystem>

#include "plumbing/replacing_file_writer.h"

namespace bowmeter::cli {

std::string ReportFile::Open(const std::string& path) {
    const OpenOutcome outcome = writer_.Open(std::filesystem::path(path));
    if (!outcome.Ok()) {
        return OutputOpenFailureReason(outcome);
    }
    sink_.emplace(writer_.Descriptor());
    return {};
}

void ReportFile::Write(std::string_view text) {
    // Nothing more is written after a failed write, which Commit reports.
    if (sink_ && sink_->ErrorNumber() == 0) {
        (void)sink_->Append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
}

std::string ReportFile::Commit() {
    if (!sink_) {
        return OutputWriteFailureReason(EBADF);
    }
    if (sink_->ErrorNumber() != 0 || !sink_->Flush()) {
        return OutputWriteFailureReason(sink_->ErrorNumber());  // the writer removes its temporary file
    }
    const int error = writer_.Commit();
    return error == 0 ? std::string() : OutputWriteFailureReason(error);
}

}  // namespace bowmeter::cli
