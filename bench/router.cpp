// Route searches on a road-like synthetic graph: a street grid with faster arterials every tenth
// row and column, a motorway every 200th, one-way residential streets and varied lengths.
//
// TRASSEL_BENCH_GRID sets the grid side (default 1000: one million nodes; 1415 for two million,
// 3163 for ten). Two files are written to /tmp, mapped and deleted at once: one without turn
// restrictions (bidirectional search) and one with forbidden left turns at arterial crossings as
// edge pairs and OSM triples (edge-based search). Queries are fixed random pairs of routable
// nodes: short (at most 15 rows and columns apart, up to about 3 km), medium (150, about 20 km)
// and long (anywhere). Each benchmark reports the median time per query, heap pops per second and
// the mean pops per query.
//
// "Warm" runs every query on one workspace, as the searches of an EV plan do; "Fresh" gives each
// query a new workspace, as one command-line call has, and also reports the median growth of the
// process's resident memory during a query. Boost's astar_search runs beside them on the same
// graph, costs and heuristic.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <fstream>
#include <optional>
#include <unistd.h>

#if __has_include(<boost/graph/astar_search.hpp>)
// Defined only when the Boost header is found; every Boost benchmark below is compiled under it.
#define TRASSEL_BENCH_WITH_BGL 1
#include <boost/graph/astar_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#endif

#include "shared/road_grid.hpp"
#include "support/graph_writer.hpp"
#include "tarvel_routing/router.hpp"

namespace {

using namespace tarvel_routing;
using test_support::GraphContent;

constexpr size_t kMaxSteps = 50000000;

using road_grid::add_turn_restrictions;
using road_grid::build_network;
using road_grid::Network;

// Writes the spec to the system temporary directory under a name holding the process id, so
// concurrent runs do not overwrite each other's file, then maps it.
MappedGraph write_and_map(const GraphContent& spec, const std::string& name) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("trassel-bench-" + name + "-" + std::to_string(::getpid()) + ".bin");
    test_support::write_graph_file(path, spec);
    auto graph = MappedGraph::open(path);
    std::filesystem::remove(path);  // the mapping stays valid
    // The file is already gone when opening fails, so nothing is left behind on this throw.
    if (!graph) throw std::runtime_error(graph.error().message());
    return std::move(*graph);
}

// Node indices of a route's two ends.
struct Query {
    uint32_t start;
    uint32_t end;
};

// Holds both graphs and the three query sets, built once by fixture().
struct Fixture {
    std::unique_ptr<MappedGraph> plain;
    std::unique_ptr<MappedGraph> restricted;
    std::vector<Query> long_queries;
    std::vector<Query> medium_queries;
    std::vector<Query> short_queries;
};

// Draws pairs until count are accepted, dropping pairs whose ends are the same node or where
// either end is not routable in graph.
std::vector<Query> pick_queries(const MappedGraph& graph, uint32_t side, uint32_t count, uint32_t reach,
                                uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> any(0, side - 1);
    std::uniform_int_distribution<int> near(-static_cast<int>(reach), static_cast<int>(reach));
    std::vector<Query> queries;
    while (queries.size() < count) {
        const uint32_t r = any(rng);
        const uint32_t c = any(rng);
        uint32_t r2 = any(rng);
        uint32_t c2 = any(rng);
        // When reach is below side, the end lies within reach rows and columns of the start;
        // otherwise the independent draws above stand, so the end can be anywhere.
        if (reach < side) {
            // Clamped to the grid: start row 3 with an offset of -10 gives row 0.
            r2 = static_cast<uint32_t>(std::clamp<int>(static_cast<int>(r) + near(rng), 0, static_cast<int>(side) - 1));
            c2 = static_cast<uint32_t>(std::clamp<int>(static_cast<int>(c) + near(rng), 0, static_cast<int>(side) - 1));
        }
        // The node index is taken as row * side + column.
        const uint32_t s = r * side + c;
        const uint32_t t = r2 * side + c2;
        if (s != t && graph.is_routable(s) && graph.is_routable(t)) queries.push_back({s, t});
    }
    return queries;
}

const Fixture& fixture() {
    // Built on the first call; the lambda runs once and all benchmarks share the result.
    static const Fixture f = [] {
        Fixture x;
        const uint32_t side = road_grid::grid_side(1000);
        Network net = build_network(side);
        x.plain = std::make_unique<MappedGraph>(write_and_map(net.spec, "plain"));
        // Restrictions are added after the plain file is written, so the plain graph has none.
        add_turn_restrictions(net);
        x.restricted = std::make_unique<MappedGraph>(write_and_map(net.spec, "restricted"));
        // All three query sets are picked on the plain graph, each with its own seed: 20 long, 200
        // short within 15, and 50 medium within 150.
        x.long_queries = pick_queries(*x.plain, side, 20, side, 1);
        x.short_queries = pick_queries(*x.plain, side, 200, 15, 2);
        x.medium_queries = pick_queries(*x.plain, side, 50, 150, 3);
        return x;
    }();
    return f;
}

// Arg 0 is car_fast, Arg 1 is car_short, and any other value is the EV profile with default
// settings; DenseRange(0, 2) runs all three.
RoutingProfile profile_by_index(int64_t index) {
    if (index == 0) return CarProfile::car_fast();
    if (index == 1) return CarProfile::car_short();
    return EvProfile::from_config(EvConfig{});
}

// Route uses router::find_route, TripleBased uses router::find_route_triple_based, and
// FreshSearcher uses a new RouteSearcher per query.
enum class Mode { Route, TripleBased, FreshSearcher };

// Resident memory of the process in bytes.
double resident_bytes() {
    // On Linux the first two fields of statm are the total and resident page counts; if the file
    // cannot be read, both stay 0 and the result is 0.
    std::ifstream statm("/proc/self/statm");
    double total = 0.0;
    double resident = 0.0;
    statm >> total >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Per-query figures of one benchmark run.
class QueryFigures {
public:
    // Called once per query: seconds and memory growth are kept for medians, while pops and
    // failures are only summed.
    void add(double seconds, size_t pops, bool found, double rss_growth) {
        seconds_.push_back(seconds);
        rss_growth_.push_back(rss_growth);
        pops_ += pops;
        failures_ += found ? 0 : 1;
    }

    void report(benchmark::State& state) const {
        state.counters["median_ms"] = median(seconds_) * 1000.0;
        double total = 0.0;
        for (const double s : seconds_) total += s;
        // Pops are divided by the summed query times, not by the benchmark's wall time; the rate
        // is 0 if no time was recorded.
        state.counters["pops_per_s"] = total > 0.0 ? static_cast<double>(pops_) / total : 0.0;
        state.counters["pops_per_query"] =
            static_cast<double>(pops_) / static_cast<double>(std::max<size_t>(1, seconds_.size()));
        state.counters["failures"] = static_cast<double>(failures_);
        // Warm modes add 0 growth per query, so they report 0 here.
        state.counters["rss_growth_mb"] = median(rss_growth_) / 1e6;
    }

private:
    // Takes a copy, so sorting leaves the stored order alone; for an even count it returns the
    // upper middle value, index 2 of 4.
    static double median(std::vector<double> values) {
        if (values.empty()) return 0.0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    std::vector<double> seconds_;
    std::vector<double> rss_growth_;
    size_t pops_ = 0;
    size_t failures_ = 0;
};

// Runs the queries round-robin, one per iteration.
void run_queries(benchmark::State& state, const MappedGraph& graph, const std::vector<Query>& queries, Mode mode) {
    const RoutingProfile profile = profile_by_index(state.range(0));
    state.SetLabel(profile.name());
    QueryFigures figures;
    // A warm workspace has met every query once: its memory is in place, as after a first search.
    if (mode == Mode::Route)
        for (const Query& q : queries) benchmark::DoNotOptimize(router::find_route(graph, q.start, q.end, profile, kMaxSteps));
    size_t next = 0;
    for (auto _ : state) {
        // Queries run round-robin: 20 iterations over 20 long queries run each once, while the 50
        // fresh short iterations cover only the first 50 of the 200 short queries.
        const Query& q = queries[next++ % queries.size()];
        // Read before the clock starts.
        const double rss_before = mode == Mode::FreshSearcher ? resident_bytes() : 0.0;
        double rss_growth = 0.0;
        // Each query is timed with steady_clock for the median and rates, alongside the
        // benchmark's own timing.
        const auto begin = std::chrono::steady_clock::now();
        RouteOutcome result = [&] {
            switch (mode) {
                case Mode::TripleBased:
                    return router::find_route_triple_based(graph, q.start, q.end, profile, kMaxSteps);
                // The searcher lives only in this case, so its workspace is allocated inside the
                // timed span, and growth is read before it is destroyed, while its memory is still
                // held.
                case Mode::FreshSearcher: {
                    router::RouteSearcher fresh;
                    RouteOutcome outcome =
                        fresh.find_route_with_approach(graph, q.start, q.end, profile, kMaxSteps, std::nullopt);
                    rss_growth = resident_bytes() - rss_before;
                    return outcome;
                }
                case Mode::Route:
                    break;
            }
            // Route mode breaks out of the switch and lands here.
            return router::find_route(graph, q.start, q.end, profile, kMaxSteps);
        }();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // A missing result counts as a failure with 0 pops.
        figures.add(seconds, result ? result->nodes_explored : 0, result.has_value(), rss_growth);
        benchmark::DoNotOptimize(result);
    }
    figures.report(state);
}

void BM_LongRoutes(benchmark::State& state) { run_queries(state, *fixture().plain, fixture().long_queries, Mode::Route); }
void BM_LongRoutesRestricted(benchmark::State& state) {
    run_queries(state, *fixture().restricted, fixture().long_queries, Mode::Route);
}
void BM_LongRoutesTripleBased(benchmark::State& state) {
    run_queries(state, *fixture().restricted, fixture().long_queries, Mode::TripleBased);
}
void BM_MediumRoutes(benchmark::State& state) {
    run_queries(state, *fixture().plain, fixture().medium_queries, Mode::Route);
}
void BM_ShortRoutes(benchmark::State& state) { run_queries(state, *fixture().plain, fixture().short_queries, Mode::Route); }
void BM_ShortRoutesRestricted(benchmark::State& state) {
    run_queries(state, *fixture().restricted, fixture().short_queries, Mode::Route);
}
void BM_ShortRoutesFresh(benchmark::State& state) {
    run_queries(state, *fixture().plain, fixture().short_queries, Mode::FreshSearcher);
}
void BM_MediumRoutesFresh(benchmark::State& state) {
    run_queries(state, *fixture().plain, fixture().medium_queries, Mode::FreshSearcher);
}
void BM_LongRoutesFresh(benchmark::State& state) {
    run_queries(state, *fixture().plain, fixture().long_queries, Mode::FreshSearcher);
}
// Start and end the same node: a search that touches one node.
void BM_SameNodeFresh(benchmark::State& state) {
    std::vector<Query> same;
    // pick_queries never yields equal ends, so these pairs are built here from the short queries'
    // starts.
    for (const Query& q : fixture().short_queries) same.push_back({q.start, q.start});
    run_queries(state, *fixture().plain, same, Mode::FreshSearcher);
}

#ifdef TRASSEL_BENCH_WITH_BGL
// The same long queries with Boost Graph Library's astar_search (one direction, stopping at the
// goal) over the same edge costs and heuristic. Access penalties are applied everywhere, without
// the exemption near the route's ends.
namespace bgl {

// Edge bundle holding the cost that astar_search reads through its weight map.
struct Weight {
    double cost;
};
using Graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, Weight>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

// Thrown by the visitor to end astar_search once the goal is popped; search catches it.
struct Found {};

// astar_search calls examine_vertex as each vertex leaves the queue, so every call counts one pop.
struct StopAtGoal : boost::default_astar_visitor {
    Vertex goal;
    // Boost passes visitors by value, so the count goes through a pointer to the caller's counter.
    size_t* pops;
    void examine_vertex(Vertex u, const Graph&) {
        ++*pops;
        if (u == goal) throw Found{};
    }
};

class Heuristic : public boost::astar_heuristic<Graph, double> {
public:
    // Caches the goal's coordinates; the graph and cost table are held by pointer and must outlive
    // the heuristic.
    Heuristic(const MappedGraph& graph, const EdgeCostTable& costs, uint32_t goal)
        : graph_(&graph), costs_(&costs), goal_(graph.node_lat_lon(goal)) {}
    double operator()(Vertex v) const {
        // Converts degrees to radians, π / 180.
        constexpr double r = 0.017453292519943295;
        const NodeLatLon p = graph_->node_lat_lon(static_cast<uint32_t>(v));
        const double lat = p.lat, lon = p.lon, glat = goal_.lat, glon = goal_.lon;
        const double a = std::sin((glat - lat) * r * 0.5);
        const double b = std::sin((glon - lon) * r * 0.5);
        // Haversine distance in metres, with 12742000 as twice the Earth's mean radius, turned
        // into a cost bound by the cost table.
        return costs_->heuristic(12742000.0 * std::asin(std::sqrt(a * a + std::cos(lat * r) * std::cos(glat * r) * (b * b))));
    }

private:
    const MappedGraph* graph_;
    const EdgeCostTable* costs_;
    NodeLatLon goal_;
};

Graph build(const MappedGraph& graph, const EdgeCostTable& costs) {
    std::vector<std::pair<Vertex, Vertex>> ends;
    std::vector<Weight> weights;
    for (uint32_t u = 0; u < graph.node_count(); ++u)
        for (const uint32_t e : graph.out_edges(u)) {
            const EdgeView edge = graph.edge(e);
            const float c = costs.cost(edge.highway_code, edge.maxspeed != 0, edge.maxspeed, edge.toll,
                                       edge.country_code, edge.length_m, edge.elev_from_m, edge.elev_to_m,
                                       edge.has_elevation, edge.has_elevation);
            // Edges with an impassable cost or an access code of 4 or more are left out.
            if (is_impassable(c) || edge.access_code >= 4) continue;
            // Any other nonzero access code adds nine times the cost, so such an edge costs 10 ×
            // c: a cost of 5 becomes 50.
            const double penalty = edge.access_code == 0 ? 0.0 : 9.0 * static_cast<double>(c);
            ends.emplace_back(u, edge.target);
            weights.push_back({static_cast<double>(c) + penalty});
        }
    // edges_are_sorted requires ascending sources, which the outer loop over u provides.
    return Graph(boost::edges_are_sorted, ends.begin(), ends.end(), weights.begin(), graph.node_count());
}

const Graph& graph_for(const RoutingProfile& profile, const EdgeCostTable& costs) {
    // Holds one graph keyed by profile name; a different profile rebuilds it.
    static std::optional<std::pair<std::string, Graph>> built;
    if (!built || built->first != profile.name()) {
        // Freeing the old graph first keeps two graphs from existing at once while the new one is
        // built.
        built.reset();
        built.emplace(profile.name(), build(*fixture().plain, costs));
    }
    return built->second;
}

// The search state of one astar_search: allocated per query when fresh, else kept.
struct SearchState {
    // Each map gets one entry per vertex, sized to the graph's vertex count.
    explicit SearchState(size_t n) : pred(n), dist(n), rank(n), color(n) {}
    std::vector<Vertex> pred;
    std::vector<double> dist;
    std::vector<double> rank;
    std::vector<boost::default_color_type> color;
};

size_t search(const Graph& graph, const MappedGraph& mapped, const EdgeCostTable& costs, const Query& q,
              SearchState& s) {
    size_t pops = 0;
    StopAtGoal visitor;
    visitor.goal = q.end;
    visitor.pops = &pops;
    // Vertex index used to turn the vectors into property maps.
    const auto index = boost::get(boost::vertex_index, graph);
    try {
        // astar_search sets every vertex's entries in these maps before searching, so a kept state
        // needs no clearing between queries.
        boost::astar_search(graph, q.start, Heuristic(mapped, costs, q.end),
                            boost::weight_map(boost::get(&Weight::cost, graph))
                                .predecessor_map(boost::make_iterator_property_map(s.pred.begin(), index))
                                .distance_map(boost::make_iterator_property_map(s.dist.begin(), index))
                                .rank_map(boost::make_iterator_property_map(s.rank.begin(), index))
                                .color_map(boost::make_iterator_property_map(s.color.begin(), index))
                                .visitor(visitor));
    } catch (const Found&) {
    }
    // Reading the goal's distance keeps the search from being optimised away.
    benchmark::DoNotOptimize(s.dist[q.end]);
    return pops;
}

void run(benchmark::State& state, const std::vector<Query>& queries, bool fresh) {
    const Fixture& f = fixture();
    const RoutingProfile profile = profile_by_index(state.range(0));
    state.SetLabel(profile.name());
    const EdgeCostTable costs(profile);
    const Graph& graph = graph_for(profile, costs);
    const size_t n = boost::num_vertices(graph);
    std::optional<SearchState> kept;
    // The warm state is allocated once, before the timed loop.
    if (!fresh) kept.emplace(n);
    QueryFigures figures;
    size_t next = 0;
    for (auto _ : state) {
        const Query& q = queries[next++ % queries.size()];
        const double rss_before = fresh ? resident_bytes() : 0.0;
        double rss_growth = 0.0;
        const auto begin = std::chrono::steady_clock::now();
        size_t pops = 0;
        if (fresh) {
            // Fresh mode allocates the whole state per query inside the timed span, and growth is
            // read while that state is still alive.
            SearchState own(n);
            pops = search(graph, *f.plain, costs, q, own);
            rss_growth = resident_bytes() - rss_before;
        } else {
            pops = search(graph, *f.plain, costs, q, *kept);
        }
        // Found is always passed as true, so Boost runs report 0 failures.
        figures.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), pops, true,
                    rss_growth);
    }
    figures.report(state);
}

}  // namespace bgl

void BM_BoostShortRoutes(benchmark::State& state) { bgl::run(state, fixture().short_queries, false); }
void BM_BoostMediumRoutes(benchmark::State& state) { bgl::run(state, fixture().medium_queries, false); }
void BM_BoostLongRoutes(benchmark::State& state) { bgl::run(state, fixture().long_queries, false); }
void BM_BoostShortRoutesFresh(benchmark::State& state) { bgl::run(state, fixture().short_queries, true); }
void BM_BoostMediumRoutesFresh(benchmark::State& state) { bgl::run(state, fixture().medium_queries, true); }
void BM_BoostLongRoutesFresh(benchmark::State& state) { bgl::run(state, fixture().long_queries, true); }

// Warm Boost runs cover all three profiles; fresh ones run only car_fast.
BENCHMARK(BM_BoostShortRoutes)->DenseRange(0, 2)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostMediumRoutes)->DenseRange(0, 2)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostLongRoutes)->DenseRange(0, 2)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostShortRoutesFresh)->Arg(0)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostMediumRoutesFresh)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostLongRoutesFresh)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
#endif

// Iteration counts equal the size of each query set, so each query runs once: 200 short, 50 medium
// and 20 long.
BENCHMARK(BM_ShortRoutes)->DenseRange(0, 2)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediumRoutes)->DenseRange(0, 2)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRoutes)->DenseRange(0, 2)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameNodeFresh)->Arg(0)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortRoutesFresh)->Arg(0)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediumRoutesFresh)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRoutesFresh)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortRoutesRestricted)->DenseRange(0, 2)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRoutesRestricted)->DenseRange(0, 2)->Iterations(20)->Unit(benchmark::kMillisecond);
// Triple-based search runs only with car_fast.
BENCHMARK(BM_LongRoutesTripleBased)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
