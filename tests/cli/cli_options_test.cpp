/*
 * Calls ParseCommandLine, HelpText and VersionText directly, without starting the program, and
 * compares what they return with written-out expectations. Argument lists leave out the program
 * name. Three tables of cases cover command lines that are accepted, refused, and read for method
 * and threshold, while the single tests cover help and version, the order of inputs, and the two
 * ways of ordering options and pictures. The parsing tests check the action first, because the
 * options only matter once it is Measure. The environment variable POSIXLY_CORRECT is state shared
 * by the whole process and changes the parse, so tests that depend on it set or clear it
 * themselves.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "core/measurement_warnings.h"

namespace bowmeter::cli {
namespace {

// One accepted command line and the options it must give. Each row spells out all the fields, so a
// row about one option also checks that the others keep their defaults.
struct ParseCase {
    // Becomes the last part of the test's name, so it must be unique within its table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::vector<std::string> args;
    bool grey;
    // Empty when no -o was given, which is not the same as an empty path: that one is refused (see
    // EmptyOutput).
    std::optional<std::string> output;
    OutputFormat format;
    // 0 stands for no -j at all. It cannot be mixed up with a user's value, because -j0 is a usage
    // error.
    int jobs;
    std::vector<std::string> pictures;
};

// Set, POSIXLY_CORRECT would end the options at the first picture; these cases read the GNU way.
class ParseAccepted : public testing::TestWithParam<ParseCase> {
  protected:
    // The row OptionsAfterPictures shows the need: with the variable set, "a.png -g b.png" would
    // give three pictures and no grey.
    void SetUp() override { ::unsetenv("POSIXLY_CORRECT"); }
};

// Runs once for each row of the table below.
TEST_P(ParseAccepted, ReadsOptionsAndPictures) {
    const ParseCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    // Stops here on a refusal and prints the parser's message, rather than following it with
    // mismatches from options that were not filled in.
    ASSERT_EQ(parsed.action, CliAction::Measure) << parsed.error;
    EXPECT_EQ(parsed.options.grey, c.grey);
    EXPECT_EQ(parsed.options.output, c.output);
    EXPECT_EQ(parsed.options.format, c.format);
    EXPECT_EQ(parsed.options.jobs, c.jobs);
    EXPECT_EQ(parsed.options.pictures, c.pictures);
}

const auto kText = OutputFormat::Text;
// Rows worth tracing: in "-gj4", g takes no value, so reading goes on to j, which takes the rest,
// "4". In "-go o.png" nothing is left after o, so the next argument is its value. "-o -g" takes
// "-g" as the path and grey stays false, so a value is taken whatever it looks like. After "--"
// even "--help" is a picture, and a lone "-" is a picture rather than an option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAccepted,
    testing::Values(
        ParseCase{"PicturesOnly", {"a.png", "b.png"}, false, {}, kText, 0, {"a.png", "b.png"}},
        ParseCase{"ShortFlags", {"-g", "-o", "out", "-j", "3", "a.png"}, true, "out", kText, 3, {"a.png"}},
        ParseCase{
            "ShortValuesAttached", {"-oout.png", "-j12", "a.png"}, false, "out.png", kText, 12, {"a.png"}},
        ParseCase{"ShortCluster", {"-gj4", "a.png"}, true, {}, kText, 4, {"a.png"}},
        ParseCase{
            "ClusterEndingInValueOption", {"-go", "o.png", "a.png"}, true, "o.png", kText, 0, {"a.png"}},
        ParseCase{"LongWithEquals",
                  {"--grey", "--output=x", "--format=csv", "--jobs=2", "a"},
                  true,
                  "x",
                  OutputFormat::Csv,
                  2,
                  {"a"}},
        ParseCase{"LongWithSeparateValue",
                  {"--format", "json", "--jobs", "8", "a"},
                  false,
                  {},
                  OutputFormat::Json,
                  8,
                  {"a"}},
        ParseCase{"LongUniquePrefix", {"--gr", "--form=csv", "a"}, true, {}, OutputFormat::Csv, 0, {"a"}},
        ParseCase{"OptionsAfterPictures", {"a.png", "-g", "b.png"}, true, {}, kText, 0, {"a.png", "b.png"}},
        ParseCase{"DoubleDashEndsOptions", {"--", "-g", "--help"}, false, {}, kText, 0, {"-g", "--help"}},
        ParseCase{"LoneDashIsAPicture", {"-"}, false, {}, kText, 0, {"-"}},
        ParseCase{"DashOutputForOnePicture", {"-o", "-", "-"}, false, "-", kText, 0, {"-"}},
        ParseCase{"ValueMayLookLikeAnOption", {"-o", "-g", "a"}, false, "-g", kText, 0, {"a"}},
        ParseCase{"LaterValueWins", {"--format=csv", "--format=text", "a"}, false, {}, kText, 0, {"a"}},
        ParseCase{"PathsKeptByteForByte",
                  {"a b,\"c\".png", "x\ty"},
                  false,
                  {},
                  kText,
                  0,
                  {"a b,\"c\".png", "x\ty"}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// One refused command line and its message in full. The text has neither the "bowmeter-cli: " in
// front nor the "Try ... --help" line after it that the running program prints around it.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    std::string error;
};

// Adds nothing to the base class; TEST_P needs a named class that carries the type of the rows.
class ParseRefused : public testing::TestWithParam<ErrorCase> {};

// Compares the whole message, so a change of wording in the parser has to be made in the table
// too.
TEST_P(ParseRefused, NamesTheProblem) {
    const ParsedCommandLine parsed = ParseCommandLine(GetParam().args);
    EXPECT_EQ(parsed.action, CliAction::UsageError);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// Known options are named in full even when shortened: "--jo" is reported as '--jobs' and "--thr"
// as '--threshold', while "-t" stays '-t'. Unknown ones are quoted as typed, value included.
// "--files=l" fits both --files-from and --files0-from, hence ambiguous. 99999999999 is beyond a
// 32-bit int, so it must be refused by range and not wrap round to some accepted number. Words are
// matched with their case: 'Auto' is not 'auto'.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRefused,
    testing::Values(
        ErrorCase{"NoPictures", {}, "missing operand"},
        ErrorCase{"OnlyOptions", {"-g", "-j2"}, "missing operand"},
        ErrorCase{"UnknownShort", {"-x", "a"}, "invalid option -- 'x'"},
        ErrorCase{"UnknownInCluster", {"-gq", "a"}, "invalid option -- 'q'"},
        ErrorCase{"UnknownLong", {"--colour", "a"}, "unrecognized option '--colour'"},
        ErrorCase{"EmptyLongName", {"--=csv", "a"}, "unrecognized option '--=csv'"},
        ErrorCase{"ShortMissingValue", {"a", "-o"}, "option requires an argument -- 'o'"},
        ErrorCase{"LongMissingValue", {"a", "--jobs"}, "option '--jobs' requires an argument"},
        ErrorCase{"PrefixMissingValue", {"a", "--jo"}, "option '--jobs' requires an argument"},
        ErrorCase{"ClusterMissingValue", {"a", "-gj"}, "option requires an argument -- 'j'"},
        ErrorCase{"PrefixFlagWithValue", {"--gr=1", "a"}, "option '--grey' doesn't allow an argument"},
        ErrorCase{"UnknownLongWithValue", {"--colour=red", "a"}, "unrecognized option '--colour=red'"},
        ErrorCase{"FlagWithValue", {"--grey=yes", "a"}, "option '--grey' doesn't allow an argument"},
        ErrorCase{"BadFormat",
                  {"--format=xml", "a"},
                  "invalid argument 'xml' for '--format'; valid arguments are 'text', 'csv' and 'json'"},
        ErrorCase{"ZeroJobs", {"-j0", "a"}, "invalid number of jobs: '0' (from 1 to 1024)"},
        ErrorCase{"NegativeJobs", {"--jobs=-2", "a"}, "invalid number of jobs: '-2' (from 1 to 1024)"},
        ErrorCase{"JobsNotANumber", {"-j", "4x", "a"}, "invalid number of jobs: '4x' (from 1 to 1024)"},
        ErrorCase{"TooManyJobs",
                  {"-j", "99999999999", "a"},
                  "invalid number of jobs: '99999999999' (from 1 to 1024)"},
        ErrorCase{"EmptyOutput", {"-o", "", "a"}, "invalid empty output path for '-o'"},
        ErrorCase{"StandardOutputTakesOnePicture",
                  {"-o", "-", "a", "b"},
                  "'-o -' writes one picture to standard output; 2 pictures given"},
        ErrorCase{"ErrorBeforeHelpCounts", {"--bogus", "--help"}, "unrecognized option '--bogus'"},
        ErrorCase{"ThresholdTooLarge",
                  {"-t", "256", "a"},
                  "invalid argument '256' for '-t'; valid arguments are a whole number from 0 to 255, "
                  "'auto', 'triangle' and 'flat'"},
        ErrorCase{
            "ThresholdNegative",
            {"--threshold=-1", "a"},
            "invalid argument '-1' for '--threshold'; valid arguments are a whole number from 0 to 255, "
            "'auto', 'triangle' and 'flat'"},
        ErrorCase{
            "ThresholdNotANumber",
            {"--thr", "Auto", "a"},
            "invalid argument 'Auto' for '--threshold'; valid arguments are a whole number from 0 to 255, "
            "'auto', 'triangle' and 'flat'"},
        ErrorCase{"ThresholdEmpty",
                  {"-t", "", "a"},
                  "invalid argument '' for '-t'; valid arguments are a whole number from 0 to 255, 'auto', "
                  "'triangle' and 'flat'"},
        ErrorCase{
            "ScaleZero",
            {"--scale=0", "a"},
            "invalid argument '0' for '--scale'; a positive number of pixels per millimetre is required"},
        ErrorCase{
            "ScaleNegative",
            {"--scale", "-3", "a"},
            "invalid argument '-3' for '--scale'; a positive number of pixels per millimetre is required"},
        ErrorCase{
            "ScaleNotFinite",
            {"--scale=inf", "a"},
            "invalid argument 'inf' for '--scale'; a positive number of pixels per millimetre is required"},
        ErrorCase{
            "ScaleWithUnit",
            {"--scale=12px", "a"},
            "invalid argument '12px' for '--scale'; a positive number of pixels per millimetre is required"},
        ErrorCase{"EmptyReport", {"--report=", "a"}, "invalid empty report path for '--report'"},
        ErrorCase{
            "ThresholdMethodInCapitals",
            {"-t", "Triangle", "a"},
            "invalid argument 'Triangle' for '-t'; valid arguments are a whole number from 0 to 255, 'auto', "
            "'triangle' and 'flat'"},
        ErrorCase{"UnknownMethod",
                  {"--method=circle", "a"},
                  "invalid argument 'circle' for '--method'; valid arguments are 'chain' and 'fit'"},
        ErrorCase{"EmptyMethod",
                  {"--method=", "a"},
                  "invalid argument '' for '--method'; valid arguments are 'chain' and 'fit'"},
        ErrorCase{"MethodMissingValue", {"a", "--method"}, "option '--method' requires an argument"},
        ErrorCase{"LimitsTheWrongWayRound",
                  {"--limits=900:100", "a"},
                  "invalid argument '900:100' for '--limits'; LOW:HIGH is required, two numbers with LOW "
                  "not above HIGH, either of them may be left out"},
        ErrorCase{"LimitsWithoutColon",
                  {"--limits=500", "a"},
                  "invalid argument '500' for '--limits'; LOW:HIGH is required, two numbers with LOW not "
                  "above HIGH, either of them may be left out"},
        ErrorCase{"EmptyList", {"--files-from="}, "invalid empty file list name for '--files-from'"},
        ErrorCase{"ListAndPictureOnStandardInput",
                  {"--files0-from=-", "-"},
                  "standard input ('-') can be read only once: as one file list, or as one picture"},
        ErrorCase{
            "ParentsWithoutFolder", {"--parents", "a"}, "'--parents' needs an output folder (-o FOLDER)"},
        ErrorCase{"FilesIsAmbiguous", {"--files=l", "a"}, "option '--files=l' is ambiguous"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Arguments are read from left to right and the first help or version option settles the action.
// So "--bogus" after "-h" is not reported, whereas ErrorBeforeHelpCounts has them the other way
// round and gives an error. The missing picture is not reported either.
TEST(ParseCommandLine, HelpAndVersionActWhenReachedEvenWithoutPictures) {
    EXPECT_EQ(ParseCommandLine({"--help"}).action, CliAction::ShowHelp);
    EXPECT_EQ(ParseCommandLine({"a", "-h", "--bogus"}).action, CliAction::ShowHelp);
    EXPECT_EQ(ParseCommandLine({"-V"}).action, CliAction::ShowVersion);
    EXPECT_EQ(ParseCommandLine({"--vers"}).action, CliAction::ShowVersion);
    // A version option at the end of a cluster counts too, after the flag before it has been read.
    EXPECT_EQ(ParseCommandLine({"-gV"}).action, CliAction::ShowVersion);
}

// Here the first picture ends the options, and everything after it is a picture, even a word that
// looks like an option.
TEST(ParseCommandLine, PosixlyCorrectEndsTheOptionsAtTheFirstPicture) {
    ASSERT_EQ(::setenv("POSIXLY_CORRECT", "1", 1), 0);
    // The variable is cleared straight after this call, before an ASSERT can leave the function,
    // so a failure does not pass the setting on to later tests in the process.
    const ParsedCommandLine posix = ParseCommandLine({"-j2", "a.png", "-g", "b.png"});
    ::unsetenv("POSIXLY_CORRECT");
    ASSERT_EQ(posix.action, CliAction::Measure) << posix.error;
    EXPECT_FALSE(posix.options.grey);
    // "-j2" stands before the first picture, so it is still read as an option.
    EXPECT_EQ(posix.options.jobs, 2);
    EXPECT_EQ(posix.options.pictures, (std::vector<std::string>{"a.png", "-g", "b.png"}));

    // Read again without it, the same words are options wherever they stand: no state is left behind.
    const ParsedCommandLine gnu = ParseCommandLine({"-j2", "a.png", "-g", "b.png"});
    EXPECT_TRUE(gnu.options.grey);
    EXPECT_EQ(gnu.options.pictures, (std::vector<std::string>{"a.png", "b.png"}));
}

// Lists keep their places among the operands, also after "--" and under POSIXLY_CORRECT's order.
TEST(ParseCommandLine, ListsAndPicturesKeepTheirOrder) {
    ::unsetenv("POSIXLY_CORRECT");
    // Mixes both kinds of list with pictures before, between and after them. Only one input is
    // "-", since standard input can be read only once.
    const ParsedCommandLine parsed =
        ParseCommandLine({"a.png", "--files-from=l1", "-r", "b.png", "--files0-from", "-", "--", "--c.png"});
    ASSERT_EQ(parsed.action, CliAction::Measure) << parsed.error;
    EXPECT_TRUE(parsed.options.recursive);
    // Holds the pictures named on the command line alone; the lists are not in it.
    EXPECT_EQ(parsed.options.pictures, (std::vector<std::string>{"a.png", "b.png", "--c.png"}));
    // Holds pictures and lists together in the order given, which is what keeps results in input
    // order. The kind separates a list made with --files-from from one made with --files0-from.
    EXPECT_EQ(parsed.options.inputs, (std::vector<PictureInput>{{InputKind::Picture, "a.png"},
                                                                {InputKind::List, "l1"},
                                                                {InputKind::Picture, "b.png"},
                                                                {InputKind::ListZero, "-"},
                                                                {InputKind::Picture, "--c.png"}}));
    // A list alone is enough; "-o -" then waits for the list to say how many pictures there are.
    EXPECT_EQ(ParseCommandLine({"--files-from=l1", "-o", "-"}).action, CliAction::Measure);
    // A side left out has no value at all, rather than 0: ":500" sets only the upper limit.
    const ParsedCommandLine limits = ParseCommandLine({"--limits=:500", "a"});
    ASSERT_TRUE(limits.options.limits.has_value());
    EXPECT_FALSE(limits.options.limits->low.has_value());
    EXPECT_EQ(limits.options.limits->high, 500.0);
}

// -t sets the threshold and implies --grey; --grey alone leaves the window's threshold; --scale and
// --report are kept as given.
TEST(ParseCommandLine, ThresholdAndScale) {
    // The options have no -g, so grey can only come from -t.
    const ParsedCommandLine fixed = ParseCommandLine({"-t", "120", "a"});
    ASSERT_EQ(fixed.action, CliAction::Measure) << fixed.error;
    EXPECT_TRUE(fixed.options.grey);
    // An ASSERT, because the next lines dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(fixed.options.threshold);
    EXPECT_EQ(fixed.options.threshold->kind, ThresholdKind::Fixed);
    EXPECT_EQ(fixed.options.threshold->value, 120);

    // The word 'auto' is stored as the kind Otsu.
    const ParsedCommandLine automatic = ParseCommandLine({"--threshold=auto", "--scale", "11.5", "a"});
    ASSERT_EQ(automatic.action, CliAction::Measure) << automatic.error;
    EXPECT_TRUE(automatic.options.grey);
    ASSERT_TRUE(automatic.options.threshold);
    EXPECT_EQ(automatic.options.threshold->kind, ThresholdKind::Otsu);
    // 11.5 is exact in binary, so comparing for equality is sound here.
    EXPECT_EQ(automatic.options.pixelsPerMm, 11.5);

    // 0 is a valid threshold and must differ from none given, which is why the optional is checked
    // before its value. In "-gt0", t takes the rest of the cluster, "0". "--rep" is short for
    // --report.
    const ParsedCommandLine clustered = ParseCommandLine({"-gt0", "--rep", "out.html", "a"});
    ASSERT_EQ(clustered.action, CliAction::Measure) << clustered.error;
    ASSERT_TRUE(clustered.options.threshold);
    EXPECT_EQ(clustered.options.threshold->value, 0);
    EXPECT_EQ(clustered.options.report, "out.html");

    // Grey without -t must leave the threshold empty, so that later code can tell the window's own
    // threshold from a chosen one.
    const ParsedCommandLine grey = ParseCommandLine({"-g", "a"});
    EXPECT_TRUE(grey.options.grey);
    EXPECT_FALSE(grey.options.threshold);
    EXPECT_FALSE(grey.options.pixelsPerMm);
    EXPECT_FALSE(grey.options.report);
}

// One command line with the method and threshold it must give; the other options are not compared.
struct MeasurementCase {
    const char* name;
    std::vector<std::string> args;
    MeasureMethod method;
    bool grey;
    std::optional<ThresholdKind> threshold;  // none: no -t
    // Compared for the computed kinds as well: their rows expect 0, so the parser has to leave it
    // at 0 for them.
    int value;                               // for a fixed threshold
};

// GoogleTest finds this by the namespace of its argument, so it must stay beside the struct.
// Without it a case would be printed as raw bytes.
void PrintTo(const MeasurementCase& c, std::ostream* os) { *os << c.name; }

// Carries the row type only.
class ParseMeasurement : public testing::TestWithParam<MeasurementCase> {};

// --method chooses the measurement and -t the threshold, each on its own: the fit may follow any Grey.
TEST_P(ParseMeasurement, ReadsTheMethodAndTheThreshold) {
    const MeasurementCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    ASSERT_EQ(parsed.action, CliAction::Measure) << parsed.error;
    EXPECT_EQ(parsed.options.method, c.method);
    EXPECT_EQ(parsed.options.grey, c.grey);
    // Both sides must agree on whether there is a threshold; after that, checking the row's own
    // optional is enough to dereference the parsed one.
    ASSERT_EQ(parsed.options.threshold.has_value(), c.threshold.has_value());
    if (c.threshold) {
        EXPECT_EQ(parsed.options.threshold->kind, *c.threshold);
        EXPECT_EQ(parsed.options.threshold->value, c.value);
    }
}

const auto kChain = MeasureMethod::Chain;
const auto kFit = MeasureMethod::Fit;
// The Fit rows keep grey false, so --method does not imply it, while each row with -t has grey
// true without -g. FitAfterFlat and FitAfterGrey check that the two choices do not reset each
// other.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMeasurement,
    testing::Values(
        MeasurementCase{"ChainByDefault", {"a"}, kChain, false, std::nullopt, 0},
        MeasurementCase{"Fit", {"--method=fit", "a"}, kFit, false, std::nullopt, 0},
        MeasurementCase{"ChainNamed", {"--method", "chain", "a"}, kChain, false, std::nullopt, 0},
        MeasurementCase{
            "LaterMethodWins", {"--method=fit", "--method=chain", "a"}, kChain, false, std::nullopt, 0},
        MeasurementCase{"MethodPrefix", {"--meth=fit", "a"}, kFit, false, std::nullopt, 0},
        MeasurementCase{"Triangle", {"-t", "triangle", "a"}, kChain, true, ThresholdKind::Triangle, 0},
        MeasurementCase{"Flat", {"--threshold=flat", "a"}, kChain, true, ThresholdKind::Flat, 0},
        MeasurementCase{"Otsu", {"-tauto", "a"}, kChain, true, ThresholdKind::Otsu, 0},
        MeasurementCase{"FixedStays", {"-t", "80", "a"}, kChain, true, ThresholdKind::Fixed, 80},
        MeasurementCase{
            "FitAfterFlat", {"--method=fit", "-t", "flat", "a"}, kFit, true, ThresholdKind::Flat, 0},
        MeasurementCase{"FitAfterGrey", {"-g", "--method=fit", "a"}, kFit, true, std::nullopt, 0}),
    [](const testing::TestParamInfo<MeasurementCase>& info) { return std::string(info.param.name); });

// Looks for each option exactly as the help prints it, short and long form together, so a changed
// layout fails as well as a missing option. A new option has to be added to this list by hand.
TEST(HelpText, NamesEveryOption) {
    const std::string help = HelpText();
    EXPECT_TRUE(help.starts_with("Usage: bowmeter-cli [OPTION]... PICTURE...\n"));
    for (const char* option :
         {"-g, --grey", "-t, --threshold=T", "--method=M", "-o, --output=PATH", "--format=F", "-j, --jobs=N",
          "--scale=PX", "--report=PATH", "-h, --help", "-V, --version", "Exit status:"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

// A script that meets a code in the results finds what it means and what to try in --help.
TEST(HelpText, ExplainsEveryWarningCodeAndThreshold) {
    const std::string help = HelpText();
    // The codes are listed by hand, so a new warning is checked only once it is added here.
    for (const MeasurementWarning warning :
         {MeasurementWarning::ChainStartsAtBorder, MeasurementWarning::ChordSpansPicture,
          MeasurementWarning::ThresholdSplitsBackground, MeasurementWarning::ShortChain,
          MeasurementWarning::NoArc, MeasurementWarning::PoorFit, MeasurementWarning::SeveralCandidates,
          MeasurementWarning::ArcLeavesPicture}) {
        // The newline and two spaces tie the code to the start of a line, and the space after it
        // ends the word. A code mentioned in running text, or one that merely begins a longer
        // code, does not count.
        EXPECT_NE(help.find("\n  " + std::string(WarningCode(warning)) + " "), std::string::npos)
            << WarningCode(warning);
    }
    // The quotes are part of the search, so the plain word "flat" in a sentence would not do.
    for (const char* word : {"'triangle'", "'flat'", "'auto'", "'chain'", "'fit'"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    // Within 80 columns, as --help output is read in a terminal.
    std::size_t lineStart = 0;
    // Goes from newline to newline, with lineStart at the first character of the current line. The
    // length leaves out the newline: a line whose newline is 80 characters after its start passes,
    // 81 fails.
    for (std::size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', lineStart)) {
        // Counts bytes, which are columns only as long as the help is plain ASCII.
        EXPECT_LE(end - lineStart, 80U) << help.substr(lineStart, end - lineStart);
        lineStart = end + 1;
    }
}

// The expected text is joined from neighbouring literals at compile time, so BOWMETER_VERSION has
// to be a macro that expands to a string literal.
TEST(VersionText, IsProgramNameAndProjectVersion) {
    EXPECT_EQ(VersionText(), "bowmeter-cli " BOWMETER_VERSION "\n");
}

}  // namespace
}  // namespace bowmeter::cli
