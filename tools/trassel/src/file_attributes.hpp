#pragma once
// Giving a replacement file everything that says who may use the file it replaces: its group,
// permission bits, access ACL and extended attributes (an access ACL is itself the extended
// attribute system.posix_acl_access), so that replacing a file never widens or narrows access.

#include <filesystem>
#include <sys/stat.h>

namespace trassel {

// Gives the open file `fd` the attributes of the file at `original` (whose stat is
// `original_info`). False when any of them cannot be given or read: the caller must then not put
// `fd`'s file in the original's place.
bool copy_attributes(const std::filesystem::path& original, const struct stat& original_info, int fd);

}  // namespace trassel
