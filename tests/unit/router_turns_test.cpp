// The turn-restricted searches: strategy choice, forbidden pairs and triples, the approach,
// turn penalties, the two path-assembly rules and the triple heap's tie order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "router_test_util.hpp"

using namespace tarvel_routing;
using namespace router_test;

namespace {

constexpr int64_t kNoApproachId = std::numeric_limits<int64_t>::min();

// A junction u at the equator entered from the south (bearing 0), with a 120 m approach edge
// p → u and 200 m exits.
struct Junction {
    Net net;
    uint32_t p = net.node(-0.001f, 0.0f);
    uint32_t u = net.node(0.0f, 0.0f);
    uint32_t v = 0;

    Junction(float v_lat, float v_lon, int extra_exits) {
        net.edge(p, u, 120.0);
        v = net.node(v_lat, v_lon);
        net.edge(u, v, 200.0);
        const float others[][2] = {{0.0f, 0.001f}, {0.001f, 0.0f}};
        for (int i = 0; i < extra_exits; ++i) net.edge(u, net.node(others[i][0], others[i][1]), 200.0);
    }
};

}  // namespace

TEST(TurnPenalty, SharpLeftTurnsAndUTurns) {
    struct Case {
        const char* name;
        float v_lat, v_lon;
        int extra_exits;
        double penalty;
        double tolerance;
    };
    const Case cases[] = {
        {"left 135 degrees", -0.001f, -0.001f, 1, 125.0, 1e-3},
        {"left 90 degrees", 0.0f, -0.001f, 1, 0.0, 0.0},
        {"right 135 degrees", -0.001f, 0.001f, 1, 0.0, 0.0},
        {"left 135 degrees at a node with one exit", -0.001f, -0.001f, 0, 0.0, 0.0},
        {"U-turn bending right, three exits", -0.001f, 0.0001f, 2, 500.0, 0.0},
        {"U-turn bending right, two exits", -0.001f, 0.0001f, 1, 0.0, 0.0},
        // a = 180 - atan(0.1) in degrees: ((a - 90) / 90)^2 * 500 on top of the U-turn part.
        {"U-turn bending left, three exits", -0.001f, -0.0001f, 2, 500.0 + 438.56, 0.01},
        {"U-turn bending left, two exits", -0.001f, -0.0001f, 1, 438.56, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Junction j(c.v_lat, c.v_lon, c.extra_exits);
        const MappedGraph graph = j.net.open();
        const RouteOutcome restricted = router::find_route_edge_based(graph, j.p, j.v, car_short(), 100);
        ASSERT_TRUE(restricted.has_value());
        EXPECT_EQ(restricted->nodes, (std::vector<uint32_t>{j.p, j.u, j.v}));
        EXPECT_NEAR(restricted->total_cost, 320.0 + c.penalty, c.tolerance);
        EXPECT_NEAR(router::turn_penalty(graph, j.net.planned_edge(j.p, j.u), j.u, j.v), c.penalty, c.tolerance);
        // Neither of the other searches prices turns.
        EXPECT_EQ(router::find_route_triple_based(graph, j.p, j.v, car_short(), 100)->total_cost, 320.0);
        EXPECT_EQ(router::find_route_bidirectional(graph, j.p, j.v, car_short(), 100)->total_cost, 320.0);
    }
}

TEST(TurnPenalty, BearingsInDegrees) {
    EXPECT_DOUBLE_EQ(router::bearing_deg({0.0f, 0.0f}, {0.001f, 0.0f}), 0.0);
    EXPECT_DOUBLE_EQ(router::bearing_deg({0.0f, 0.0f}, {0.0f, 0.001f}), 90.0);
    EXPECT_DOUBLE_EQ(router::bearing_deg({0.0f, 0.0f}, {0.0f, -0.001f}), 270.0);
    EXPECT_NEAR(router::bearing_deg({0.0f, 0.0f}, {-0.001f, -0.001f}), 225.0, 1e-6);
}

// The same 135-degree left turn under each table layout tells which search ran.
TEST(RouteStrategy, ChosenFromTheRestrictionTables) {
    struct Case {
        const char* name;
        bool pairs;
        bool triples;
        double cost;
        bool budget_zero_same_node_fails;
    };
    const Case cases[] = {
        {"pairs: edge-based", true, false, 445.0, true},
        {"pairs and triples: edge-based", true, true, 445.0, true},
        {"triples only: triple-based", false, true, 320.0, true},
        {"no tables: bidirectional", false, false, 320.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Junction j(-0.001f, -0.001f, 1);
        // Restrictions that no route here meets.
        if (c.pairs) j.net.spec.restriction_pairs = {{j.net.planned_edge(j.u, j.v), j.net.planned_edge(j.p, j.u)}};
        if (c.triples) j.net.spec.osm_triples = {{j.net.osm(j.v), j.net.osm(j.u), j.net.osm(j.p)}};
        const MappedGraph graph = j.net.open();
        const RouteOutcome result = router::find_route(graph, j.p, j.v, car_short(), 100);
        ASSERT_TRUE(result.has_value());
        EXPECT_NEAR(result->total_cost, c.cost, 1e-3);
        EXPECT_EQ(router::find_route(graph, j.p, j.p, car_short(), 0).has_value(), !c.budget_zero_same_node_fails);
    }
}

// s → u → t is the short way; u → w → t the way round.
struct Detour {
    Net net;
    uint32_t s = net.node(0.0f, 0.0f);
    uint32_t u = net.node(0.0f, 0.001f);
    uint32_t t = net.node(0.0f, 0.002f);
    uint32_t w = net.node(0.001f, 0.0015f);
    uint32_t r = net.node(-0.001f, 0.001f);
    Detour() {
        net.edge(s, u, 120.0);
        net.edge(u, t, 120.0);
        net.edge(u, w, 130.0);
        net.edge(w, t, 130.0);
        net.edge(r, u, 120.0);
    }
};

TEST(TurnRestrictions, ForbiddenPairForcesADetour) {
    Detour d;
    d.net.spec.restriction_pairs = {{d.net.planned_edge(d.s, d.u), d.net.planned_edge(d.u, d.t)}};
    const MappedGraph graph = d.net.open();
    EXPECT_EQ(route_nodes(router::find_route(graph, d.s, d.t, car_short(), 100)),
              (std::vector<uint32_t>{d.s, d.u, d.w, d.t}));
    // Entering u → t over another edge stays allowed.
    EXPECT_EQ(route_nodes(router::find_route(graph, d.r, d.t, car_short(), 100)),
              (std::vector<uint32_t>{d.r, d.u, d.t}));
    // The triple-based search reads no pairs.
    EXPECT_EQ(route_nodes(router::find_route_triple_based(graph, d.s, d.t, car_short(), 100)),
              (std::vector<uint32_t>{d.s, d.u, d.t}));

    Detour no_way_round;
    no_way_round.net.spec.edges.erase(no_way_round.net.spec.edges.begin() + 3);  // w → t
    no_way_round.net.spec.restriction_pairs = {
        {no_way_round.net.planned_edge(d.s, d.u), no_way_round.net.planned_edge(d.u, d.t)}};
    const MappedGraph dead_end = no_way_round.net.open();
    EXPECT_EQ(router::find_route(dead_end, d.s, d.t, car_short(), 100), std::unexpected(kNoRoute));
}

TEST(TurnRestrictions, ForbiddenTripleInBothSearches) {
    Detour d;
    d.net.spec.osm_triples = {{d.net.osm(d.s), d.net.osm(d.u), d.net.osm(d.t)}};
    const MappedGraph graph = d.net.open();
    for (const auto search : {router::find_route_edge_based, router::find_route_triple_based}) {
        EXPECT_EQ(route_nodes(search(graph, d.s, d.t, car_short(), 100, std::nullopt)),
                  (std::vector<uint32_t>{d.s, d.u, d.w, d.t}));
        EXPECT_EQ(route_nodes(search(graph, d.r, d.t, car_short(), 100, std::nullopt)),
                  (std::vector<uint32_t>{d.r, d.u, d.t}));
    }
    EXPECT_EQ(route_nodes(router::find_route_bidirectional(graph, d.s, d.t, car_short(), 100)),
              (std::vector<uint32_t>{d.s, d.u, d.t}));
}

// Triples whose first node is the approach: with an approach both searches refuse the first
// edge; without one the triple-based search starts from the smallest id, the edge-based from no
// edge at all.
TEST(TurnRestrictions, ApproachAtTheStart) {
    struct Case {
        const char* name;
        int64_t triple_from;
        std::optional<int64_t> approach;
        bool edge_based_detours;
        bool triple_based_detours;
    };
    const Case cases[] = {
        {"approach named by the triple", 777, 777, true, true},
        {"another approach", 777, 778, false, false},
        {"no approach", 777, std::nullopt, false, false},
        {"no approach, triple from the smallest id", kNoApproachId, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Detour d;
        d.net.spec.osm_triples = {{c.triple_from, d.net.osm(d.u), d.net.osm(d.t)}};
        const MappedGraph graph = d.net.open();
        const std::vector<uint32_t> direct{d.u, d.t};
        const std::vector<uint32_t> round{d.u, d.w, d.t};
        EXPECT_EQ(route_nodes(router::find_route_edge_based(graph, d.u, d.t, car_short(), 100, c.approach)),
                  c.edge_based_detours ? round : direct);
        EXPECT_EQ(route_nodes(router::find_route_triple_based(graph, d.u, d.t, car_short(), 100, c.approach)),
                  c.triple_based_detours ? round : direct);
    }
}

// With an approach node that has an edge into the start, the start state carries that edge: its
// pairs apply and the first turn is priced.
TEST(TurnRestrictions, ApproachEdgeCarriesPairsAndTurns) {
    Detour d;
    d.net.spec.restriction_pairs = {{d.net.planned_edge(d.s, d.u), d.net.planned_edge(d.u, d.t)}};
    const MappedGraph graph = d.net.open();
    EXPECT_EQ(route_nodes(router::find_route_with_approach(graph, d.u, d.t, car_short(), 100, d.net.osm(d.s))),
              (std::vector<uint32_t>{d.u, d.w, d.t}));
    EXPECT_EQ(route_nodes(router::find_route_with_approach(graph, d.u, d.t, car_short(), 100, d.net.osm(d.r))),
              (std::vector<uint32_t>{d.u, d.t}));
    EXPECT_EQ(route_nodes(router::find_route_with_approach(graph, d.u, d.t, car_short(), 100, std::nullopt)),
              (std::vector<uint32_t>{d.u, d.t}));
    // Arriving from r (south) and leaving east is a right turn: no penalty.
    EXPECT_DOUBLE_EQ(router::find_route_with_approach(graph, d.u, d.t, car_short(), 100, d.net.osm(d.r))->total_cost,
                     120.0);
}

// A forbidden first edge makes the route leave the start and come back: the edge-based route
// ends its walk at the first state at the start node, the triple-based one only at the start
// state itself.
TEST(TurnRestrictions, RoutesThatPassTheStartAgain) {
    Net net;
    const uint32_t s = net.node(0.0f, 0.0f);
    const uint32_t a = net.node(0.0f, -0.001f);
    const uint32_t t = net.node(0.0f, 0.001f);
    net.edge(s, t, 120.0);
    net.edge(s, a, 120.0);
    net.edge(a, s, 120.0);
    net.spec.osm_triples = {{777, net.osm(s), net.osm(t)}};
    const MappedGraph graph = net.open();

    const RouteOutcome edge_based = router::find_route_edge_based(graph, s, t, car_short(), 100, 777);
    ASSERT_TRUE(edge_based.has_value());
    EXPECT_EQ(edge_based->nodes, (std::vector<uint32_t>{s, t}));
    EXPECT_DOUBLE_EQ(edge_based->total_cost, 360.0);

    const RouteOutcome triple_based = router::find_route_triple_based(graph, s, t, car_short(), 100, 777);
    ASSERT_TRUE(triple_based.has_value());
    EXPECT_EQ(triple_based->nodes, (std::vector<uint32_t>{s, a, s, t}));
    EXPECT_DOUBLE_EQ(triple_based->total_cost, 360.0);
}

// Entries of equal f: the larger node index pops first, then the larger previous OSM id.
TEST(TripleBasedSearch, EqualFOrder) {
    // t and z lie at the same point, both 100 m from s: f is 100 for both.
    for (const bool goal_first : {true, false}) {
        SCOPED_TRACE(goal_first);
        Net net;
        const uint32_t s = net.node(0.0f, 0.0f);
        const uint32_t first = net.node(0.0f, 0.0005f);
        const uint32_t second = net.node(0.0f, 0.0005f);
        const uint32_t t = goal_first ? second : first;
        const uint32_t z = goal_first ? first : second;
        net.edge(s, t, 100.0);
        net.edge(s, z, 100.0);
        net.spec.osm_triples = {{1, 2, 3}};
        const MappedGraph graph = net.open();
        const RouteOutcome result = router::find_route(graph, s, t, car_short(), 100);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->nodes_explored, goal_first ? 2u : 3u);
    }
    // a and b lie at one point with equal edges: the two states at t tie on f and node, and the
    // one whose previous node has the larger OSM id wins, whatever the node indexes.
    for (const bool a_larger : {true, false}) {
        SCOPED_TRACE(a_larger);
        Net net;
        const uint32_t s = net.node(0.0f, 0.0f);
        const uint32_t a = net.node(0.001f, 0.001f, a_larger ? 60 : 50);
        const uint32_t b = net.node(0.001f, 0.001f, a_larger ? 50 : 60);
        const uint32_t t = net.node(0.0f, 0.002f);
        net.edge(s, a, 160.0);
        net.edge(s, b, 160.0);
        net.edge(a, t, 160.0);
        net.edge(b, t, 160.0);
        net.spec.osm_triples = {{1, 2, 3}};
        const MappedGraph graph = net.open();
        const RouteOutcome result = router::find_route(graph, s, t, car_short(), 100);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->nodes, (std::vector<uint32_t>{s, a_larger ? a : b, t}));
        EXPECT_EQ(result->nodes_explored, 4u);
    }
}

TEST(TurnRestrictedSearch, BudgetCountsEveryPop) {
    Detour d;
    d.net.spec.osm_triples = {{1, 2, 3}};
    const MappedGraph graph = d.net.open();
    for (const auto search : {router::find_route_edge_based, router::find_route_triple_based}) {
        // s, u, then t: the goal pop is counted.
        EXPECT_EQ(search(graph, d.s, d.t, car_short(), 3, std::nullopt)->nodes_explored, 3u);
        EXPECT_EQ(search(graph, d.s, d.t, car_short(), 2, std::nullopt),
                  std::unexpected(RouteFindError(RouteFindError::StepBudget{2})));
    }
}

// Four successors of equal f, pushed in edge order; the first is a dead end. The heap's pop
// takes the right child on a tie, so the third one pushed is expanded next and gives the route.
TEST(EdgeBasedSearch, EqualFOrderFollowsTheHeap) {
    Net net;
    const uint32_t s = net.node(0.0f, 0.0f);
    std::vector<uint32_t> middle;
    for (int i = 0; i < 4; ++i) middle.push_back(net.node(0.0f, 0.001f));
    const uint32_t t = net.node(0.0f, 0.002f);
    for (const uint32_t m : middle) net.edge(s, m, 120.0);
    for (int i = 1; i < 4; ++i) net.edge(middle[i], t, 120.0);
    const MappedGraph graph = net.open();
    const RouteOutcome result = router::find_route_edge_based(graph, s, t, car_short(), 100);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->nodes, (std::vector<uint32_t>{s, middle[2], t}));
    EXPECT_EQ(result->nodes_explored, 6u);
}
