#include "graph_file_guard.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/graph.hpp"

namespace fs = std::filesystem;
using tarvel_routing::MappedGraph;

namespace {

struct ChildOutcome {
    int exit_status = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string err;
};

// Runs `body` in a child process with its standard error captured.
template <typename Body>
ChildOutcome in_child(Body body) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        body();
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) outcome.err.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

// A graph whose mapping spans several pages, so reading the last node touches memory far from the header.
test_support::GraphContent several_pages() {
    test_support::GraphContent content;
    for (int i = 0; i < 2000; ++i)
        content.nodes.push_back({47.0f + 0.0001f * static_cast<float>(i), 8.5f, 1000 + i});
    for (uint32_t i = 0; i + 1 < 2000; ++i) content.edges.push_back({.source = i, .target = i + 1, .length = 10});
    return content;
}

// Opens the graph, lets another program cut the file to `keep` bytes, then reads the last node.
void read_after_truncation(const fs::path& path, off_t keep) {
    const auto graph = MappedGraph::open(path);
    if (!graph) ::_exit(3);
    if (::truncate(path.c_str(), keep) != 0) ::_exit(4);
    volatile double lat = graph->node_lat_lon(graph->node_count() - 1).lat;
    (void)lat;
}

}  // namespace

TEST(GraphFileGuard, TruncatedGraphFileEndsWithAnErrorNamingIt) {
    test_support::TempDir dir;
    const fs::path path = dir.path() / "routing graph.bin";
    for (const off_t keep : {off_t{0}, off_t{4096}}) {
        test_support::write_graph_file(path, several_pages());
        const ChildOutcome guarded = in_child([&] {
            const trassel::GraphFileGuard guard(path);
            read_after_truncation(path, keep);
        });
        EXPECT_EQ(guarded.exit_status, 1) << keep;
        EXPECT_EQ(guarded.err, "Error: Graph file truncated while in use: " + path.string() + "\n") << keep;
    }

    // Once the guard is gone, the handler before it is back.
    test_support::write_graph_file(path, several_pages());
    const ChildOutcome after = in_child([&] {
        std::signal(SIGBUS, SIG_DFL);
        { const trassel::GraphFileGuard guard(path); }
        read_after_truncation(path, 0);
    });
    EXPECT_EQ(after.signal, SIGBUS);
    EXPECT_EQ(after.err, "");
}
