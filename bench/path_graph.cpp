// Building and searching the graph of `calculate` on a synthetic road grid of a million nodes.
#include "path_graph.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int side = 1000;  // side x side nodes
constexpr float spacing_deg = 0.001f;
constexpr float origin_lat = 47.0f;
constexpr float origin_lon = 8.0f;

// Sparse, scattered ids as the database hands them out.
std::int64_t node_id(int row, int col) {
    const std::uint64_t i = static_cast<std::uint64_t>(row) * side + static_cast<std::uint64_t>(col);
    return static_cast<std::int64_t>((i * 0x9E3779B97F4A7C15ull) >> 20);
}

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
}

struct NodeRow {
    std::int64_t id;
    float lat, lon;
};
struct EdgeRow {
    std::int64_t from, to;
    float cost;
};

// The rows that `calculate` would add: a two-way street between every pair of grid neighbours,
// priced as travel time in seconds at a speed picked per street.
struct Rows {
    std::vector<NodeRow> nodes;
    std::vector<EdgeRow> edges;
};

const Rows& grid_rows() {
    static const Rows rows = [] {
        Rows r;
        r.nodes.reserve(static_cast<std::size_t>(side) * side);
        for (int row = 0; row < side; ++row) {
            for (int col = 0; col < side; ++col) {
                r.nodes.push_back({node_id(row, col), origin_lat + spacing_deg * static_cast<float>(row),
                                   origin_lon + spacing_deg * static_cast<float>(col)});
            }
        }
        constexpr float speeds_kmh[] = {30.0f, 50.0f, 50.0f, 80.0f, 100.0f};
        const auto street = [&](int r1, int c1, int r2, int c2) {
            const NodeRow& a = r.nodes[static_cast<std::size_t>(r1) * side + c1];
            const NodeRow& b = r.nodes[static_cast<std::size_t>(r2) * side + c2];
            const float km = trassel::great_circle_km(a.lat, a.lon, b.lat, b.lon);
            const float speed = speeds_kmh[mix(static_cast<std::uint64_t>(a.id) ^ static_cast<std::uint64_t>(b.id)) % 5];
            const float seconds = km / speed * 3600.0f;
            r.edges.push_back({a.id, b.id, seconds});
            r.edges.push_back({b.id, a.id, seconds});
        };
        for (int row = 0; row < side; ++row) {
            for (int col = 0; col < side; ++col) {
                if (col + 1 < side) street(row, col, row, col + 1);
                if (row + 1 < side) street(row, col, row + 1, col);
            }
        }
        return r;
    }();
    return rows;
}

void add_nodes(trassel::PathGraph& graph) {
    for (const NodeRow& node : grid_rows().nodes) graph.add_node(node.id, node.lat, node.lon);
}

void add_edges(trassel::PathGraph& graph) {
    for (const EdgeRow& edge : grid_rows().edges) graph.add_edge(edge.from, edge.to, edge.cost);
}

// The first search lays out the rows and prepares the heuristic.
void prepare(const trassel::PathGraph& graph) {
    benchmark::DoNotOptimize(graph.find_path(node_id(0, 0), node_id(0, 1), 10).has_value());
}

// `free_street` prices one street at 0, which leaves the search without a heuristic.
void fill(trassel::PathGraph& graph, bool free_street, bool reserve = true) {
    if (reserve) graph.reserve(grid_rows().nodes.size(), grid_rows().edges.size());
    add_nodes(graph);
    add_edges(graph);
    if (free_street) graph.add_edge(node_id(0, 0), node_id(0, 1), 0.0f);
}

void record_memory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Everything from the first node to a graph ready to search, with and without reserving room.
void BM_Build(benchmark::State& state) {
    grid_rows();
    for (auto _ : state) {
        trassel::PathGraph graph;
        fill(graph, false, state.range(0) != 0);
        prepare(graph);
        state.counters["nodes"] = static_cast<double>(graph.node_count());
        state.counters["edges"] = static_cast<double>(grid_rows().edges.size());
        state.PauseTiming();
        graph = trassel::PathGraph();
        state.ResumeTiming();
    }
    record_memory(state);
}
BENCHMARK(BM_Build)->ArgName("reserve")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The phases of the build on their own.
void BM_AddNodes(benchmark::State& state) {
    grid_rows();
    for (auto _ : state) {
        trassel::PathGraph graph;
        graph.reserve(grid_rows().nodes.size(), grid_rows().edges.size());
        add_nodes(graph);
        state.PauseTiming();
        graph = trassel::PathGraph();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddNodes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddEdges(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = std::make_unique<trassel::PathGraph>();
        graph->reserve(grid_rows().nodes.size(), grid_rows().edges.size());
        add_nodes(*graph);
        state.ResumeTiming();
        add_edges(*graph);
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddEdges)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Prepare(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = std::make_unique<trassel::PathGraph>();
        fill(*graph, false);
        state.ResumeTiming();
        prepare(*graph);
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->Iterations(3);

const trassel::PathGraph& prepared_graph(bool free_street) {
    static std::unique_ptr<trassel::PathGraph> graphs[2];
    auto& graph = graphs[free_street ? 1 : 0];
    if (!graph) {
        graph = std::make_unique<trassel::PathGraph>();
        fill(*graph, free_street);
        prepare(*graph);
    }
    return *graph;
}

// Routes between grid cells: args are start row, start column, end row, end column, and whether
// one free street turns the heuristic off (a plain Dijkstra, for comparison).
void BM_Search(benchmark::State& state) {
    const auto& graph = prepared_graph(state.range(4) != 0);
    const std::int64_t start = node_id(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::int64_t end = node_id(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    std::size_t route_nodes = 0;
    for (auto _ : state) {
        const auto route = graph.find_path(start, end, 10'000'000);
        if (!route) state.SkipWithError("search failed");
        route_nodes = route ? route->size() : 0;
    }
    state.counters["route_nodes"] = static_cast<double>(route_nodes);
    state.counters["route_km"] = static_cast<double>(graph.distance_km(start, end).value_or(0.0f));
    record_memory(state);
}
BENCHMARK(BM_Search)
    ->ArgNames({"r1", "c1", "r2", "c2", "dijkstra"})
    ->Args({500, 500, 520, 540, 0})  // about 5 km
    ->Args({100, 100, 400, 500, 0})  // about 45 km
    ->Args({0, 0, 999, 999, 0})      // corner to corner, about 135 km
    ->Args({500, 500, 520, 540, 1})
    ->Args({100, 100, 400, 500, 1})
    ->Args({0, 0, 999, 999, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
