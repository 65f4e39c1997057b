/*
 * Checks the text FormatBendValue gives for a bend value: the whole part in full digits with its
 * unit, or a message when the value is not finite. Each case pairs a float with the exact string
 * expected, and one parameterised test compares them.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/arc_measurement.h"

namespace bowmeter {
namespace {

struct FormatCase {
    const char* name;
    float value;
    std::string text;
};

class FormatBend : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatBend, WritesTheTruncatedWholeNumberInFull) {
    EXPECT_EQ(FormatBendValue(GetParam().value), GetParam().text);
}

// The fraction is cut toward zero, so -0.5 gives 0 without a sign. The digits are those of the
// stored float, not of the literal: 1.0e20F holds 100000002004087734272. Values past 32 bits would
// expose a conversion through int.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatBend,
    ::testing::Values(FormatCase{"FivePoints", 1194.04F, "1194 mM"},
                      FormatCase{"ThickStroke", 624.695F, "624 mM"},
                      FormatCase{"JustBelowOne", 0.999F, "0 mM"}, FormatCase{"Zero", 0.0F, "0 mM"},
                      FormatCase{"NegativeZero", -0.0F, "0 mM"}, FormatCase{"SmallNegative", -0.5F, "0 mM"},
                      FormatCase{"Negative", -3.7F, "-3 mM"},
                      FormatCase{"Int32Max", 2147483520.0F, "2147483520 mM"},
                      FormatCase{"Beyond32Bits", 3.0e9F, "3000000000 mM"},
                      FormatCase{"NegativeBeyond32Bits", -5.0e9F, "-5000000000 mM"},
                      FormatCase{"Huge", 1.0e20F, "100000002004087734272 mM"},
                      FormatCase{"Largest", std::numeric_limits<float>::max(),
                                 "340282346638528859811704183484516925440 mM"},
                      FormatCase{"NoNumber", std::numeric_limits<float>::quiet_NaN(), "No arc found"},
                      FormatCase{"Infinite", std::numeric_limits<float>::infinity(), "No arc found"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bowmeter
