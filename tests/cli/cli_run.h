#pragma once
// Runs the built bowmeter-cli as a user would, and what it printed.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bowmeter::cli::testing {

// Built with AddressSanitizer (the tests and the program alike), the program reserves terabytes of address
// space for its shadow memory and cannot start under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

struct CliRun {
    int exitStatus = -1;                 // -1 when the program did not end normally
    int signal = 0;                      // the signal that ended it, 0 when it exited
    std::uint64_t maxResidentBytes = 0;  // the largest resident memory it reached
    std::string out;
    std::string err;
};

// How the program is started beyond its arguments.
struct CliSetting {
    std::vector<std::string> environment;  // "NAME=value" entries added to this process's environment
    std::optional<rlim_t> fileSizeLimit;   // RLIMIT_FSIZE in bytes, as `ulimit -f` sets it
    std::string input = "/dev/null";       // the file standard input reads
    std::optional<rlim_t> addressSpaceLimit = std::nullopt;  // RLIMIT_AS in bytes, as `ulimit -v` sets it
    // Standard descriptors (0, 1, 2) that the program finds closed; `out` and `err` stay empty for them.
    std::vector<int> closed = {};
};

// A started bowmeter-cli; Finish waits for it and collects what it printed.
class CliProcess {
  public:
    CliProcess(const std::vector<std::string>& args, const CliSetting& setting);
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    ~CliProcess();

    [[nodiscard]] pid_t Pid() const { return pid_; }
    CliRun Finish();

  private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
    std::vector<int> closed_;
};

// Runs bowmeter-cli with `args` (no shell) in the current folder; standard input is empty unless the
// setting names a file.
CliRun RunCli(const std::vector<std::string>& args, const CliSetting& setting = {});

// The same with standard error on a terminal (a pseudo-terminal); `err` is what the terminal received.
CliRun RunCliWithTerminalStderr(const std::vector<std::string>& args);
// The same with standard output on a terminal.
CliRun RunCliWithTerminalStdout(const std::vector<std::string>& args);

}  // namespace bowmeter::cli::testing
