#include "file_attributes.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace trassel {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Reads a list or value that is asked for its size first, again while it grows between the two
// calls; absent when the call fails, with errno set.
template <typename Call>
std::optional<std::string> read_sized(Call call) {
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string buffer(static_cast<size_t>(size), '\0');
        const ssize_t read = call(buffer.data(), buffer.size());
        if (read >= 0) {
            buffer.resize(static_cast<size_t>(read));
            return buffer;
        }
        if (errno != ERANGE) return std::nullopt;
    }
}

// The names in a list as listxattr gives it: each ends with a NUL.
std::vector<std::string> names_in(const std::string& list) {
    std::vector<std::string> names;
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

std::optional<std::vector<std::string>> attribute_names(const std::filesystem::path& path) {
    const auto list = read_sized([&](char* buffer, size_t size) { return ::listxattr(path.c_str(), buffer, size); });
    if (!list) {
        // A file system without extended attributes has none to copy.
        if (errno == ENOTSUP) return std::vector<std::string>{};
        return std::nullopt;
    }
    return names_in(*list);
}

bool has_attribute(int fd, const char* name) {
    return ::fgetxattr(fd, name, nullptr, 0) >= 0;
}

// Sets one attribute on `fd` as the original has it. One the new file already holds with the same
// value (a security label given at creation) counts as given, even where we may not set it.
bool copy_attribute(const std::filesystem::path& original, int fd, const std::string& name) {
    const auto value = read_sized([&](char* buffer, size_t size) { return ::getxattr(original.c_str(), name.c_str(), buffer, size); });
    if (!value) return false;
    if (::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) == 0) return true;
    const auto held = read_sized([&](char* buffer, size_t size) { return ::fgetxattr(fd, name.c_str(), buffer, size); });
    return held && *held == *value;
}

}  // namespace

bool copy_attributes(const std::filesystem::path& original, const struct stat& original_info, int fd) {
    struct stat created {};
    if (::fstat(fd, &created) != 0) return false;
    if (created.st_gid != original_info.st_gid && ::fchown(fd, static_cast<uid_t>(-1), original_info.st_gid) != 0)
        return false;
    const auto names = attribute_names(original);
    if (!names) return false;
    // A new file takes the directory's default ACL; the original may have none.
    bool original_has_acl = false;
    for (const auto& name : *names) original_has_acl |= name == kAccessAcl;
    if (!original_has_acl && has_attribute(fd, kAccessAcl) && ::fremovexattr(fd, kAccessAcl) != 0) return false;
    // The mode first: an ACL set after it brings its own mask, which the mode's group bits show.
    if (::fchmod(fd, original_info.st_mode & 07777) != 0) return false;
    for (const auto& name : *names) {
        if (!copy_attribute(original, fd, name)) return false;
    }
    return true;
}

}  // namespace trassel
