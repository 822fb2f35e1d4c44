// Network analysis over a synthetic road network of about a million edge rows: a grid whose links
// survive with probability 0.7, stored in both directions (80 %) or one (20 %), with the edge rows
// in random order as the database returns them. The peak memory of one analysis as the command
// runs it: --benchmark_filter=AnalyzeGraph --benchmark_min_time=0.01 (a single iteration; more
// iterations add what the allocator keeps between them).
#include "analysis.hpp"
#include "analysis_report.hpp"

#include "support/process.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <sys/resource.h>

using namespace trassel::analysis;
using tarvel_routing::database::IntersectionNode;
using tarvel_routing::database::NodeData;
using tarvel_routing::database::OneWayStatistics;
using tarvel_routing::database::WayStatistics;

namespace {

// 632 × 632 gives 399,424 nodes and 2 × 632 × 631 = 797,584 neighbour links. About 0.7 of those
// survive, and each survivor adds 1.8 rows on average, which comes to roughly 1,004,000 edge rows.
constexpr int kSide = 632;

struct Network {
    std::vector<NodeData> nodes;
    std::vector<EdgeEnds> edges;
};

// The ids use a stride of 13 from a large base, so they are sparse and never equal a vector index.
// For example, row 1, column 0 gives 2,000,000,000 + 13 × 632 = 2,000,008,216.
int64_t node_id(int row, int column) { return 2'000'000'000LL + 13LL * (static_cast<int64_t>(row) * kSide + column); }

Network make_network() {
    Network n;
    // The fixed seed makes every call build the same network, so AnalyzeGraph's per-iteration
    // rebuild matches the shared copy. The same engine also drives the shuffle.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column)
            n.nodes.push_back({node_id(row, column), 47.0 + row * 1e-3, 8.0 + column * 1e-3});
    // A second draw is made only for surviving links, so changing the draw order changes the whole
    // network.
    auto link = [&](int64_t a, int64_t b) {
        if (unit(random) >= 0.7) return;
        EdgeEnds edge{a, b};
        n.edges.push_back(edge);
        if (unit(random) < 0.8) {
            // The reverse row is the same pair swapped. It is pushed after the forward row, but
            // the shuffle below scatters both.
            std::swap(edge.from_node, edge.to_node);
            n.edges.push_back(edge);
        }
    };
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column) {
            if (column + 1 < kSide) link(node_id(row, column), node_id(row, column + 1));
            if (row + 1 < kSide) link(node_id(row, column), node_id(row + 1, column));
        }
    std::shuffle(n.edges.begin(), n.edges.end(), random);
    return n;
}

// The function-local static is built once, on first use, and shared by every benchmark except
// AnalyzeGraph.
const Network& network() {
    static const Network built = make_network();
    return built;
}

double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process-wide peak in kilobytes on Linux, so dividing by 1024 gives
    // megabytes. It includes everything done earlier in the process, such as building the shared
    // network.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report_size(benchmark::State& state) {
    state.counters["nodes"] = static_cast<double>(network().nodes.size());
    state.counters["edges"] = static_cast<double>(network().edges.size());
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BuildAnalysisGraph(benchmark::State& state) {
    const Network& n = network();
    for (auto _ : state) benchmark::DoNotOptimize(build_analysis_graph(n.nodes, n.edges));
    report_size(state);
}

void CalculateGraphStatistics(benchmark::State& state) {
    const AnalysisGraph graph = build_analysis_graph(network().nodes, network().edges);
    for (auto _ : state) benchmark::DoNotOptimize(calculate_graph_statistics(graph));
    report_size(state);
}

void FindConnectedComponents(benchmark::State& state) {
    const AnalysisGraph graph = build_analysis_graph(network().nodes, network().edges);
    for (auto _ : state) benchmark::DoNotOptimize(find_connected_components(graph));
    // The count is taken by one extra call outside the timed loop.
    state.counters["components"] = static_cast<double>(find_connected_components(graph).size());
    report_size(state);
}

// The whole analysis as the command runs it. The queries hand over rows made before each run (not
// timed), as the loaders would; this benchmark holds no other copy, so its peak memory is that of
// one load plus the analysis.
void AnalyzeGraph(benchmark::State& state) {
    Network n;
    // The loaders capture n by reference and move its rows out, so each query can be answered only
    // once per refill of n.
    NetworkQueries queries{
        .load_nodes = [&](const Area&) -> tarvel_routing::Result<std::vector<NodeData>> { return std::move(n.nodes); },
        .load_edges = [&](const Area&) -> tarvel_routing::Result<EdgeRows> {
            // A braced initializer evaluates left to right, so the size is read before the vector
            // is moved from.
            return EdgeRows{n.edges.size(), std::move(n.edges)};
        },
        .load_way_statistics = [](const Area&) -> tarvel_routing::Result<WayStatistics> { return WayStatistics{}; },
        .load_oneway_statistics = [](const Area&) -> tarvel_routing::Result<OneWayStatistics> { return OneWayStatistics{}; },
        .load_intersection_nodes = [](const Area&) -> tarvel_routing::Result<std::vector<IntersectionNode>> { return {}; },
        .find_routable_nodes_near = [&](double, double, double, const Area&) -> tarvel_routing::Result<std::vector<NodeData>> {
            // This returns twenty rows that all name the far-corner node (row 631, column 631)
            // with zero coordinates.
            return std::vector<NodeData>(20, NodeData{node_id(kSide - 1, kSide - 1), 0.0, 0.0});
        },
    };
    size_t node_rows = 0, edge_rows = 0;
    for (auto _ : state) {
        // Building about a million rows is kept out of the timed part. It still counts toward
        // peak_rss_MB.
        state.PauseTiming();
        n = make_network();
        // The sizes are read here because analyze_graph empties n through the loaders.
        node_rows = n.nodes.size();
        edge_rows = n.edges.size();
        state.ResumeTiming();
        benchmark::DoNotOptimize(analyze_graph(queries, std::nullopt, RoutePoints{}));
    }
    // This is the size of the rows handed over in the last iteration, in MiB. Compare it with
    // peak_rss_MB to see what the analysis adds on top of the load.
    state.counters["rows_MB"] =
        static_cast<double>(node_rows * sizeof(NodeData) + edge_rows * sizeof(EdgeEnds)) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

void SaveResultsToFile(benchmark::State& state) {
    const Network& n = network();
    AnalysisResult result;
    const AnalysisGraph graph = build_analysis_graph(n.nodes, n.edges);
    result.graph_stats = calculate_graph_statistics(graph);
    result.components = find_connected_components(graph);
    // Each iteration overwrites the same file. The size read after the loop is that of the last
    // write.
    test_support::TempDir dir;
    for (auto _ : state) benchmark::DoNotOptimize(save_results_to_file(result, dir.path() / "analysis.json"));
    state.counters["document_MB"] =
        static_cast<double>(std::filesystem::file_size(dir.path() / "analysis.json")) / (1024.0 * 1024.0);
    report_size(state);
}

}  // namespace

// Each benchmark reports in milliseconds. Which ones run in a process is chosen by
// --benchmark_filter, and that choice affects the peak memory they report.
BENCHMARK(BuildAnalysisGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(CalculateGraphStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(FindConnectedComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(AnalyzeGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveResultsToFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
