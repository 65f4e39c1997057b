#pragma once
// Where -o sends each marked picture, decided before anything is measured, so that a run never writes
// over one of its own inputs and never writes two pictures to one file.

#include <optional>
#include <string>
#include <vector>

namespace bowmeter::cli {

struct OutputPlan {
    // One entry per picture: the path its marked picture goes to, or none when nothing is written.
    std::vector<std::optional<std::string>> outputs;
    // The folder that must exist before the pictures are written; empty when the output is a single file.
    std::string folder;
    // Why the plan is refused (then nothing is to be measured); empty when it holds.
    std::string error;
};

// The rules:
// - No -o: nothing is written.
// - -o -: the one picture goes to standard output (never a folder or file named "-"; "./-" names those).
// - One picture and an -o PATH that is not an existing folder and does not end in "/": PATH is the file.
//   It may be the input itself: the user named it, and the picture is read whole before it is written.
// - Otherwise PATH is a folder (created when missing) and each picture keeps its input's file name there.
//   This holds for one picture too when PATH is an existing folder, as cp does. Refused when PATH exists
//   but is no folder, when two pictures have the same file name (one would overwrite the other), and when
//   a picture would land on an input picture (e.g. -o into the folder the inputs come from), and for
//   standard input ("-"), which has no file name to keep.
OutputPlan PlanOutputs(const std::vector<std::string>& pictures, const std::optional<std::string>& output);

}  // namespace bowmeter::cli
