// trassel run as a user would: help, rejected command lines, error reports, exit statuses, log lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/process.hpp"

using namespace test_support;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// The whole help text opens with this; a bare run and `--help` are then compared against each
// other, not against a stored copy.
constexpr const char* kHelpStart = "Calculate routes using Postgres Master DB\n\nUsage: trassel <COMMAND>\n";

// A configuration directory that loads, with only a "master" server.
void write_config(const TempDir& dir) {
    // Port 1 on the loopback address, so any run that gets as far as connecting fails there.
    dir.write("database.yaml", "master:\n  host: 127.0.0.1\n  port: 1\n  user: u\n  password: p\n  database: d\n");
    dir.write("navigation.yaml", "route:\n  start: {latitude: 47.1, longitude: 8.5}\n  end: {latitude: 47.3, longitude: 8.6}\n");
    // The vehicles file exists but is empty; the configuration still loads.
    dir.write("vehicles/tarvel.yaml", "");
}

// Only the environment is set; every other option keeps its default.
RunOptions with_env(std::map<std::string, std::optional<std::string>> variables) {
    RunOptions options;
    options.env = std::move(variables);
    return options;
}

// Log lines with their leading timestamp checked and removed.
std::string without_timestamps(const std::string& out) {
    // Walks the output one line at a time; a last line without a newline runs to the end of `out`.
    std::string rest;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(start, end - start);
        // Each line must open with a UTC timestamp with microseconds, which is 26 characters and a
        // space.
        EXPECT_THAT(line, ContainsRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z "));
        // 27 is that timestamp and its space; the min keeps `substr` in range for a shorter line,
        // which has already failed the check above.
        rest += line.substr(std::min<size_t>(line.size(), 27));
        start = end;
    }
    return rest;
}

}  // namespace

// With no command the help goes to stderr with status 2; asked for, the same bytes go to stdout
// with status 0.
TEST(Startup, HelpGoesToStdoutOnlyWhenAskedFor) {
    const auto bare = run_trassel({});
    EXPECT_EQ(bare.exit_status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_THAT(bare.err, StartsWith(kHelpStart));

    const auto asked = run_trassel({"--help"});
    EXPECT_EQ(asked.exit_status, 0);
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(asked.out, bare.err);

    const auto sub = run_trassel({"help", "calculate-fast"});
    EXPECT_EQ(sub.exit_status, 0);
    EXPECT_EQ(sub.err, "");
    EXPECT_THAT(sub.out, HasSubstr("Usage: trassel calculate-fast [OPTIONS]\n"));
    EXPECT_THAT(sub.out, HasSubstr("--max-steps <MAX_STEPS>"));
}

// Each is refused by the argument parser before any configuration is read. A bare `-3.7` after
// `--start-lon` is refused, while `--start-lon=-3.7` is accepted in the next test.
TEST(Startup, RejectedCommandLinesExitWithStatus2) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"calculate-fast", "--start-lon", "-3.7"}, {"--version"}, {"bogus"},
          {"analyse", "--allow-tolls", "AT"}, {"calculate-fast", "--max-steps=1.5"}}) {
        const auto run = run_trassel(args);
        // `args[0]` names the case that failed.
        EXPECT_EQ(run.exit_status, 2) << args[0];
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, StartsWith("error: "));
        EXPECT_THAT(run.err, HasSubstr("\nUsage: trassel "));
    }
}

TEST(Startup, ErrorReportOnStderrWithStatus1) {
    const auto run = run_trassel({"calculate-fast", "--start-lon=-3.7", "--config-dir", "/nowhere"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    // A path that is already absolute is reported twice, once as given and once as tried.
    EXPECT_EQ(run.err, "Error: Config directory not found: '/nowhere' (also tried '/nowhere')\n");
}

TEST(Startup, ErrorCauseIsPrintedUnderCausedBy) {
    TempDir dir;
    write_config(dir);
    // Overwrites the loaded file so `master` lacks its port; the parser's own message appears
    // indented under "Caused by:".
    dir.write("database.yaml", "master:\n  host: h\n");
    const auto run = run_trassel({"analyse", "--config-dir", dir.path().string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "Error: Failed to parse " + (dir.path() / "database.yaml").string() +
                           "\n\nCaused by:\n    master: missing field `port` at line 2 column 3\n");
}

TEST(Startup, DatabaseTargetErrorsEndTheRun) {
    TempDir dir;
    write_config(dir);
    const std::string config = dir.path().string();
    // Target names are case-sensitive.
    const auto invalid = run_trassel({"analyse", "-t", "Master", "--config-dir", config});
    EXPECT_EQ(invalid.exit_status, 1);
    EXPECT_EQ(invalid.err, "Error: Invalid target 'Master'. Use 'master', 'production', or 'local'\n");

    // Only `master` is configured, so `local` is refused before any connection.
    const auto absent = run_trassel({"calculate", "--target=local", "--config-dir", config});
    EXPECT_EQ(absent.exit_status, 1);
    EXPECT_EQ(absent.err, "Error: 'local' database not configured\n");
}

TEST(Startup, ProgressLinesFollowTheLogFilter) {
    TempDir dir;
    write_config(dir);
    // With target `none` the run gets as far as connecting, which gives two log lines before it
    // ends with status 1.
    const std::vector<std::string> args{"analyse", "-t", "none", "--config-dir", dir.path().string()};

    EXPECT_EQ(run_trassel(args).out, "");

    const auto plain = run_trassel(args, with_env({{"TRASSEL_LOG", "info"}, {"NO_COLOR", "1"}}));
    EXPECT_EQ(plain.exit_status, 1);
    // Log lines go to stdout, not stderr.
    EXPECT_EQ(without_timestamps(plain.out), "  INFO trassel: Loading configuration from " + dir.path().string() +
                                                 "\n  INFO trassel: Connecting to none database...\n");

    // An empty NO_COLOR keeps the colours.
    const auto coloured = run_trassel(args, with_env({{"TRASSEL_LOG", "trassel=info"}, {"NO_COLOR", ""}}));
    // An escape sequence shows that colour codes were written.
    EXPECT_THAT(coloured.out, HasSubstr("\x1b["));
    EXPECT_THAT(coloured.out, HasSubstr("Loading configuration from "));

    // calculate-fast loads its configuration without a progress line.
    const auto fast = run_trassel({"calculate-fast", "--config-dir", dir.path().string()},
                                  with_env({{"TRASSEL_LOG", "info"}}));
    EXPECT_THAT(fast.out, testing::Not(HasSubstr("Loading configuration")));
}

TEST(Startup, FailedWriteOfStandardOutputIsAnError) {
    // `$0` carries the binary's path, and `exec` makes the shell's status the program's own. Every
    // write to /dev/full fails, so printing the help fails.
    const auto run = run_program("/bin/sh", {"-c", "exec \"$0\" --help >/dev/full", TRASSEL_BIN});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "Error: Failed to write to standard output\n");
}
