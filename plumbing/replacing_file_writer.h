#pragma once
// Replaces a file only with complete contents: the new contents go to a temporary file in the same folder,
// which is flushed to disk and then put in place of the target in one rename. Until Commit succeeds the
// target stays as it was. Where the file system allows it the temporary file has no name until Commit
// (O_TMPFILE), so a process killed in between leaves nothing; elsewhere it is a hidden file beside the
// target, removed when the writer is not committed and, once RemoveTemporaryFilesOnSignals is installed,
// when a signal ends the process.

#include <filesystem>
#include <memory>
#include <string>

#include "plumbing/temporary_file_cleanup.h"

namespace bowmeter {

// Why Open refused a target before writing anything, beyond the errno of a failed call.
enum class TargetRefusal {
    None,
    NotRegularFile,  // the target exists and is a folder, a FIFO, a device node...
    DanglingLink,    // the target is a symbolic link to nothing; writing through it would create a file
                     // wherever the link points
};

struct OpenOutcome {
    int errorNumber = 0;
    TargetRefusal refusal = TargetRefusal::None;
    [[nodiscard]] bool Ok() const { return errorNumber == 0 && refusal == TargetRefusal::None; }
};

class ReplacingFileWriter {
  public:
    ReplacingFileWriter() = default;
    ReplacingFileWriter(const ReplacingFileWriter&) = delete;
    ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;
    ~ReplacingFileWriter();

    // Creates the temporary file for `target`. A symbolic link is followed to the file it names, which is
    // replaced while the link stays, as cp does. An existing file is replaced only when it is a regular file
    // that its mode lets this user write: one that no one may write (mode 444) is refused with EACCES even
    // for root, whose access checks would pass.
    OpenOutcome Open(const std::filesystem::path& target);
    // The temporary file, open for writing; -1 before Open.
    [[nodiscard]] int Descriptor() const { return fd_; }
    // Flushes the temporary file to disk and puts it in place of the target; 0, or the errno of the failure
    // (the temporary file is then removed and the target left alone).
    int Commit();

  private:
    int OpenNamed(mode_t mode);
    int LinkUnnamed();
    void Discard();

    std::filesystem::path target_;  // the file replaced: the link's destination for a link
    bool targetExisted_ = false;
    bool unnamed_ = false;                          // an O_TMPFILE file, linked in by Commit
    std::unique_ptr<TemporaryFileName> temporary_;  // the named temporary file while it exists
    int fd_ = -1;
};

// The reasons a save gives when its output cannot be opened or written, as "cannot write: ...". The
// temporary file goes beside the target, so a missing entry can only be the folder: "no such folder".
std::string OutputOpenFailureReason(const OpenOutcome& outcome);
std::string OutputWriteFailureReason(int errorNumber);

}  // namespace bowmeter
