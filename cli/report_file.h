#pragma once
// The --report page on its way to disk: written piece by piece to a temporary file beside its path, and
// renamed into place only when it is complete, like every output of the program.

#include <optional>
#include <string>
#include <string_view>

#include "plumbing/file_sink.h"
#include "plumbing/replacing_file_writer.h"

namespace bowmeter::cli {

class ReportFile {
  public:
    // Creates the temporary file; "" on success, else the reason ("cannot write: permission denied", ...).
    std::string Open(const std::string& path);
    // Adds text to the page. A failed write is remembered and reported by Commit.
    void Write(std::string_view text);
    // Writes what is left and renames the file into place; "" on success, else the reason.
    std::string Commit();

  private:
    ReplacingFileWriter writer_;
    // Writes in large blocks and has the system start writing to the disk as the page grows, so that the
    // flush to disk at its end waits for the last megabytes only: a batch's page is 1.4 kB a picture.
    std::optional<FileSink> sink_;
};

}  // namespace bowmeter::cli
