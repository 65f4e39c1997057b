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

// A picture and what of its path its marked picture keeps in an output folder.
struct PlannedPicture {
    std::string file;
    // The path below the output folder, for a picture found by walking a folder operand (its path below
    // that folder); empty: its file name, or its whole path with `parents`.
    std::string belowFolder;
};

// The same rules, and the paths kept: a picture found in a folder's walk goes to the same path below the
// output folder, and with `parents` (as cp --parents) every picture goes to its path as given below it
// ("a/b/x.png" to "FOLDER/a/b/x.png", "./" and repeated "/" left out); an absolute path or a ".."
// component is then refused. A kept path makes PATH a folder even for one picture.
OutputPlan PlanOutputs(const std::vector<PlannedPicture>& pictures, const std::optional<std::string>& output,
                       bool parents);

// The folders the outputs of a plan into a folder go into, each once; none without a folder.
std::vector<std::string> OutputSubfolders(const OutputPlan& plan);

}  // namespace bowmeter::cli
