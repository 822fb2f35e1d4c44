// The per-edge maps of calculate's EV mode and the spatial grid over database nodes, on a million
// synthetic rows: a square lattice of nodes 0.0003° apart with an edge each way to the east and
// north neighbour, about what a dense data area loads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/ev_routing.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/spatial.hpp"

using namespace tarvel_routing;

namespace {

constexpr int64_t kSide = 708;  // 708² ≈ 500k nodes, ≈ 2M directed edges halved below
constexpr double kSpacingDeg = 0.0003;
constexpr int64_t kIdBase = 3'000'000'000;  // OSM-like ids, sparse

int64_t node_id(int64_t row, int64_t col) { return kIdBase + (row * kSide + col) * 7; }

std::vector<database::NodeData> lattice_nodes(double spacing_deg) {
    std::vector<database::NodeData> v;
    for (int64_t r = 0; r < kSide; ++r)
        for (int64_t c = 0; c < kSide; ++c)
            v.push_back({node_id(r, c), 47.0 + static_cast<double>(r) * spacing_deg,
                         8.0 + static_cast<double>(c) * spacing_deg});
    return v;
}

const std::vector<database::NodeData>& nodes() {
    static const std::vector<database::NodeData> list = lattice_nodes(kSpacingDeg);
    return list;
}

// A sparse network: every node in a cell of its own.
const std::vector<database::NodeData>& sparse_nodes() {
    static const std::vector<database::NodeData> list = lattice_nodes(0.0015);
    return list;
}

// About a million rows: one edge per lattice neighbour pair, alternating direction, and a few
// repeated pairs.
const std::vector<database::EdgeData>& edges() {
    static const std::vector<database::EdgeData> list = [] {
        std::vector<database::EdgeData> v;
        const auto add = [&](int64_t from, int64_t to, bool flip) {
            database::EdgeData e;
            e.from_node = flip ? to : from;
            e.to_node = flip ? from : to;
            e.distance_m = 33.0f + static_cast<float>(v.size() % 17);
            e.highway_type = (v.size() % 5 == 0) ? "primary" : "residential";
            e.country_code = "CH";
            v.push_back(e);
        };
        for (int64_t r = 0; r < kSide; ++r)
            for (int64_t c = 0; c < kSide; ++c) {
                if (c + 1 < kSide) add(node_id(r, c), node_id(r, c + 1), (r + c) % 2 == 0);
                if (r + 1 < kSide) add(node_id(r, c), node_id(r + 1, c), (r + c) % 3 == 0);
                if ((r * kSide + c) % 97 == 0 && c + 1 < kSide) add(node_id(r, c), node_id(r, c + 1), false);
            }
        return v;
    }();
    return list;
}

void BM_BuildEdgeMaps(benchmark::State& state) {
    const EvProfile profile = EvProfile::from_config(EvConfig{});
    const auto& rows = edges();
    for (auto _ : state) {
        const ev_routing::EdgeMaps maps = ev_routing::build_edge_maps(rows, profile);
        benchmark::DoNotOptimize(maps.energy_wh.size());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_BuildEdgeMaps)->Unit(benchmark::kMillisecond);

// Every edge of a long route looked up in both maps, as the battery simulation does.
void BM_EdgeMapLookups(benchmark::State& state) {
    const EvProfile profile = EvProfile::from_config(EvConfig{});
    const ev_routing::EdgeMaps maps = ev_routing::build_edge_maps(edges(), profile);
    std::vector<ev_routing::EdgeKey> keys;
    for (const auto& e : edges()) keys.push_back({e.from_node, e.to_node});
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& k : keys) sum += static_cast<double>(maps.energy_wh.at(k)) + maps.length_m.at(k);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_EdgeMapLookups)->Unit(benchmark::kMillisecond);

// Argument 0: the dense lattice, about 11 nodes per cell; 1: one node per cell.
void BM_SpatialGridBuild(benchmark::State& state) {
    const auto& list = state.range(0) == 0 ? nodes() : sparse_nodes();
    for (auto _ : state) {
        const spatial::SpatialGrid grid = spatial::SpatialGrid::build(list, 0.001);
        benchmark::DoNotOptimize(grid.cell_size_deg());
    }
    state.counters["nodes"] = static_cast<double>(list.size());
}
BENCHMARK(BM_SpatialGridBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The two 500 m candidate searches of calculate, with every node routable.
void BM_SpatialGridFindWithin(benchmark::State& state) {
    const auto& list = nodes();
    const spatial::SpatialGrid grid = spatial::SpatialGrid::build(list, 0.001);
    std::unordered_set<uint64_t> routable;
    for (uint64_t i = 0; i < list.size(); ++i) routable.insert(i);
    for (auto _ : state) {
        auto a = grid.find_within(list, 47.05, 8.05, 500.0, routable);
        auto b = grid.find_within(list, 47.15, 8.15, 500.0, routable);
        benchmark::DoNotOptimize(a.size() + b.size());
    }
}
BENCHMARK(BM_SpatialGridFindWithin)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
