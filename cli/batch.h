#pragma once
// A whole run of bowmeter-cli over its pictures, from the parsed options to the exit status.

#include <string>

#include "cli/cli_options.h"

namespace bowmeter::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitPictureFailed = 1;  // a picture could not be read or written
inline constexpr int kExitUsage = 2;          // the command line was wrong, or its outputs were refused

// Plans the outputs, measures every picture (options.jobs at once), prints the results in order on
// standard output and the failures on standard error, and returns the exit status. `command` is the
// command line as the report shows it (see CommandText).
int RunBatch(const CliOptions& options, const std::string& command = "");

}  // namespace bowmeter::cli
