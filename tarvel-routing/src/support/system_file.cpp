/*
 * Owns a POSIX file descriptor that is closed on destruction or on move-assignment, opens files
 * read-only, and turns errno codes into Error messages.
 */
#include "tarvel_routing/support/system_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarvel_routing {

Error os_error(int code) { return Error(std::system_category().message(code)); }

// The old descriptor is closed before other's is taken over. The self check keeps a self-move from
// closing the descriptor it would keep.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Result<FileDescriptor> FileDescriptor::open_for_reading(const std::filesystem::path& path) {
    // The C call would silently stop at the first NUL and open another file.
    if (path.native().find('\0') != std::string::npos) return fail("file name contains a NUL byte");
    // O_CLOEXEC keeps the descriptor out of programs started by exec. O_NONBLOCK keeps the open
    // from waiting, for example on a FIFO that has no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(os_error(errno));
    return FileDescriptor(fd);
}

}  // namespace tarvel_routing
