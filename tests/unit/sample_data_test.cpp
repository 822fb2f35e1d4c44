// The sample-region program: its command line and the secret in the configuration it writes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Runs the program whose path the build supplies as TRASSEL_SAMPLE_DATA_BIN with these arguments
// and options, returning its exit status and the captured standard output and error text.
RunResult sample_data(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(TRASSEL_SAMPLE_DATA_BIN, args, options);
}

// Masking with 07777 keeps only the permission, setuid, setgid and sticky bits and drops the
// file-type bits of st_mode, so the result compares directly with 0600; a failed stat is recorded
// as a test failure.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

TEST(SampleData, HelpAndBadArguments) {
    for (const char* help : {"--help", "-h"}) {
        const RunResult run = sample_data({help});
        EXPECT_EQ(run.exit_status, 0) << help;
        EXPECT_TRUE(run.out.starts_with("usage: trassel-sample-data DIR [--towns N]")) << run.out;
        EXPECT_EQ(run.err, "") << help;
    }
    // The usage text comes from a help run, so the error output can be checked as the message line
    // followed by exactly that usage.
    const std::string usage = sample_data({"--help"}).out;
    const RunResult bad = sample_data({"--bogus"});
    EXPECT_EQ(bad.exit_status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "trassel-sample-data: bad argument --bogus\n" + usage);
}

TEST(SampleData, DatabaseConfigIsReadableByItsOwnerAlone) {
    TempDir dir;
    // An earlier run's file, readable to everyone, is narrowed too.
    fs::create_directories(dir.path() / "region/config");
    dir.write("region/config/database.yaml", "old\n");
    ::chmod((dir.path() / "region/config/database.yaml").c_str(), 0644);

    RunOptions options;
    // The password reaches the program only through the environment variable named by
    // --db-password-env, never as a command-line argument.
    options.env = {{"SAMPLE_PASSWORD", "pw of the sample"}};
    const RunResult run = sample_data({(dir.path() / "region").string(), "--towns", "3", "--town-blocks", "4",
                                       "--corridor-km", "60", "--db-password-env", "SAMPLE_PASSWORD"},
                                      options);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const fs::path config = dir.path() / "region/config";
    // Owner read and write only, although the earlier file was 0644.
    EXPECT_EQ(mode_of(config / "database.yaml"), 0600u);
    EXPECT_NE(read_file(config / "database.yaml").find("password: 'pw of the sample'"), std::string::npos);
}
