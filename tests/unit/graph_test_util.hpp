#pragma once
// Helpers shared by the graph tests: captured log lines and graph files in a temp directory.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/support/log.hpp"

namespace graph_test {

// Admits the graph module's INFO and WARN lines and collects them as "LEVEL message".
class LogCapture {
public:
    LogCapture() {
        tarvel_routing::log::init(tarvel_routing::log::Filter::parse("tarvel_routing::graph=info"), false);
        tarvel_routing::log::set_sink_for_testing(&out_);
    }
    ~LogCapture() {
        tarvel_routing::log::set_sink_for_testing(nullptr);
        tarvel_routing::log::init(tarvel_routing::log::Filter::parse(""), true);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(out_.str());
        std::string line;
        const std::string target = " tarvel_routing::graph: ";
        while (std::getline(in, line)) {
            // "<timestamp> <level right-aligned> <target>: <message>"
            const size_t after_time = line.find(' ');
            const size_t at_target = line.find(target);
            if (after_time == std::string::npos || at_target == std::string::npos) {
                result.push_back(line);
                continue;
            }
            std::string level = line.substr(after_time + 1, at_target - after_time - 1);
            level.erase(0, level.find_first_not_of(' '));
            result.push_back(level + " " + line.substr(at_target + target.size()));
        }
        return result;
    }
    void clear() { out_.str(""); }

private:
    std::ostringstream out_;
};

// Writes `content` into `dir` and opens it.
inline tarvel_routing::Result<tarvel_routing::MappedGraph> open_content(const test_support::TempDir& dir,
                                                                     const test_support::GraphContent& content,
                                                                     const std::string& name = "graph.bin") {
    const auto path = dir.path() / name;
    test_support::write_graph_file(path, content);
    return tarvel_routing::MappedGraph::open(path);
}

inline tarvel_routing::Result<tarvel_routing::MappedGraph> open_bytes(const test_support::TempDir& dir,
                                                                      const std::string& bytes,
                                                                      const std::string& name = "graph.bin") {
    // A fresh file each time: truncating one in place makes some file systems flush it to disk.
    std::filesystem::remove(dir.path() / name);
    return tarvel_routing::MappedGraph::open(dir.write(name, bytes));
}

// Three nodes about 100 m apart in one grid cell; edges 0→2, 1→2, 2→0.
inline test_support::GraphContent triangle(uint32_t version) {
    test_support::GraphContent content;
    content.version = version;
    content.nodes = {{47.0f, 8.0f, 100}, {47.001f, 8.0f, 101}, {47.0f, 8.001f, 102}};
    content.edges = {{.source = 0, .target = 2, .length = 760},
                  {.source = 1, .target = 2, .length = 1100},
                  {.source = 2, .target = 0, .length = 760}};
    content.cell_size_deg = 0.01f;
    return content;
}

}  // namespace graph_test
