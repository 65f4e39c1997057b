#pragma once
// Replaces a file only with complete contents: the new contents go to a temporary file in the same folder,
// which is flushed to disk and then renamed over the target. Until Commit succeeds the target stays as it
// was; a writer that is not committed removes its temporary file.

#include <filesystem>

namespace bowmeter {

class ReplacingFileWriter {
  public:
    ReplacingFileWriter() = default;
    ReplacingFileWriter(const ReplacingFileWriter&) = delete;
    ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;
    ~ReplacingFileWriter();

    // Creates the temporary file beside `target`; 0, or the errno of the failure.
    int Open(const std::filesystem::path& target);
    // The temporary file, open for writing; -1 before Open.
    [[nodiscard]] int Descriptor() const { return fd_; }
    // Flushes the temporary file to disk and renames it over the target; 0, or the errno of the failure
    // (the temporary file is then removed and the target left alone).
    int Commit();

  private:
    void Discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
};

}  // namespace bowmeter
