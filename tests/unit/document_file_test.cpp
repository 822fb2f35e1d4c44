/*
 * Tests trassel::write_document, which puts a whole text at a path and on failure gives a
 * DocumentWriteError whose stage says whether creating or writing failed. FileIdentity compares
 * device, inode and type before and after, telling the two ways a file is written apart. A plain
 * regular file is replaced, so a failed write leaves the old text and no stray entry. Hard-linked,
 * bind-mounted, foreign-owned files, files in read-only or append-only directories, and files with
 * uncopyable attributes are written in place. FIFOs, devices and inherited descriptors keep their
 * identity. Privileged setups go through test_support helpers and skip where unavailable.
 */
#include "document_file.hpp"

#include "support/child_process.hpp"
#include "support/file_size_limit.hpp"
#include "support/posix_acl.hpp"
#include "support/process.hpp"
#include "support/scratch_disk.hpp"

#include <gtest/gtest.h>

#include "support/unprivileged.hpp"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <map>
#include <sys/xattr.h>
#include <iostream>
#include <sys/mount.h>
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
using test_support::give_to_unprivileged;
using test_support::kSharedWithOneUser;
using test_support::set_attribute;

namespace {

// Names come back sorted, so expectations do not depend on directory order; a temporary left
// beside a file would show up as an extra name.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// "written", or the failure's stage and the system's text, for a child to report.
std::string outcome(const std::expected<void, DocumentWriteError>& written) {
    // The stage is spelled out so a child process can send the result back as text, such as
    // "Write: File too large".
    if (written) return "written";
    const char* stage = written.error().stage == DocumentWriteError::Stage::Create ? "Create" : "Write";
    return std::string(stage) + ": " + written.error().cause.message();
}

// The file's text and the directory's entries, for a child to report.
std::string file_and_directory(const fs::path& file) {
    // Gives, for example, "previous | out.json": the file's text, a bar, then each name in its
    // directory after a space.
    std::string text = read_file(file) + " |";
    for (const std::string& name : entries(file.parent_path())) text += " " + name;
    return text;
}

}  // namespace

// Each write replaces the whole text: the shorter "[]" and then "" leave no tail of the first
// document, and only one name remains, so no temporary was left.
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

// Writing through a relative link changes its target, not the link, keeps the target's 0600, and
// leaves runs/ holding only real.json.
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

// Every case fails at the Create stage with the system's reason. A trailing slash makes the last
// component a directory, so "missing/" gives "Is a directory" though nothing exists there. An
// empty path gives "No such file or directory".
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
        {dir.path() / "plain-file/", "Not a directory"},
        {dir.path() / "missing/", "Is a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto written = write_document(c.path, "{}");
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().stage, DocumentWriteError::Stage::Create) << c.path;
        EXPECT_EQ(written.error().cause.chain(), std::vector<std::string>{c.want}) << c.path;
    }
    // No case created anything, not even a temporary.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a-directory", "plain-file"}));
    EXPECT_TRUE(fs::is_empty(dir.path() / "a-directory"));
}

// There are three refusals: an existing 0444 file and a new name, both in the 0555 directory
// `locked`, and the user's own 0444 file in a directory open to all.
TEST(DocumentFile, NoPermissionLeavesDirectoryAndFileAlone) {
    TempDir dir;
    const fs::path locked = dir.path() / "locked";
    const fs::path previous = dir.write("locked/out.json", "previous");
    fs::permissions(previous, fs::perms(0444));
    // The user's own file, so that only its permission bits refuse it.
    const fs::path read_only = dir.write("open/read-only.json", "keep me");
    give_to_unprivileged(read_only);
    // fs::perms::all is 0777, so the `open` directory never refuses; only the file's bits do.
    fs::permissions(dir.path() / "open", fs::perms::all);
    fs::permissions(read_only, fs::perms(0444));
    fs::permissions(locked, fs::perms(0555));

    // Each attempt runs as the unprivileged user and must fail at Create with "Permission denied",
    // leaving the old texts and both listings as they were.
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
        // A 100-byte file size limit against a 4096-byte text makes the write itself fail. The
        // braces end the limit as soon as write_document returns.
        FileSizeLimit limit(100);
        written = write_document(path, text);
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().stage, DocumentWriteError::Stage::Write);
    EXPECT_EQ(written.error().cause.message(), "File too large");
    // The old document survives and no temporary remains, so the text went to another file that
    // was then dropped.
    EXPECT_EQ(read_file(path), "previous document");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"analysis.json"});

    // The analysis flow names the user's path in the context of each stage.
    const tarvel_routing::Error error =
        DocumentWriteError(written.error()).with_context("Failed to create output file: out/a.json", "Failed to write to file: out/a.json");
    EXPECT_EQ(error.chain(), (std::vector<std::string>{"Failed to write to file: out/a.json", "File too large"}));
    // A Create error picks the first context, "create".
    const tarvel_routing::Error create_error =
        DocumentWriteError{DocumentWriteError::Stage::Create, tarvel_routing::Error("Permission denied")}.with_context("create", "write");
    EXPECT_EQ(create_error.chain(), (std::vector<std::string>{"create", "Permission denied"}));
}

namespace {

// Device and inode identify the file itself, so a replacement shows as a new inode; the type,
// masked with S_IFMT, would show a FIFO or device turned into a regular file. PrintTo makes gtest
// print a mismatch readably.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    mode_t type;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    friend void PrintTo(const FileIdentity& identity, std::ostream* out) {
        *out << "inode " << identity.inode << " on device " << identity.device;
    }
};

FileIdentity identity_of(const fs::path& path) {
    struct stat info {};
    // lstat looks at the named entry itself, so for a symlink it is the link's own identity.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_dev, info.st_ino, info.st_mode & S_IFMT};
}

// What a reader of the FIFO receives until the writer closes it.
std::future<std::string> read_fifo(const fs::path& fifo) {
    // Opening a FIFO waits until its other end is opened, so the reader runs on its own thread
    // while write_document opens the writing end. read_file returns once the writer closes.
    return std::async(std::launch::async, [fifo] { return read_file(fifo); });
}

}  // namespace

// The text passes through the FIFO, the FIFO keeps its inode and type, and nothing appears beside
// it.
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
    // Making the node needs privilege, hence the skip above. The identity taken here later shows
    // that the node stayed the same character device.
    const FileIdentity before = identity_of(device);
    ASSERT_TRUE(write_document(device, "{}"));
    EXPECT_EQ(identity_of(device), before);
    // Reading the null device gives nothing back, so what was written went to the device and not
    // into a regular file in its place.
    EXPECT_EQ(read_file(device), "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"null"});
}

// The missing target runs/new.json is created through the link, and the link keeps its relative
// text; nothing else appears in either directory.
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

// A file with a second hard link keeps its inode, the text reaches b.json too, and the link count
// stays 2. The new text is longer than "old", so the file has to grow where it is.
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

// The 0555 directory cannot take a new entry, but the 0666 file can be written, so it is written
// in place and its longer previous text is cut to exactly "{}".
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

// A directory we may write in but not read cannot be asked whether it is append-only, which it
// then is not taken to be: its file is still replaced, and nothing is left beside it.
TEST(DocumentFile, FileInADirectoryWeCannotReadIsReplaced) {
    TempDir dir;
    const fs::path directory = dir.path() / "drop";
    const fs::path path = dir.write("drop/route.json", "a previous, longer document");
    give_to_unprivileged(path);
    give_to_unprivileged(directory);
    // 0300 lets the owner create entries in and pass through the directory, but not list it.
    fs::permissions(directory, fs::perms(0300));
    const FileIdentity before = identity_of(path);
    const auto written = as_unprivileged(dir.path(), [&] { return write_document(path, "{}"); });
    // Read permission is restored before the checks, so entries() can list the directory and
    // TempDir can remove it later.
    fs::permissions(directory, fs::perms(0700));
    EXPECT_EQ(outcome(written), "written");
    EXPECT_EQ(read_file(path), "{}");
    // A new identity shows the file was replaced, not written in place.
    EXPECT_NE(identity_of(path), before);
    EXPECT_EQ(entries(directory), std::vector<std::string>{"route.json"});
}

TEST(DocumentFile, KeepsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user and set-ID bits to a file of another group";
    constexpr uid_t other_user = 65534;
    constexpr gid_t other_group = 65534;
    TempDir dir;
    struct Case {
        std::string name;
        uid_t owner;
        gid_t group;
        bool same_file;  // written in place rather than replaced
        mode_t mode = 0640;
    } cases[] = {
        {"theirs.json", other_user, 0, true},
        {"their-group.json", 0, other_group, false},
        {"ours.json", 0, 0, false},
        {"set-ids.json", 0, other_group, false, 06750},
    };
    // A file owned by another user is written in place. Files of our own, even with another group
    // or with set-ID bits, are replaced. In every case the owner, group and all twelve mode bits
    // come out as they were.
    for (const auto& c : cases) {
        const fs::path path = dir.write(c.name, "previous");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        // After the owner: changing it clears the set-ID bits.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const FileIdentity before = identity_of(path);
        ASSERT_TRUE(write_document(path, "new")) << c.name;
        EXPECT_EQ(read_file(path), "new") << c.name;
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner) << c.name;
        EXPECT_EQ(after.st_gid, c.group) << c.name;
        // 07777 keeps the set-ID and sticky bits besides the permission bits, so 06750 is compared
        // whole.
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(identity_of(path) == before, c.same_file) << c.name;
    }
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"ours.json", "set-ids.json", "their-group.json", "theirs.json"}));
}

// Every file here is written in place: top-level names get a second hard link in links/, and
// locked/out.json lies in a 0555 directory. A write past the file size limit must fail as "Write:
// File too large" and leave the previous text unchanged.
TEST(DocumentFile, InPlaceWriteBeyondTheFileSizeLimitKeepsThePreviousText) {
    struct Case {
        std::string name;
        std::string previous;
        rlim_t limit;
        size_t text_size;
    } cases[] = {
        {"linked.json", "previous linked", 100, 4096},
        {"locked/out.json", "previous locked", 100, 4096},
        // Room inside the file's size needs no reservation past the limit; the write would stop there.
        {"large.json", std::string(12000, 'o'), 4096, 8000},
        {"one-short.json", "previous", 4095, 4096},
    };
    // one-short.json has a 4095-byte limit against a 4096-byte text, one byte over. large.json's
    // 8000 bytes fit inside its 12000-byte old text but reach past the 4096 limit.
    TempDir dir;
    fs::create_directory(dir.path() / "links");
    for (const auto& c : cases) {
        const fs::path path = dir.write(c.name, c.previous);
        fs::permissions(path, fs::perms(0666));
        // Other links, or a directory we may not write, keep the file from being replaced.
        if (c.name.find('/') == std::string::npos) fs::create_hard_link(path, dir.path() / "links" / c.name);
    }
    // The directory is locked only after its file was created in the loop above.
    fs::permissions(dir.path() / "locked", fs::perms(0555));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir.path() / c.name;
        std::expected<void, DocumentWriteError> written;
        {
            FileSizeLimit limit(c.limit);
            // Run as the unprivileged user, so the 0555 directory really refuses new entries.
            written = as_unprivileged(dir.path(), [&] { return write_document(path, std::string(c.text_size, 'x')); });
        }
        EXPECT_EQ(outcome(written), "Write: File too large");
        EXPECT_EQ(read_file(path), c.previous);
    }
    // Besides the files, only links/ and locked/ exist, and locked holds only out.json, so no
    // attempt left a temporary.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"large.json", "linked.json", "links", "locked", "one-short.json"}));
    EXPECT_EQ(entries(dir.path() / "locked"), std::vector<std::string>{"out.json"});
}

// A failed write through a dangling link leaves runs/ empty and the link unchanged, so no partly
// written target remains.
TEST(DocumentFile, DanglingLinkThatCannotBeWrittenCreatesNothing) {
    TempDir dir;
    fs::create_directory(dir.path() / "runs");
    const fs::path link = dir.path() / "latest.json";
    fs::create_symlink("runs/new.json", link);
    std::expected<void, DocumentWriteError> written;
    {
        FileSizeLimit limit(100);
        written = write_document(link, std::string(4096, 'x'));
    }
    EXPECT_EQ(outcome(written), "Write: File too large");
    EXPECT_EQ(fs::read_symlink(link), "runs/new.json");
    EXPECT_TRUE(fs::is_empty(dir.path() / "runs"));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"latest.json", "runs"}));
}

// A chain of dangling links is followed as far as the kernel follows one, 40 links: the file at its
// end is made through a temporary, so a failed write leaves nothing there; one link more is refused.
TEST(DocumentFile, DanglingLinkChainIsFollowedAsFarAsTheKernelFollows) {
    // 40 links resolve, so a write gives 40 link names plus end.json, 41 names, with all 4096
    // bytes at the end. With a 100-byte limit the write fails and only the 40 links remain. 41
    // links are one past what the kernel follows, so creating fails with "Too many levels of
    // symbolic links" and all 41 names are links.
    struct Case {
        int links;
        rlim_t limit;
        std::string want;
    } cases[] = {
        {40, 1 << 20, "written | 4096 bytes at the end | 41 names"},
        {40, 100, "Write: File too large | nothing at the end | 40 names"},
        {41, 1 << 20, "Create: Too many levels of symbolic links | nothing at the end | 41 names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.links) + " links, size limit " + std::to_string(c.limit));
        TempDir dir;
        // link-0 -> link-1 -> ... -> end.json
        for (int i = 0; i < c.links; ++i) {
            // The last link names end.json, which does not exist yet, so the whole chain dangles.
            const std::string next = i + 1 < c.links ? "link-" + std::to_string(i + 1) : "end.json";
            fs::create_symlink(next, dir.path() / ("link-" + std::to_string(i)));
        }
        std::expected<void, DocumentWriteError> written;
        {
            FileSizeLimit limit(c.limit);
            written = write_document(dir.path() / "link-0", std::string(4096, 'x'));
        }
        const fs::path end = dir.path() / "end.json";
        // The end file's size is reported, not its text, to keep the compared string short.
        const std::string at_end = fs::exists(end) ? std::to_string(read_file(end).size()) + " bytes at the end" : "nothing at the end";
        EXPECT_EQ(outcome(written) + " | " + at_end + " | " + std::to_string(entries(dir.path()).size()) + " names", c.want);
    }
}

// A small file system of its own shows what a full disk does.
TEST(DocumentFile, NoRoomFailsWithThePreviousFileIntact) {
    // HardLink forces writing in place; DanglingLink makes the write create a target through a
    // link.
    enum class Extra { None, HardLink, DanglingLink };
    struct Case {
        const char* what;
        const char* mount_options;
        const char* path;
        Extra extra;
        std::string want;
    } cases[] = {
        {"no room for the text", "size=64k", "out.json", Extra::None,
         "Write: No space left on device | previous | out.json"},
        // Though the text would fit in place: a full disk does not turn a replacement into that.
        {"no inode for a temporary", "size=1m,nr_inodes=2", "out.json", Extra::None,
         "Write: No space left on device | previous | out.json"},
        {"no inode for a new file", "size=1m,nr_inodes=2", "new.json", Extra::None,
         "Create: No space left on device | previous | out.json"},
        {"no room to write in place", "size=64k", "out.json", Extra::HardLink,
         "Write: No space left on device | previous | link.json out.json"},
        {"no room for a dangling link's target", "size=64k", "link.json", Extra::DanglingLink,
         "Write: No space left on device | previous | link.json out.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path disk = dir.path() / "disk";
        fs::create_directory(disk);
        const auto seen = test_support::in_private_mounts([&] {
            // A small tmpfs with the case's options is mounted over disk; a failed mount is
            // reported back as text and then fails the comparison.
            if (::mount("trassel-test", disk.c_str(), "tmpfs", 0, c.mount_options) != 0)
                return std::string("mount: ") + std::strerror(errno);
            // The ofstream temporary is closed at the end of the statement, so "previous" is on
            // the file system before the write.
            std::ofstream(disk / "out.json") << "previous";
            if (c.extra == Extra::HardLink) fs::create_hard_link(disk / "out.json", disk / "link.json");
            if (c.extra == Extra::DanglingLink) fs::create_symlink("new.json", disk / "link.json");
            // 128 KiB is more than a 64k tmpfs can ever hold. With size=1m and nr_inodes=2 there
            // is space, but no inode is left for a new file, so out.json's replacement fails at
            // Write and new.json fails at Create.
            const auto written = write_document(disk / c.path, std::string(128 * 1024, 'x'));
            return outcome(written) + " | " + file_and_directory(disk / "out.json");
        });
        // in_private_mounts gives no value where a mount namespace cannot be made.
        if (!seen) GTEST_SKIP() << "cannot make a mount namespace here";
        EXPECT_EQ(*seen, c.want);
    }
}

// On ext4 a reservation that runs out of room keeps what it could allocate, so the file would
// grow by zeros. 2 KiB are left free beside a hard-linked file whose text takes one 1 KiB block:
// the file has room for 3 KiB.
TEST(DocumentFile, NoRoomOnAFileSystemThatKeepsPartOfAReservation) {
    // With 2 KiB free plus the file's own 1 KiB block, 3072 bytes fit exactly. 3073, one byte
    // more, must fail without leaving a file grown by zeros. The hard link at link.json forces
    // writing in place.
    struct Case {
        size_t text_size;
        std::string want;
    } cases[] = {
        {64 * 1024, "Write: No space left on device | the old text"},
        {3073, "Write: No space left on device | the old text"},
        {3072, "written | the new text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text_size);
        TempDir dir;
        const fs::path disk = dir.path() / "disk";
        fs::create_directory(disk);
        std::string setup_failure;
        const auto seen = test_support::in_private_mounts([&] {
            // 2 << 20 bytes gives a 2 MiB image.
            if (std::string failed = test_support::mount_ext4(dir.path() / "disk.img", disk, 2 << 20); !failed.empty())
                return "setup: " + failed;
            std::ofstream(disk / "out.json") << "OLD\n";
            fs::create_hard_link(disk / "out.json", disk / "link.json");
            // fill_disk leaves 2048 bytes free; an empty string from it means success.
            if (std::string failed = test_support::fill_disk(disk, 2048); !failed.empty()) return "setup: " + failed;
            const std::string text(c.text_size, 'x');
            const auto written = write_document(disk / "out.json", text);
            const std::string now = read_file(disk / "out.json");
            // "another text" would catch a partly written or zero-extended file.
            const std::string which = now == "OLD\n" ? "the old text"
                                      : now == text   ? "the new text"
                                                      : "another text of " + std::to_string(now.size()) + " bytes";
            return outcome(written) + " | " + which;
        });
        if (!seen) GTEST_SKIP() << "cannot make a mount namespace here";
        // Setup failures come back with the "setup: " prefix and are turned into skips.
        if (seen->starts_with("setup: ")) GTEST_SKIP() << "cannot make an ext4 file system here (needs root and a loop device): " << *seen;
        EXPECT_EQ(*seen, c.want);
    }
}

// An append-only directory (chattr +a) would take a temporary but let it be neither renamed nor
// removed: its files are written in place, and nothing is left beside them; also where the names
// are bare ones, from inside the directory.
TEST(DocumentFile, AppendOnlyDirectoryIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (CAP_LINUX_IMMUTABLE) to make a directory append-only";
    // In the second pass the paths are bare names, so the directory written in is the working
    // directory.
    for (const bool from_inside : {false, true}) {
        SCOPED_TRACE(from_inside ? "bare names from inside the directory" : "full paths");
        TempDir dir;
        const fs::path disk = dir.path() / "disk";
        fs::create_directory(disk);
        const auto seen = test_support::in_private_mounts([&] {
            if (std::string failed = test_support::mount_ext4(dir.path() / "disk.img", disk, 1 << 20); !failed.empty())
                return "setup: " + failed;
            const fs::path out = disk / "out";
            fs::create_directory(out);
            std::ofstream(out / "route.json") << "a previous, longer document";
            struct stat before {};
            ::stat((out / "route.json").c_str(), &before);
            // The directory becomes append-only only after route.json exists and its inode number
            // is taken.
            if (std::string failed = test_support::make_append_only(out); !failed.empty()) return "setup: " + failed;
            if (from_inside && ::chdir(out.c_str()) != 0) return std::string("chdir: ") + std::strerror(errno);
            // An empty path joined with a file name gives just the bare name.
            const fs::path named = from_inside ? fs::path() : out;
            const auto replaced = write_document(named / "route.json", "{}");
            const auto created = write_document(named / "new.json", "[]");
            struct stat after {};
            ::stat((out / "route.json").c_str(), &after);
            return outcome(replaced) + ", " + outcome(created) + " | " + (after.st_ino == before.st_ino ? "same file" : "another file") +
                   " | " + read_file(out / "new.json") + " | " + file_and_directory(out / "route.json");
        });
        if (!seen) GTEST_SKIP() << "cannot make a mount namespace here";
        if (seen->starts_with("setup: ")) GTEST_SKIP() << "cannot make an append-only directory on ext4 here (needs a loop device): " << *seen;
        // Both writes succeed, route.json keeps its inode and holds "{}", new.json was created
        // with "[]", and the directory holds only those two names.
        EXPECT_EQ(*seen, "written, written | same file | [] | {} | new.json route.json");
    }
}

// A file bound over the target, as a container may have it: renaming over it is refused, so it is
// written in place; also where the directory holding it is read-only.
TEST(DocumentFile, MountedFileIsWrittenInPlace) {
    // In the second pass the directory is a tmpfs remounted read-only after the bind, so it cannot
    // take a new entry either.
    for (const bool read_only_directory : {false, true}) {
        SCOPED_TRACE(read_only_directory ? "read-only directory" : "writable directory");
        TempDir dir;
        const fs::path directory = dir.path() / "out";
        const fs::path target = directory / "route.json";
        const fs::path mounted = dir.write("host/route.json", "the mounted file's previous, longer text");
        fs::create_directory(directory);
        std::ofstream(target) << "the file under the mount";
        const auto seen = test_support::in_private_mounts([&] {
            auto failed = [](const char* step) { return std::string(step) + ": " + std::strerror(errno); };
            if (read_only_directory) {
                if (::mount("trassel-test", directory.c_str(), "tmpfs", 0, "size=64k") != 0) return failed("mount");
                // The tmpfs hides the file written before it, so a bind target is written again
                // inside it.
                std::ofstream(target) << "the file under the mount";
            }
            // Binds host/route.json over out/route.json inside the private namespace.
            if (::mount(mounted.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return failed("bind");
            if (read_only_directory &&
                ::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return failed("remount");
            const auto written = write_document(target, "{}");
            return outcome(written) + " | " + file_and_directory(target);
        });
        if (!seen) GTEST_SKIP() << "cannot make a mount namespace here";
        EXPECT_EQ(*seen, "written | {} | route.json");
        // The bound host file received "{}" while the file under the mount kept its own text, so
        // the write went through the mount in place.
        EXPECT_EQ(read_file(mounted), "{}");
        EXPECT_EQ(read_file(target), "the file under the mount");
        EXPECT_EQ(entries(directory), std::vector<std::string>{"route.json"});
    }
}

// What the run printed stays, the document follows it, and what is printed next comes after.
TEST(DocumentFile, OwnStandardOutputOrErrorIsWrittenAfterWhatItHolds) {
    const std::string earlier = "earlier line\n";
    const std::string report = "== report ==";  // no line end, so a line-buffered stream holds it too
    const std::string document = "{\n  \"a\": 1\n}";
    const std::string saved = "saved\n";
    TempDir dir;
    const fs::path log = dir.path() / "log.txt";
    // Standard output goes to the log in the first four cases. In the last only standard error
    // does, so report and saved go to /dev/null and the log gets earlier plus the document. The
    // wanted order, report before document, shows that text held in std::cout reaches the log
    // ahead of the document.
    struct Case {
        std::string path;
        bool stdout_to_log;
        bool stderr_to_log;
        std::string want;
    } cases[] = {
        {"/dev/stdout", true, false, earlier + report + document + saved},
        {"/proc/self/fd/1", true, false, earlier + report + document + saved},
        {log.string(), true, false, earlier + report + document + saved},
        {"/dev/stderr", true, true, earlier + report + document + saved},
        {"/proc/self/fd/2", false, true, earlier + document},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::ofstream(log) << earlier;
        const FileIdentity before = identity_of(log);
        // The body runs in a child, so redirecting descriptors 1 and 2 leaves the test runner's
        // own output alone.
        const std::string seen = test_support::in_child([&] {
            for (const auto& [stream, to_log] : {std::pair{1, c.stdout_to_log}, std::pair{2, c.stderr_to_log}}) {
                // O_APPEND puts each write at the log's current end, so earlier, report, document
                // and saved follow one another.
                const int fd = ::open(to_log ? log.c_str() : "/dev/null", O_WRONLY | O_APPEND);
                if (fd < 0 || ::dup2(fd, stream) < 0) return std::string("redirect: ") + std::strerror(errno);
                ::close(fd);
            }
            std::cout << report;
            const auto written = write_document(c.path, document);
            std::cout << saved << std::flush;
            return outcome(written);
        });
        EXPECT_EQ(seen, "written");
        EXPECT_EQ(read_file(log), c.want);
        // The log keeps its inode: it was written through, not replaced, even when named by its
        // own path.
        EXPECT_EQ(identity_of(log), before);
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"log.txt"});
    }
}

// As `exec 3>>log; trassel … -o /dev/fd/3; echo more >&3` has it: the descriptor the caller opened
// for us receives the document after what it holds, and keeps its file; one open for reading too
// is as much ours to write.
TEST(DocumentFile, DescriptorHandedToUsIsWrittenAfterWhatItHolds) {
    const std::string earlier = "earlier line\n";
    const std::string document = "{\n  \"a\": 1\n}";
    TempDir dir;
    const fs::path log = dir.path() / "log.txt";
    const struct {
        std::string path;
        int access;
    } cases[] = {{"/dev/fd/7", O_WRONLY}, {"/proc/self/fd/7", O_WRONLY}, {"/dev/fd/7", O_RDWR}};
    for (const auto& [path, access] : cases) {
        SCOPED_TRACE(path + (access == O_RDWR ? " open for reading and writing" : " open for writing"));
        std::ofstream(log) << earlier;
        const FileIdentity before = identity_of(log);
        const std::string seen = test_support::in_child([&] {
            const int fd = ::open(log.c_str(), access | O_APPEND);
            if (fd < 0 || ::dup2(fd, 7) < 0) return std::string("open: ") + std::strerror(errno);
            const auto written = write_document(path, document);
            // A write after write_document returns checks that the document went in before it, at
            // the end the shared descriptor had reached.
            if (::write(7, "more\n", 5) != 5) return std::string("write: ") + std::strerror(errno);
            return outcome(written);
        });
        EXPECT_EQ(seen, "written");
        EXPECT_EQ(read_file(log), earlier + document + "more\n");
        EXPECT_EQ(identity_of(log), before);
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"log.txt"});
    }
}

// A descriptor open for reading only is not one to write through: the path is opened as the
// shell's `>` would open it, which reaches the file afresh, and the file gets the document.
TEST(DocumentFile, ReadOnlyDescriptorIsNotWrittenThrough) {
    // Descriptor 7 is read-only, so the file is reached afresh. The longer old text is replaced by
    // exactly "{}", and no other name appears.
    TempDir dir;
    const fs::path file = dir.path() / "route.json";
    for (const std::string path : {"/dev/fd/7", "/proc/self/fd/7"}) {
        SCOPED_TRACE(path);
        std::ofstream(file) << "a previous, longer document";
        const std::string seen = test_support::in_child([&] {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, 7) < 0) return std::string("open: ") + std::strerror(errno);
            return outcome(write_document(path, "{}"));
        });
        EXPECT_EQ(seen, "written");
        EXPECT_EQ(read_file(file), "{}");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"route.json"});
    }
}

namespace {

// Every extended attribute of a file with its value, the access ACL among them.
std::map<std::string, std::string> attributes_of(const fs::path& path) {
    std::map<std::string, std::string> attributes;
    std::string names(4096, '\0');
    // listxattr fills the buffer with NUL-terminated names and returns their total length, 0 when
    // the file has none.
    const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(size, 0) << path;
    // Each step takes the name starting at `at` and moves past its NUL; "a\0b\0" gives a at 0 and
    // b at 2.
    for (size_t at = 0; size > 0 && at < static_cast<size_t>(size); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        std::string value(4096, '\0');
        const ssize_t length = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        EXPECT_GE(length, 0) << name;
        // A failed getxattr (length -1) keeps an empty value rather than resizing to a negative
        // size.
        value.resize(static_cast<size_t>(std::max<ssize_t>(length, 0)));
        attributes[name] = value;
    }
    return attributes;
}

}  // namespace

// A replaced file keeps who may read it: its access ACL, its extended attributes, and no ACL
// that the directory's default would give a new file.
TEST(DocumentFile, ReplacementKeepsAccessControlListAndExtendedAttributes) {
    // shared.json carries a user attribute and an access ACL. The `defaults` directory carries a
    // default ACL that a new file made there would inherit, so plain.json shows the replacement
    // does not pick it up.
    TempDir dir;
    const fs::path shared = dir.write("shared.json", "previous");
    fs::permissions(shared, fs::perms(0600));
    const fs::path plain = dir.write("defaults/plain.json", "previous");
    fs::permissions(plain, fs::perms(0640));
    if (!set_attribute(shared, "user.origin", "planner") || !set_attribute(shared, "system.posix_acl_access", kSharedWithOneUser) ||
        !set_attribute(dir.path() / "defaults", "system.posix_acl_default", kSharedWithOneUser))
        GTEST_SKIP() << "no ACLs or user attributes on this file system: " << std::strerror(errno);

    for (const fs::path& path : {shared, plain}) {
        SCOPED_TRACE(path);
        const auto attributes = attributes_of(path);
        const auto mode = fs::status(path).permissions();
        const FileIdentity before = identity_of(path);
        ASSERT_TRUE(write_document(path, "new"));
        EXPECT_EQ(read_file(path), "new");
        // Both files get a new identity, yet come out with the same attributes and mode.
        EXPECT_NE(identity_of(path), before);
        EXPECT_EQ(attributes_of(path), attributes);
        EXPECT_EQ(fs::status(path).permissions(), mode);
    }
    // plain.json had no access ACL before and still has none after being replaced in a directory
    // with a default ACL.
    EXPECT_EQ(attributes_of(plain).count("system.posix_acl_access"), 0u);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"defaults", "shared.json"}));
    EXPECT_EQ(entries(dir.path() / "defaults"), std::vector<std::string>{"plain.json"});
}

// An attribute that the user cannot set on a new file (one only an administrator may set) would
// be lost by a replacement: the file is written in place and keeps it.
TEST(DocumentFile, AttributeThatCannotBeCopiedLeavesTheFileWrittenInPlace) {
    // Root sets an attribute in the security namespace on a file handed to the unprivileged user,
    // who then writes it. The file keeps its inode and the attribute.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set an attribute its owner cannot";
    TempDir dir;
    const fs::path path = dir.write("out/route.json", "a previous, longer document");
    give_to_unprivileged(path);
    fs::permissions(dir.path() / "out", fs::perms::all);
    if (!set_attribute(path, "security.trassel-test", "kept")) GTEST_SKIP() << "no security attributes here: " << std::strerror(errno);
    const FileIdentity before = identity_of(path);
    const auto written = as_unprivileged(dir.path(), [&] { return write_document(path, "{}"); });
    EXPECT_EQ(outcome(written), "written");
    EXPECT_EQ(read_file(path), "{}");
    EXPECT_EQ(identity_of(path), before);
    auto attributes = attributes_of(path);
    EXPECT_EQ(attributes["security.trassel-test"], "kept");
    EXPECT_EQ(entries(dir.path() / "out"), std::vector<std::string>{"route.json"});
}
