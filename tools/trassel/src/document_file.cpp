#include "document_file.hpp"

#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/system_file.hpp"

#include <cerrno>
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

// The file that the path names: a link is followed so that its target receives the text.
fs::path resolve_target(const fs::path& path) {
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        fs::path resolved = fs::canonical(path, ec);
        if (!ec) return resolved;
    }
    return path;
}

// Opens a new, empty file in the target's directory; returns its descriptor or the error number.
std::expected<int, int> create_temporary(const fs::path& target, fs::path& temporary) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target.parent_path() / tarvel_routing::format(".trassel-{}-{}.tmp", ::getpid(), counter++);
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

}  // namespace

std::expected<void, DocumentWriteError> write_document(const fs::path& path, std::string_view text) {
    // As creating the file itself would answer: an empty path names nothing, a trailing slash a directory.
    if (path.empty()) return failure(Stage::Create, ENOENT);
    if (!path.has_filename()) return failure(Stage::Create, EISDIR);
    const fs::path target = resolve_target(path);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISREG(existing.st_mode) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return failure(Stage::Create, errno);

    fs::path temporary;
    const auto fd = create_temporary(target, temporary);
    if (!fd) return failure(Stage::Create, fd.error());

    auto abandon = [&](Stage stage, int error_number) {
        ::unlink(temporary.c_str());
        return failure(stage, error_number);
    };
    if (exists && S_ISREG(existing.st_mode)) ::fchmod(*fd, existing.st_mode & 07777);
    if (const int error_number = write_all(*fd, text); error_number != 0) {
        ::close(*fd);
        return abandon(Stage::Write, error_number);
    }
    if (::close(*fd) != 0) return abandon(Stage::Write, errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon(Stage::Create, errno);
    return {};
}

}  // namespace trassel
