// Choosing start and end nodes on the graph file: routable nodes only, dead ends penalised.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "snapping.hpp"
#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/support/geo.hpp"

using namespace tarvel_routing;
using namespace test_support;
using trassel::snap_to_best_node;

namespace {

constexpr double kLat = 47.0;
constexpr double kLon = 8.5;

double east_deg(double metres) {
    return metres / (spatial::kEarthRadiusM * spatial::kDegToRad * std::cos(kLat * spatial::kDegToRad));
}

double north_deg(double metres) { return metres / (spatial::kEarthRadiusM * spatial::kDegToRad); }

// A node near the query point (kLat, kLon), wired to a hub 10 km away.
struct Candidate {
    float lat = 0.0f;
    float lon = 0.0f;
    uint32_t out_degree = 2;
    uint32_t in_degree = 1;
    bool in_main = true;
};

Candidate at(double east_m, double north_m, uint32_t out_degree = 2) {
    return {static_cast<float>(kLat + north_deg(north_m)), static_cast<float>(kLon + east_deg(east_m)), out_degree};
}

// Candidates are nodes 0..n-1; the hub is node n.
std::optional<uint32_t> snap(const std::vector<Candidate>& candidates, double lat = kLat, double lon = kLon) {
    GraphContent content;
    const uint32_t hub = static_cast<uint32_t>(candidates.size());
    std::vector<bool> main;
    for (uint32_t i = 0; i < hub; ++i) {
        const Candidate& c = candidates[i];
        content.nodes.push_back({c.lat, c.lon, 100 + i});
        for (uint32_t k = 0; k < c.out_degree; ++k) content.edges.push_back({.source = i, .target = hub, .length = 100});
        for (uint32_t k = 0; k < c.in_degree; ++k) content.edges.push_back({.source = hub, .target = i, .length = 100});
        main.push_back(c.in_main);
    }
    content.nodes.push_back({static_cast<float>(kLat), static_cast<float>(kLon + east_deg(10000)), 999});
    main.push_back(true);
    content.main_component = main;
    // A grid around the query point: a query outside the grid finds nothing.
    content.grid = ExplicitGrid{.cell_size_deg = 0.01f, .min_lat = 46.95f, .min_lon = 8.45f, .rows = 10, .cols = 25};

    TempDir dir;
    const auto path = dir.path() / "graph.bin";
    write_graph_file(path, content);
    const auto graph = MappedGraph::open(path);
    EXPECT_TRUE(graph.has_value());
    if (!graph) return std::nullopt;
    return snap_to_best_node(*graph, [&](uint32_t n) { return graph->is_routable(n); }, lat, lon);
}

}  // namespace

TEST(Snapping, ChoiceRule) {
    struct Case {
        std::string name;
        std::vector<Candidate> candidates;
        std::optional<uint32_t> expected;
    };
    auto without_in_edge = at(5, 0);
    without_in_edge.in_degree = 0;
    auto outside_main = at(5, 0);
    outside_main.in_main = false;
    const std::vector<Case> cases = {
        {"farther node with exits beats a near dead end", {at(10, 0, 1), at(-80, 0, 3)}, 1},
        {"penalty outweighs nothing beyond 100 m", {at(10, 0, 1), at(-120, 0, 3)}, 0},
        {"single candidate kept despite being a dead end", {at(0, 30, 1)}, 0},
        {"fallback beyond 500 m", {at(600, 0, 1), at(0, -900, 3)}, 0},
        {"nothing within 2000 m", {at(2100, 0, 3)}, std::nullopt},
        {"node outside the main component is skipped", {outside_main, at(0, 300, 2)}, 1},
        {"node without incoming edge is skipped", {without_in_edge, at(0, 300, 2)}, 1},
        {"node without outgoing edge is skipped", {at(5, 0, 0), at(0, 300, 2)}, 1},
        {"only unroutable nodes nearby", {outside_main, without_in_edge, at(5, 5, 0)}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(snap(c.candidates), c.expected) << c.name;
}

TEST(Snapping, EqualScoresKeepTheEarlierCandidate) {
    // Two nodes at the same spot: the first one the search lists wins.
    const Candidate twin = at(40, 0, 3);
    EXPECT_EQ(snap({twin, twin}), 0u);

    // A dead end at about 10 m and a through node exactly 100 m farther: the scores tie and the
    // nearer one wins. Look for a query point where the two distances differ by exactly 100 m.
    const Candidate dead_end = at(10, 0, 1);
    const Candidate through = at(110, 0, 3);
    auto excess = [&](double lat, double lon) {
        return spatial::haversine_m(lat, lon, through.lat, through.lon) -
               (spatial::haversine_m(lat, lon, dead_end.lat, dead_end.lon) + 100.0);
    };
    std::optional<std::pair<double, double>> tie;
    for (int step = 0; step < 100000 && !tie; ++step) {
        const double lon = kLon + step * 1e-11;
        double south = kLat;
        double north = kLat + north_deg(5);
        if ((excess(south, lon) > 0) == (excess(north, lon) > 0)) continue;
        for (int k = 0; k < 200; ++k) {
            const double mid = 0.5 * (south + north);
            if (mid == south || mid == north) break;
            ((excess(mid, lon) > 0) == (excess(south, lon) > 0) ? south : north) = mid;
        }
        for (const double lat : {south, north})
            if (excess(lat, lon) == 0.0) tie = {lat, lon};
    }
    ASSERT_TRUE(tie.has_value());
    EXPECT_EQ(snap({dead_end, through}, tie->first, tie->second), 0u);
    EXPECT_EQ(snap({through, dead_end}, tie->first, tie->second), 1u);
}
