#include "document_file.hpp"

// The rules, in the order they are tried:
// 1. A path naming a descriptor of ours open for writing (our standard output or error, the same
//    file as descriptor 1 or 2, or /dev/fd/N, /proc/self/fd/N) is written through that descriptor,
//    after what is already there; nothing is opened, truncated or renamed.
// 2. A new file, an ordinary one of ours, or a dangling link's target (followed as the kernel
//    follows links, up to 40) is written to a temporary beside it that gets the file's group,
//    mode, ACL and extended attributes, is synced, and is renamed over it, with the signals that
//    end a run held meanwhile. A temporary refused for lack of space or quota is an error, the
//    target untouched. Any other refusal (a directory we may not write in, a read-only file
//    system, attributes that cannot be copied), an append-only directory, where a temporary could
//    be neither renamed nor removed, or a rename refused because the target is a mount point,
//    leaves the document to rule 3.
// 3. Anything else is opened as named and written in place. A regular file is refused up front
//    when the file-size limit would cut the text, gets the room for the whole text reserved before
//    a byte changes, and is then cut to length, so a full disk or a file-size limit leaves its old
//    text; the signals that end a run are held from the reservation until the cut. A FIFO or
//    device is simply written.
// No temporary is left behind, and errors are the system's, never naming a temporary.

#include "file_attributes.hpp"
#include "file_room.hpp"
#include "held_signals.hpp"

#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/system_file.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <iostream>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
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
using Written = std::expected<void, DocumentWriteError>;

std::unexpected<DocumentWriteError> failure(Stage stage, int error_number) {
    return std::unexpected(DocumentWriteError{stage, tarvel_routing::os_error(error_number)});
}

// Writes all of `text` at the descriptor's position; returns 0 or the error number.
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

// Closes the descriptor; returns the earlier error number, else the close's own, else 0.
int close_after(int fd, int error_number) {
    if (::close(fd) != 0 && error_number == 0) return errno;
    return error_number;
}

// --- Rule 1: a descriptor of ours ---

// N of a path /dev/fd/N or /proc/self/fd/N.
std::optional<int> descriptor_number_in(const std::string& path) {
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix)) continue;
        const std::string_view digits = std::string_view(path).substr(prefix.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (error == std::errc{} && end == digits.data() + digits.size() && fd >= 0) return fd;
    }
    return std::nullopt;
}

bool open_for_writing(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

// The descriptor that the path names: one handed to us open for writing by number, or descriptor
// 1 or 2 when the path names the file it has open.
std::optional<int> own_descriptor_for(const fs::path& path) {
    if (const auto fd = descriptor_number_in(path.native()); fd && open_for_writing(*fd)) return fd;
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return std::nullopt;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open {};
        if (::fstat(fd, &open) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino) return fd;
    }
    return std::nullopt;
}

Written write_through(int fd, std::string_view text) {
    // The report printed so far goes first.
    std::cout.flush();
    std::cerr.flush();
    if (const int error_number = write_all(fd, text); error_number != 0) return failure(Stage::Write, error_number);
    return {};
}

// --- Rule 3: in place ---

// Gives an open regular file exactly `text`: the room is reserved before a byte changes, then the
// text is written from the start and the file cut to its length. Returns 0 or the error number.
int overwrite_regular(int fd, std::string_view text) {
    // Ended halfway, the file would hold the text's start over the old tail, or the old text and zeros.
    const HeldSignals held;
    const auto size = static_cast<off_t>(text.size());
    if (const int error_number = reserve_room(fd, size); error_number != 0) return error_number;
    if (const int error_number = write_all(fd, text); error_number != 0) return error_number;
    return ::ftruncate(fd, size) == 0 ? 0 : errno;
}

// Writes `text` to the descriptor as its kind of file takes it; returns 0 or the error number.
int write_open_file(int fd, std::string_view text) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    return S_ISREG(info.st_mode) ? overwrite_regular(fd, text) : write_all(fd, text);
}

// Opens the path as the user named it, without truncating: a FIFO or device is written, a link's
// target (created when dangling) receives the text.
Written write_in_place(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return failure(Stage::Create, errno);
    if (const int error_number = close_after(fd, write_open_file(fd, text)); error_number != 0)
        return failure(Stage::Write, error_number);
    return {};
}

// --- Rule 2: a temporary renamed over the target ---

// The file to write through a temporary renamed over `target`. `existing` is the file that stands
// there now, absent for a new file.
struct Replacement {
    fs::path target;
    std::optional<struct stat> existing;
};

// As many links as the kernel follows for one name; at one more, opening the name fails.
constexpr int kMaxLinksFollowed = 40;

// Where a name that does not exist yet is made: the name itself, or, at the end of a chain of
// dangling links, the missing file they point at. Nothing when the chain is longer than the
// kernel follows.
std::optional<fs::path> missing_file_named_by(fs::path path) {
    for (int followed = 0;; ++followed) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return path.has_filename() ? std::optional(path) : std::nullopt;
        if (!S_ISLNK(info.st_mode) || followed == kMaxLinksFollowed) return std::nullopt;
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) return std::nullopt;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
}

// The file to replace by temporary file and rename, or nothing when it must be written in place:
// what renaming a new file over keeps as it is, a single name of ours that we may write.
std::optional<Replacement> replacement_for(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return std::nullopt;
        auto target = missing_file_named_by(path);
        if (!target) return std::nullopt;
        return Replacement{std::move(*target), std::nullopt};
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid()) return std::nullopt;
    // One that the user may not write is left to opening it, which refuses it the usual way.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return std::nullopt;
    std::error_code ec;
    fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
    if (ec) return std::nullopt;
    return Replacement{std::move(target), info};
}

// Whether names can only be added to the directory (chattr +a): a temporary made there could be
// neither renamed over the target nor removed again. One we cannot open to ask is taken as not.
bool is_append_only(const fs::path& directory) {
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool append_only = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    ::close(fd);
    return append_only;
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

// What the rename route ends in: done (or failed) for good, or the document left to the
// in-place write.
using Replaced = std::optional<Written>;
constexpr std::nullopt_t kWriteInPlace = std::nullopt;

// A temporary refused for want of room fails as the target itself would: making a new file, or
// storing the text of an existing one. Any other refusal leaves the in-place write, whose open
// gives the natural answer or succeeds where only the directory refuses us.
Replaced refused_temporary(const Replacement& replacement, int error_number) {
    if (error_number != ENOSPC && error_number != EDQUOT) return kWriteInPlace;
    return failure(replacement.existing ? Stage::Write : Stage::Create, error_number);
}

// Writes the text and brings it to the disk before the rename can make it the target's: a crash
// right after must find the old document or the new one, never an empty file. Returns 0 or the
// error number.
int fill(int fd, std::string_view text) {
    if (const int error_number = write_all(fd, text); error_number != 0) return error_number;
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

// Fills the open temporary and renames it over the target; the temporary is gone afterwards.
Replaced fill_and_rename(int fd, const fs::path& temporary, const fs::path& target, std::string_view text) {
    int error_number = close_after(fd, fill(fd, text));
    if (error_number != 0) {
        ::unlink(temporary.c_str());
        return failure(Stage::Write, error_number);
    }
    if (::rename(temporary.c_str(), target.c_str()) == 0) return Written{};
    error_number = errno;
    ::unlink(temporary.c_str());
    // A mount point, such as a file bound into a container, cannot be renamed over, only written.
    if (error_number == EBUSY) return kWriteInPlace;
    return failure(Stage::Create, error_number);
}

Replaced replace_whole(const Replacement& replacement, std::string_view text) {
    const fs::path directory = replacement.target.parent_path();
    if (is_append_only(directory)) return kWriteInPlace;
    // An interrupted run must not leave the temporary behind.
    const HeldSignals held;
    fs::path temporary;
    const auto fd = create_temporary(directory, temporary);
    if (!fd) return refused_temporary(replacement, fd.error());
    if (replacement.existing && !copy_attributes(replacement.target, *replacement.existing, *fd)) {
        ::close(*fd);
        ::unlink(temporary.c_str());
        return kWriteInPlace;
    }
    return fill_and_rename(*fd, temporary, replacement.target, text);
}

// A name ending in a slash can only be a directory, so no document can be written there: what
// stands at it answers (a file: "Not a directory"), and where nothing does, creating it would.
int error_for_directory_name(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno != ENOENT) return errno;
    return EISDIR;
}

}  // namespace

Written write_document(const fs::path& path, std::string_view text) {
    if (path.empty()) return failure(Stage::Create, ENOENT);
    if (!path.has_filename()) return failure(Stage::Create, error_for_directory_name(path));
    if (const auto fd = own_descriptor_for(path)) return write_through(*fd, text);
    if (const auto replacement = replacement_for(path)) {
        if (auto replaced = replace_whole(*replacement, text)) return *replaced;
    }
    return write_in_place(path, text);
}

}  // namespace trassel
