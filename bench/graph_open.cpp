// Opening graph files of 1 to 10 million nodes and searching nearest nodes on them.
//
// A file with its reverse adjacency and main component (version 5 and up) opens without reading
// its body, so its open time stays flat as the graph grows; a version 1 file builds both at open,
// in time linear in its size. The files are lattices written to a temporary directory under /tmp
// and removed at exit.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "support/graph_writer.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/support/format.hpp"

namespace {

using namespace tarvel_routing;
using namespace test_support;

constexpr double kLatStep = 0.001;
constexpr double kLonStep = 0.0013;
constexpr double kOriginLat = 45.0;
constexpr double kOriginLon = 5.0;

// side × side nodes about 100 m apart, each linked both ways to its lattice neighbours.
GraphContent lattice(uint32_t version, uint32_t side) {
    GraphContent content;
    content.version = version;
    content.cell_size_deg = 0.01f;
    // Computed in 64 bits so that side * side cannot overflow before the reserve.
    const uint64_t n = static_cast<uint64_t>(side) * side;
    content.nodes.reserve(n);
    // Interior nodes have four out-edges and border nodes fewer, so 4n is an upper bound.
    content.edges.reserve(4 * n);
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c)
            content.nodes.push_back({static_cast<float>(kOriginLat + kLatStep * r),
                                  static_cast<float>(kOriginLon + kLonStep * c),
                                  static_cast<int64_t>(1000000000 + r * side + c)});
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            const uint32_t u = r * side + c;
            // Adds one directed edge from u; the reverse edge is added when the loop reaches v.
            auto link = [&](uint32_t v) {
                content.edges.push_back({.source = u, .target = v, .length = 1000, .highway = 11, .maxspeed = 50});
            };
            // Neighbours are linked up, left, right, then down, so each node's targets come in
            // ascending order, and the outer loops list sources in ascending order.
            if (r > 0) link(u - side);
            if (c > 0) link(u - 1);
            if (c + 1 < side) link(u + 1);
            if (r + 1 < side) link(u + side);
        }
    }
    return content;
}

class BenchFiles {
public:
    static BenchFiles& get() {
        // This is a function-local static, so the destructor runs at program exit and removes the
        // directory with every file in it.
        static BenchFiles files;
        return files;
    }
    ~BenchFiles() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The file of `version` with about `millions` million nodes, written on first use.
    const std::filesystem::path& file(uint32_t version, double millions) {
        // Rounds to the side of a square lattice: 1.0 million gives 1000, 3.0 gives 1732 (2999824
        // nodes) and 10.0 gives 3162 (9998244 nodes).
        const auto side = static_cast<uint32_t>(std::lround(std::sqrt(millions * 1e6)));
        const std::string name = format("v{}-{}.bin", version, side);
        // The name holds version and side, so each file is written once and later calls return the
        // same path; references into a std::map stay valid across later inserts.
        auto [it, inserted] = paths_.try_emplace(name, dir_ / name);
        if (inserted) {
            write_graph_file(it->second, lattice(version, side));
            std::fprintf(stderr, "wrote %s: %u nodes, %ju bytes\n", name.c_str(), side * side,
                         static_cast<uintmax_t>(std::filesystem::file_size(it->second)));
        }
        return it->second;
    }

private:
    BenchFiles() {
        // mkdtemp replaces the trailing XXXXXX in place, so the string's buffer must be writable.
        std::string pattern = "/tmp/trassel-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    std::filesystem::path dir_;
    std::map<std::string, std::filesystem::path> paths_;
};

void open_graph(benchmark::State& state, uint32_t version) {
    // Arguments are tenths of millions: Arg 10 is 1.0 million nodes and Arg 100 is 10 million.
    const double millions = static_cast<double>(state.range(0)) / 10.0;
    // The file is written before the timed loop, so only opening is measured.
    const auto& path = BenchFiles::get().file(version, millions);
    uint32_t nodes = 0;
    for (auto _ : state) {
        auto graph = MappedGraph::open(path);
        if (!graph) {
            state.SkipWithError(graph.error().message().c_str());
            break;
        }
        nodes = graph->node_count();
        // Reading one in-degree keeps the open from being optimised away.
        benchmark::DoNotOptimize(graph->in_degree(nodes / 2));
    }
    state.counters["nodes"] = nodes;
}

void BM_OpenWithSections(benchmark::State& state) { open_graph(state, 5); }
void BM_OpenVersion7(benchmark::State& state) { open_graph(state, 7); }
void BM_OpenBuildingReverseAndComponent(benchmark::State& state) { open_graph(state, 1); }

// Ranges are tenths of millions of nodes.
BENCHMARK(BM_OpenWithSections)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenVersion7)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
// Building at open is slow, so this one runs a fixed three iterations, reported in milliseconds.
BENCHMARK(BM_OpenBuildingReverseAndComponent)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Queries {
    std::vector<std::pair<double, double>> points;
};

Queries random_points(uint32_t side, size_t count) {
    // The fixed seed makes every run query the same points, spread uniformly over the lattice's
    // bounding box.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> lat(kOriginLat, kOriginLat + kLatStep * side);
    std::uniform_real_distribution<double> lon(kOriginLon, kOriginLon + kLonStep * side);
    Queries q;
    for (size_t k = 0; k < count; ++k) q.points.emplace_back(lat(rng), lon(rng));
    return q;
}

template <typename Search>
void search_graph(benchmark::State& state, Search&& search) {
    // Both search benchmarks share the 10-million-node version 5 file, written on first use by
    // either one.
    const auto& path = BenchFiles::get().file(5, 10.0);
    auto graph = MappedGraph::open(path);
    if (!graph) {
        state.SkipWithError(graph.error().message().c_str());
        return;
    }
    // Recovers the side from the node count: sqrt(9998244) rounds to 3162.
    const auto side = static_cast<uint32_t>(std::lround(std::sqrt(graph->node_count())));
    const Queries queries = random_points(side, 4096);
    const auto routable = [&](uint32_t n) { return graph->is_routable(n); };
    size_t k = 0;
    for (auto _ : state) {
        // Cycles through the 4096 points, one query per iteration.
        const auto& [lat, lon] = queries.points[k++ % queries.points.size()];
        benchmark::DoNotOptimize(search(*graph, NodePredicate(routable), lat, lon));
    }
    // One item per iteration, so the reported rate is queries per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_FindNearest2000m(benchmark::State& state) {
    search_graph(state, [](const MappedGraph& g, NodePredicate p, double lat, double lon) {
        return g.find_nearest(p, lat, lon, 2000).has_value();
    });
}
void BM_FindWithin500m(benchmark::State& state) {
    search_graph(state, [](const MappedGraph& g, NodePredicate p, double lat, double lon) {
        return g.find_within(p, lat, lon, 500).size();
    });
}
BENCHMARK(BM_FindNearest2000m);
BENCHMARK(BM_FindWithin500m);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Rejects unknown flags with exit code 1 before any file is written.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;  // BenchFiles removes the files on exit
}
