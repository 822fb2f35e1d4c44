#pragma once
// Thin layer over the operating system's file calls, shared by the file readers.

#include <filesystem>

#include "tarvel_routing/support/error.hpp"

namespace tarvel_routing {

// The operating system's text for an errno value, e.g. "No such file or directory".
Error os_error(int code);

// An open file descriptor, closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Opens for reading without blocking, so that a FIFO in a file's place cannot hang the caller.
    static Result<FileDescriptor> open_for_reading(const std::filesystem::path& path);

private:
    int fd_ = -1;
};

}  // namespace tarvel_routing
