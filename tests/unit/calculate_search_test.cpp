// The search graph of `calculate`, its routable nodes, the candidate pairs it tries, and the
// battery parameters of its electric-vehicle stage.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "calculate_ev.hpp"
#include "calculate_search.hpp"
#include "support/captured_output.hpp"
#include "tarvel_routing/profile.hpp"

using namespace trassel;
using namespace tarvel_routing;
using database::EdgeData;
using database::NodeData;
using spatial::PositionDistance;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

EdgeData row(int64_t from, int64_t to, float distance_m, bool toll = false) {
    EdgeData edge;
    edge.from_node = from;
    edge.to_node = to;
    edge.distance_m = distance_m;
    edge.highway_type = "primary";
    edge.is_toll = toll;
    edge.country_code = "AT";
    return edge;
}

std::vector<std::pair<int64_t, float>> out_edges(const PathGraph& graph, int64_t id) {
    std::vector<std::pair<int64_t, float>> edges;
    for (const PathEdge edge : graph.out_edges(id)) edges.emplace_back(edge.to, edge.cost);
    return edges;
}

// Node 1 at position 0, then the nodes 10, 11, ... at positions 1, 2, ...
std::vector<NodeData> numbered_nodes(size_t end_nodes) {
    std::vector<NodeData> nodes{{1, 47.0, 8.0}};
    for (size_t i = 0; i < end_nodes; ++i) nodes.push_back({10 + static_cast<int64_t>(i), 47.0, 8.001 * (1 + i)});
    return nodes;
}

PathGraph graph_of(const std::vector<NodeData>& nodes) {
    PathGraph graph;
    for (const NodeData& node : nodes)
        graph.add_node(node.id, static_cast<float>(node.lat), static_cast<float>(node.lon));
    return graph;
}

// Candidates at the given positions, 10 m apart, nearest first.
std::vector<PositionDistance> candidates(uint64_t first, size_t count) {
    std::vector<PositionDistance> list;
    for (size_t i = 0; i < count; ++i) list.push_back({first + i, 10.0 * static_cast<double>(i + 1)});
    return list;
}

}  // namespace

TEST(CalculateSearchGraph, SkipsForbiddenEdgesAndKeepsTheLastCostOfAPair) {
    const std::vector<NodeData> nodes = {{1, 47.0, 8.0}, {2, 47.0, 8.01}, {3, 47.01, 8.01}, {4, 47.02, 8.01}};
    const std::vector<EdgeData> edges = {
        row(1, 2, 1000.0f),
        row(1, 2, 2000.0f),                                  // replaces the cost of the row above
        row(2, 3, 500.0f, true),                             // toll road avoided: skipped
        row(3, 4, std::numeric_limits<float>::quiet_NaN()),  // no cost at all: skipped
        row(4, 99, 100.0f),                                  // node 99 was not loaded: dropped, not counted
        row(4, 1, 100.0f),
    };
    RoutingProfile profile = RoutingProfile::by_name_with_config("car-short", EvConfig{});
    profile.toll_avoidance()["AT"] = true;

    const SearchGraph search = build_search_graph(nodes, edges, profile);
    EXPECT_EQ(search.graph.node_count(), 4u);
    EXPECT_EQ(search.skipped_edges, 2u);
    EXPECT_THAT(out_edges(search.graph, 1), ElementsAre(std::pair<int64_t, float>{2, 2000.0f}));
    EXPECT_THAT(out_edges(search.graph, 2), IsEmpty());
    EXPECT_THAT(out_edges(search.graph, 3), IsEmpty());
    EXPECT_EQ(search.graph.node(3)->lat, 47.01f);

    // Node 2's only edge is forbidden and node 3's has no cost: neither can start a route.
    EXPECT_EQ(routable_positions(nodes, search.graph), (std::unordered_set<uint64_t>{0, 3}));
}

TEST(CalculateCandidatePairs, FewStartCandidatesLimitThePairs) {
    const std::vector<NodeData> nodes = numbered_nodes(50);
    PathGraph graph = graph_of(nodes);
    graph.add_edge(10, 12, 5.0f);  // from the second start candidate, which is never tried
    test_support::CapturedLog log("trassel=info");

    // Start candidates: nodes 1, 10, 11; end candidates: nodes 12 to 59. Three pairs, each with
    // the nearest start candidate.
    EXPECT_FALSE(search_candidate_pairs(graph, nodes, candidates(0, 3), candidates(3, 48)));
    EXPECT_EQ(log.text(),
              " INFO trassel: Trying to find route (testing up to 3 node pairs)...\n"
              " INFO trassel:   Attempt 1: Node 1 -> Node 12\n"
              " INFO trassel:     No route found (empty result)\n"
              " INFO trassel:   Attempt 2: Node 1 -> Node 13\n"
              " INFO trassel:     No route found (empty result)\n"
              " INFO trassel:   Attempt 3: Node 1 -> Node 14\n"
              " INFO trassel:     No route found (empty result)\n");
}

// Only end node 16, the seventh end candidate, can be reached from the nearest start candidate.
TEST(CalculateCandidatePairs, LogsTheSucceedingAttemptAfterTheFifth) {
    const std::vector<NodeData> nodes = numbered_nodes(10);
    PathGraph graph = graph_of(nodes);
    graph.add_edge(1, 16, 5.0f);
    test_support::CapturedLog log("trassel=info");

    const auto found = search_candidate_pairs(graph, nodes, candidates(0, 10), candidates(1, 10));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nodes, (std::vector<int64_t>{1, 16}));
    EXPECT_EQ(found->attempt, 7u);
    EXPECT_EQ(found->start, (PositionDistance{0, 10.0}));
    EXPECT_EQ(found->end, (PositionDistance{7, 70.0}));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], " INFO trassel: Trying to find route (testing up to 10 node pairs)...");
    EXPECT_EQ(lines[9], " INFO trassel:   Attempt 5: Node 1 -> Node 14");
    EXPECT_EQ(lines[11],
              " INFO trassel:   Route found on attempt 7: start node 1 (10.0m away), end node 16 (70.0m away)");
}

TEST(CalculateCandidatePairs, TriesAtMostOneHundredPairsAndLogsSearchErrors) {
    const std::vector<NodeData> nodes = numbered_nodes(150);
    PathGraph graph = graph_of(nodes);
    graph.add_edge(1, 10, 5.0f);
    test_support::CapturedLog log("trassel=info");

    // No step allowed: every search stops with an error, which moves on to the next pair.
    EXPECT_FALSE(search_candidate_pairs(graph, nodes, candidates(0, 150), candidates(1, 150), 0));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], " INFO trassel: Trying to find route (testing up to 100 node pairs)...");
    EXPECT_EQ(lines[2], " INFO trassel:     Route error: StepLimitExceeded");
}

TEST(CalculateEvParams, DefaultsAndOverrides) {
    EvConfig vehicle;
    vehicle.battery_capacity_kwh = 75.0f;
    const EvProfile profile = EvProfile::from_config(vehicle);

    const EvParams defaults = calculate_ev_params(profile, vehicle, std::nullopt, std::nullopt);
    EXPECT_EQ(defaults.battery_capacity_kwh, 75.0);
    EXPECT_EQ(defaults.initial_charge_kwh, 75.0);
    EXPECT_EQ(defaults.min_charge_kwh, 7.5);
    EXPECT_EQ(defaults.max_charge_stops, 20u);
    EXPECT_FALSE(defaults.max_charge_power_kw);

    vehicle.initial_charge_kwh = 50.5f;
    vehicle.min_charge_kwh = 5.0f;
    vehicle.max_charge_power_kw = 11.0f;
    const EvParams configured = calculate_ev_params(profile, vehicle, std::nullopt, std::nullopt);
    EXPECT_EQ(configured.initial_charge_kwh, 50.5);
    EXPECT_EQ(configured.min_charge_kwh, 5.0);
    EXPECT_EQ(configured.max_charge_power_kw, 11.0);

    const EvParams given = calculate_ev_params(profile, vehicle, 40.0, 12.0);
    EXPECT_EQ(given.initial_charge_kwh, 40.0);
    EXPECT_EQ(given.min_charge_kwh, 12.0);

    // The share is widened from its 32-bit value before it multiplies the capacity.
    vehicle.battery_capacity_kwh = 60.0f;
    const EvParams target = calculate_ev_params(EvProfile::from_config(vehicle), vehicle, std::nullopt, std::nullopt);
    EXPECT_EQ(target.charge_target_kwh, 48.00000071525574);
}
