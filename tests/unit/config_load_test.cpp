/*
 * Exercises Config::load_from_dir against real directory trees. Each test writes the three YAML
 * files into a TempDir with write_config, moves the process there with WorkingDirectory, and
 * checks either the loaded fields or the error chain that chain_of flattens. The cases fix where
 * the directory is looked for: as named, then two levels up. They also fix the order in which the
 * database, navigation and vehicle files are read and parsed, so that the first fault wins. Other
 * cases cover how the vehicle name becomes a path and how unreadable or unusual files are
 * reported. The working directory is process-wide, so every test relies on WorkingDirectory
 * putting it back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/unprivileged.hpp"

#include <filesystem>

#include "support/process.hpp"
#include "tarvel_routing/config.hpp"

using tarvel_routing::Config;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Only the `local` server is given, so ReadsTheThreeFiles can check that `master` stays empty; all
// five fields are present because a missing one is a parse error.
const char* const database_yaml = "local:\n  host: localhost\n  port: 5432\n  user: u\n  password: p\n  database: d\n";
// There is no `vehicle` key, so the default vehicle name applies, which is why write_config puts
// the vehicle file at vehicles/tarvel.yaml. There is no `profile` either, so "car-fast" is
// expected.
const char* const navigation_yaml = "route:\n  start: {latitude: 47.5, longitude: 8.5}\n  end: {latitude: 46, longitude: 7}\n";
const char* const vehicle_yaml = "battery_capacity_kwh: 60\n";

// Runs the test body from another working directory and returns to the previous one afterwards.
class WorkingDirectory {
public:
    // previous_ is filled in the member initializer, before the body moves the process, so the
    // directory to return to is captured first.
    explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    // Runs on every exit from a test body, including a failed ASSERT, so the next test starts
    // where this one started.
    ~WorkingDirectory() { fs::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

// A complete configuration directory `config` (with `vehicles/tarvel.yaml`) under `root`.
void write_config(const TempDir& dir, const fs::path& root = "") {
    // With the default empty root, `"" / "config/database.yaml"` is just the relative path, so the
    // files land straight under dir; FollowsSymbolicLinks passes "real" to place them under
    // real/config.
    dir.write(root / "config/database.yaml", database_yaml);
    dir.write(root / "config/navigation.yaml", navigation_yaml);
    dir.write(root / "config/vehicles/tarvel.yaml", vehicle_yaml);
}

// A success becomes the single entry "ok", so an unexpected success shows as a readable mismatch
// in EXPECT_EQ instead of calling error() on a value.
std::vector<std::string> chain_of(const tarvel_routing::Result<Config>& result) {
    return result ? std::vector<std::string>{"ok"} : result.error().chain();
}

using Chain = std::vector<std::string>;

}  // namespace

// Integers such as `longitude: 7` are read into doubles (7.0). Keys the files omit come back as
// defaults: profile "car-fast" and vehicle_mass_kg 2000.
TEST(ConfigLoad, ReadsTheThreeFiles) {
    TempDir dir;
    write_config(dir);
    const WorkingDirectory cwd(dir.path());
    const auto config = Config::load_from_dir("config");
    ASSERT_TRUE(config) << config.error().message();
    ASSERT_TRUE(config->database.local);
    EXPECT_EQ(config->database.local->host, "localhost");
    EXPECT_FALSE(config->database.master);
    EXPECT_EQ(config->route.start.latitude, 47.5);
    EXPECT_EQ(config->route.end.longitude, 7.0);
    EXPECT_EQ(config->route.profile, "car-fast");
    EXPECT_EQ(config->ev_config.battery_capacity_kwh, 60.0f);
    EXPECT_EQ(config->ev_config.vehicle_mass_kg, 2000.0f);
}

// From a/b the name "config" does not exist, so the loader falls back to ../../config and finds
// the files there.
TEST(ConfigLoad, FindsTheDirectoryTwoLevelsUp) {
    TempDir dir;
    write_config(dir);
    fs::create_directories(dir.path() / "a/b");
    const WorkingDirectory cwd(dir.path() / "a/b");
    EXPECT_TRUE(Config::load_from_dir("config"));
    // After one file is removed, the error names it as "../../config/navigation.yaml", so the
    // fallback prefix stays in the file paths of a message.
    fs::remove(dir.path() / "config/navigation.yaml");
    EXPECT_EQ(chain_of(Config::load_from_dir("config")),
              (Chain{"Failed to read ../../config/navigation.yaml", "No such file or directory"}));
}

TEST(ConfigLoad, DirectoryNotFound) {
    TempDir dir;
    fs::create_directories(dir.path() / "a/b");
    // A regular file called `config` does not count as the directory, so both places are reported
    // as tried.
    dir.write("a/b/config", "a regular file is no directory");
    const WorkingDirectory cwd(dir.path() / "a/b");
    EXPECT_EQ(chain_of(Config::load_from_dir("config")),
              (Chain{"Config directory not found: 'config' (also tried '../../config')"}));
    // Bytes that are not UTF-8 show as the replacement character.
    EXPECT_EQ(chain_of(Config::load_from_dir("conf\xff")),
              (Chain{"Config directory not found: 'conf\uFFFD' (also tried '../../conf\uFFFD')"}));
    // For an absolute name the expected message repeats the same path in both quotes.
    const std::string absolute = (dir.path() / "missing").string();
    EXPECT_EQ(chain_of(Config::load_from_dir(absolute)),
              (Chain{"Config directory not found: '" + absolute + "' (also tried '" + absolute + "')"}));
}

// Both "linked" and "linked/" lead through the directory symlink to real/config.
TEST(ConfigLoad, FollowsSymbolicLinks) {
    TempDir dir;
    write_config(dir, "real");
    fs::create_directory_symlink(dir.path() / "real/config", dir.path() / "linked");
    const WorkingDirectory cwd(dir.path());
    EXPECT_TRUE(Config::load_from_dir("linked"));
    EXPECT_TRUE(Config::load_from_dir("linked/"));
}

// Each case breaks one complete config and expects exactly one error chain. The cases with two
// faults fix the order of checks: database.yaml is read and parsed before navigation.yaml is read,
// and navigation.yaml is parsed before the vehicle file is read.
TEST(ConfigLoad, FileErrorsInOrder) {
    const struct {
        const char* name;
        std::function<void(const TempDir&)> break_it;
        Chain want;
    } cases[] = {
        {"missing navigation",
         [](const TempDir& d) { fs::remove(d.path() / "config/navigation.yaml"); },
         {"Failed to read config/navigation.yaml", "No such file or directory"}},
        {"broken database beats missing navigation",
         [](const TempDir& d) {
             d.write("config/database.yaml", "local:\n  host: h\n");
             fs::remove(d.path() / "config/navigation.yaml");
         },
         {"Failed to parse config/database.yaml", "local: missing field `port` at line 2 column 3"}},
        {"directory in place of a file",
         [](const TempDir& d) {
             fs::remove(d.path() / "config/database.yaml");
             // A directory under the file's name lets the lookup succeed but makes the read fail,
             // with "Is a directory" as the cause.
             fs::create_directory(d.path() / "config/database.yaml");
         },
         {"Failed to read config/database.yaml", "Is a directory"}},
        {"invalid UTF-8",
         [](const TempDir& d) { d.write("config/navigation.yaml", "route: \xff\xfe\n"); },
         {"Failed to read config/navigation.yaml", "stream did not contain valid UTF-8"}},
        {"navigation not a record",
         [](const TempDir& d) { d.write("config/navigation.yaml", ""); },
         {"Failed to parse config/navigation.yaml", "missing field `route`"}},
        {"broken navigation comes before a missing vehicle",
         [](const TempDir& d) {
             // An unclosed flow sequence is a parse error; it is reported even though the vehicle
             // file is gone too.
             d.write("config/navigation.yaml", "route: [\n");
             fs::remove(d.path() / "config/vehicles/tarvel.yaml");
         },
         {"Failed to parse config/navigation.yaml",
          "route: invalid type: sequence, expected struct RouteConfig at line 1 column 8"}},
        {"missing vehicle",
         [](const TempDir& d) { fs::remove(d.path() / "config/vehicles/tarvel.yaml"); },
         {"Failed to read vehicle config 'config/vehicles/tarvel.yaml'. Available vehicles are in config/vehicles/",
          "No such file or directory"}},
        {"vehicle not UTF-8",
         [](const TempDir& d) { d.write("config/vehicles/tarvel.yaml", "name: \xc3\x28\n"); },
         {"Failed to read vehicle config 'config/vehicles/tarvel.yaml'. Available vehicles are in config/vehicles/",
          "stream did not contain valid UTF-8"}},
        {"vehicle not a record",
         [](const TempDir& d) { d.write("config/vehicles/tarvel.yaml", "aero_factor: high\n"); },
         {"Failed to parse vehicle config: config/vehicles/tarvel.yaml",
          "aero_factor: invalid type: string \"high\", expected f32 at line 1 column 14"}},
        {"vehicle named empty",
         [](const TempDir& d) { d.write("config/navigation.yaml", std::string("vehicle:\n") + navigation_yaml); },
         {"Failed to read vehicle config 'config/vehicles/.yaml'. Available vehicles are in config/vehicles/",
          "No such file or directory"}},
        {"second document",
         [](const TempDir& d) { d.write("config/vehicles/tarvel.yaml", "name: a\n---\nname: b\n"); },
         {"Failed to parse vehicle config: config/vehicles/tarvel.yaml",
          "deserializing from YAML containing more than one document is not supported"}},
        // A FIFO would block a plain read forever.
        {"fifo in place of the vehicle",
         [](const TempDir& d) {
             fs::remove(d.path() / "config/vehicles/tarvel.yaml");
             // ASSERT_EQ inside this lambda returns from the lambda only. A failure is still
             // recorded, and the loop goes on to compare the chain.
             ASSERT_EQ(mkfifo((d.path() / "config/vehicles/tarvel.yaml").c_str(), 0600), 0);
         },
         {"Failed to read vehicle config 'config/vehicles/tarvel.yaml'. Available vehicles are in config/vehicles/",
          "not a regular file"}},
    };
    // Every case gets a fresh TempDir, so one case's damage cannot reach the next. cwd is declared
    // after dir and destroyed first, so the process leaves the temporary directory before it is
    // removed.
    for (const auto& c : cases) {
        TempDir dir;
        write_config(dir);
        c.break_it(dir);
        const WorkingDirectory cwd(dir.path());
        EXPECT_EQ(chain_of(Config::load_from_dir("config")), c.want) << c.name;
    }
}

TEST(ConfigLoad, LongMissingVehicleNameIsCut) {
    // The quoted path is config/vehicles/ (16 bytes), the name, then .yaml (5 bytes).
    const std::string fits(235, 'v');
    // `fits` makes a quoted path of 16 + 235 + 5 = 256 bytes and a 240-byte file name, within the
    // 255-byte name limit of common Linux file systems. The read therefore fails with "No such
    // file or directory", and the path is shown whole. `too_long` is 239 + 2 (é) + 760 = 1001
    // bytes, or 1022 with prefix and suffix. The name is rejected as too long, and the shown text
    // stops at byte 255, right after the 239 v's and before é.
    const std::string too_long = std::string(239, 'v') + "é" + std::string(760, 'w');
    const struct {
        std::string name;
        Chain want;
    } cases[] = {
        {fits,
         {"Failed to read vehicle config 'config/vehicles/" + fits + ".yaml'. Available vehicles are in config/vehicles/",
          "No such file or directory"}},
        {too_long,
         {"Failed to read vehicle config 'config/vehicles/" + std::string(239, 'v') +
              "' (cut at 255 of 1022 bytes). Available vehicles are in config/vehicles/",
          "File name too long"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_config(dir);
        // The name is spliced in as an unquoted scalar ahead of the usual navigation text, so it
        // becomes the `vehicle` value.
        dir.write("config/navigation.yaml", "vehicle: " + c.name + "\n" + navigation_yaml);
        const WorkingDirectory cwd(dir.path());
        EXPECT_EQ(chain_of(Config::load_from_dir("config")), c.want) << c.name.size();
    }
}

// The vehicle name is joined onto config/vehicles/ with ".yaml" appended and nothing else:
// "fleet/van" reaches a subdirectory, and the unquoted 5 is read as the name "5", giving
// vehicles/5.yaml.
TEST(ConfigLoad, VehicleNameIsJoinedAsWritten) {
    TempDir dir;
    write_config(dir);
    dir.write("config/navigation.yaml", std::string("vehicle: fleet/van\n") + navigation_yaml);
    dir.write("config/vehicles/fleet/van.yaml", "vehicle_mass_kg: 3500\n");
    dir.write("config/vehicles/5.yaml", "vehicle_mass_kg: 5\n");
    const WorkingDirectory cwd(dir.path());
    auto config = Config::load_from_dir("config");
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->ev_config.vehicle_mass_kg, 3500.0f);

    dir.write("config/navigation.yaml", std::string("vehicle: 5\n") + navigation_yaml);
    config = Config::load_from_dir("config/");
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->ev_config.vehicle_mass_kg, 5.0f);

    // An absolute name replaces the directory part, by the platform's joining rules.
    const fs::path elsewhere = dir.path() / "elsewhere";
    dir.write("elsewhere.yaml", "vehicle_mass_kg: 7\n");
    // `elsewhere` has no extension, so the file expected to be read is dir/elsewhere.yaml, which
    // holds mass 7.
    dir.write("config/navigation.yaml", "vehicle: " + elsewhere.string() + "\n" + navigation_yaml);
    config = Config::load_from_dir("config");
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->ev_config.vehicle_mass_kg, 7.0f);
}

TEST(ConfigLoad, UnreadableFile) {
    TempDir dir;
    write_config(dir);
    // Mode 0 on database.yaml, with the load run under as_unprivileged, makes the very first file
    // fail with "Permission denied".
    fs::permissions(dir.path() / "config/database.yaml", fs::perms::none);
    const WorkingDirectory cwd(dir.path());
    test_support::as_unprivileged(dir.path(), [&] {
        EXPECT_EQ(chain_of(Config::load_from_dir("config")),
                  (Chain{"Failed to read config/database.yaml", "Permission denied"}));
    });
}
