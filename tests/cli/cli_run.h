#pragma once
// Runs the built bowmeter-cli as a user would, and what it printed.

#include <string>
#include <vector>

namespace bowmeter::cli::testing {

struct CliRun {
    int exitStatus = -1;  // -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Runs bowmeter-cli with `args` (no shell) in the current folder; standard input is empty.
CliRun RunCli(const std::vector<std::string>& args);

// The same with standard error on a terminal (a pseudo-terminal); `err` is what the terminal received.
CliRun RunCliWithTerminalStderr(const std::vector<std::string>& args);

}  // namespace bowmeter::cli::testing
