/*
 * Turns the argument list into options plus an action, and holds the help and version texts. One
 * table feeds getopt_long's short string and its long table, and also the lookup from a returned
 * code back to an option, so the three stay in step. The parse loop hands options to Apply and
 * refusals to Refusal, and ends at the first step that asks for help, version or an error. Rules
 * that join several options are checked only after the loop, when the inputs are complete. Because
 * getopt_long works through globals, calls to ParseCommandLine must not overlap.
 */
#include "cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#ifndef BOWMETER_VERSION
#error "BOWMETER_VERSION must be defined by the build (the project version)"
#endif

namespace bowmeter::cli {

namespace {

// getopt_long returns the short name for a short option and kLongBase + the option's index for a long one,
// so every message can name the option the way it was given.
constexpr int kLongBase = 256;

// Identifies an option for the switch in Apply. These values are not the getopt codes: a long
// option's code comes from its row's position in kOptions, so the order here and the order there
// may differ.
enum class OptionId {
    Grey,
    Threshold,
    Method,
    Output,
    Format,
    Jobs,
    Scale,
    Report,
    Help,
    Version,
    FilesFrom,
    FilesZeroFrom,
    Recursive,
    Parents,
    Limits,
};

// takesValue decides both the ':' after the short letter and required_argument in the long table,
// so the two spellings of an option cannot disagree about needing a value.
struct OptionSpec {
    OptionId id;
    char shortName;  // '\0' when the option has no short form
    const char* longName;
    bool takesValue;
};

// A row's index is part of its long code: "jobs" in row 5 returns 256 + 5 = 261. Rows can be
// reordered, because both the coding and the lookup are computed from this table. A new row needs
// the array size raised and a case in Apply.
constexpr std::array<OptionSpec, 15> kOptions{{
    {OptionId::Grey, 'g', "grey", false},
    {OptionId::Threshold, 't', "threshold", true},
    {OptionId::Method, '\0', "method", true},
    {OptionId::Output, 'o', "output", true},
    {OptionId::Format, '\0', "format", true},
    {OptionId::Jobs, 'j', "jobs", true},
    {OptionId::Scale, '\0', "scale", true},
    {OptionId::Report, '\0', "report", true},
    {OptionId::Help, 'h', "help", false},
    {OptionId::Version, 'V', "version", false},
    {OptionId::FilesFrom, '\0', "files-from", true},
    {OptionId::FilesZeroFrom, '\0', "files0-from", true},
    {OptionId::Recursive, 'r', "recursive", false},
    {OptionId::Parents, '\0', "parents", false},
    {OptionId::Limits, '\0', "limits", true},
}};

// getopt_long's code for an operand when it hands operands over in order with the options.
constexpr int kOperandCode = 1;

// ":" after the ordering: getopt_long prints nothing and tells a missing value (':') from an unknown
// option ('?'). "-" hands each operand over in its place among the options (code kOperandCode), so that
// pictures and lists keep their order; "+" stops at the first operand, as POSIXLY_CORRECT asks.
std::string ShortOptionString() {
    // With the rows above the usual result is "-:gt:o:j:hVr". The ordering character has to come
    // first and the ':' directly after it; elsewhere getopt_long would not take them as mode
    // settings.
    std::string shortOptions = std::getenv("POSIXLY_CORRECT") != nullptr ? "+:" : "-:";
    for (const OptionSpec& spec : kOptions) {
        if (spec.shortName != '\0') {
            shortOptions += spec.shortName;
            if (spec.takesValue) {
                shortOptions += ':';
            }
        }
    }
    return shortOptions;
}

// The flag pointer stays null, which makes getopt_long return the code itself instead of storing
// it. Starting at 256 keeps the long codes clear of the one-byte short letters, of '?' and ':',
// and of kOperandCode.
std::array<option, kOptions.size() + 1> LongOptionTable() {
    std::array<option, kOptions.size() + 1> table{};
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        table[i] = option{kOptions[i].longName, kOptions[i].takesValue ? required_argument : no_argument,
                          nullptr, kLongBase + static_cast<int>(i)};
    }
    return table;  // ends with an all-zero entry, as getopt_long needs
}

// The option a getopt_long code stands for, and whether it was given in its long form.
const OptionSpec* SpecOfCode(int code, bool& givenLong) {
    // Reverses the coding of LongOptionTable: 261 gives index 5, the jobs row, while 'j' is
    // searched for by letter. A null result is a normal answer for Refusal, which also passes
    // letters that are no option.
    givenLong = code >= kLongBase;
    if (givenLong) {
        const auto index = static_cast<std::size_t>(code - kLongBase);
        return index < kOptions.size() ? &kOptions[index] : nullptr;
    }
    for (const OptionSpec& spec : kOptions) {
        if (spec.shortName != '\0' && spec.shortName == code) {
            return &spec;
        }
    }
    return nullptr;
}

// getopt_long refuses "--name" that is not an option and one that is a prefix of several alike (optopt 0
// for both); these tell the two apart. An empty name ("--=x") names no option at all.
bool IsAmbiguous(std::string_view arg) {
    // Skips the two dashes, so `arg` must be at least two characters long, since substr throws on
    // a start past the end. The name ends at '=', which makes "--f=x" count as "f".
    const std::string_view body = arg.substr(2);
    const std::string_view name = body.substr(0, body.find('='));
    if (name.empty()) {
        return false;
    }
    // Counts the long names that begin with what was typed: "f" fits format, files-from and
    // files0-from, so prefixOf is 3 and the name is ambiguous, while "x" fits none. An exact match
    // ends the count at once, because getopt_long accepts it even if it also begins a longer name.
    int prefixOf = 0;
    for (const OptionSpec& spec : kOptions) {
        const std::string_view longName = spec.longName;
        if (longName == name) {
            return false;
        }
        prefixOf += longName.starts_with(name) ? 1 : 0;
    }
    return prefixOf > 1;
}

// The result of one option: nothing more to do, stop with help or version, or stop with an error.
struct Step {
    CliAction stop = CliAction::Measure;  // Measure: go on with the next argument
    std::string error;
};

// Both helpers end the parse: Stop carries no message, while Fail pairs its message with
// UsageError. A default Step, returned as {}, holds Measure and lets the loop go on.
Step Stop(CliAction action) { return {action, {}}; }
Step Fail(std::string error) { return {CliAction::UsageError, std::move(error)}; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// How the option is named in a message: "--jobs" when it was given long, "-j" when short.
std::string ShownName(const OptionSpec& spec, bool givenLong) {
    // The dash is made a std::string first, because adding a char to the literal would move a
    // pointer instead of appending. An option without a short form can only arrive long, so
    // shortName is a real letter in the second branch.
    return givenLong ? "--" + std::string(spec.longName) : std::string("-") + spec.shortName;
}

// A whole number from 0 to 255 in plain digits, or the name of a method that computes one per picture.
std::optional<ThresholdChoice> ReadThreshold(std::string_view value) {
    // The words are compared exactly, case included; "Auto" falls through to the number reader and
    // is refused there.
    if (value == "auto") {
        return ThresholdChoice{ThresholdKind::Otsu, 0};
    }
    if (value == "triangle") {
        return ThresholdChoice{ThresholdKind::Triangle, 0};
    }
    if (value == "flat") {
        return ThresholdChoice{ThresholdKind::Flat, 0};
    }
    // from_chars accepts a leading '-', so "-5" parses and is turned away by the range test, as is
    // "256". "+5" and " 5" do not parse, "80x" leaves ptr short of the end, and a number too long
    // for an int comes back as an error in ec.
    int threshold = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, threshold);
    if (value.empty() || ec != std::errc() || ptr != end || threshold < 0 || threshold > 255) {
        return std::nullopt;
    }
    return ThresholdChoice{ThresholdKind::Fixed, threshold};
}

// A positive, finite decimal number such as "11.8" or "1e2".
std::optional<double> ReadScale(std::string_view value) {
    // from_chars accepts "inf" and "nan", so isfinite has to turn them away, while "0" and "-3"
    // parse and fail the sign test. It ignores the locale: "11,8" stops after 11 and is refused
    // everywhere.
    double scale = 0.0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, scale);
    if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(scale) || scale <= 0.0) {
        return std::nullopt;
    }
    return scale;
}

// Stores one option in `options`, or returns the Step that ends the parse. Options take effect in
// the order given, so a repeated one replaces the earlier value: "-j 2 -j 4" leaves 4. File lists
// accumulate instead. `givenLong` affects only the wording of messages.
Step Apply(const OptionSpec& spec, bool givenLong, std::string_view value, CliOptions& options) {
    switch (spec.id) {
        case OptionId::Grey:
            options.grey = true;
            return {};
        case OptionId::Threshold:
            // The result is stored first and tested second: a refused value leaves the optional
            // empty, and Fail then ends the parse.
            options.threshold = ReadThreshold(value);
            if (!options.threshold) {
                return Fail(
                    "invalid argument " + Quoted(value) + " for " + Quoted(ShownName(spec, givenLong)) +
                    "; valid arguments are a whole number from 0 to 255, 'auto', 'triangle' " + "and 'flat'");
            }
            // A threshold turns grey on by itself, and no option turns it off again, so "-t 90"
            // and "-g -t 90" come to the same in either order.
            options.grey = true;
            return {};
        case OptionId::Method:
            if (value == "chain") {
                options.method = MeasureMethod::Chain;
            } else if (value == "fit") {
                options.method = MeasureMethod::Fit;
            } else {
                // This option has no short form, so its name is written out instead of asked of
                // ShownName.
                return Fail("invalid argument " + Quoted(value) + " for '--method'; valid arguments are " +
                            "'chain' and 'fit'");
            }
            return {};
        case OptionId::Scale:
            options.pixelsPerMm = ReadScale(value);
            if (!options.pixelsPerMm) {
                return Fail("invalid argument " + Quoted(value) + " for '--scale'; a positive number of " +
                            "pixels per millimetre is required");
            }
            return {};
        case OptionId::Report:
            // "--report=" counts for getopt_long as an argument that was given, so the empty value
            // arrives here and not as a missing one.
            if (value.empty()) {
                return Fail("invalid empty report path for '--report'");
            }
            options.report = std::string(value);
            return {};
        case OptionId::Output:
            if (value.empty()) {
                return Fail("invalid empty output path for " + Quoted(ShownName(spec, givenLong)));
            }
            // A '-' is kept as an ordinary path at this point; ParseCommandLine treats it
            // specially once the pictures are known.
            options.output = std::string(value);
            return {};
        case OptionId::Format:
            if (value == "text") {
                options.format = OutputFormat::Text;
            } else if (value == "csv") {
                options.format = OutputFormat::Csv;
            } else if (value == "json") {
                options.format = OutputFormat::Json;
            } else {
                return Fail("invalid argument " + Quoted(value) + " for '--format'; valid arguments are " +
                            "'text', 'csv' and 'json'");
            }
            return {};
        case OptionId::Jobs: {
            // Read into a local and stored only after the range check, so "0" or "4x" leaves
            // options.jobs as it was.
            int jobs = 0;
            const char* end = value.data() + value.size();
            const auto [ptr, ec] = std::from_chars(value.data(), end, jobs);
            // from_chars takes no sign and no spaces, so only plain digits get through.
            if (value.empty() || ec != std::errc() || ptr != end || jobs < 1 || jobs > kMaxJobs) {
                return Fail("invalid number of jobs: " + Quoted(value) + " (from 1 to " +
                            std::to_string(kMaxJobs) + ")");
            }
            options.jobs = jobs;
            return {};
        }
        case OptionId::FilesFrom:
        case OptionId::FilesZeroFrom:
            if (value.empty()) {
                return Fail("invalid empty file list name for " + Quoted(ShownName(spec, givenLong)));
            }
            // A list is recorded by name and not opened here. For "a.png --files-from=l b.png",
            // inputs holds a.png, l and b.png in that order, while pictures holds only a.png and
            // b.png. The kind keeps apart names that end at a line and names that end at a NUL
            // byte.
            options.inputs.push_back(
                {spec.id == OptionId::FilesFrom ? InputKind::List : InputKind::ListZero, std::string(value)});
            return {};
        case OptionId::Recursive:
            options.recursive = true;
            return {};
        case OptionId::Parents:
            options.parents = true;
            return {};
        case OptionId::Limits:
            // ParseBendLimits gives the same empty result for malformed text, for LOW above HIGH
            // and for a lone ":", so one message has to cover all three.
            options.limits = ParseBendLimits(value);
            if (!options.limits) {
                return Fail("invalid argument " + Quoted(value) + " for '--limits'; LOW:HIGH is required, " +
                            "two numbers with LOW not above HIGH, either of them may be left out");
            }
            return {};
        case OptionId::Help:
            // Ends the parse at once: "--help --bogus" shows the help, while "--bogus --help"
            // reports the error. The checks after the loop are skipped as well, so no picture is
            // needed.
            return Stop(CliAction::ShowHelp);
        case OptionId::Version:
            return Stop(CliAction::ShowVersion);
    }
    // Reached only with an id that has no case. The switch has no default, which lets a compiler
    // warn when a new OptionId is not handled.
    return {};
}

// The message for what getopt_long refused: `code` is '?' or ':', `arg` the argument it was reading.
std::string Refusal(int code, int refusedOption, std::string_view arg) {
    // optopt sorts the refusals. It is 0 for a long name that matched nothing or several names,
    // the letter itself for an unknown short option, and the option's own code when the option is
    // known but its value is missing or unwanted. The branches below follow these three cases.
    bool givenLong = false;
    const OptionSpec* spec = refusedOption == 0 ? nullptr : SpecOfCode(refusedOption, givenLong);
    if (spec == nullptr) {
        if (refusedOption != 0) {
            return "invalid option -- " + Quoted(std::string(1, static_cast<char>(refusedOption)));
        }
        return IsAmbiguous(arg) ? "option " + Quoted(arg) + " is ambiguous"
                                : "unrecognized option " + Quoted(arg);
    }
    const std::string shown = ShownName(*spec, givenLong);
    if (code == ':') {
        // substr(1) drops the dash from "-j", which gives "option requires an argument -- 'j'".
        return givenLong ? "option " + Quoted(shown) + " requires an argument"
                         : "option requires an argument -- " + Quoted(shown.substr(1));
    }
    return "option " + Quoted(shown) + " doesn't allow an argument";  // only a long flag can be given one
}

}  // namespace

// Takes the arguments without the program's name. Options read before a stop stay in the result,
// so a caller has to look at `action` before using them.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    // getopt_long reorders the arguments it reads, so it gets copies; argv[0] is the program's name.
    std::vector<std::string> words{kProgramName};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of `words`, so `words` must not grow or be destroyed
    // while argv is in use; it is complete before the first pointer is taken.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // getopt_long expects a null pointer after the last argument, as main's argv has; argc does
    // not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    const std::string shortOptions = ShortOptionString();
    const auto longOptions = LongOptionTable();

    // getopt_long keeps its state in globals: optind 0 starts it afresh (and reads POSIXLY_CORRECT again).
    optind = 0;
    opterr = 0;
    for (;;) {
        // Each call yields one option or operand. -1 comes at the end of the arguments, at "--",
        // or at the first operand in "+" mode, and optind then marks the first word not yet
        // handled.
        const int code = ::getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) {
            break;
        }
        Step step;
        if (code == kOperandCode) {
            // An operand goes into both lists: `pictures` gives the count for the '-o -' rule
            // below, `inputs` keeps its place among the file lists.
            parsed.options.pictures.emplace_back(optarg);
            parsed.options.inputs.push_back({InputKind::Picture, optarg});
        } else if (code == '?' || code == ':') {
            // optind has already moved past a refused long option, so the word before it is the
            // one to quote. Refusal uses that word only when optopt is 0; in a cluster such as
            // "-gx" the letter comes from optopt instead.
            step = Fail(Refusal(code, optopt, argv[static_cast<std::size_t>(optind) - 1]));
        } else {
            bool givenLong = false;
            const OptionSpec* spec = SpecOfCode(code, givenLong);
            // The pointer is not null here, since the codes left at this point are those built
            // from kOptions. optarg is null for a flag, and a string_view must not be made from a
            // null pointer, hence the empty text.
            step = Apply(*spec, givenLong, optarg != nullptr ? optarg : "", parsed.options);
        }
        if (step.stop != CliAction::Measure) {
            parsed.action = step.stop;
            parsed.error = std::move(step.error);
            return parsed;
        }
    }
    // After "--", or all of them under POSIXLY_CORRECT.
    for (int i = optind; i < argc; ++i) {
        parsed.options.pictures.emplace_back(argv[static_cast<std::size_t>(i)]);
        parsed.options.inputs.push_back({InputKind::Picture, argv[static_cast<std::size_t>(i)]});
    }
    CliOptions& options = parsed.options;
    // How many pictures a list holds is not known until it is read, so the count rule for '-o -'
    // has to know whether there is one.
    const bool lists =
        std::any_of(options.inputs.begin(), options.inputs.end(),
                    [](const PictureInput& input) { return input.kind != InputKind::Picture; });
    const auto readsStandardInput = [](const PictureInput& input) { return input.name == kStandardStream; };
    const auto listOnStandardInput = [&](const PictureInput& input) {
        return input.kind != InputKind::Picture && readsStandardInput(input);
    };
    // The first rule broken supplies the message. Testing `inputs` and not `pictures` lets a lone
    // "--files-from=F" pass without any operand.
    if (options.inputs.empty()) {
        parsed.action = CliAction::UsageError;
        parsed.error = "missing operand";
    } else if (std::any_of(options.inputs.begin(), options.inputs.end(), listOnStandardInput) &&
               std::count_if(options.inputs.begin(), options.inputs.end(), readsStandardInput) > 1) {
        // Standard input is read once: as a list, it holds names and no picture, and no second list.
        parsed.action = CliAction::UsageError;
        parsed.error = "standard input ('-') can be read only once: as one file list, or as one picture";
    } else if (options.parents && (!options.output || *options.output == kStandardStream)) {
        // Refuses a missing output and '-', neither of which can hold subfolders; whether the path
        // is a folder is not looked at here.
        parsed.action = CliAction::UsageError;
        parsed.error = "'--parents' needs an output folder (-o FOLDER)";
    } else if (options.output == kStandardStream && !lists && options.pictures.size() != 1) {
        // One picture passes, two are refused, and with a list the count is left unchecked.
        // Without -o the optional is empty and compares unequal to '-', so this branch is not
        // taken.
        parsed.action = CliAction::UsageError;
        parsed.error = "'-o -' writes one picture to standard output; " +
                       std::to_string(parsed.options.pictures.size()) + " pictures given";
    }
    return parsed;
}

// The text is one run of adjacent literals with option names, ranges and accepted words typed in,
// not taken from kOptions or the readers. A change to an option or to what Apply accepts must be
// repeated here by hand.
std::string HelpText() {
    // GNU layout: usage, a summary, one line or more per option, then details; within 80 columns.
    return "Usage: bowmeter-cli [OPTION]... PICTURE...\n"
           "  or:  bowmeter-cli [OPTION]... --files0-from=F\n"
           "Measure how strongly the dark arc in each PICTURE bends, as the Bowmeter window\n"
           "does: load, optionally Grey, Process, and optionally save the marked picture.\n"
           "\n"
           "  -g, --grey          threshold each picture to black and white first, as Grey\n"
           "                        does (a mean of red, green and blue up to 80 is black)\n"
           "  -t, --threshold=T   the same with T (0 to 255) in place of 80, or with a\n"
           "                        threshold computed for each picture: 'auto' by Otsu's\n"
           "                        method, 'triangle' by the Triangle method (a thin dark\n"
           "                        strip on a light ground), 'flat' by the Triangle\n"
           "                        method once the picture's light is evened out (photos\n"
           "                        lit unevenly); implies --grey\n"
           "      --method=M      measure by 'chain' (the default: Process, as the window\n"
           "                        does) or by 'fit' (a circle fitted to the strip's\n"
           "                        centreline, for photos); see Methods below\n"
           "  -o, --output=PATH   write the marked picture to PATH; with several pictures\n"
           "                        PATH is a folder (created if missing) and each marked\n"
           "                        picture keeps its input's file name there; with one\n"
           "                        picture and PATH an existing folder (or ending in /),\n"
           "                        the picture goes into it under its own name; with\n"
           "                        PATH '-' the one marked picture goes to standard output\n"
           "                        as PNG and the result to standard error\n"
           "      --parents       with -o FOLDER, write each marked picture under the path\n"
           "                        it was given with (a/b/x.png to FOLDER/a/b/x.png)\n"
           "      --format=F      print the results as text (the default), csv or json\n"
           "  -j, --jobs=N        measure N pictures at once (default: the number of cores)\n"
           "      --scale=PX      PX pixels make a millimetre: adds chord_mm, rise_mm,\n"
           "                        radius_mm and thickness_mm to csv and json\n"
           "      --report=PATH   also write an HTML page to PATH to look at the batch: a\n"
           "                        summary, a histogram of the bends, a table of the\n"
           "                        results and a thumbnail of each marked picture\n"
           "      --limits=LOW:HIGH  judge each bend: 'pass' from LOW to HIGH, else 'fail'\n"
           "                        (either may be left out); adds verdict to csv and json\n"
           "                        and \"(pass)\" or \"(fail)\" to the text\n"
           "      --files-from=F  also measure the pictures named in file F, one a line;\n"
           "                        F '-' is standard input\n"
           "      --files0-from=F the same with names ended by NUL bytes, as find -print0\n"
           "                        writes them\n"
           "  -r, --recursive     measure the pictures in folders and their subfolders:\n"
           "                        files whose name has a picture extension\n"
           "  -h, --help          display this help and exit\n"
           "  -V, --version       output version information and exit\n"
           "\n"
           "Pictures are read by their content, whatever their names: PNG, JPEG, TIFF,\n"
           "BMP (and DIB), GIF or WebP. A marked picture is written in the format of its\n"
           "name's extension, in any case: .bmp .dib .rle, .jpg .jpeg .jpe .jfif, .gif,\n"
           ".tif .tiff, .png or .webp.\n"
           "\n"
           "Methods (the bend is shown as \"NNN mM\"):\n"
           "  chain  the first dark pixel, column by column, then each dark pixel within\n"
           "         10 pixels of the last one linked; bend = 4000 x rise / chord, the\n"
           "         rise the rows from the last point to the farthest one\n"
           "  fit    the widest dark strip once the light is evened out, and a circle\n"
           "         fitted to its centreline; bend = 4000 x sagitta / chord between the\n"
           "         strip's ends, radius the circle's, (c^2 / 4 + s^2) / (2 s); first,\n"
           "         last and extreme are the ends and the middle to the nearest pixel;\n"
           "         tilt_deg is the chord's angle to the rows (positive rising to the\n"
           "         right), arc_deg the angle the centreline turns through, 4 atan(2 s /\n"
           "         c); thickness (the strip's mean) and fit_rms (the centreline's RMS\n"
           "         distance from the circle) in pixels; direction 'up' or 'down'\n"
           "\n"
           "Results come in the order of the pictures, one line each:\n"
           "  text  TEXT<TAB>PICTURE, TEXT as the window caption shows it (\"1194 mM\",\n"
           "        \"No arc found\"); a result with warnings is also named on standard\n"
           "        error: \"bowmeter-cli: PICTURE: TEXT (warning: CODE, ...)\"\n"
           "  csv   a header, then file,text,bend,chord,rise,first_x,first_y,last_x,last_y,\n"
           "        extreme_x,extreme_y,threshold,radius (bend, threshold and radius empty\n"
           "        when there is none), then chord_mm,rise_mm,radius_mm with --scale,\n"
           "        then width,height,depth,alpha,error, then method,tilt_deg,arc_deg,\n"
           "        thickness,fit_rms,direction (empty for chain),warnings (the codes\n"
           "        joined by ';'), then thickness_mm with --scale; a picture that cannot\n"
           "        be read gives a row with only its file and error\n"
           "  json  one JSON object per line with the same fields (\"warnings\" an array\n"
           "        of codes); a picture that cannot be read gives {\"file\":...,\"error\":...}\n"
           "A picture that cannot be read or written is named on standard error; the\n"
           "others are still measured.\n"
           "\n"
           "Warnings (named doubts about a result; they do not change the exit status):\n"
           "  chain-starts-at-border       the chain starts on the picture's edge (a frame,\n"
           "                                 a shadow): crop it, or try --method=fit\n"
           "  chord-spans-picture          the chord runs nearly corner to corner: the\n"
           "                                 ground was taken for dark; try -t flat\n"
           "  threshold-splits-background  more than half the picture is dark: try\n"
           "                                 -t triangle or -t flat\n"
           "  short-chain                  the chain or strip spans less than a fifth of\n"
           "                                 the width: a speck, or the strip is broken\n"
           "  no-arc                       nothing was found: try another threshold\n"
           "  poor-fit                     the strip is no clean circular arc: check the\n"
           "                                 marks; dust or a kink may lie on it\n"
           "  several-candidates           another dark object spans nearly as far as\n"
           "                                 the strip: crop the picture to the strip\n"
           "  arc-leaves-picture           an end of the strip lies on the edge: the\n"
           "                                 chord is too short; frame the whole strip\n"
           "\n"
           "Pictures are used as named, without globbing; a PICTURE '-' is standard input.\n"
           "Names in a file list count as PICTUREs, in the list's place among them; empty\n"
           "lines are skipped. With -r a folder's entries are taken in byte order of their\n"
           "names; links to folders inside it are not followed. With -o FOLDER a picture\n"
           "found under a folder keeps its path below that folder.\n"
           "No output is written over an input picture unless it is the single output\n"
           "file named by -o, and no two pictures are written to one file.\n"
           "\n"
           "Exit status:\n"
           " 0  if every picture was measured (and written),\n"
           " 1  if a picture could not be read or written,\n"
           " 2  if the command line was wrong or its outputs were refused.\n";
}

// The macro must expand to a string literal, since it is appended to a std::string. The line end
// is part of the text, so a printer need not add one.
std::string VersionText() { return std::string(kProgramName) + " " + BOWMETER_VERSION + "\n"; }

// The bare version, without the program name or the line end that VersionText adds.
std::string ProgramVersion() { return BOWMETER_VERSION; }

}  // namespace bowmeter::cli
