#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

// The user that root's tests act as when permissions must apply.
constexpr uid_t kUnprivilegedUser = 65534;

// Runs the body as an unprivileged user when the tests run as root, so that file permissions
// apply; `dir` (the test's temp dir) is opened up so that user can reach into it.
template <typename Body>
auto as_unprivileged(const std::filesystem::path& dir, Body body) {
    if (::geteuid() != 0) return body();
    std::filesystem::permissions(dir, std::filesystem::perms::all, std::filesystem::perm_options::add);
    struct Restore {
        ~Restore() { EXPECT_EQ(::seteuid(0), 0); }
    };
    EXPECT_EQ(::seteuid(kUnprivilegedUser), 0);
    Restore restore;
    return body();
}

// Makes the file the own of whoever as_unprivileged runs the body as (its group stays).
inline void give_to_unprivileged(const std::filesystem::path& file) {
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(file.c_str(), kUnprivilegedUser, static_cast<gid_t>(-1)), 0) << file;
    }
}

}  // namespace test_support
