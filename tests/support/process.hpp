#pragma once
// Runs the built trassel binary the way a user would and captures what it prints.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
    int exit_status = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
    // The child's largest resident set in KiB (ru_maxrss). It includes the caller's private
    // memory that the child inherited at the fork: measure from a small caller.
    long peak_rss_kib = 0;
};

struct RunOptions {
    std::filesystem::path cwd;                           // empty: the current directory
    std::map<std::string, std::optional<std::string>> env;  // value set, or nullopt to unset
    std::optional<std::string> stdin_text;
    // Files that standard output and error are appended to instead of being captured, as by `>>`.
    std::optional<std::filesystem::path> stdout_file;
    std::optional<std::filesystem::path> stderr_file;
    std::optional<unsigned long> file_size_limit;  // bytes; the child's RLIMIT_FSIZE
};

RunResult run_trassel(const std::vector<std::string>& args, const RunOptions& options = {});
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh directory under the system temp dir, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes `content` to `relative` (parents created) and returns the full path.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// The output with the timestamp and the space after it taken off the front of every log line.
std::string without_log_timestamps(const std::string& out);

}  // namespace test_support
