/*
 * Installs a SIGBUS handler for a guard's lifetime. The handler writes a prepared report naming
 * the graph file to standard error and exits with status 1. The constructor formats the message
 * into a static buffer, so the handler only copies bytes out with write and _exit.
 */
#include "graph_file_guard.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "tarvel_routing/support/format.hpp"

namespace trassel {

namespace {

// Filled before the handler is installed; the handler only reads them.
char report[8192];
size_t report_length = 0;

// Loops over partial writes and retries on EINTR, giving up on any other failure before exiting.
extern "C" void report_truncated_graph_file(int) {
    const char* next = report;
    size_t left = report_length;
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        next += written;
        left -= static_cast<size_t>(written);
    }
    ::_exit(1);
}

}  // namespace

GraphFileGuard::GraphFileGuard(const std::filesystem::path& path) {
    const std::string text =
        tarvel_routing::format("Error: Graph file truncated while in use: {}\n", tarvel_routing::path_display(path));
    // A message longer than the 8192-byte buffer is cut to fit.
    report_length = std::min(text.size(), sizeof report);
    std::copy_n(text.data(), report_length, report);
    struct sigaction action {};
    action.sa_handler = report_truncated_graph_file;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_);
}

// Puts back whatever SIGBUS action was in place when the guard was made.
GraphFileGuard::~GraphFileGuard() { ::sigaction(SIGBUS, &previous_, nullptr); }

}  // namespace trassel
