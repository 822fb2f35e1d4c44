#include "file_room.hpp"

#include "support/child_process.hpp"
#include "support/file_size_limit.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

using test_support::FileSizeLimit;
using test_support::read_file;
using test_support::TempDir;
using trassel::grow_with_zeros;
using trassel::reserve_room;

namespace {

// Reserves `size` bytes in the file at `path` (opened for writing only, as documents are) with
// `reserve`, under a file-size limit of `limit` bytes; returns the error number.
int reserve_in(const std::filesystem::path& path, off_t size, rlim_t limit, int (*reserve)(int, off_t)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    int error_number = 0;
    {
        FileSizeLimit limited(limit);
        error_number = reserve(fd, size);
    }
    ::close(fd);
    return error_number;
}

}  // namespace

// Both the allocating way and the zero-filling way where the file system has no allocation.
TEST(FileRoom, ReservingKeepsTheTextAndFailsWholeBeyondTheLimit) {
    for (auto reserve : {reserve_room, grow_with_zeros}) {
        SCOPED_TRACE(reserve == reserve_room ? "reserve_room" : "grow_with_zeros");
        TempDir dir;
        const auto path = dir.write("doc.json", "previous");

        EXPECT_EQ(reserve_in(path, 200000, 100, reserve), EFBIG);
        EXPECT_EQ(read_file(path), "previous");
        EXPECT_EQ(reserve_in(path, 4096, 4095, reserve), EFBIG);
        EXPECT_EQ(read_file(path), "previous");

        EXPECT_EQ(reserve_in(path, 4, 1 << 20, reserve), 0);
        EXPECT_EQ(read_file(path), "previous");

        EXPECT_EQ(reserve_in(path, 70000, 1 << 20, reserve), 0);
        const std::string grown = read_file(path);
        EXPECT_EQ(grown.substr(0, 8), "previous");
        EXPECT_EQ(grown.size(), 70000u);
        EXPECT_EQ(grown.find_first_not_of('\0', 8), std::string::npos);
    }
}

// Room inside the file's present size needs no allocation, so the limit would only stop the write.
TEST(FileRoom, RefusesWhatTheSizeLimitWouldCutInsideTheFile) {
    TempDir dir;
    const std::string previous(12000, 'o');
    const auto path = dir.write("doc.json", previous);
    EXPECT_EQ(reserve_in(path, 8000, 4096, reserve_room), EFBIG);
    EXPECT_EQ(reserve_in(path, 4097, 4096, reserve_room), EFBIG);
    EXPECT_EQ(reserve_in(path, 4096, 4096, reserve_room), 0);
    EXPECT_EQ(read_file(path), previous);
}

// ramfs has no fallocate: the room is made by growing the file, and given back when that fails.
TEST(FileRoom, FileSystemWithoutAllocationGrowsTheFile) {
    TempDir dir;
    const std::filesystem::path disk = dir.path() / "disk";
    std::filesystem::create_directory(disk);
    const auto seen = test_support::in_private_mounts([&] {
        if (::mount("trassel-test", disk.c_str(), "ramfs", 0, nullptr) != 0) return std::string("mount: ") + std::strerror(errno);
        const auto path = disk / "doc.json";
        std::ofstream(path) << "previous";
        std::string seen = std::to_string(reserve_in(path, 200000, 100, reserve_room)) + " " + read_file(path);
        seen += " | " + std::to_string(reserve_in(path, 70000, 1 << 20, reserve_room));
        const std::string grown = read_file(path);
        return seen + " " + std::to_string(grown.size()) + " " + grown.substr(0, 8) +
               (grown.find_first_not_of('\0', 8) == std::string::npos ? " zeros" : " not zeros");
    });
    if (!seen) GTEST_SKIP() << "cannot make a mount namespace here";
    EXPECT_EQ(*seen, std::to_string(EFBIG) + " previous | 0 70000 previous zeros");
}
