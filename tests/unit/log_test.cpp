/*
 * Checks log line layout and the directive filter. format_line renders a time, level, target and
 * message as one newline-terminated line, either plain or wrapped in ANSI escape sequences.
 * Filter::parse builds the filter whose admits decides each case.
 */
#include "tarvel_routing/support/log.hpp"

#include <gtest/gtest.h>

using namespace tarvel_routing::log;

TEST(LogLine, PlainAndColouredLayout) {
    // 2026-12-14T09:43:40.123456Z
    const auto time = std::chrono::system_clock::time_point(std::chrono::microseconds(1797241420123456LL));
    // In the plain layout the level is right-aligned to five characters, so a space precedes INFO
    // and WARN.
    EXPECT_EQ(format_line(time, Level::Info, "trassel", "Opening graph file: g.bin", false),
              "2026-12-14T09:43:40.123456Z  INFO trassel: Opening graph file: g.bin\n");
    EXPECT_EQ(format_line(time, Level::Warn, "tarvel_routing::graph", "w", false),
              "2026-12-14T09:43:40.123456Z  WARN tarvel_routing::graph: w\n");
    EXPECT_EQ(format_line(time, Level::Debug, "t", "m", true),
              "\x1b[2m2026-12-14T09:43:40.123456Z\x1b[0m \x1b[34mDEBUG\x1b[0m \x1b[2mt:\x1b[0m m\n");
}

// Traced: with no directives only Error passes. A target directive covers that name and names
// below it after ::, but not names that merely start with it. A target's own level overrides the
// bare one, off silences it, a target alone admits Trace, and level names ignore case.
TEST(LogFilter, DirectivesSelectByTargetPrefixAndLevel) {
    struct Case {
        const char* directives;
        Level level;
        const char* target;
        bool admitted;
    } cases[] = {
        {"", Level::Error, "trassel", true},
        {"", Level::Warn, "trassel", false},
        {"bogus=loud", Level::Warn, "trassel", false},
        {"info", Level::Info, "tarvel_routing::graph", true},
        {"info", Level::Debug, "trassel", false},
        {"trassel=info", Level::Info, "trassel", true},
        {"trassel=info", Level::Info, "trassel::analysis", true},
        {"trassel=info", Level::Info, "trasselx", false},
        {"trassel=info", Level::Error, "tarvel_routing::graph", false},
        {"warn,tarvel_routing::database=debug", Level::Debug, "tarvel_routing::database", true},
        {"warn,tarvel_routing::database=debug", Level::Info, "tarvel_routing::graph", false},
        {"info,tarvel_routing=off", Level::Error, "tarvel_routing::router", false},
        {"tarvel_routing::graph", Level::Trace, "tarvel_routing::graph", true},
        {"DEBUG", Level::Debug, "x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filter::parse(c.directives).admits(c.level, c.target), c.admitted)
            << c.directives << " / " << c.target;
}

TEST(LogFilter, ReportsInvalidDirectives) {
    std::vector<std::string> invalid;
    // Pieces come back trimmed and in order: an empty target, a target with a space, an unknown
    // level.
    Filter::parse("info, =x ,a b=info,trassel=loud", &invalid);
    EXPECT_EQ(invalid, (std::vector<std::string>{"=x", "a b=info", "trassel=loud"}));
}
