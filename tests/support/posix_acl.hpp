#pragma once
// POSIX ACLs as the file system stores them, for tests that give a file or directory one without
// the acl tools.

#include "support/unprivileged.hpp"

#include <sys/xattr.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace test_support {

// One entry: a tag, permissions (4 read, 2 write, 1 execute), and the user or group it names.
struct AclEntry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id = 0xFFFFFFFF;
};
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;

// The value of system.posix_acl_access or system.posix_acl_default: a version, then the entries.
inline std::string acl(std::initializer_list<AclEntry> acl_entries) {
    std::string value;
    auto put = [&value](auto field) { value.append(reinterpret_cast<const char*>(&field), sizeof field); };
    put(uint32_t{2});
    for (const AclEntry& entry : acl_entries) {
        put(entry.tag);
        put(entry.permissions);
        put(entry.id);
    }
    return value;
}

// 0600 for the owner, read and write for one other user, nobody else.
inline const std::string kSharedWithOneUser =
    acl({{kUserObj, 6}, {kUser, 6, kUnprivilegedUser}, {kGroupObj, 0}, {kMask, 6}, {kOther, 0}});

inline bool set_attribute(const std::filesystem::path& path, const char* name, const std::string& value) {
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

}  // namespace test_support
