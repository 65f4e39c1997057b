// bowmeter-cli: measures the arc in many pictures from the command line, with the window's own operations.

#include <cstdio>
#include <string>
#include <vector>

#include "batch.h"
#include "cli_options.h"

int main(int argc, char** argv) {
    using namespace bowmeter::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedCommandLine parsed = ParseCommandLine(args);
    switch (parsed.action) {
        case CliAction::ShowHelp:
            (void)std::fputs(HelpText().c_str(), stdout);
            return std::fclose(stdout) == 0 ? kExitSuccess : kExitPictureFailed;
        case CliAction::ShowVersion:
            (void)std::fputs(VersionText().c_str(), stdout);
            return std::fclose(stdout) == 0 ? kExitSuccess : kExitPictureFailed;
        case CliAction::UsageError:
            (void)std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName,
                               parsed.error.c_str(), kProgramName);
            return kExitUsage;
        case CliAction::Measure:
            break;
    }
    return RunBatch(parsed.options);
}
