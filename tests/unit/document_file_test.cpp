#include "document_file.hpp"

#include "support/file_size_limit.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include "support/unprivileged.hpp"

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    fs::permissions(previous, fs::perms(0444));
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

namespace {

struct FileIdentity {
    dev_t device;
    ino_t inode;
    mode_t type;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identity_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_dev, info.st_ino, info.st_mode & S_IFMT};
}

// What a reader of the FIFO receives until the writer closes it.
std::future<std::string> read_fifo(const fs::path& fifo) {
    return std::async(std::launch::async, [fifo] { return read_file(fifo); });
}

}  // namespace

TEST(DocumentFile, FifoIsOpenedAndWritten) {
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const FileIdentity before = identity_of(fifo);
    auto received = read_fifo(fifo);
    ASSERT_TRUE(write_document(fifo, "{\n  \"a\": 1\n}"));
    EXPECT_EQ(received.get(), "{\n  \"a\": 1\n}");
    EXPECT_EQ(identity_of(fifo), before);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(DocumentFile, DeviceNodeStaysADevice) {
    TempDir dir;
    const fs::path device = dir.path() / "null";
    // A private copy of the null device, so that a fault can never touch the system's own.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
    const FileIdentity before = identity_of(device);
    ASSERT_TRUE(write_document(device, "{}"));
    EXPECT_EQ(identity_of(device), before);
    EXPECT_EQ(read_file(device), "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"null"});
}

TEST(DocumentFile, DanglingLinkGetsItsTargetCreated) {
    TempDir dir;
    fs::create_directory(dir.path() / "runs");
    const fs::path link = dir.path() / "latest.json";
    fs::create_symlink("runs/new.json", link);
    ASSERT_TRUE(write_document(link, "[]"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "runs/new.json");
    EXPECT_EQ(read_file(dir.path() / "runs/new.json"), "[]");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"latest.json", "runs"}));
    EXPECT_EQ(entries(dir.path() / "runs"), std::vector<std::string>{"new.json"});
}

TEST(DocumentFile, HardLinkedFileIsWrittenInPlace) {
    TempDir dir;
    const fs::path first = dir.write("a.json", "old");
    const fs::path second = dir.path() / "b.json";
    fs::create_hard_link(first, second);
    const FileIdentity before = identity_of(first);
    ASSERT_TRUE(write_document(first, "a longer new text"));
    EXPECT_EQ(identity_of(first), before);
    EXPECT_EQ(read_file(second), "a longer new text");
    EXPECT_EQ(fs::hard_link_count(first), 2u);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a.json", "b.json"}));
}

TEST(DocumentFile, WritableFileInReadOnlyDirectoryIsWrittenInPlace) {
    TempDir dir;
    const fs::path path = dir.write("locked/out.json", "a previous, longer document");
    fs::permissions(path, fs::perms(0666));
    fs::permissions(dir.path() / "locked", fs::perms(0555));
    const auto written = as_unprivileged(dir.path(), [&] { return write_document(path, "{}"); });
    ASSERT_TRUE(written);
    EXPECT_EQ(read_file(path), "{}");
    EXPECT_EQ(entries(dir.path() / "locked"), std::vector<std::string>{"out.json"});
}

TEST(DocumentFile, KeepsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    constexpr uid_t other_user = 65534;
    constexpr gid_t other_group = 65534;
    TempDir dir;
    struct Case {
        std::string name;
        uid_t owner;
        gid_t group;
        bool same_file;  // written in place rather than replaced
    } cases[] = {
        {"theirs.json", other_user, 0, true},
        {"their-group.json", 0, other_group, false},
        {"ours.json", 0, 0, false},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.write(c.name, "previous");
        fs::permissions(path, fs::perms(0640));
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        const FileIdentity before = identity_of(path);
        ASSERT_TRUE(write_document(path, "new")) << c.name;
        EXPECT_EQ(read_file(path), "new") << c.name;
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner) << c.name;
        EXPECT_EQ(after.st_gid, c.group) << c.name;
        EXPECT_EQ(after.st_mode & 07777, 0640u) << c.name;
        EXPECT_EQ(identity_of(path) == before, c.same_file) << c.name;
    }
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"ours.json", "their-group.json", "theirs.json"}));
}
