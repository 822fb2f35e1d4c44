#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

// Runs the body as an unprivileged user when the tests run as root, so that file permissions
// apply; `dir` (the test's temp dir) is opened up so that user can reach into it.
template <typename Body>
auto as_unprivileged(const std::filesystem::path& dir, Body body) {
    if (::geteuid() != 0) return body();
    std::filesystem::permissions(dir, std::filesystem::perms::all, std::filesystem::perm_options::add);
    struct Restore {
        ~Restore() { EXPECT_EQ(::seteuid(0), 0); }
    };
    EXPECT_EQ(::seteuid(65534), 0);
    Restore restore;
    return body();
}

}  // namespace test_support
