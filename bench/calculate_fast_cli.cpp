// One whole `calculate-fast` call as a user runs it: a fresh trassel process that loads the
// configuration, maps the graph file, snaps both points, searches and prints the report.
//
// The road-like network of the router benchmark (TRASSEL_BENCH_GRID, default 3163: ten million
// nodes; 1415 for two million) is written once to a temporary directory beside a configuration
// directory (car route, no address search, so the database is never contacted). Each iteration runs
// the built binary (TRASSEL_BENCH_BIN names another one, e.g. an older build) for one of a few
// fixed pairs of nodes, round-robin: about 3 km (15 rows and columns apart), about 20 km (100
// apart) and start == end, and the 3 km calls once more with `-o`, replacing the same document each
// time (in the temporary directory: TMPDIR picks the file system whose sync it pays). The graph
// file stays in the page cache between calls, as on repeated use. Reported per case: the median wall time of a call, the median peak resident memory of the
// child (ru_maxrss), the route's median length and nodes explored as the report prints them, and
// the benchmark's own resident memory: the child inherits it at the fork, so the child's peak is
// never below it.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "shared/road_grid.hpp"
#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/support/format.hpp"

namespace {

using tarvel_routing::format;
using tarvel_routing::MappedGraph;
using test_support::RunResult;

constexpr uint32_t kPairsPerCase = 8;

struct RoutePoints {
    std::string start_lat, start_lon, end_lat, end_lon;
};

struct Fixture {
    test_support::TempDir dir;
    std::vector<RoutePoints> short_routes;
    std::vector<RoutePoints> medium_routes;
    std::vector<RoutePoints> same_node;

    std::string graph_file() const { return (dir.path() / "graph.bin").string(); }
    std::string config_dir() const { return (dir.path() / "config").string(); }
    std::string document() const { return (dir.path() / "route.geojson").string(); }
};

// The network is freed before any call, so that the children do not inherit it at the fork. The
// file goes to disk at once, so that its write-back does not run during the calls.
void write_network(const Fixture& f, uint32_t side) {
    {
        const road_grid::Network net = road_grid::build_network(side);
        test_support::write_graph_file(f.graph_file(), net.spec);
    }
    const int fd = ::open(f.graph_file().c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot flush the graph file " + f.graph_file());
    ::close(fd);
}

void write_config(const Fixture& f) {
    f.dir.write("config/database.yaml",
                "master:\n  host: 127.0.0.1\n  port: 1\n  user: u\n  password: p\n  database: d\n");
    f.dir.write("config/navigation.yaml",
                "route:\n  start: {latitude: 47.0, longitude: 8.0}\n  end: {latitude: 47.0, longitude: 8.0}\n");
    f.dir.write("config/vehicles/tarvel.yaml", "");
}

// Pairs of routable nodes `offset` rows and columns apart (north-east), from fixed random starts,
// given by their coordinates as the command line takes them.
std::vector<RoutePoints> route_pairs(const MappedGraph& graph, uint32_t side, uint32_t offset, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> any(0, side - 1 - std::min(offset, side - 1));
    std::vector<RoutePoints> pairs;
    for (int attempt = 0; pairs.size() < kPairsPerCase && attempt < 10000; ++attempt) {
        const uint32_t row = any(rng);
        const uint32_t col = any(rng);
        const uint32_t start = row * side + col;
        const uint32_t end = (row + offset) * side + col + offset;
        if (!graph.is_routable(start) || !graph.is_routable(end)) continue;
        const auto a = graph.node_lat_lon(start);
        const auto b = graph.node_lat_lon(end);
        pairs.push_back({format("{}", a.lat), format("{}", a.lon), format("{}", b.lat), format("{}", b.lon)});
    }
    return pairs;
}

std::unique_ptr<Fixture> make_fixture() {
    auto f = std::make_unique<Fixture>();
    const uint32_t side = road_grid::grid_side(3163);
    write_network(*f, side);
    write_config(*f);
    const auto graph = MappedGraph::open(f->graph_file());
    if (!graph) throw std::runtime_error(graph.error().message());
    f->short_routes = route_pairs(*graph, side, 15, 2);
    f->medium_routes = route_pairs(*graph, side, 100, 3);
    for (const RoutePoints& p : f->short_routes) f->same_node.push_back({p.start_lat, p.start_lon, p.start_lat, p.start_lon});
    return f;
}

const Fixture& fixture() {
    static const std::unique_ptr<Fixture> f = make_fixture();
    return *f;
}

std::string trassel_binary() {
    const char* other = std::getenv("TRASSEL_BENCH_BIN");
    return other && *other ? other : TRASSEL_BIN;
}

enum class Document { None, Written };

RunResult run_call(const Fixture& f, const RoutePoints& p, Document document) {
    test_support::RunOptions options;
    options.env = {{"NO_COLOR", "1"}, {"TRASSEL_LOG", std::nullopt}};
    std::vector<std::string> args{"calculate-fast", "-g", f.graph_file(), "--config-dir", f.config_dir(),
                                  "--start-lat", p.start_lat, "--start-lon", p.start_lon, "--end-lat", p.end_lat,
                                  "--end-lon", p.end_lon};
    if (document == Document::Written) args.insert(args.end(), {"-o", f.document()});
    return test_support::run_program(trassel_binary(), args, options);
}

// The number after `label` in the printed report, or -1.
double report_figure(const std::string& out, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(out, match, std::regex(label + ": ([0-9.]+)"))) return -1.0;
    return std::stod(match[1].str());
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double own_resident_mb() {
    std::ifstream statm("/proc/self/statm");
    double total = 0.0;
    double resident = 0.0;
    statm >> total >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

void run_calls(benchmark::State& state, const std::vector<RoutePoints>& routes, Document document = Document::None) {
    const Fixture& f = fixture();
    if (routes.empty()) {
        state.SkipWithError("no routable pair of nodes in this grid");
        return;
    }
    // The binary and the graph file in the page cache, as on repeated use.
    benchmark::DoNotOptimize(run_call(f, routes.front(), document));
    std::vector<double> seconds, peak_mb, distance_km, explored;
    size_t next = 0;
    for (auto _ : state) {
        const RoutePoints& p = routes[next++ % routes.size()];
        const auto begin = std::chrono::steady_clock::now();
        const RunResult run = run_call(f, p, document);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (run.exit_status != 0) {
            state.SkipWithError(format("calculate-fast exited with {}: {}", run.exit_status, run.err).c_str());
            return;
        }
        peak_mb.push_back(static_cast<double>(run.peak_rss_kib) * 1024.0 / 1e6);
        distance_km.push_back(report_figure(run.out, "Total distance"));
        explored.push_back(report_figure(run.out, "Nodes explored"));
    }
    state.counters["median_ms"] = median(seconds) * 1000.0;
    state.counters["peak_rss_mb"] = median(peak_mb);
    state.counters["distance_km"] = median(distance_km);
    state.counters["nodes_explored"] = median(explored);
    state.counters["bench_rss_mb"] = own_resident_mb();
}

void BM_ShortRouteCall(benchmark::State& state) { run_calls(state, fixture().short_routes); }
void BM_MediumRouteCall(benchmark::State& state) { run_calls(state, fixture().medium_routes); }
void BM_SameNodeCall(benchmark::State& state) { run_calls(state, fixture().same_node); }
void BM_ShortRouteCallWithDocument(benchmark::State& state) { run_calls(state, fixture().short_routes, Document::Written); }

BENCHMARK(BM_SameNodeCall)->Iterations(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortRouteCall)->Iterations(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediumRouteCall)->Iterations(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortRouteCallWithDocument)->Iterations(16)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
