// calculate-fast run as a user would, on the five-node fixture graph.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/posix_acl.hpp"
#include "support/process.hpp"
#include "support/route_fixture.hpp"

using namespace test_support;
using testing::HasSubstr;
using testing::Not;

namespace {

// A graph file and a configuration directory whose only database refuses connections, so a run
// that tries to connect fails visibly.
class FastRun {
public:
    explicit FastRun(const std::string& navigation =
                         "route:\n  start: {latitude: 47.0, longitude: 8.5417}\n"
                         "  end: {latitude: 47.0002, longitude: 8.5617}\n") {
        write_route_fixture(graph());
        dir_.write("config/database.yaml",
                   "master:\n  host: 127.0.0.1\n  port: 1\n  user: u\n  password: p\n  database: d\n");
        dir_.write("config/navigation.yaml", navigation);
        dir_.write("config/vehicles/tarvel.yaml", "");
    }

    std::filesystem::path graph() const { return dir_.path() / "graph.bin"; }
    std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
    void write(const std::string& name, const std::string& text) const { dir_.write(name, text); }

    RunResult run(std::vector<std::string> args, std::optional<std::string> log_filter = std::nullopt,
                  RunOptions options = {}) const {
        options.env = {{"TRASSEL_LOG", log_filter}, {"NO_COLOR", "1"}};
        return run_trassel(arguments(args), options);
    }

    // The run under strace, whose `tampering` (e.g. "inject=fchmod:signal=SIGTERM") acts on the
    // system calls it names; with `only_on`, only on those that use that file.
    RunResult run_tampered(const std::string& tampering, std::vector<std::string> args,
                           const std::optional<std::filesystem::path>& only_on = std::nullopt) const {
        std::vector<std::string> full{"-f", "-qq", "-o", "/dev/null", "-e", tampering};
        if (only_on) full.insert(full.end(), {"-P", only_on->string()});
        full.push_back(TRASSEL_BIN);
        for (std::string& argument : arguments(args)) full.push_back(std::move(argument));
        RunOptions options;
        options.env = {{"TRASSEL_LOG", std::nullopt}, {"NO_COLOR", "1"}};
        return run_program(kStrace, full, options);
    }

    static constexpr const char* kStrace = "/usr/bin/strace";

private:
    std::vector<std::string> arguments(const std::vector<std::string>& args) const {
        std::vector<std::string> full{"calculate-fast", "-g", graph().string(), "--config-dir",
                                      (dir_.path() / "config").string()};
        full.insert(full.end(), args.begin(), args.end());
        return full;
    }

public:

private:
    TempDir dir_;
};

// Timings differ from run to run; everything else is compared byte for byte.
std::string mask_times(std::string text) {
    text = std::regex_replace(text, std::regex("(Route time|Total time): [0-9]+\\.[0-9] ms"), "$1: # ms");
    text = std::regex_replace(text, std::regex("\"route_time_ms\": [0-9.e+-]+"), "\"route_time_ms\": #");
    return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]ms"), "#ms");
}

const std::string kFastReport =
    "\n=== Route Calculation Results (Fast) ===\n"
    "Profile: car-fast (time (seconds))\n"
    "Start: (47, 8.5417)\n"
    "End: (47.0002, 8.5617)\n"
    "Route nodes: 4\n"
    "Total distance: 2.10 km\n"
    "Total cost: 63.7 time (seconds)\n"
    "Nodes explored: 6\n"
    "Route time: # ms\n"
    "Total time: # ms\n"
    "\n--- Elevation Profile ---\n"
    "Total ascent:    18 m\n"
    "Total descent:   10 m\n"
    "Min elevation:   432 m\n"
    "Max elevation:   450 m\n";

const std::string kFastDocument = R"json({
  "features": [
    {
      "geometry": {
        "coordinates": [
          [
            8.54170036315918,
            47.0
          ],
          [
            8.546699523925781,
            47.005001068115234,
            432.1000061035156
          ],
          [
            8.556699752807617,
            47.005001068115234,
            450.0
          ],
          [
            8.561699867248535,
            47.0,
            447.5
          ]
        ],
        "type": "LineString"
      },
      "properties": {
        "cost_unit": "time (seconds)",
        "distance_km": 2.1,
        "end": [
          8.5617,
          47.0002
        ],
        "max_elevation_m": 450.0,
        "min_elevation_m": 432.1000061035156,
        "nodes_explored": 6,
        "profile": "car-fast",
        "route_nodes": 4,
        "route_time_ms": #,
        "start": [
          8.5417,
          47.0
        ],
        "total_ascent_m": 17.9,
        "total_cost": 63.7,
        "total_descent_m": 10.4
      },
      "type": "Feature"
    }
  ],
  "type": "FeatureCollection"
})json";

const std::string kShortReport =
    "\n=== Route Calculation Results (Fast) ===\n"
    "Profile: car-short (distance (meters))\n"
    "Start: (47, 8.5417)\n"
    "End: (47.0002, 8.5617)\n"
    "Route nodes: 3\n"
    "Total distance: 1.52 km\n"
    "Total cost: 1600.0 distance (meters)\n"
    "Nodes explored: 4\n"
    "Route time: # ms\n"
    "Total time: # ms\n";

const std::string kShortDocument = R"json({
  "features": [
    {
      "geometry": {
        "coordinates": [
          [
            8.54170036315918,
            47.0
          ],
          [
            8.5516996383667,
            47.0
          ],
          [
            8.561699867248535,
            47.0
          ]
        ],
        "type": "LineString"
      },
      "properties": {
        "cost_unit": "distance (meters)",
        "distance_km": 1.52,
        "end": [
          8.5617,
          47.0002
        ],
        "nodes_explored": 4,
        "profile": "car-short",
        "route_nodes": 3,
        "route_time_ms": #,
        "start": [
          8.5417,
          47.0
        ],
        "total_cost": 1600.0
      },
      "type": "Feature"
    }
  ],
  "type": "FeatureCollection"
})json";

}  // namespace

TEST(CalculateFast, CarProfilesPrintReportAndWriteDocument) {
    const FastRun fixture;
    struct Case {
        std::string profile;
        std::string report;
        std::string document;
    };
    for (const Case& c : {Case{"car-fast", kFastReport, kFastDocument}, Case{"car-short", kShortReport, kShortDocument}}) {
        const std::string output = fixture.path(c.profile + ".geojson").string();
        const auto run = fixture.run({"--profile", c.profile, "-o", output});
        EXPECT_EQ(run.exit_status, 0) << c.profile;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(mask_times(run.out), c.report + "\nRoute saved to " + output + "\n");
        EXPECT_EQ(mask_times(read_file(output)), c.document);
    }
}

TEST(CalculateFast, ProgressLinesWhenLoggingIsOn) {
    const FastRun fixture;
    const auto run = fixture.run({"--start-lat=47.0", "--start-lon=8.5417", "--max-steps", "1000"}, "trassel=info");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(mask_times(without_log_timestamps(run.out)),
              " INFO trassel: Opening graph file: " + fixture.graph().string() + "\n" +
                  " INFO trassel: Route: (47, 8.5417) -> (47.0002, 8.5617)\n"
                  " INFO trassel: Using profile: car-fast (time (seconds))\n"
                  " INFO trassel: Finding nearest nodes...\n"
                  " INFO trassel:   Start node: idx=0 (OSM 1001), 0.0m away, degree=2\n"
                  " INFO trassel:   End node: idx=2 (OSM 1003), 22.2m away, degree=2\n"
                  " INFO trassel:   Nearest-node lookup: #ms\n"
                  " INFO trassel: Computing route (bidirectional A*, max 1000 steps)...\n"
                  " INFO trassel: Route found in #ms (6 nodes explored)\n" +
                  kFastReport);
}

TEST(CalculateFast, ErrorsEndTheRunWithStatus1) {
    const FastRun fixture;
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--max-steps=1"},
         "No route between nodes 1001 and 1003: Route search hit the step budget (1). The trip may be too long for "
         "this limit\u2014try increasing MaxSteps or splitting into shorter legs."},
        {{"--start-lat=10", "--start-lon=10.25"}, "No routable node near start (10, 10.25)"},
        {{"--end-lat=-10.5", "--end-lon=20"}, "No routable node near end (-10.5, 20)"},
        // Both fail: the start is snapped first.
        {{"--start-lat=1", "--start-lon=1", "--end-lat=2", "--end-lon=2"}, "No routable node near start (1, 1)"},
        // A latitude alone keeps longitude 0 instead of taking the configured start.
        {{"--start-lat=47.0"}, "No routable node near start (47, 0)"},
    };
    for (const Case& c : cases) {
        const auto run = fixture.run(c.args);
        EXPECT_EQ(run.exit_status, 1) << c.args[0];
        EXPECT_EQ(run.out, "") << c.args[0];
        EXPECT_EQ(run.err, "Error: " + c.error + "\n");
    }
}

TEST(CalculateFast, CoordinatesNeedNoDatabase) {
    const FastRun fixture;
    // The target is never looked at, and 0/0 given explicitly stands for the configured points.
    const auto run = fixture.run({"-t", "nowhere", "--start-lat=0", "--start-lon=0", "--initial-charge=5"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(mask_times(run.out), kFastReport);
}

TEST(CalculateFast, StartAndEndOnOneNode) {
    const FastRun fixture;
    const std::string output = fixture.path("route.geojson").string();
    const auto run = fixture.run({"--end-lat=47.0", "--end-lon=8.5417", "-o", output});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(mask_times(run.out),
              "\n=== Route Calculation Results (Fast) ===\n"
              "Profile: car-fast (time (seconds))\n"
              "Start: (47, 8.5417)\n"
              "End: (47, 8.5417)\n"
              "Route nodes: 1\n"
              "Total distance: 0.00 km\n"
              "Total cost: 0.0 time (seconds)\n"
              "Nodes explored: 1\n"
              "Route time: # ms\n"
              "Total time: # ms\n"
              "\nRoute saved to " +
                  output + "\n");
    // A LineString needs two or more positions: the one node's position stands twice.
    const std::string document = read_file(output);
    EXPECT_THAT(document, HasSubstr(R"json(
      "geometry": {
        "coordinates": [
          [
            8.54170036315918,
            47.0
          ],
          [
            8.54170036315918,
            47.0
          ]
        ],
        "type": "LineString"
      },)json"));
    EXPECT_THAT(document, HasSubstr(R"json("route_nodes": 1,)json"));
}

TEST(CalculateFast, AddressNeedsTheDatabase) {
    const FastRun fixture;
    const auto run = fixture.run({"--end-address", "Hauptbahnhof"}, "trassel=info");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(run.err, testing::StartsWith("Error: Failed to connect to database at 127.0.0.1:1\n\nCaused by:\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("Route:")));
}

TEST(CalculateFast, ConfiguredAddressIsNotSearched) {
    const FastRun fixture("route:\n  start: {latitude: 0.0, longitude: 0.0, address: Bahnhofstrasse 1}\n"
                          "  end: {latitude: 47.0002, longitude: 8.5617}\n");
    const auto run = fixture.run({});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "Error: No routable node near start (0, 0)\n");
}

TEST(CalculateFast, EvProfileAnnouncesItsBatteryBeforeTheStationDatabase) {
    // Capacity 75 kWh by default: a reserve of a tenth of it and a target of 0.8 times it.
    const FastRun fixture;
    const auto invalid = fixture.run({"--profile", "ev-efficient", "-t", "staging"}, "trassel=info");
    EXPECT_EQ(invalid.exit_status, 1);
    EXPECT_THAT(mask_times(without_log_timestamps(invalid.out)),
                testing::EndsWith(" INFO trassel:   Nearest-node lookup: #ms\n"
                                  " INFO trassel: EV params: battery=75 kWh, initial=75 kWh, min=7.5 kWh, "
                                  "charge_target=60 kWh\n"
                                  " INFO trassel: Loading charging stations from database for EV routing...\n"));
    EXPECT_THAT(invalid.out, HasSubstr(" INFO trassel: Using profile: ev-efficient (energy (Wh))\n"));
    EXPECT_EQ(invalid.err, "Error: Invalid target 'staging'. Use 'master', 'production', or 'local'\n");

    const auto refused = fixture.run({"--profile", "ev-default", "--initial-charge=30", "--min-charge=5"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err, testing::StartsWith("Error: Failed to connect to database at 127.0.0.1:1\n\nCaused by:\n"));
}

TEST(CalculateFast, UnwritableOutputKeepsTheReportAndWritesNothing) {
    const FastRun fixture;
    const std::string output = fixture.path("missing/route.geojson").string();
    const auto run = fixture.run({"-o", output});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(mask_times(run.out), kFastReport);
    EXPECT_THAT(run.out, Not(HasSubstr("Route saved to")));
    EXPECT_EQ(run.err, "Error: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(fixture.path("missing")));
}

TEST(CalculateFast, DocumentToAFifoReachesItsReader) {
    const FastRun fixture;
    const std::filesystem::path fifo = fixture.path("route.pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto received = std::async(std::launch::async, [&] { return read_file(fifo); });
    const auto run = fixture.run({"-o", fifo.string()});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(mask_times(run.out), kFastReport + "\nRoute saved to " + fifo.string() + "\n");
    EXPECT_EQ(mask_times(received.get()), kFastDocument);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// As `trassel … -o /dev/stdout >> log.txt` has it: the log keeps its lines, and the document
// follows the report on the stream it was sent to.
TEST(CalculateFast, DocumentToItsOwnStandardStreamFollowsWhatTheStreamHolds) {
    const FastRun fixture;
    const std::filesystem::path log = fixture.path("log.txt");
    const std::string earlier = "an earlier line\n";
    const struct {
        std::string output;
        bool to_stderr;
    } cases[] = {{"/dev/stdout", false}, {"/proc/self/fd/1", false}, {"/dev/stderr", true}, {"/proc/self/fd/2", true}};
    for (const auto& [output, to_stderr] : cases) {
        SCOPED_TRACE(output);
        fixture.write("log.txt", earlier);
        RunOptions options;
        (to_stderr ? options.stderr_file : options.stdout_file) = log;
        const auto run = fixture.run({"-o", output}, std::nullopt, options);
        EXPECT_EQ(run.exit_status, 0);
        const std::string saved = "\nRoute saved to " + output + "\n";
        if (to_stderr) {
            EXPECT_EQ(mask_times(read_file(log)), earlier + kFastDocument);
            EXPECT_EQ(mask_times(run.out), kFastReport + saved);
        } else {
            EXPECT_EQ(mask_times(read_file(log)), earlier + kFastReport + kFastDocument + saved);
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(CalculateFast, DocumentBeyondTheFileSizeLimitFailsAndKeepsThePreviousFile) {
    const FastRun fixture;
    const std::filesystem::path output = fixture.path("out/route.geojson");
    fixture.write("out/route.geojson", "previous document");
    RunOptions options;
    options.file_size_limit = 512;  // well below the document
    const auto run = fixture.run({"-o", output.string()}, std::nullopt, options);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "Error: File too large\n");
    EXPECT_EQ(mask_times(run.out), kFastReport);
    EXPECT_EQ(read_file(output), "previous document");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(output.parent_path()), {}), 1);
}

namespace {

// Whether this machine lets a test run a program under strace.
bool can_trace() {
    return ::access(FastRun::kStrace, X_OK) == 0 && run_program(FastRun::kStrace, {"-o", "/dev/null", "/bin/true"}).exit_status == 0;
}

std::vector<std::string> entries_of(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file's text in brief, so that a mix of old and new reads as such: the document, what follows
// it, or how the text starts.
std::string described(const std::string& text) {
    const std::string masked = mask_times(text);
    if (masked == kFastDocument) return "the document";
    if (masked.starts_with(kFastDocument))
        return "the document and " + std::to_string(masked.size() - kFastDocument.size()) + " bytes after it";
    return std::to_string(text.size()) + " bytes starting with \"" + text.substr(0, 8) + "\"";
}

// What a reader that comes late gets from the FIFO: a run still waiting to open it goes on.
std::string read_as_late_reader(const std::filesystem::path& fifo) {
    // Not waiting in the open, for the writer may be gone already.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("open: ") + std::strerror(errno);
    ::fcntl(fd, F_SETFL, 0);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

// A signal that ends the run while the replacement is being made takes effect once it is in
// place: the document is whole and no temporary stays beside it.
TEST(CalculateFast, SignalDuringTheReplacementEndsTheRunAfterIt) {
    if (!can_trace()) GTEST_SKIP() << "strace is not installed or may not trace here";
    struct Case {
        const char* signal;
        const char* call;  // entered while the temporary exists
        bool previous_file;
    } cases[] = {
        {"SIGTERM", "fchmod", true}, {"SIGINT", "fchmod", true}, {"SIGHUP", "fchmod", true},
        {"SIGTERM", "fdatasync", false}, {"SIGHUP", "fdatasync", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + " at " + c.call);
        const FastRun fixture;
        const std::filesystem::path output = fixture.path("out/route.geojson");
        std::filesystem::create_directory(output.parent_path());
        if (c.previous_file) fixture.write("out/route.geojson", "previous document");
        const auto run = fixture.run_tampered(std::string("inject=") + c.call + ":signal=" + c.signal, {"-o", output.string()});
        EXPECT_EQ(run.exit_status, -1);  // ended by the signal
        EXPECT_EQ(mask_times(read_file(output)), kFastDocument);
        EXPECT_EQ(entries_of(output.parent_path()), std::vector<std::string>{"route.geojson"});
    }
}

// A signal that ends the run while a file is written in place takes effect once the document is
// whole: stopped halfway, the file would hold the document and the old text's tail, or the old
// text and zeros.
TEST(CalculateFast, SignalDuringAnInPlaceWriteEndsTheRunOnceTheDocumentIsWhole) {
    if (!can_trace()) GTEST_SKIP() << "strace is not installed or may not trace here";
    const std::string longer(100000, 'o');
    struct Case {
        const char* signal;
        const char* call;  // made on the document's file
        std::string previous;
    } cases[] = {
        {"SIGTERM", "write", longer}, {"SIGINT", "write", longer}, {"SIGHUP", "write", longer},
        {"SIGTERM", "fallocate", "OLD\n"}, {"SIGINT", "fallocate", "OLD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + " at " + c.call);
        const FastRun fixture;
        const std::filesystem::path output = fixture.path("out/route.geojson");
        fixture.write("out/route.geojson", c.previous);
        // Another link keeps the file from being replaced.
        std::filesystem::create_hard_link(output, fixture.path("out/link.geojson"));
        const auto run = fixture.run_tampered(std::string("inject=") + c.call + ":signal=" + c.signal,
                                              {"-o", output.string()}, output);
        EXPECT_EQ(run.exit_status, -1);  // ended by the signal
        EXPECT_EQ(described(read_file(output)), "the document");
        EXPECT_EQ(entries_of(output.parent_path()), (std::vector<std::string>{"link.geojson", "route.geojson"}));
    }
}

// A run writing to a FIFO that nobody reads waits in its open, where the signals that end a run
// must still end it: nothing is written there that a signal could cut.
TEST(CalculateFast, SignalWhileAFifoWaitsForItsReaderEndsTheRun) {
    if (!can_trace()) GTEST_SKIP() << "strace is not installed or may not trace here";
    for (const char* signal : {"SIGTERM", "SIGINT"}) {
        SCOPED_TRACE(signal);
        const FastRun fixture;
        const std::filesystem::path fifo = fixture.path("route.pipe");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        auto run = std::async(std::launch::async, [&] {
            return fixture.run_tampered(std::string("inject=openat:signal=") + signal, {"-o", fifo.string()}, fifo);
        });
        // Generous: the run takes well under a second.
        const bool ended = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        const std::string received = ended ? "" : read_as_late_reader(fifo);
        EXPECT_TRUE(ended) << "the run still waited for a reader of the FIFO";
        EXPECT_EQ(run.get().exit_status, -1);  // ended by the signal
        EXPECT_TRUE(received.empty()) << "a late reader got " << described(received);
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    }
}

// A directory whose inode flags cannot be read (FS_IOC_GETFLAGS is not known on NFS or FUSE) is
// not taken to be append-only: the document still replaces the file whole.
TEST(CalculateFast, DirectoryWithoutInodeFlagsStillGetsAReplacement) {
    if (!can_trace()) GTEST_SKIP() << "strace is not installed or may not trace here";
    const FastRun fixture;
    const std::filesystem::path output = fixture.path("out/route.geojson");
    fixture.write("out/route.geojson", "a previous, longer document");
    struct stat before {};
    ASSERT_EQ(::stat(output.c_str(), &before), 0);
    const auto run = fixture.run_tampered("inject=ioctl:error=ENOTTY", {"-o", output.string()}, output.parent_path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(described(read_file(output)), "the document");
    struct stat after {};
    ASSERT_EQ(::stat(output.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(entries_of(output.parent_path()), std::vector<std::string>{"route.geojson"});
}

// A new file takes the directory's default ACL, which a replacement of a file without one must not
// keep: where it cannot be taken off, the file is written in place and keeps its access.
TEST(CalculateFast, DefaultAclThatCannotBeTakenOffTheReplacementLeavesTheFileWrittenInPlace) {
    if (!can_trace()) GTEST_SKIP() << "strace is not installed or may not trace here";
    const FastRun fixture;
    const std::filesystem::path output = fixture.path("out/route.geojson");
    fixture.write("out/route.geojson", "previous document");
    std::filesystem::permissions(output, std::filesystem::perms(0640));
    if (!set_attribute(output.parent_path(), "system.posix_acl_default", kSharedWithOneUser))
        GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(::stat(output.c_str(), &before), 0);
    const auto run = fixture.run_tampered("inject=fremovexattr:error=EPERM", {"-o", output.string()});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(described(read_file(output)), "the document");
    struct stat after {};
    ASSERT_EQ(::stat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // The default ACL would let its other user read the document.
    EXPECT_LT(::getxattr(output.c_str(), "system.posix_acl_access", nullptr, 0), 0);
    EXPECT_EQ(entries_of(output.parent_path()), std::vector<std::string>{"route.geojson"});
}

// The replacement reaches the disk before it is renamed over the document: a sync that fails
// fails the run, with the previous document in place.
TEST(CalculateFast, ReplacementThatCannotBeSyncedKeepsThePreviousDocument) {
    if (!can_trace()) GTEST_SKIP() << "strace is not installed or may not trace here";
    const FastRun fixture;
    const std::filesystem::path output = fixture.path("out/route.geojson");
    fixture.write("out/route.geojson", "previous document");
    const auto run = fixture.run_tampered("inject=fdatasync:error=EIO", {"-o", output.string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "Error: Input/output error\n");
    EXPECT_EQ(mask_times(run.out), kFastReport);
    EXPECT_EQ(read_file(output), "previous document");
    EXPECT_EQ(entries_of(output.parent_path()), std::vector<std::string>{"route.geojson"});
}
