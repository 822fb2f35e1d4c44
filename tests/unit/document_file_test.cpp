#include "document_file.hpp"

#include "support/file_size_limit.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include "support/unprivileged.hpp"

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using test_support::FileSizeLimit;
using test_support::read_file;
using test_support::TempDir;
using trassel::DocumentWriteError;
using trassel::write_document;

using test_support::as_unprivileged;

namespace {

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}


}  // namespace

TEST(DocumentFile, WritesNewFileAndReplacesExistingWhole) {
    TempDir dir;
    const fs::path path = dir.path() / "route.geojson";
    ASSERT_TRUE(write_document(path, "{\n  \"a\": 1\n}"));
    EXPECT_EQ(read_file(path), "{\n  \"a\": 1\n}");

    ASSERT_TRUE(write_document(path, "[]"));
    EXPECT_EQ(read_file(path), "[]");
    ASSERT_TRUE(write_document(path, ""));
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"route.geojson"});
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0644));
}

TEST(DocumentFile, KeepsPermissionsAndFollowsLinks) {
    TempDir dir;
    const fs::path real = dir.write("runs/real.json", "old");
    fs::permissions(real, fs::perms(0600));
    const fs::path link = dir.path() / "latest.json";
    fs::create_symlink("runs/real.json", link);

    ASSERT_TRUE(write_document(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(entries(dir.path() / "runs"), std::vector<std::string>{"real.json"});
}

TEST(DocumentFile, PathThatCannotBeCreated) {
    TempDir dir;
    dir.write("plain-file", "x");
    fs::create_directory(dir.path() / "a-directory");
    struct Case {
        fs::path path;
        std::string want;
    } cases[] = {
        {dir.path() / "missing" / "out.json", "No such file or directory"},
        {dir.path() / "plain-file" / "out.json", "Not a directory"},
        {dir.path() / "a-directory", "Is a directory"},
        {dir.path() / "a-directory/", "Is a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto written = write_document(c.path, "{}");
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().stage, DocumentWriteError::Stage::Create) << c.path;
        EXPECT_EQ(written.error().cause.chain(), std::vector<std::string>{c.want}) << c.path;
    }
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a-directory", "plain-file"}));
    EXPECT_TRUE(fs::is_empty(dir.path() / "a-directory"));
}

TEST(DocumentFile, NoPermissionLeavesDirectoryAndFileAlone) {
    TempDir dir;
    const fs::path locked = dir.path() / "locked";
    const fs::path previous = dir.write("locked/out.json", "previous");
    const fs::path read_only = dir.write("open/read-only.json", "keep me");
    fs::permissions(dir.path() / "open", fs::perms::all);
    fs::permissions(read_only, fs::perms(0444));
    fs::permissions(locked, fs::perms(0555));

    for (const fs::path& path : {locked / "out.json", locked / "new.json", read_only}) {
        const auto written = as_unprivileged(dir.path(), [&] { return write_document(path, "{}"); });
        ASSERT_FALSE(written) << path;
        EXPECT_EQ(written.error().stage, DocumentWriteError::Stage::Create);
        EXPECT_EQ(written.error().cause.message(), "Permission denied");
    }
    EXPECT_EQ(read_file(previous), "previous");
    EXPECT_EQ(read_file(read_only), "keep me");
    EXPECT_EQ(entries(locked), std::vector<std::string>{"out.json"});
    EXPECT_EQ(entries(dir.path() / "open"), std::vector<std::string>{"read-only.json"});
}

TEST(DocumentFile, FailedWriteKeepsPreviousFileAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path path = dir.write("analysis.json", "previous document");
    const std::string text(4096, 'x');
    std::expected<void, DocumentWriteError> written;
    {
        FileSizeLimit limit(100);
        written = write_document(path, text);
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().stage, DocumentWriteError::Stage::Write);
    EXPECT_EQ(written.error().cause.message(), "File too large");
    EXPECT_EQ(read_file(path), "previous document");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"analysis.json"});

    // The analysis flow names the user's path in the context of each stage.
    const tarvel_routing::Error error =
        DocumentWriteError(written.error()).with_context("Failed to create output file: out/a.json", "Failed to write to file: out/a.json");
    EXPECT_EQ(error.chain(), (std::vector<std::string>{"Failed to write to file: out/a.json", "File too large"}));
    const tarvel_routing::Error create_error =
        DocumentWriteError{DocumentWriteError::Stage::Create, tarvel_routing::Error("Permission denied")}.with_context("create", "write");
    EXPECT_EQ(create_error.chain(), (std::vector<std::string>{"create", "Permission denied"}));
}
