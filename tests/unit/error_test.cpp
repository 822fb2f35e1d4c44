/*
 * Tests how an error chain is rendered and how it travels. format_error_report prints the
 * outermost message after "Error:" and then a "Caused by:" block. That block is unnumbered when
 * there is one cause and indexed from 0 when there are several. The helpers below check that the
 * try macros return early on failure, adding context when asked, and otherwise hand back the
 * value.
 */
#include "tarvel_routing/support/error.hpp"

#include <gtest/gtest.h>

using tarvel_routing::Error;
using tarvel_routing::format_error_report;
using tarvel_routing::Result;

TEST(ErrorReport, LayoutByNumberOfCauses) {
    struct Case {
        Error error;
        std::string want;
    } cases[] = {
        {Error("boom"), "Error: boom\n"},
        {Error("disk gone").context("Failed to read x"), "Error: Failed to read x\n\nCaused by:\n    disk gone\n"},
        {Error("root").context("middle").context("top"),
         "Error: top\n\nCaused by:\n    0: middle\n    1: root\n"},
        {Error("line one\nline two").context("top"), "Error: top\n\nCaused by:\n    line one\n    line two\n"},
        {Error("a\nb").context("m").context("top"), "Error: top\n\nCaused by:\n    0: m\n    1: a\n       b\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_error_report(c.error), c.want);
}

namespace {

Result<int> parse_positive(int v) {
    if (v <= 0) return tarvel_routing::fail("not positive");
    return v;
}

Result<int> doubled(int v) {
    // When parse_positive fails, "Failed to double" is placed in front of the chain, giving the
    // two-entry chain checked below.
    const int x = TRASSEL_TRY_CONTEXT("Failed to double", parse_positive(v));
    return 2 * x;
}

Result<void> check(int v) {
    // The plain try adds no context, so the failure message reaches the caller unchanged.
    TRASSEL_TRY(parse_positive(v));
    return {};
}

}  // namespace

TEST(ErrorPropagation, TryAddsContextAndPassesValues) {
    EXPECT_EQ(doubled(4).value(), 8);
    const auto failed = doubled(-1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain(), (std::vector<std::string>{"Failed to double", "not positive"}));
    EXPECT_TRUE(check(1));
    EXPECT_EQ(check(0).error().message(), "not positive");
}
