// bowmeter-cli: measures the arc in many pictures from the command line, with the window's own operations.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_options.h"
#include "cli/report_context.h"
#include "plumbing/standard_descriptors.h"
#include "plumbing/system_reason.h"
#include "plumbing/temporary_file_cleanup.h"

namespace {

// Writes the whole text to standard output; a failed write (a full disk, a closed pipe) is an error.
int PrintAndClose(const std::string& text) {
    using namespace bowmeter::cli;
    (void)std::fputs(text.c_str(), stdout);
    if (std::fclose(stdout) != 0) {
        (void)std::fprintf(stderr, "%s: write error: %s\n", kProgramName,
                           bowmeter::SystemReason(errno).c_str());
        return kExitPictureFailed;
    }
    return kExitSuccess;
}

void PrintUsageError(const std::string& error) {
    using namespace bowmeter::cli;
    (void)std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName, error.c_str(),
                       kProgramName);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bowmeter::cli;
    // Before any file is opened: with a standard descriptor closed, results and messages would go into the
    // first pictures written. What was meant for a closed standard output is lost all the same, and that
    // must not pass for success: it is said at the end, as a failed write.
    const bool outputClosed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF;
    if (!bowmeter::OpenNullOnClosedStandardDescriptors()) {
        return kExitPictureFailed;
    }
    const auto reportClosedOutput = [&](int status) {
        if (!outputClosed) {
            return status;
        }
        (void)std::fprintf(stderr, "%s: write error: standard output is closed\n", kProgramName);
        return std::max(status, kExitPictureFailed);
    };
    // Ctrl-C, a kill, a closed terminal or pipe leave no temporary file behind; and a write beyond the
    // file-size limit (ulimit -f) fails with "file too large" and is cleaned up like any failed write,
    // instead of killing the process.
    bowmeter::RemoveTemporaryFilesOnSignals();
    (void)std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedCommandLine parsed = ParseCommandLine(args);
    switch (parsed.action) {
        case CliAction::ShowHelp:
            return reportClosedOutput(PrintAndClose(HelpText()));
        case CliAction::ShowVersion:
            return reportClosedOutput(PrintAndClose(VersionText()));
        case CliAction::UsageError:
            PrintUsageError(parsed.error);
            return kExitUsage;
        case CliAction::Measure:
            break;
    }
    if (parsed.options.output == kStandardStream && ::isatty(STDOUT_FILENO) == 1) {
        // A PNG file's bytes would only garble the terminal.
        PrintUsageError("not writing a picture to a terminal");
        return kExitUsage;
    }
    std::vector<std::string> command{argv[0] != nullptr ? argv[0] : kProgramName};
    command.insert(command.end(), args.begin(), args.end());
    return reportClosedOutput(RunBatch(parsed.options, CommandText(command)));
}
