#include "file_room.hpp"

#include "support/file_size_limit.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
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

        EXPECT_EQ(reserve_in(path, 4, 1 << 20, reserve), 0);
        EXPECT_EQ(read_file(path), "previous");

        EXPECT_EQ(reserve_in(path, 70000, 1 << 20, reserve), 0);
        const std::string grown = read_file(path);
        EXPECT_EQ(grown.substr(0, 8), "previous");
        EXPECT_EQ(grown.size(), 70000u);
        EXPECT_EQ(grown.find_first_not_of('\0', 8), std::string::npos);
    }
}
