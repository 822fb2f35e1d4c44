/*
 * Pins the text that format produces. Floats print as the shortest digits that read back to the
 * same value, never in exponent form. Fixed precisions round the exact stored binary value, with
 * ties to even. Integers, strings and bools take width, alignment and zero padding, doubled braces
 * print one brace, and path_display replaces invalid UTF-8.
 */
#include "tarvel_routing/support/format.hpp"

#include <gtest/gtest.h>

#include <limits>

using tarvel_routing::format;

// A float prints its own shortest digits, 0.65f as 0.65, but widened to double it needs
// 0.6499999761581421; the smallest denormal prints 323 zeros after the point, then 5.
TEST(Format, ShortestFloatsArePositional) {
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {format("{}", 8.0), "8"},
        {format("{}", 1e20), "100000000000000000000"},
        {format("{}", 0.65f), "0.65"},
        {format("{}", static_cast<double>(0.65f)), "0.6499999761581421"},
        {format("{}", 1e-7), "0.0000001"},
        {format("{}", 123.456), "123.456"},
        {format("{}", -0.5), "-0.5"},
        {format("{}", -0.0), "-0"},
        {format("{}", 0.0), "0"},
        {format("{}", 5e-324), "0." + std::string(323, '0') + "5"},
        {format("{}", std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {format("{}", -std::numeric_limits<double>::infinity()), "-inf"},
        {format("{}", 3.4028235e38f), "340282350000000000000000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// 0.25 and 2.5 are exact ties and go to the even digit, while 1.005 is stored just below its tie
// and gives 1.00.
TEST(Format, FixedDecimalsRoundExactValueTiesToEven) {
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {format("{:.1}", 0.25), "0.2"},
        {format("{:.1}", 0.35), "0.3"},  // 0.35 is stored just below the tie
        {format("{:.0}", 2.5), "2"},
        {format("{:.0}", 3.5), "4"},
        {format("{:.1}", -0.04), "-0.0"},
        {format("{:.2}", 1.005), "1.00"},
        {format("{:.3}", 2.0f), "2.000"},
        {format("{:.1}", 0.65f), "0.6"},  // 0.649999976...
        {format("{:.2}", 1e20), "100000000000000000000.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, IntegersTextsAndPadding) {
    // Zero padding only fills up to the width, so 123 keeps all three digits.
    EXPECT_EQ(format("{:02}:{:02}", 5, 42), "05:42");
    EXPECT_EQ(format("{:02}", 123u), "123");
    EXPECT_EQ(format("[{:>5}]", 7), "[    7]");
    EXPECT_EQ(format("[{:<4}]", "ab"), "[ab  ]");
    EXPECT_EQ(format("{} {} {}", -12, uint64_t{18446744073709551615u}, std::string("x")), "-12 18446744073709551615 x");
    EXPECT_EQ(format("{{}} {}", true), "{} true");
}

TEST(Format, PathDisplayReplacesInvalidUtf8) {
    EXPECT_EQ(tarvel_routing::path_display("a/\xff" "b/\xc3\xa9"), "a/\xEF\xBF\xBD" "b/\xc3\xa9");
}
