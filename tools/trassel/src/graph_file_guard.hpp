#pragma once
// Reading a mapped file that another program shrinks raises SIGBUS at the first page past its new
// end. While a guard lives, that ends the process with an error report naming the graph file and
// exit status 1 instead of a signal death.

#include <csignal>
#include <filesystem>

namespace trassel {

class GraphFileGuard {
public:
    // `path` as the user gave it; the report is prepared here, as the handler may only write it.
    explicit GraphFileGuard(const std::filesystem::path& path);
    ~GraphFileGuard();  // restores the handler that was in place
    GraphFileGuard(const GraphFileGuard&) = delete;
    GraphFileGuard& operator=(const GraphFileGuard&) = delete;

private:
    struct sigaction previous_ {};
};

}  // namespace trassel
