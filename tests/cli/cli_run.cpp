#include "tests/cli/cli_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/file_bytes.h"

#ifndef BOWMETER_CLI_PATH
#error "BOWMETER_CLI_PATH must name the built bowmeter-cli"
#endif

namespace bowmeter::cli::testing {

namespace {

// Starts bowmeter-cli with standard input empty, standard output to `outPath` and standard error to
// `errPath`, waits for it and returns its exit status (-1 when it did not end normally).
int Spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath) {
    std::vector<std::string> words{BOWMETER_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + words[0]);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("cannot wait for " + words[0]);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TempBase() {
    return (std::filesystem::temp_directory_path() / ("bowmeter-cli-run-" + std::to_string(::getpid())))
        .string();
}

}  // namespace

CliRun RunCli(const std::vector<std::string>& args) {
    const std::string outPath = TempBase() + ".out";
    const std::string errPath = TempBase() + ".err";
    CliRun run;
    run.exitStatus = Spawn(args, outPath, errPath);
    run.out = bowmeter::testing::ReadFileText(outPath);
    run.err = bowmeter::testing::ReadFileText(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return run;
}

CliRun RunCliWithTerminalStderr(const std::vector<std::string>& args) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    const std::string outPath = TempBase() + ".out";
    CliRun run;
    // The terminal holds a few kilobytes, more than the progress lines of a short run, so reading it
    // after the program ended loses nothing.
    run.exitStatus = Spawn(args, outPath, ::ptsname(terminal));
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::array<char, 4096> buffer{};
    for (ssize_t got = 0; (got = ::read(terminal, buffer.data(), buffer.size())) > 0;) {
        run.err.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(terminal);
    run.out = bowmeter::testing::ReadFileText(outPath);
    ::unlink(outPath.c_str());
    return run;
}

}  // namespace bowmeter::cli::testing
