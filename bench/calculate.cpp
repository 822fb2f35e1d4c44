// calculate against a real database: loading the rows of the data area, building the search graph
// with its spatial grid and candidates, the pair search, and pgRouting's pgr_dijkstra over the same
// bounded edge set with the same costs (the shortest-car profile prices an edge at its length).
//
// Needs a database with the sample region and its configuration directory, e.g. one of a million
// edges:
//   source scripts/lib/pg-cluster.sh && pg_cluster_start && pg_cluster_create_db bench
//   build/tests/trassel-sample-data /tmp/big --towns 30 --town-blocks 100 --corridor-km 800
//       --db-host "$TRASSEL_TEST_PGHOST" --db-port "$TRASSEL_TEST_PGPORT" --db-user trassel_scram
//       --db-password-env TRASSEL_TEST_PGPASSWORD_SCRAM --db-name bench   (one command)
//   pg_cluster_psql bench -f /tmp/big/network.sql
//   pg_cluster_psql bench -c 'CREATE EXTENSION pgrouting'    # for the comparison only
//   TRASSEL_BENCH_CONFIG_DIR=/tmp/big/config build/bench/bench-calculate
// The peak memory of one whole run as the command does it:
//   --benchmark_filter=Calculate/ --benchmark_min_time=0.01
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calculate_search.hpp"
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/spatial.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;
using namespace trassel;

namespace {

struct Setup {
    Config config;
    database::Client client;
    database::BoundingBox area;
};

// nullptr, with the reason in `error`, when no database is configured for the benchmark.
Setup* setup(std::string& error) {
    static std::unique_ptr<Setup> instance;
    static std::string failure;
    if (!instance && failure.empty()) {
        const char* dir = std::getenv("TRASSEL_BENCH_CONFIG_DIR");
        if (!dir) {
            failure = "TRASSEL_BENCH_CONFIG_DIR is not set";
        } else if (auto config = Config::load_from_dir(dir); !config) {
            failure = config.error().message();
        } else if (auto client = database::connect(*config->database.master); !client) {
            failure = client.error().message();
        } else {
            const Coordinate& s = config->route.start;
            const Coordinate& e = config->route.end;
            const double margin = 0.1;  // the command's default
            const database::BoundingBox area{std::min(s.longitude, e.longitude) - margin,
                                             std::min(s.latitude, e.latitude) - margin,
                                             std::max(s.longitude, e.longitude) + margin,
                                             std::max(s.latitude, e.latitude) + margin};
            instance = std::make_unique<Setup>(Setup{std::move(*config), std::move(*client), area});
        }
    }
    error = failure;
    return instance.get();
}

struct Rows {
    std::vector<database::NodeData> nodes;
    std::vector<database::EdgeData> edges;
};

const Rows& rows(Setup& s) {
    static const Rows loaded = [&] {
        Rows r;
        r.nodes = database::load_nodes(s.client, s.area).value();
        r.edges = database::load_edges(s.client, s.area).value();
        return r;
    }();
    return loaded;
}

void record_memory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

RoutingProfile profile_of(int64_t shortest) {
    return RoutingProfile::by_name_with_config(shortest ? "car-short" : "car-fast", EvConfig{});
}

struct Searched {
    std::vector<spatial::PositionDistance> start;
    std::vector<spatial::PositionDistance> end;
};

Searched candidates(const Rows& r, const PathGraph& graph, const RouteConfig& route) {
    const auto grid = spatial::SpatialGrid::build(r.nodes, kGridCellDeg);
    const auto routable = routable_positions(r.nodes, graph);
    return {grid.find_within(r.nodes, route.start.latitude, route.start.longitude, kCandidateRadiusM, routable),
            grid.find_within(r.nodes, route.end.latitude, route.end.longitude, kCandidateRadiusM, routable)};
}

// The rows as the command loads them; the counters give the rows and the bytes of the records.
void BM_LoadNodes(benchmark::State& state) {
    std::string error;
    Setup* s = setup(error);
    if (!s) return state.SkipWithError(error.c_str());
    size_t count = 0;
    for (auto _ : state) {
        auto nodes = database::load_nodes(s->client, s->area).value();
        count = nodes.size();
    }
    state.counters["rows"] = static_cast<double>(count);
    state.counters["record_mb"] = static_cast<double>(count * sizeof(database::NodeData)) / 1e6;
}
BENCHMARK(BM_LoadNodes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadEdges(benchmark::State& state) {
    std::string error;
    Setup* s = setup(error);
    if (!s) return state.SkipWithError(error.c_str());
    size_t count = 0;
    for (auto _ : state) {
        auto edges = database::load_edges(s->client, s->area).value();
        count = edges.size();
    }
    state.counters["rows"] = static_cast<double>(count);
    state.counters["record_mb"] = static_cast<double>(count * sizeof(database::EdgeData)) / 1e6;
    state.counters["record_bytes"] = static_cast<double>(sizeof(database::EdgeData));
}
BENCHMARK(BM_LoadEdges)->Unit(benchmark::kMillisecond)->Iterations(3);

// The bounded edge statement alone, without turning the rows into records.
void BM_QueryEdges(benchmark::State& state) {
    std::string error;
    Setup* s = setup(error);
    if (!s) return state.SkipWithError(error.c_str());
    const std::string statement = format(
        "\n            WITH bbox_nodes AS (\n                SELECT id FROM nodes\n                WHERE geometry && "
        "ST_MakeEnvelope({}, {}, {}, {}, 4326)\n            )\n            SELECT re.from_node, re.to_node, re.way_id, "
        "re.distance_m,\n                   re.highway_type, re.speed_limit_kmh, re.is_toll, re.surface, "
        "re.country_code,\n                   re.from_elevation_m, re.to_elevation_m\n            FROM routing_edges "
        "re\n            WHERE re.from_node IN (SELECT id FROM bbox_nodes)\n              AND re.to_node IN (SELECT "
        "id FROM bbox_nodes)\n            ",
        s->area.min_lon, s->area.min_lat, s->area.max_lon, s->area.max_lat);
    size_t count = 0;
    for (auto _ : state) count = s->client.query(statement).value().size();
    state.counters["rows"] = static_cast<double>(count);
}
BENCHMARK(BM_QueryEdges)->Unit(benchmark::kMillisecond)->Iterations(3);

// Pricing every edge and filling the search graph, then the grid, the routable set and the
// candidates of both points; arg: 1 for the shortest-car profile.
void BM_BuildGraph(benchmark::State& state) {
    std::string error;
    Setup* s = setup(error);
    if (!s) return state.SkipWithError(error.c_str());
    const Rows& r = rows(*s);
    const RoutingProfile profile = profile_of(state.range(0));
    for (auto _ : state) {
        SearchGraph search = build_search_graph(r.nodes, r.edges, profile);
        benchmark::DoNotOptimize(search.graph.out_edges(r.nodes.front().id).empty());  // lays out the rows
        state.PauseTiming();
        search = SearchGraph();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(r.nodes.size());
    state.counters["edges"] = static_cast<double>(r.edges.size());
}
BENCHMARK(BM_BuildGraph)->ArgName("shortest")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Candidates(benchmark::State& state) {
    std::string error;
    Setup* s = setup(error);
    if (!s) return state.SkipWithError(error.c_str());
    const Rows& r = rows(*s);
    const SearchGraph search = build_search_graph(r.nodes, r.edges, profile_of(0));
    for (auto _ : state) benchmark::DoNotOptimize(candidates(r, search.graph, s->config.route).start.size());
}
BENCHMARK(BM_Candidates)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pair search between the configured points (the first search prepares the heuristic).
void BM_Search(benchmark::State& state) {
    std::string error;
    Setup* s = setup(error);
    if (!s) return state.SkipWithError(error.c_str());
    const Rows& r = rows(*s);
    const SearchGraph search = build_search_graph(r.nodes, r.edges, profile_of(state.range(0)));
    const Searched near = candidates(r, search.graph, s->config.route);
    search_candidate_pairs(search.graph, r.nodes, near.start, near.end);
    size_t route_nodes = 0;
    for (auto _ : state) {
        const auto found = search_candidate_pairs(search.graph, r.nodes, near.start, near.end);
        if (!found) return state.SkipWithError("no route");
        route_nodes = found->nodes.size();
    }
    state.counters["route_nodes"] = static_cast<double>(route_nodes);
}
BENCHMARK(BM_Search)->ArgName("shortest")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Everything the command does from the first query to the route, once per iteration.
void BM_Calculate(benchmark::State& state) {
    std::string error;
    Setup* s = setup(error);
    if (!s) return state.SkipWithError(error.c_str());
    const RoutingProfile profile = profile_of(state.range(0));
    size_t route_nodes = 0;
    for (auto _ : state) {
        Rows r;
        r.nodes = database::load_nodes(s->client, s->area).value();
        r.edges = database::load_edges(s->client, s->area).value();
        const SearchGraph search = build_search_graph(r.nodes, r.edges, profile);
        const Searched near = candidates(r, search.graph, s->config.route);
        const auto found = search_candidate_pairs(search.graph, r.nodes, near.start, near.end);
        if (!found) return state.SkipWithError("no route");
        route_nodes = found->nodes.size();
    }
    state.counters["route_nodes"] = static_cast<double>(route_nodes);
    record_memory(state);
}
BENCHMARK(BM_Calculate)->ArgName("shortest")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// pgr_dijkstra between the nodes that the shortest-car search starts and ends at, reading the same
// bounded edge rows priced at their length; the total is checked against ours.
void BM_PgrDijkstra(benchmark::State& state) {
    std::string error;
    Setup* s = setup(error);
    if (!s) return state.SkipWithError(error.c_str());
    const Rows& r = rows(*s);
    const SearchGraph search = build_search_graph(r.nodes, r.edges, profile_of(1));
    const Searched near = candidates(r, search.graph, s->config.route);
    const auto found = search_candidate_pairs(search.graph, r.nodes, near.start, near.end);
    if (!found) return state.SkipWithError("no route");
    double ours = 0.0;
    for (size_t i = 0; i + 1 < found->nodes.size(); ++i)
        for (const PathEdge edge : search.graph.out_edges(found->nodes[i]))
            if (edge.to == found->nodes[i + 1]) ours += static_cast<double>(edge.cost);

    const std::string edges = format(
        "SELECT row_number() OVER () AS id, re.from_node AS source, re.to_node AS target, "
        "re.distance_m::float8 AS cost FROM routing_edges re "
        "WHERE re.from_node IN (SELECT id FROM nodes WHERE geometry && ST_MakeEnvelope({}, {}, {}, {}, 4326)) "
        "AND re.to_node IN (SELECT id FROM nodes WHERE geometry && ST_MakeEnvelope({}, {}, {}, {}, 4326))",
        s->area.min_lon, s->area.min_lat, s->area.max_lon, s->area.max_lat, s->area.min_lon, s->area.min_lat,
        s->area.max_lon, s->area.max_lat);
    const std::string statement = format("SELECT count(*), max(agg_cost) FROM pgr_dijkstra($q${}$q$, {}, {}, true)",
                                         edges, found->nodes.front(), found->nodes.back());
    int64_t route_nodes = 0;
    double total = 0.0;
    for (auto _ : state) {
        auto row = s->client.query_one(statement);
        if (!row) return state.SkipWithError(row.error().message().c_str());
        route_nodes = row->get<int64_t>(0).value();
        total = row->get<double>(1).value();
    }
    state.counters["route_nodes"] = static_cast<double>(route_nodes);
    state.counters["total_m"] = total;
    state.counters["ours_m"] = ours;
}
BENCHMARK(BM_PgrDijkstra)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
