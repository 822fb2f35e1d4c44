/*
 * Starts a program as a child with its standard streams on pipes, feeds it optional input,
 * collects both outputs until they close, then reaps it for exit status and peak memory.
 * run_trassel lays test defaults for the environment over the caller's options. TempDir gives a
 * test a private directory that is emptied and deleted on destruction; two helpers read a file
 * back and strip log timestamps.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

// Reads whichever pipe has data, so a child filling one pipe never stalls while the other is
// waited on; a read of zero or less closes that end, and the loop ends once both are closed.
void drain(int out_fd, int err_fd, RunResult& result) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // Closed entries hold -1, which poll ignores; hang-up and error also lead to a read,
            // so the end gets closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// In the child: the stream goes to the file, appended, when one is given; exits when it cannot.
void append_to(const std::optional<std::filesystem::path>& file, int stream) {
    if (!file) return;
    // O_APPEND gives the `>>` behaviour; the descriptor dup2 makes survives exec, while this one
    // is closed.
    const int fd = open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, stream) < 0) _exit(127);
    close(fd);
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (pipe(out_pipe) || pipe(err_pipe) || pipe(in_pipe)) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // After duplicating onto 0, 1 and 2 the originals are closed, above all the child's copy
        // of the stdin write end, without which its stdin would never reach end of file.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        // Runs after the pipes are attached, so a file replaces the pipe on that stream and the
        // parent reads nothing from it.
        append_to(options.stdout_file, 1);
        append_to(options.stderr_file, 2);
        if (options.file_size_limit) {
            // Soft and hard limit are equal; writing past it raises SIGXFSZ, which, unless
            // handled, ends the child and gives exit_status -1.
            const rlimit limit{*options.file_size_limit, *options.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        for (const auto& [name, value] : options.env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does no PATH search, so program must be a path. Setup failures and a failed exec
        // all exit with 127.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops the child's ends so that drain sees end of file once the child closes them.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (options.stdin_text) {
        const std::string& text = *options.stdin_text;
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = write(in_pipe[1], text.data() + written, text.size() - written);
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
    }
    // Closing signals end of input; without stdin_text the child sees an empty stdin at once.
    close(in_pipe[1]);
    RunResult result;
    drain(out_pipe[0], err_pipe[0], result);
    int status = 0;
    rusage usage{};
    // Reaped only after both outputs are drained; ru_maxrss is in KiB on Linux.
    wait4(pid, &status, 0, &usage);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

RunResult run_trassel(const std::vector<std::string>& args, const RunOptions& options) {
    RunOptions with_defaults = options;
    // Tests see plain log lines unless they ask otherwise.
    with_defaults.env.try_emplace("NO_COLOR", "1");
    with_defaults.env.try_emplace("TRASSEL_LOG", std::nullopt);
    return run_program(TRASSEL_BIN, args, with_defaults);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trassel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overloads keep the destructor from throwing; whatever cannot be removed stays
    // behind.
    std::error_code ec;
    // Tests may have removed permissions to provoke errors; restore them so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative, const std::string& content) const {
    const auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string without_log_timestamps(const std::string& out) {
    // Takes off ten digits or hyphens, T, eight digits or colons, a dot, six digits, Z and a
    // space; multiline lets ^ match at every line start, and lines without that prefix stay
    // unchanged.
    return std::regex_replace(out, std::regex("^[0-9-]{10}T[0-9:]{8}\\.[0-9]{6}Z ", std::regex::multiline), "");
}

}  // namespace test_support
