#pragma once
// What the --report page says of the run besides its results: when, where and how it was started, and the
// options that change what the table shows.

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cli/bend_limits.h"
#include "cli/cli_options.h"

namespace bowmeter::cli {

struct ReportContext {
    std::string startedAt;                        // the start of the run, as IsoDateTime writes it
    std::string folder;                           // the working folder
    std::string command;                          // the command line, as CommandText writes it
    std::string version;                          // "bowmeter-cli 1.0.0.1"
    std::string options;                          // as OptionsText writes them
    std::optional<double> pixelsPerMm;            // --scale: lengths in millimetres
    std::optional<BendLimits> limits;             // --limits: a verdict on every bend
    MeasureMethod method = MeasureMethod::Chain;  // the fit adds a thickness column
    // The folder the page is written in, absolute: marked pictures are linked relative to it, so that the
    // page and the pictures can move together.
    std::string pageFolder;
    std::string pageName;     // the page's file name, "batch.html": the CSV is offered as "batch.csv"
    std::size_t skipped = 0;  // files a folder walk passed over, not being pictures
};

// The local time `local` whose offset from UTC is `offsetSeconds` in ISO 8601 with that offset:
// "2027-01-02T14:05:09+01:00", "+00:00" for UTC.
std::string IsoDateTime(const std::tm& local, long offsetSeconds);

// The words of a command line, each as ShellWord writes it, between single spaces: a shell given the text
// runs the same command.
std::string CommandText(const std::vector<std::string>& words);

// The context of a run of `options` started at `start` by `command` (as CommandText writes it), in the
// working folder; the count of skipped files is left for the caller.
ReportContext ReportContextOf(const CliOptions& options, const std::string& command, std::time_t start);

}  // namespace bowmeter::cli
