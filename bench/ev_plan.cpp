// Planning an electric-vehicle trip with several charge stops on a road grid of a million nodes:
// time per plan and the number of route searches one plan runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "ev_routing_fast/planning.hpp"
#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/graph.hpp"

namespace {

using namespace tarvel_routing;

// Node (row, col) sits at row * kSpacingDeg latitude and col * kSpacingDeg longitude, one step in
// each direction.
constexpr uint32_t kSide = 1000;  // kSide x kSide nodes, about 1 km apart
constexpr float kSpacingDeg = 0.009f;
constexpr uint32_t kMainRoadEvery = 10;  // every 10th row and column is a primary road
constexpr uint32_t kStationEvery = 25;   // a station at every 25th main-road crossing
// These are the highway codes written on the edges: kPrimary on the main roads picked by
// kMainRoadEvery, kResidential on every other street.
constexpr uint8_t kPrimary = 4;
constexpr uint8_t kResidential = 11;
constexpr size_t kMaxSteps = 50000000;

// Nodes are indexed row-major, so row 500, column 50 gives 500 * 1000 + 50 = 500050.
uint32_t node_at(uint32_t row, uint32_t col) { return row * kSide + col; }

// Built once per process through fixture(): the grid is written to a file in dir and mapped back,
// and the stations and EV settings are shared by every benchmark in this file.
struct Fixture {
    // Declared before graph, so members are destroyed in reverse order and the mapping goes before
    // the temporary directory does.
    test_support::TempDir dir;
    std::optional<MappedGraph> graph;
    std::vector<charging::ChargingStation> stations;
    EvProfile ev = EvProfile::from_config(EvConfig{});
    RoutingProfile profile{EvProfile::from_config(EvConfig{})};
    // The car leaves with a full 75 kWh battery, may not drop below 7.5 kWh, charges up to 60 kWh
    // and makes at most 20 stops per plan.
    EvParams params{.max_charge_power_kw = 150.0,
                    .battery_capacity_kwh = 75.0,
                    .initial_charge_kwh = 75.0,
                    .min_charge_kwh = 7.5,
                    .charge_target_kwh = 60.0,
                    .max_charge_stops = 20};

    Fixture() {
        test_support::GraphContent content;
        content.cell_size_deg = 0.05f;
        content.nodes.reserve(static_cast<size_t>(kSide) * kSide);
        for (uint32_t row = 0; row < kSide; ++row)
            for (uint32_t col = 0; col < kSide; ++col)
                content.nodes.push_back({kSpacingDeg * static_cast<float>(row), kSpacingDeg * static_cast<float>(col),
                                         1000000 + static_cast<int64_t>(node_at(row, col))});
        // Each street adds two directed edges; the grid has 2 * 1000 * 999 streets, so 3996000
        // edges, just under the reserved 4000000.
        content.edges.reserve(4ull * kSide * kSide);
        const auto street = [&](uint32_t a, uint32_t b, bool main_road) {
            const uint8_t highway = main_road ? kPrimary : kResidential;
            // Every edge carries the same length, so main roads differ from other streets only by
            // their highway code.
            content.edges.push_back({.source = a, .target = b, .length = 10000, .highway = highway});
            content.edges.push_back({.source = b, .target = a, .length = 10000, .highway = highway});
        };
        for (uint32_t row = 0; row < kSide; ++row)
            for (uint32_t col = 0; col < kSide; ++col) {
                // A horizontal street is a main road when its row is a multiple of 10, and a
                // vertical one when its column is.
                if (col + 1 < kSide) street(node_at(row, col), node_at(row, col + 1), row % kMainRoadEvery == 0);
                if (row + 1 < kSide) street(node_at(row, col), node_at(row + 1, col), col % kMainRoadEvery == 0);
            }
        const auto path = dir.path() / "grid.bin";
        test_support::write_graph_file(path, content);
        graph.emplace(std::move(*MappedGraph::open(path)));

        // With a fixed seed, the station powers, and so the plans, are the same on every run.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> power(11.0f, 300.0f);
        // Rows and columns 0, 25, ..., 975 give 40 x 40 = 1600 stations.
        for (uint32_t row = 0; row < kSide; row += kStationEvery)
            for (uint32_t col = 0; col < kSide; col += kStationEvery) {
                charging::ChargingStation station;
                station.id = static_cast<int64_t>(stations.size()) + 1;
                station.lat = kSpacingDeg * static_cast<float>(row) + 0.0005;
                station.lon = kSpacingDeg * static_cast<float>(col) + 0.0005;
                station.power_kw = power(random);
                station.operator_ = "Grid";
                stations.push_back(station);
            }
    }
};

// This is a function-local static: it is built on the first call, which plan_across and the route
// benchmark make before their timed loop, so construction is never timed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// A plan on a workspace of its own, as one command-line call makes it, or on one kept across plans.
void plan_across(benchmark::State& state, uint32_t start, uint32_t end) {
    Fixture& f = fixture();
    // Arg 0 gives each plan its own workspace; Arg 1 passes the searcher kept below into every
    // plan.
    const bool kept_workspace = state.range(0) != 0;
    router::RouteSearcher kept;
    size_t searches = 0, legs = 0, stops = 0;
    double km = 0.0;
    for (auto _ : state) {
        // The Planning is built inside the timed loop, so its setup counts in the time; the
        // optional only lets the two constructor calls share one variable.
        std::optional<ev_routing_fast::detail::Planning> own;
        if (kept_workspace)
            own.emplace(*f.graph, f.ev, f.profile, f.params, f.stations, kMaxSteps, kept);
        else
            own.emplace(*f.graph, f.ev, f.profile, f.params, f.stations, kMaxSteps);
        ev_routing_fast::detail::Planning& planning = *own;
        const auto result = ev_routing_fast::detail::plan_ev_route(planning, start, end);
        if (!result) {
            state.SkipWithError("no route");
            return;
        }
        // These are overwritten each iteration, so the counters show the figures of the last plan.
        searches = planning.route_searches;
        legs = result->legs.size();
        stops = result->charge_stops;
        km = result->total_distance_m / 1000.0;
        benchmark::DoNotOptimize(result->legs.data());
    }
    state.counters["searches_per_plan"] = static_cast<double>(searches);
    state.counters["legs"] = static_cast<double>(legs);
    state.counters["charge_stops"] = static_cast<double>(stops);
    state.counters["km"] = km;
}

// Along a main road, 900 km.
void BM_EvPlanAlongMainRoad(benchmark::State& state) { plan_across(state, node_at(500, 50), node_at(500, 950)); }
// Diagonally across the grid, about 1300 km by road.
void BM_EvPlanAcrossGrid(benchmark::State& state) { plan_across(state, node_at(80, 70), node_at(720, 730)); }

// The single route search from start to end that every plan begins with, for comparison.
void BM_RouteSearchAlongMainRoad(benchmark::State& state) {
    Fixture& f = fixture();
    size_t pops = 0;
    for (auto _ : state) {
        const auto route = router::find_route(*f.graph, node_at(500, 50), node_at(500, 950), f.profile, kMaxSteps);
        pops = route->nodes_explored;
        benchmark::DoNotOptimize(route->nodes.data());
    }
    state.counters["pops"] = static_cast<double>(pops);
}

BENCHMARK(BM_RouteSearchAlongMainRoad)->Unit(benchmark::kMillisecond)->Iterations(3);
// Each plan benchmark runs twice, Arg 0 with a fresh workspace per plan and Arg 1 with the kept
// one, for three iterations each.
BENCHMARK(BM_EvPlanAlongMainRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EvPlanAcrossGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
