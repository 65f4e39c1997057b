#pragma once
// The --report page on its way to disk: written piece by piece to a temporary file beside its path, and
// renamed into place only when it is complete, like every output of the program.

#include <string>
#include <string_view>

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
    void Flush();

    ReplacingFileWriter writer_;
    std::string pending_;
    int error_ = 0;  // the errno of the first failed write
};

}  // namespace bowmeter::cli
