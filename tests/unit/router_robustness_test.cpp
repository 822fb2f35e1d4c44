// Corrupt graph data and bad arguments: every search answers in order, without reading out of
// range or running on without end.

#include <gtest/gtest.h>

#include "router_test_util.hpp"

using namespace tarvel_routing;
using namespace router_test;

TEST(RouteSearchRobustness, EdgeTargetsOutsideTheGraphLeadNowhere) {
    Net net;
    net.spec.version = 3;  // reverse adjacency built at open from the forward edges
    const uint32_t s = net.node(47.0f, 8.0f);
    const uint32_t t = net.node(47.001f, 8.0f);
    net.edge(s, t, 120.0);
    net.spec.patches = {test_support::Patch::u32(test_support::plan_graph_layout(net.spec).edge_record(0), 1000)};
    const MappedGraph graph = net.open();
    ASSERT_EQ(graph.edge(0).target, 1000u);
    for (const Strategy& strategy : kStrategies)
        EXPECT_EQ(strategy.search(graph, s, t, car_short(), kUnlimited), std::unexpected(kNoRoute)) << strategy.name;
}

TEST(RouteSearchRobustness, ReverseEntriesOutsideTheGraphAreSkipped) {
    Net net;
    const uint32_t s = net.node(47.0f, 8.0f);
    const uint32_t t = net.node(47.001f, 8.0f);
    const uint32_t u = net.node(47.002f, 8.0f);
    net.edge(s, t, 120.0);
    net.edge(u, t, 120.0);
    const auto layout = test_support::plan_graph_layout(net.spec);
    const uint64_t entries = layout.rcsr + 16 + 4 * 3;
    net.spec.patches = {test_support::Patch::u32(entries, 5000),            // source of t's first entry
                        test_support::Patch::u32(entries + 8 + 4, 70000)};  // edge of t's second entry
    const MappedGraph graph = net.open();
    const auto row = graph.in_edges(t);
    ASSERT_EQ(row.size(), 2u);
    ASSERT_EQ(row[0].source, 5000u);
    ASSERT_EQ(row[1].edge, 70000u);
    // The backward side finds nothing usable; the forward side still arrives.
    const RouteOutcome result = router::find_route_bidirectional(graph, s, t, car_short(), kUnlimited);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->nodes, (std::vector<uint32_t>{s, t}));
    EXPECT_EQ(route_nodes(router::find_route_bidirectional(graph, u, t, car_short(), kUnlimited)),
              (std::vector<uint32_t>{u, t}));
}

// Lengths from the long-edge table that no road can have: such an edge is never used, so an
// unlimited budget still ends, and a cycle of falling costs cannot form.
TEST(RouteSearchRobustness, NegativeAndNaNLengthsAreNeverUsed) {
    struct Case {
        const char* name;
        float length;
    };
    const Case cases[] = {{"negative", -500.0f},
                          {"negative infinity", -std::numeric_limits<float>::infinity()},
                          {"NaN", std::numeric_limits<float>::quiet_NaN()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net net;
        const uint32_t s = net.node(47.0f, 8.0f);
        const uint32_t a = net.node(47.001f, 8.0f);
        const uint32_t b = net.node(47.001f, 8.001f);
        const uint32_t t = net.node(47.002f, 8.0f);
        const uint32_t x = net.node(47.003f, 8.0f);
        net.edge(s, a, 120.0);
        net.long_edge(a, b, c.length);  // a cycle a → b → a that would lower the cost on every round
        net.edge(b, a, 120.0);
        net.edge(a, t, 120.0);
        net.long_edge(t, x, c.length);  // the only way to x
        const MappedGraph graph = net.open();
        for (const RoutingProfile& profile : {car_short(), car_fast()})
            for (const Strategy& strategy : kStrategies) {
                SCOPED_TRACE(strategy.name);
                const RouteOutcome to_t = strategy.search(graph, s, t, profile, kUnlimited);
                ASSERT_TRUE(to_t.has_value());
                EXPECT_EQ(to_t->nodes, (std::vector<uint32_t>{s, a, t}));
                EXPECT_GT(to_t->total_cost, 0.0);
                EXPECT_EQ(strategy.search(graph, s, x, profile, kUnlimited), std::unexpected(kNoRoute));
            }
    }
}

TEST(RouteSearchRobustness, NodesOutsideTheGraphHaveNoRoute) {
    Net net;
    net.node(47.0f, 8.0f);
    net.node(47.001f, 8.0f);
    net.both_ways(0, 1, 120.0);
    const MappedGraph graph = net.open();
    for (const Strategy& strategy : kStrategies) {
        SCOPED_TRACE(strategy.name);
        EXPECT_EQ(strategy.search(graph, 0, 2, car_short(), 100), std::unexpected(kNoRoute));
        EXPECT_EQ(strategy.search(graph, 7, 1, car_short(), 100), std::unexpected(kNoRoute));
        EXPECT_EQ(strategy.search(graph, 9, 9, car_short(), 100), std::unexpected(kNoRoute));
    }
    EXPECT_EQ(router::private_island_from(graph, 9), (router::NodeSet{9}));
}

// An approach whose reverse entry names an edge that does not end at the start: the start state
// keeps its own slot and the search still routes.
TEST(RouteSearchRobustness, ApproachEntryNamingAForeignEdge) {
    Net net;
    const uint32_t p = net.node(47.0f, 8.0f);
    const uint32_t s = net.node(47.001f, 8.0f);
    const uint32_t t = net.node(47.002f, 8.0f);
    net.edge(p, s, 120.0);
    net.edge(s, t, 120.0);
    net.spec.restriction_pairs = {{0, 0}};
    const auto layout = test_support::plan_graph_layout(net.spec);
    // s's only reverse entry (p, edge 0) now names edge 1, which runs s → t.
    net.spec.patches = {test_support::Patch::u32(layout.rcsr + 16 + 4 * 3 + 4, 1)};
    const MappedGraph graph = net.open();
    ASSERT_EQ(graph.in_edges(s)[0].edge, 1u);
    const RouteOutcome result = router::find_route_with_approach(graph, s, t, car_short(), 100, net.osm(p));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->nodes, (std::vector<uint32_t>{s, t}));
}
