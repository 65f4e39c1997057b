#include "cli/cli_options.h"

#include <array>
#include <charconv>
#include <string_view>

#ifndef BOWMETER_VERSION
#error "BOWMETER_VERSION must be defined by the build (the project version)"
#endif

namespace bowmeter::cli {

namespace {

enum class OptionId { Grey, Output, Format, Jobs, Help, Version };

struct OptionSpec {
    OptionId id;
    char shortName;  // '\0' when the option has no short form
    std::string_view longName;
    bool takesValue;
};

constexpr std::array<OptionSpec, 6> kOptions{{
    {OptionId::Grey, 'g', "grey", false},
    {OptionId::Output, 'o', "output", true},
    {OptionId::Format, '\0', "format", true},
    {OptionId::Jobs, 'j', "jobs", true},
    {OptionId::Help, 'h', "help", false},
    {OptionId::Version, 'V', "version", false},
}};

const OptionSpec* FindShort(char name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.shortName != '\0' && spec.shortName == name) {
            return &spec;
        }
    }
    return nullptr;
}

// An exact name wins; otherwise a prefix must fit exactly one option. `ambiguous` tells the two misses apart.
const OptionSpec* FindLong(std::string_view name, bool& ambiguous) {
    ambiguous = false;
    if (name.empty()) {
        return nullptr;  // "--=x" names no option at all
    }
    const OptionSpec* match = nullptr;
    for (const OptionSpec& spec : kOptions) {
        if (spec.longName == name) {
            return &spec;
        }
        if (spec.longName.starts_with(name)) {
            ambiguous = match != nullptr;
            match = &spec;
        }
    }
    return ambiguous ? nullptr : match;
}

// The result of one option: nothing more to do, stop with help or version, or stop with an error.
struct Step {
    CliAction stop = CliAction::Measure;  // Measure: go on with the next argument
    std::string error;
};

Step Stop(CliAction action) { return {action, {}}; }
Step Fail(std::string error) { return {CliAction::UsageError, std::move(error)}; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// How the option is named in a message: "--jobs" when it was given long, "-j" when short.
std::string ShownName(const OptionSpec& spec, bool givenLong) {
    return givenLong ? "--" + std::string(spec.longName) : std::string("-") + spec.shortName;
}

Step Apply(const OptionSpec& spec, bool givenLong, std::string_view value, CliOptions& options) {
    switch (spec.id) {
        case OptionId::Grey:
            options.grey = true;
            return {};
        case OptionId::Output:
            if (value.empty()) {
                return Fail("invalid empty output path for " + Quoted(ShownName(spec, givenLong)));
            }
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
        case OptionId::Help:
            return Stop(CliAction::ShowHelp);
        case OptionId::Version:
            return Stop(CliAction::ShowVersion);
    }
    return {};
}

// "--name", "--name=value" or "--name value"; `next` is the index of the argument after this one and moves
// past a value taken from there.
Step ReadLongOption(const std::vector<std::string>& args, std::size_t& next, CliOptions& options) {
    const std::string_view arg = args[next - 1];
    const std::string_view body = arg.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    bool ambiguous = false;
    const OptionSpec* spec = FindLong(name, ambiguous);
    if (spec == nullptr) {
        return Fail(std::string(ambiguous ? "option " : "unrecognized option ") + Quoted(arg) +
                    (ambiguous ? " is ambiguous" : ""));
    }
    const std::string shown = "--" + std::string(spec->longName);
    if (!spec->takesValue) {
        if (equals != std::string_view::npos) {
            return Fail("option " + Quoted(shown) + " doesn't allow an argument");
        }
        return Apply(*spec, true, {}, options);
    }
    if (equals != std::string_view::npos) {
        return Apply(*spec, true, body.substr(equals + 1), options);
    }
    if (next >= args.size()) {
        return Fail("option " + Quoted(shown) + " requires an argument");
    }
    return Apply(*spec, true, args[next++], options);
}

// A cluster such as "-g", "-gj4", "-o out.png" or "-oout.png": flags until one that takes a value, which
// takes the rest of the cluster or else the next argument.
Step ReadShortOptions(const std::vector<std::string>& args, std::size_t& next, CliOptions& options) {
    const std::string_view arg = args[next - 1];
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const OptionSpec* spec = FindShort(arg[i]);
        if (spec == nullptr) {
            return Fail("invalid option -- " + Quoted(arg.substr(i, 1)));
        }
        if (!spec->takesValue) {
            if (Step step = Apply(*spec, false, {}, options); step.stop != CliAction::Measure) {
                return step;
            }
            continue;
        }
        if (i + 1 < arg.size()) {
            return Apply(*spec, false, arg.substr(i + 1), options);
        }
        if (next >= args.size()) {
            return Fail("option requires an argument -- " + Quoted(arg.substr(i, 1)));
        }
        return Apply(*spec, false, args[next++], options);
    }
    return {};
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    bool optionsEnded = false;
    for (std::size_t next = 0; next < args.size();) {
        const std::string& arg = args[next++];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.options.pictures.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        Step step = arg[1] == '-' ? ReadLongOption(args, next, parsed.options)
                                  : ReadShortOptions(args, next, parsed.options);
        if (step.stop != CliAction::Measure) {
            parsed.action = step.stop;
            parsed.error = std::move(step.error);
            return parsed;
        }
    }
    if (parsed.options.pictures.empty()) {
        parsed.action = CliAction::UsageError;
        parsed.error = "missing operand";
    }
    return parsed;
}

std::string HelpText() {
    // GNU layout: usage, a summary, one line or more per option, then details; within 80 columns.
    return "Usage: bowmeter-cli [OPTION]... PICTURE...\n"
           "Measure how strongly the dark arc in each PNG PICTURE bends, as the Bowmeter\n"
           "window does: load, optionally Grey, Process, and optionally save the marked\n"
           "picture.\n"
           "\n"
           "  -g, --grey          threshold each picture to black and white first, as Grey\n"
           "                        does\n"
           "  -o, --output=PATH   write the marked picture to PATH; with several pictures\n"
           "                        PATH is a folder (created if missing) and each marked\n"
           "                        picture keeps its input's file name there; with one\n"
           "                        picture and PATH an existing folder (or ending in /),\n"
           "                        the picture goes into it under its own name\n"
           "      --format=F      print the results as text (the default), csv or json\n"
           "  -j, --jobs=N        measure N pictures at once (default: the number of cores)\n"
           "  -h, --help          display this help and exit\n"
           "  -V, --version       output version information and exit\n"
           "\n"
           "Results come in the order of the pictures, one line each:\n"
           "  text  TEXT<TAB>PICTURE, TEXT as the window caption shows it (\"1194 mM\",\n"
           "        \"No arc found\")\n"
           "  csv   a header, then file,text,bend,chord,rise,first_x,first_y,last_x,last_y,\n"
           "        extreme_x,extreme_y (bend empty when there is no number)\n"
           "  json  one JSON object per line; a picture that cannot be read gives\n"
           "        {\"file\":...,\"error\":...}\n"
           "A picture that cannot be read or written is named on standard error; the\n"
           "others are still measured.\n"
           "\n"
           "Pictures are used as named, without globbing. No output is written over an\n"
           "input picture unless it is the single output file named by -o, and no two\n"
           "pictures are written to one file.\n"
           "\n"
           "Exit status:\n"
           " 0  if every picture was measured (and written),\n"
           " 1  if a picture could not be read or written,\n"
           " 2  if the command line was wrong or its outputs were refused.\n";
}

std::string VersionText() { return std::string(kProgramName) + " " + BOWMETER_VERSION + "\n"; }

}  // namespace bowmeter::cli
