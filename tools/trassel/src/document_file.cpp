#include "document_file.hpp"

#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/system_file.hpp"

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace trassel {

using tarvel_routing::Error;
namespace fs = std::filesystem;

Error DocumentWriteError::with_context(std::string create_message, std::string write_message) && {
    return std::move(cause).context(stage == Stage::Create ? std::move(create_message) : std::move(write_message));
}

namespace {

using Stage = DocumentWriteError::Stage;

std::unexpected<DocumentWriteError> failure(Stage stage, int error_number) {
    return std::unexpected(DocumentWriteError{stage, tarvel_routing::os_error(error_number)});
}

// Opens a new, empty file in `directory`; returns its descriptor or the error number.
std::expected<int, int> create_temporary(const fs::path& directory, fs::path& temporary) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory / tarvel_routing::format(".trassel-{}-{}.tmp", ::getpid(), counter++);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

// Writes all of `text`; returns 0 or the error number.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

// Writes `text` to the descriptor and closes it.
std::expected<void, DocumentWriteError> write_and_close(int fd, std::string_view text) {
    if (const int error_number = write_all(fd, text); error_number != 0) {
        ::close(fd);
        return failure(Stage::Write, error_number);
    }
    if (::close(fd) != 0) return failure(Stage::Write, errno);
    return {};
}

// Opens the path as the user named it, creating or truncating what is there: a FIFO or a device
// is written, a link's target (created when dangling) receives the text.
std::expected<void, DocumentWriteError> write_in_place(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failure(Stage::Create, errno);
    return write_and_close(fd, text);
}

// A file that renaming a new one over would keep as it is: the same single name, owner, group
// and permission bits. `existing` is absent for a path that names nothing yet.
struct Replacement {
    fs::path target;
    std::optional<struct stat> existing;
};

// The file to replace by temporary file and rename, or nothing when it must be written in place.
std::optional<Replacement> replacement_for(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        struct stat link {};
        // A dangling link is followed by creating its target in place.
        if (errno == ENOENT && ::lstat(path.c_str(), &link) != 0) return Replacement{path, std::nullopt};
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid()) return std::nullopt;
    // One that the user may not write is left to opening it, which refuses it the usual way.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return std::nullopt;
    std::error_code ec;
    fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
    if (ec) return std::nullopt;
    return Replacement{std::move(target), info};
}

// Gives the temporary the existing file's group and permission bits; false when it cannot.
bool match_existing(int fd, const struct stat& existing) {
    struct stat created {};
    if (::fstat(fd, &created) != 0) return false;
    if (created.st_gid != existing.st_gid && ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) return false;
    return ::fchmod(fd, existing.st_mode & 07777) == 0;
}

// Writes beside the target and renames over it; nullopt when no fitting temporary can be made.
std::optional<std::expected<void, DocumentWriteError>> replace_whole(const Replacement& replacement,
                                                                     std::string_view text) {
    fs::path temporary;
    const auto fd = create_temporary(replacement.target.parent_path(), temporary);
    if (!fd) return std::nullopt;
    if (replacement.existing && !match_existing(*fd, *replacement.existing)) {
        ::close(*fd);
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    auto written = write_and_close(*fd, text);
    if (written && ::rename(temporary.c_str(), replacement.target.c_str()) != 0)
        written = failure(Stage::Create, errno);
    if (!written) ::unlink(temporary.c_str());
    return written;
}

}  // namespace

std::expected<void, DocumentWriteError> write_document(const fs::path& path, std::string_view text) {
    // As creating the file itself would answer: an empty path names nothing, a trailing slash a directory.
    if (path.empty()) return failure(Stage::Create, ENOENT);
    if (!path.has_filename()) return failure(Stage::Create, EISDIR);
    if (const auto replacement = replacement_for(path)) {
        if (auto replaced = replace_whole(*replacement, text)) return *replaced;
    }
    return write_in_place(path, text);
}

}  // namespace trassel
