#pragma once
// Small file systems of a given kind for tests that must see how a full disk or a file system
// without some call behaves. Call these inside test_support::in_private_mounts, so that the mount
// goes away with the child.

#include <filesystem>
#include <string>

namespace test_support {

// Mounts a fresh ext4 file system of `bytes` (1 KiB blocks, no reserved blocks) over `dir`, kept in
// `image` on a loop device that is let go when the mount ends. Returns "" or what failed.
std::string mount_ext4(const std::filesystem::path& image, const std::filesystem::path& dir, off_t bytes);

// Makes the directory append-only (chattr +a: names can be added to it but not renamed or removed),
// which needs CAP_LINUX_IMMUTABLE and a file system that has the flag, as ext4 has. Returns "" or
// what failed.
std::string make_append_only(const std::filesystem::path& dir);

// Fills the file system holding `dir` up to all but `free_bytes`, with a file `dir`/filler.
// Returns "" or what failed.
std::string fill_disk(const std::filesystem::path& dir, off_t free_bytes);

}  // namespace test_support
