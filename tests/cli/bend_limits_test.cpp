/*
 * Checks how a LOW:HIGH text becomes two optional bounds, and which verdict a measured number then
 * gets from them.
 */
#include "cli/bend_limits.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace bowmeter::cli {
namespace {

struct LimitsCase {
    const char* text;
    bool valid;
    // Empty for an open side, and in refused rows, whose bounds are not compared.
    std::optional<double> low;
    std::optional<double> high;
};

TEST(BendLimits, ReadsEitherSideOpenAndRefusesTheRest) {
    // Equal ends make a valid range of one value; reversed ends, a lone colon, a space, nan and
    // inf are refused.
    const LimitsCase cases[] = {
        {"400:600", true, 400.0, 600.0},
        {":600", true, std::nullopt, 600.0},
        {"400:", true, 400.0, std::nullopt},
        {"-5.5:1e3", true, -5.5, 1000.0},
        {"500:500", true, 500.0, 500.0},
        {":", false, {}, {}},
        {"", false, {}, {}},
        {"400", false, {}, {}},
        {"600:400", false, {}, {}},
        {"4:5:6", false, {}, {}},
        {"a:5", false, {}, {}},
        {"4 :5", false, {}, {}},
        {"nan:5", false, {}, {}},
        {"1:inf", false, {}, {}},
    };
    for (const LimitsCase& c : cases) {
        const std::optional<BendLimits> limits = ParseBendLimits(c.text);
        // Ends the test at the first mismatch, so only rows marked valid reach the bounds.
        ASSERT_EQ(limits.has_value(), c.valid) << c.text;
        if (limits) {
            EXPECT_EQ(limits->low, c.low) << c.text;
            EXPECT_EQ(limits->high, c.high) << c.text;
        }
    }
}

TEST(BendLimits, BothEndsPassAndNoNumberHasNoVerdict) {
    const BendLimits limits{400.0, 600.0};
    EXPECT_EQ(Verdict(400.0F, limits), "pass");
    EXPECT_EQ(Verdict(600.0F, limits), "pass");
    EXPECT_EQ(Verdict(399.99F, limits), "fail");
    EXPECT_EQ(Verdict(600.01F, limits), "fail");
    // NaN compares false with both bounds, so it needs an answer apart from pass and fail.
    EXPECT_EQ(Verdict(std::numeric_limits<float>::quiet_NaN(), limits), "");
    // An open side sets no limit: 1e9 only has to reach 400.
    EXPECT_EQ(Verdict(1e9F, BendLimits{400.0, std::nullopt}), "pass");
    EXPECT_EQ(Verdict(-1.0F, BendLimits{std::nullopt, 600.0}), "pass");
}

}  // namespace
}  // namespace bowmeter::cli
