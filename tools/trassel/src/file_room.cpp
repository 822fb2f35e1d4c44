#include "file_room.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trassel {

int reserve_room(int fd, off_t size) {
    if (size <= 0) return 0;
    // Not posix_fallocate: where the file system has no fallocate, its emulation reads the file,
    // which a descriptor opened for writing only cannot.
    while (::fallocate(fd, 0, 0, size) != 0) {
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP) return grow_with_zeros(fd, size);
        return errno;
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
        if (written <= 0) {
            const int error_number = written < 0 ? errno : ENOSPC;
            // Only what we added goes; the old text was never touched.
            (void)::ftruncate(fd, info.st_size);
            return error_number;
        }
        at += written;
    }
    return 0;
}

}  // namespace trassel
