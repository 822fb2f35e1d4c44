#include "file_room.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trassel {

namespace {

// Whether the file-size limit lets a file reach `size` bytes. Reserving inside the current size
// passes the limit unseen, and the write would then stop at it half done.
bool within_size_limit(off_t size) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    return static_cast<rlim_t>(size) <= limit.rlim_cur;
}

// Cuts the file back to the length it had before a failed reservation and returns that failure:
// only what we added goes, the old text was never touched.
int restore_length(int fd, off_t old_size, int error_number) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_size != old_size) (void)::ftruncate(fd, old_size);
    return error_number;
}

}  // namespace

int reserve_room(int fd, off_t size) {
    if (size <= 0) return 0;
    if (!within_size_limit(size)) return EFBIG;
    struct stat before {};
    if (::fstat(fd, &before) != 0) return errno;
    // Not posix_fallocate: where the file system has no fallocate, its emulation reads the file,
    // which a descriptor opened for writing only cannot.
    while (::fallocate(fd, 0, 0, size) != 0) {
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP) return grow_with_zeros(fd, size);
        // A file system may keep what it could allocate before running out of room.
        return restore_length(fd, before.st_size, errno);
    }
    return 0;
}

int grow_with_zeros(int fd, off_t size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    static constexpr std::array<char, 65536> zeros{};
    for (off_t at = info.st_size; at < size;) {
        const auto chunk = static_cast<size_t>(std::min<off_t>(size - at, zeros.size()));
        const ssize_t written = ::pwrite(fd, zeros.data(), chunk, at);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return restore_length(fd, info.st_size, written < 0 ? errno : ENOSPC);
        at += written;
    }
    return 0;
}

}  // namespace trassel
