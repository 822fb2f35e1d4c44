/*
 * Runs a body in a forked child and returns the body's text. The parent opens a pipe, flushes its
 * buffered output and forks. The child runs set_up, then the body (an exception becomes
 * "exception: " plus its message), writes the text to the pipe and leaves through _exit. The
 * parent reads until the pipe closes, waits for the child and maps its status: nullopt when set_up
 * failed, otherwise the text, with a note added when the status was not a clean 0.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace test_support {

namespace {

constexpr int kNoNamespace = 77;  // exit status of a child that could not set up its namespace

bool write_proc_file(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.close();
    // The result is checked after close, because a write to a proc file may only fail once the
    // buffer is flushed.
    return !file.fail();
}

// A mount namespace whose mounts stay private; when not root, in a user namespace that maps our
// own user and group to themselves, so that files keep their owner.
bool enter_private_mounts() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root can unshare the mount namespace directly; other users need a user namespace first.
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return false;
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // setgroups must be denied before an unprivileged process may write gid_map.
        if (!write_proc_file("/proc/self/setgroups", "deny") ||
            !write_proc_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !write_proc_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return false;
    }
    // Recursive private propagation keeps mounts that the body makes out of the parent's
    // namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

void send(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

std::string receive(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

std::optional<std::string> run_in_child(const std::function<bool()>& set_up, const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) throw std::runtime_error("pipe failed");
    // Output still buffered here would otherwise be written by the child too.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(report[0]);
        if (!set_up()) ::_exit(kNoNamespace);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        // The _exit after this skips atexit handlers and stream flushing, which belong to the test
        // process.
        send(report[1], text);
        ::_exit(0);
    }
    ::close(report[1]);
    // Reading ends once every write end is closed: the child's when it exits, and the parent's
    // just before this.
    std::string text = receive(report[0]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) return std::nullopt;
    // A child killed by a signal, for example, gets its raw wait status added to the text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "\n(the child ended with status " + std::to_string(status) + ")";
    return text;
}

}  // namespace

std::string in_child(const std::function<std::string()>& body) {
    return *run_in_child([] { return true; }, body);
}

std::optional<std::string> in_private_mounts(const std::function<std::string()>& body) {
    return run_in_child(enter_private_mounts, body);
}

}  // namespace test_support
