/*
 * Runs the built bowmeter-cli as a child process and gathers what it printed, how it ended and its
 * peak memory. Start forks, redirects the standard descriptors and executes the program; Wait
 * reaps it and fills in the figures. CliProcess keeps the two apart, so that a test can act while
 * the program runs, and RunCli joins them. Output normally goes to temporary files that are read
 * after the end, or for one stream to a pseudo-terminal.
 */
#include "tests/cli/cli_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "tests/support/file_bytes.h"

#ifndef BOWMETER_CLI_PATH
#error "BOWMETER_CLI_PATH must name the built bowmeter-cli"
#endif

namespace bowmeter::cli::testing {

namespace {

// The process id keeps test programs running side by side apart, the counter the runs within one
// of them: process 4711 gets names ending in 4711-0, then 4711-1.
std::string TempBase() {
    static std::atomic<int> counter{0};
    return (std::filesystem::temp_directory_path() /
            ("bowmeter-cli-run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
        .string();
}

// The pointers lead into the strings of `words`, which must therefore outlive them unchanged. The
// null at the end is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Opens `path` as descriptor `target` in the child; only async-signal-safe calls, as after fork.
bool OpenAs(int target, const char* path, int flags) {
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) {
        return false;
    }
    // open returns the lowest free number, which is `target` itself if that was closed. Closing it
    // then would undo the redirection.
    if (fd != target) {
        if (::dup2(fd, target) < 0) {
            return false;
        }
        ::close(fd);
    }
    return true;
}

// Starts bowmeter-cli with standard output to `outPath` and standard error to `errPath`.
pid_t Start(const std::vector<std::string>& args, const CliSetting& setting, const std::string& outPath,
            const std::string& errPath) {
    std::vector<std::string> words{BOWMETER_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    // The setting's entries replace this process's entries of the same names.
    const auto replaced = [&](std::string_view entry) {
        // The name keeps its "=", so that an added "TZ=UTC" replaces "TZ=..." but not "TZDIR=...".
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        return std::any_of(setting.environment.begin(), setting.environment.end(),
                           [&](const std::string& added) { return added.starts_with(name); });
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    environment.insert(environment.end(), setting.environment.begin(), setting.environment.end());
    // Both lists are built before the fork, as allocating memory in the child might hang on a lock
    // held by another thread.
    std::vector<char*> argv = Pointers(words);
    std::vector<char*> envp = Pointers(environment);

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("cannot start " + words[0]);
    }
    // The child leaves only through execve or _exit, never by returning into the test code. Status
    // 126 tells that its preparation failed, 127 that the program couldn't be executed.
    if (pid == 0) {
        if (setting.fileSizeLimit) {
            // Soft and hard limit are equal, so the program can't raise its own limit without
            // privileges. The files taking its output count too.
            const rlimit limit{*setting.fileSizeLimit, *setting.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(126);
            }
        }
        if (setting.addressSpaceLimit) {
            const rlimit limit{*setting.addressSpaceLimit, *setting.addressSpaceLimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(126);
            }
        }
        if (!OpenAs(STDIN_FILENO, setting.input.c_str(), O_RDONLY) ||
            !OpenAs(STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC) ||
            !OpenAs(STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY)) {
            ::_exit(126);
        }
        // Closed last, because the opens above would otherwise fill these numbers again.
        for (const int fd : setting.closed) {
            ::close(fd);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

void Wait(pid_t pid, CliRun& run) {
    int status = 0;
    rusage usage{};
    // wait4 is used for its usage figures, which cover this child and not the others the test has
    // run.
    if (::wait4(pid, &status, 0, &usage) != pid) {
        throw std::runtime_error("cannot wait for bowmeter-cli");
    }
    run.maxResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB
    // Just one of the two tells the story: exit status 3 gives 3 and signal 0, a kill by SIGKILL
    // gives -1 and signal 9.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const CliSetting& setting)
    : outPath_(TempBase() + ".out"), errPath_(TempBase() + ".err"), closed_(setting.closed) {
    pid_ = Start(args, setting, outPath_, errPath_);
}

// A test that failed before Finish leaves no process running and no files behind.
CliProcess::~CliProcess() {
    // Positive only until Finish has reaped the child. The check matters, as kill with -1 would
    // signal every process it may.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Waiting after the kill removes the zombie and makes sure nothing writes to the files any
        // more.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::unlink(outPath_.c_str());
        ::unlink(errPath_.c_str());
    }
}

// Waits for the end and may be called once: it gives up the process id and deletes the output
// files.
CliRun CliProcess::Finish() {
    CliRun run;
    Wait(pid_, run);
    // From here the number may belong to another process, so the destructor must not use it.
    pid_ = -1;
    // What a closed descriptor received went nowhere.
    const auto wasClosed = [&](int fd) {
        return std::find(closed_.begin(), closed_.end(), fd) != closed_.end();
    };
    run.out = wasClosed(STDOUT_FILENO) ? std::string() : bowmeter::testing::ReadFileText(outPath_);
    run.err = wasClosed(STDERR_FILENO) ? std::string() : bowmeter::testing::ReadFileText(errPath_);
    ::unlink(outPath_.c_str());
    ::unlink(errPath_.c_str());
    return run;
}

CliRun RunCli(const std::vector<std::string>& args, const CliSetting& setting) {
    // The temporary lives until Finish has returned; its destructor then finds nothing left to do.
    return CliProcess(args, setting).Finish();
}

namespace {

// Runs bowmeter-cli with standard output (`onStdout`) or standard error on a pseudo-terminal.
CliRun RunCliWithTerminal(const std::vector<std::string>& args, bool onStdout) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Both calls are needed before the child can open the terminal's other end by its path.
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    const std::string filePath = TempBase() + ".file";
    // Copied at once, since ptsname returns a buffer that its next call overwrites.
    const std::string terminalPath = ::ptsname(terminal);
    CliRun run;
    // The terminal holds a few kilobytes, more than the progress lines of a short run, so reading it
    // after the program ended loses nothing.
    Wait(onStdout ? Start(args, {}, terminalPath, filePath) : Start(args, {}, filePath, terminalPath), run);
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string shown;
    std::array<char, 4096> buffer{};
    // With the descriptor non-blocking, read ends the loop with 0 or an error once the terminal is
    // drained, instead of waiting for more.
    for (ssize_t got = 0; (got = ::read(terminal, buffer.data(), buffer.size())) > 0;) {
        shown.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(terminal);
    (onStdout ? run.out : run.err) = shown;
    (onStdout ? run.err : run.out) = bowmeter::testing::ReadFileText(filePath);
    ::unlink(filePath.c_str());
    return run;
}

}  // namespace

CliRun RunCliWithTerminalStderr(const std::vector<std::string>& args) {
    return RunCliWithTerminal(args, false);
}

CliRun RunCliWithTerminalStdout(const std::vector<std::string>& args) {
    return RunCliWithTerminal(args, true);
}

}  // namespace bowmeter::cli::testing
