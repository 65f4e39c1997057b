#pragma once
// The command line of bowmeter-cli: what it asks for, read the way GNU programs read theirs.

#include <optional>
#include <string>
#include <vector>

#include "cli/bend_limits.h"

namespace bowmeter::cli {

inline constexpr const char* kProgramName = "bowmeter-cli";
// As a PICTURE, standard input; as the -o PATH, standard output.
inline constexpr const char* kStandardStream = "-";
// More jobs than this would only start idle threads; a larger -j is refused rather than quietly cut.
inline constexpr int kMaxJobs = 1024;

enum class OutputFormat { Text, Csv, Json };

// --method: how the bend is measured. Chain is Process, the window's measurement; Fit fits a circle to
// the strip's centreline, for photos (core/fit_measurement.h).
enum class MeasureMethod { Chain, Fit };

// -t: a fixed threshold for Grey, or one computed from each picture.
enum class ThresholdKind {
    Fixed,     // a number: Grey at that level
    Otsu,      // "auto": Grey at Otsu's threshold of each picture
    Triangle,  // "triangle": Grey at the Triangle threshold of each picture
    Flat,      // "flat": the light evened out first, then the Triangle threshold (BinarizeFlattened)
};
struct ThresholdChoice {
    ThresholdKind kind = ThresholdKind::Fixed;
    int value = 0;  // 0-255 for Fixed
};

// Where pictures come from, in the order the command line gives them.
enum class InputKind {
    Picture,   // a PICTURE operand
    List,      // --files-from=FILE: one name a line
    ListZero,  // --files0-from=FILE: names ended by NUL bytes
};
struct PictureInput {
    InputKind kind = InputKind::Picture;
    std::string name;  // the picture, or the list's file; "-" for standard input

    friend bool operator==(const PictureInput&, const PictureInput&) = default;
};

struct CliOptions {
    bool grey = false;                            // -g, or implied by -t
    std::optional<ThresholdChoice> threshold;     // -t T; none: Grey uses the window's 80
    MeasureMethod method = MeasureMethod::Chain;  // --method
    std::optional<double> pixelsPerMm;            // --scale, > 0
    std::optional<BendLimits> limits;             // --limits: a verdict on every bend
    std::optional<std::string> report;            // --report PATH: the HTML page
    std::optional<std::string> output;            // -o PATH, as given; "-" for standard output
    OutputFormat format = OutputFormat::Text;
    int jobs = 0;                       // 0: as many as the machine has cores
    bool recursive = false;             // -r: a folder is walked for pictures
    bool parents = false;               // --parents: -o FOLDER keeps each picture's path as given
    std::vector<std::string> pictures;  // the PICTURE operands, in order
    std::vector<PictureInput> inputs;   // the operands and the lists, in order
};

enum class CliAction { Measure, ShowHelp, ShowVersion, UsageError };

struct ParsedCommandLine {
    CliAction action = CliAction::Measure;
    CliOptions options;
    std::string error;  // for UsageError: the message without the program name, e.g. "missing operand"
};

// Reads the arguments after the program name with getopt_long. Options and pictures may come in any order
// (unless POSIXLY_CORRECT is set: then the first picture ends the options); "--" ends the options; short
// options cluster ("-gj4") and take their value attached or as the next argument; long options take
// "--name=value" or "--name value" and may be shortened to any unique prefix. --help and --version act when
// they are reached, so an error after them does not count. A lone "-" is a picture: standard input.
// "-o -" (standard output) takes exactly one picture. Operands and --files-from/--files0-from keep their
// order among each other in `inputs`; standard input may serve one of them only when a list reads it.
// Not thread-safe: getopt_long keeps its state in globals.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The --help text: usage, every option, the output formats and the exit status.
std::string HelpText();
// "bowmeter-cli 1.0.0.1".
std::string VersionText();
// "1.0.0.1".
std::string ProgramVersion();

}  // namespace bowmeter::cli
