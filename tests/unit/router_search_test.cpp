// The bidirectional search and what all three searches share: budgets, start = end, disconnected
// parts, the access rule, toll avoidance, cost units and the error texts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "router_test_util.hpp"
#include "support/captured_output.hpp"

using namespace tarvel_routing;
using namespace router_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The filter each CapturedLog in this file is opened with; every expected line below carries the
// router target it names, at info level.
const char* const kLogFilter = "tarvel_routing::router=info";

// Builds a whole captured line (level, target, then the message), so each test compares complete
// lines rather than substrings.
std::string log_line(const std::string& message) { return " INFO tarvel_routing::router: " + message; }

}  // namespace

// The texts are compared character for character, so any change to the wording of either error
// must be made here as well.
TEST(RouteFindError, MessagesAreExact) {
    EXPECT_EQ(RouteFindError(RouteFindError::NoRoute{}).message(),
              "No drivable route found between these points on the loaded map (disconnected network or impassable "
              "roads).");
    EXPECT_EQ(RouteFindError(RouteFindError::StepBudget{1000}).message(),
              "Route search hit the step budget (1000). The trip may be too long for this limit\u2014try increasing "
              "MaxSteps or splitting into shorter legs.");
    // Converting through to_error must keep exactly the same message as the RouteFindError it came
    // from.
    EXPECT_EQ(RouteFindError(RouteFindError::StepBudget{1000}).to_error().message(),
              RouteFindError(RouteFindError::StepBudget{1000}).message());
}

// Two nodes about 89 m apart joined by one 100 m edge: the budget decides which exit the
// bidirectional search takes.
TEST(BidirectionalSearch, BudgetsOnTwoNodes) {
    Net net;
    const uint32_t a = net.node(47.0f, 8.0f);
    const uint32_t b = net.node(47.0f + 0.0008f, 8.0f);
    net.edge(a, b, 100.0);
    // In car_short the cost equals the edge length in metres, so every successful case below
    // expects a cost of 100.
    const MappedGraph graph = net.open();

    struct Case {
        size_t budget;
        // When set, this is the exact nodes_explored the result must report; the cost and node
        // list are the same in every successful case.
        std::optional<size_t> explored;  // none: the budget error
        std::vector<std::string> lines;
    };
    // Read by budget: 0 fails before any pop, 1 and 2 still return a route while logging the step
    // limit, and only 3 leaves the search enough room to stop on its own with no log line.
    const Case cases[] = {
        {0, std::nullopt, {log_line("Route search hit step limit (0 steps)")}},
        // One forward pop reaches b but the halves have not met: the forward-only path.
        {1,
         1,
         {log_line("Route search hit step limit (1 steps)"),
          log_line("Forward search DID reach end node with cost=100.0, using forward-only path")}},
        // The backward pop of b meets the forward half.
        {2, 2, {log_line("Route search hit step limit (2 steps)")}},
        // Both heap tops are now at the best cost: a regular stop.
        {3, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        // A fresh capture per case, so the lines of one budget never leak into the next case's
        // expectation.
        test_support::CapturedLog log(kLogFilter);
        const RouteOutcome result = router::find_route(graph, a, b, car_short(), c.budget);
        if (c.explored) {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(*result, (RouteSearchResult{{a, b}, 100.0, *c.explored}));
        } else {
            // Only the budget-0 case gets here; the error must carry that same budget, 0.
            EXPECT_EQ(result, std::unexpected(RouteFindError(RouteFindError::StepBudget{0})));
        }
        EXPECT_EQ(log.lines(), c.lines);
    }
}

TEST(RouteSearch, StartEqualToEndInEveryStrategy) {
    Net net;
    const uint32_t a = net.node(47.0f, 8.0f);
    const uint32_t b = net.node(47.001f, 8.0f);
    net.both_ways(a, b, 120.0);
    const MappedGraph graph = net.open();

    {
        test_support::CapturedLog log(kLogFilter);
        // With no steps at all, the bidirectional search still answers start = end with the
        // one-node route, but it logs both the limit and the forward-only fallback.
        EXPECT_EQ(router::find_route_bidirectional(graph, a, a, car_short(), 0), (RouteSearchResult{{a}, 0.0, 0}));
        EXPECT_THAT(log.lines(), ElementsAre(log_line("Route search hit step limit (0 steps)"),
                                             log_line("Forward search DID reach end node with cost=0.0, using "
                                                      "forward-only path")));
    }
    {
        test_support::CapturedLog log(kLogFilter);
        // One step is enough to pop the start, so nodes_explored is 1 and only the limit line
        // appears.
        EXPECT_EQ(router::find_route_bidirectional(graph, a, a, car_short(), 1), (RouteSearchResult{{a}, 0.0, 1}));
        EXPECT_THAT(log.lines(), ElementsAre(log_line("Route search hit step limit (1 steps)")));
    }
    for (const Strategy& strategy : kStrategies) {
        SCOPED_TRACE(strategy.name);
        test_support::CapturedLog log(kLogFilter);
        // With a budget of 2, all three strategies agree: one node explored, zero cost and a
        // silent log.
        EXPECT_EQ(strategy.search(graph, a, a, car_short(), 2), (RouteSearchResult{{a}, 0.0, 1}));
        EXPECT_THAT(log.lines(), IsEmpty());
    }
    // Unlike the bidirectional search above, these two give the budget error for start = end when
    // the budget is 0, rather than a route.
    for (const SearchFn search : {edge_based, triple_based})
        EXPECT_EQ(search(graph, a, a, car_short(), 0), std::unexpected(RouteFindError(RouteFindError::StepBudget{0})));
}

TEST(RouteSearch, DisconnectedPartsHaveNoRoute) {
    Net net;
    const uint32_t a = net.node(47.0f, 8.0f);
    const uint32_t b = net.node(47.001f, 8.0f);
    const uint32_t c = net.node(47.002f, 8.0f);
    const uint32_t d = net.node(47.003f, 8.0f);
    net.both_ways(a, b, 120.0);
    net.both_ways(c, d, 120.0);
    const MappedGraph graph = net.open();
    for (const Strategy& strategy : kStrategies) {
        SCOPED_TRACE(strategy.name);
        test_support::CapturedLog log(kLogFilter);
        // A search that runs out of reachable nodes inside its budget answers NoRoute and logs
        // nothing, so it is never reported as a budget hit.
        EXPECT_EQ(strategy.search(graph, a, d, car_short(), 1000), std::unexpected(kNoRoute));
        EXPECT_THAT(log.lines(), IsEmpty());
    }
}

TEST(BidirectionalSearch, BudgetTooSmallToMeet) {
    Net net;
    // 3000 nodes laid out in three columns of 1000, each column 0.01 degree of longitude from the
    // last; only the index order matters for the chain below.
    for (uint32_t i = 0; i < 3000; ++i) net.node(47.0f + 0.0001f * static_cast<float>(i % 1000), 8.0f + 0.01f * static_cast<float>(i / 1000));
    // One directed chain 0 → 1 → … → 2999, so the halves can only meet after roughly 3000 pops in
    // all, far more than the budget of 1000 allows.
    for (uint32_t i = 0; i + 1 < 3000; ++i) net.edge(i, i + 1, 12.0);
    const MappedGraph graph = net.open();
    test_support::CapturedLog log(kLogFilter);
    const RouteOutcome result = router::find_route(graph, 0, 2999, car_short(), 1000);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(),
              "Route search hit the step budget (1000). The trip may be too long for this limit\u2014try increasing "
              "MaxSteps or splitting into shorter legs.");
    // Only the limit line appears, with no forward-only line, because the forward half never
    // reached node 2999.
    EXPECT_THAT(log.lines(), ElementsAre(log_line("Route search hit step limit (1000 steps)")));
}

// A direct but long edge meets first; the short way round needs more pops than a lowered
// post-meeting limit allows.
TEST(BidirectionalSearch, PostMeetingLimitReturnsTheBestMeetingSoFar) {
    Net net;
    const uint32_t s = net.node(47.0f, 8.0f);
    const uint32_t t = net.node(47.0f, 8.0012f);
    // The direct edge costs 1000, while the detour below has six 20 m edges and costs 120 in all.
    net.edge(s, t, 1000.0);
    uint32_t previous = s;
    for (int i = 1; i <= 5; ++i) {
        const uint32_t n = net.node(47.0001f, 8.0f + 0.0002f * static_cast<float>(i));
        net.edge(previous, n, 20.0);
        previous = n;
    }
    net.edge(previous, t, 20.0);
    const MappedGraph graph = net.open();

    router::RouteSearcher searcher;
    // The same searcher is used for both runs, so the first run is made before the limit is
    // lowered and finds the 120 detour through all seven nodes.
    const RouteOutcome full = searcher.find_route_bidirectional(graph, s, t, car_short(), 1000000);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->nodes.size(), 7u);
    EXPECT_DOUBLE_EQ(full->total_cost, 120.0);

    // From here on, the searcher allows only one expansion after the halves first meet; the limit
    // stays set on the object for later calls.
    searcher.set_post_meeting_limit(1);
    test_support::CapturedLog log(kLogFilter);
    const RouteOutcome cut = searcher.find_route_bidirectional(graph, s, t, car_short(), 1000000);
    ASSERT_TRUE(cut.has_value());
    // The first meeting is on the direct edge, and after one more pop the search returns it with 4
    // nodes explored instead of the cheaper detour.
    EXPECT_EQ(*cut, (RouteSearchResult{{s, t}, 1000.0, 4}));
    EXPECT_THAT(log.lines(),
                ElementsAre(log_line("Bidirectional A*: stopping after 1 post-meeting expansions (best cost 1000.0)")));
}

// Chain s → a → b → t of 100 m edges, one of them restricted.
TEST(RouteSearch, AccessCodesNearAndAwayFromTheEnds) {
    enum Position { kFirst, kMiddle, kLast };
    struct Case {
        uint8_t access;
        Position position;
        std::optional<double> cost;  // none: no route
    };
    // From the costs: codes 1, 2 and 3 on the middle edge make it cost ten times (1000 instead of
    // 100), while 4 is allowed only at an end. Codes 5, 6 and 7 give no route wherever they are
    // placed.
    const Case cases[] = {
        {0, kMiddle, 300.0},
        // A start whose only exit is restricted leaves at the normal cost: its target is in the start island.
        {2, kFirst, 300.0},
        {2, kMiddle, 300.0 + 9 * 100.0},
        {2, kLast, 300.0},
        {1, kMiddle, 1200.0},
        {3, kMiddle, 1200.0},
        {4, kFirst, 300.0},
        {4, kMiddle, std::nullopt},
        {4, kLast, 300.0},
        {5, kFirst, std::nullopt},
        {5, kLast, std::nullopt},
        {6, kMiddle, std::nullopt},
        {7, kMiddle, std::nullopt},
    };
    for (const Case& c : cases) {
        Net net;
        const uint32_t s = net.node(47.0f, 8.0f);
        const uint32_t a = net.node(47.0f, 8.001f);
        const uint32_t b = net.node(47.0f, 8.002f);
        const uint32_t t = net.node(47.0f, 8.003f);
        // Only the edge at the chosen position gets the code; the other two are always
        // unrestricted.
        net.edge(s, a, 100.0, {.access = c.position == kFirst ? c.access : uint8_t{0}});
        net.edge(a, b, 100.0, {.access = c.position == kMiddle ? c.access : uint8_t{0}});
        net.edge(b, t, 100.0, {.access = c.position == kLast ? c.access : uint8_t{0}});
        const MappedGraph graph = net.open();
        for (const Strategy& strategy : kStrategies) {
            SCOPED_TRACE(testing::Message() << strategy.name << " access " << int{c.access} << " at " << c.position);
            const RouteOutcome result = strategy.search(graph, s, t, car_short(), 1000);
            if (c.cost) {
                ASSERT_TRUE(result.has_value());
                EXPECT_EQ(result->nodes, (std::vector<uint32_t>{s, a, b, t}));
                EXPECT_DOUBLE_EQ(result->total_cost, *c.cost);
            } else {
                EXPECT_EQ(result, std::unexpected(kNoRoute));
            }
        }
    }
}

// The island reaches as far as restricted roads lead from an end: restricted roads deep inside a
// private area around the start are free, the same roads entered from outside cost ten times.
TEST(RouteSearch, IslandsFollowRestrictedRoadsFromTheEnds) {
    Net net;
    const uint32_t s = net.node(47.0f, 8.0f);
    const uint32_t r = net.node(47.001f, 8.001f);
    const uint32_t a = net.node(47.0f, 8.001f);
    const uint32_t b = net.node(47.0f, 8.002f);
    const uint32_t c = net.node(47.0f, 8.003f);
    const uint32_t t = net.node(47.0f, 8.004f);
    // The codes 4, 2 and 1 run from s outward, so the restricted edges lead from s up to c, and
    // the plain edge c → t ends the island.
    net.edge(s, a, 100.0, {.access = 4});
    net.edge(a, b, 100.0, {.access = 2});
    net.edge(b, c, 100.0, {.access = 1});
    net.edge(c, t, 100.0);
    net.edge(r, a, 120.0);
    const MappedGraph graph = net.open();

    EXPECT_EQ(router::private_island_from(graph, s), (router::NodeSet{s, a, b, c}));
    // Nothing leaves t, and c's only exit c → t is unrestricted, so both islands hold just their
    // own node.
    EXPECT_EQ(router::private_island_from(graph, t), (router::NodeSet{t}));
    EXPECT_EQ(router::private_island_from(graph, c), (router::NodeSet{c}));
    const router::NodeSet start_island = router::private_island_from(graph, s);
    const router::NodeSet end_island = router::private_island_from(graph, t);
    // c → t counts as a terminus edge and b → c lies inside the start island; with the bare
    // islands {s} and {t}, a → b is neither.
    EXPECT_TRUE(router::edge_is_terminus(start_island, end_island, c, t));
    EXPECT_TRUE(router::edge_is_terminus(start_island, end_island, b, c));
    EXPECT_FALSE(router::edge_is_terminus({s}, {t}, a, b));

    for (const Strategy& strategy : kStrategies) {
        SCOPED_TRACE(strategy.name);
        const RouteOutcome from_s = strategy.search(graph, s, t, car_short(), 1000);
        ASSERT_TRUE(from_s.has_value());
        // From s, every restricted edge lies in its island, so the route costs just the plain 4 ×
        // 100.
        EXPECT_DOUBLE_EQ(from_s->total_cost, 400.0);
        // From r the island is r alone: a → b and b → c cost ten times, the code-4 edge is never needed.
        const RouteOutcome from_r = strategy.search(graph, r, t, car_short(), 1000);
        ASSERT_TRUE(from_r.has_value());
        EXPECT_EQ(from_r->nodes, (std::vector<uint32_t>{r, a, b, c, t}));
        EXPECT_DOUBLE_EQ(from_r->total_cost, 120.0 + 1000.0 + 1000.0 + 100.0);
    }
}

TEST(PrivateIsland, StopsAtTheLimit) {
    Net net;
    const uint32_t hub = net.node(47.0f, 8.0f);
    for (uint32_t i = 0; i < 10050; ++i) {
        const uint32_t n = net.node(47.0f + 0.00001f * static_cast<float>(i % 100), 8.001f + 0.00001f * static_cast<float>(i / 100));
        // Every spoke has the restricted code 2 and leads away from the hub. 10050 spokes are more
        // than the island may hold, so its growth must stop at the limit.
        net.edge(hub, n, 150.0, {.access = 2});
    }
    const MappedGraph graph = net.open();
    EXPECT_EQ(router::private_island_from(graph, hub).size(), router::kPrivateIslandLimit);
    // Node 5 is a spoke with no edges leaving it, so its island is only itself.
    EXPECT_EQ(router::private_island_from(graph, 5), (router::NodeSet{5}));
}

// A short tolled motorway in Austria and a longer free road.
TEST(RouteSearch, AvoidedTollRoadsAreNeverUsed) {
    Net net;
    const uint32_t s = net.node(47.0f, 8.0f);
    const uint32_t t = net.node(47.0f, 8.01f);
    const uint32_t via = net.node(47.005f, 8.005f);
    // value() makes the test throw at once if "AT" were not a known country code.
    const uint8_t at = road_codes::country_code("AT").value();
    // The tolled edge is the only one marked with a country; the free way round is 1400 m against
    // 800 m.
    net.edge(s, t, 800.0, {.highway = 0, .toll = true, .country = at});
    net.edge(s, via, 700.0, {.highway = 4});
    net.edge(via, t, 700.0, {.highway = 4});
    const MappedGraph graph = net.open();

    const RoutingProfile free = car_fast();
    // Lowercase "at" still matches the AT edge, as the third search below shows; a DE entry leaves
    // the Austrian toll usable.
    const RoutingProfile avoiding = car_fast().with_toll_overrides(std::vector<std::string>{"at"}, std::nullopt, false);
    const RoutingProfile avoiding_de = car_fast().with_toll_overrides(std::vector<std::string>{"DE"}, std::nullopt, false);
    for (const Strategy& strategy : kStrategies) {
        SCOPED_TRACE(strategy.name);
        EXPECT_EQ(route_nodes(strategy.search(graph, s, t, free, 1000)), (std::vector<uint32_t>{s, t}));
        EXPECT_EQ(route_nodes(strategy.search(graph, s, t, avoiding_de, 1000)), (std::vector<uint32_t>{s, t}));
        EXPECT_EQ(route_nodes(strategy.search(graph, s, t, avoiding, 1000)), (std::vector<uint32_t>{s, via, t}));
    }
    Net only_toll;
    only_toll.node(47.0f, 8.0f);
    only_toll.node(47.0f, 8.01f);
    only_toll.edge(0, 1, 800.0, {.toll = true, .country = at});
    const MappedGraph toll_graph = only_toll.open();
    for (const Strategy& strategy : kStrategies)
        EXPECT_EQ(strategy.search(toll_graph, 0, 1, avoiding, 1000), std::unexpected(kNoRoute)) << strategy.name;
}

// One 1000 m primary edge: the cost is in the profile's own unit.
TEST(RouteSearch, TotalCostIsInTheProfilesUnit) {
    Net net;
    net.node(47.0f, 8.0f);
    net.node(47.0f, 8.01f);
    net.edge(0, 1, 1000.0, {.highway = 4});
    net.node(47.005f, 8.0f);
    net.edge(0, 2, 1000.0, {.highway = 0});
    const MappedGraph graph = net.open();
    struct Case {
        const char* name;
        RoutingProfile profile;
        uint32_t end;
        double cost;
    };
    const Case cases[] = {
        {"car-fast seconds", car_fast(), 1, 45.0},
        {"car-short metres", car_short(), 1, 1000.0},
        {"ev routing cost, not battery energy", ev_default(), 2, 500.18518},
    };
    for (const Case& c : cases)
        for (const Strategy& strategy : kStrategies) {
            SCOPED_TRACE(testing::Message() << c.name << " " << strategy.name);
            const RouteOutcome result = strategy.search(graph, 0, c.end, c.profile, 1000);
            ASSERT_TRUE(result.has_value());
            EXPECT_NEAR(result->total_cost, c.cost, 1e-3);
        }
}

// Two equal routes: the heap's tie order and the strict comparisons decide, the same way each time.
TEST(BidirectionalSearch, EqualRoutesFollowTheHeapOrder) {
    Net net;
    const uint32_t s = net.node(0.0f, 0.0f);
    const uint32_t north = net.node(0.001f, 0.001f);
    const uint32_t south = net.node(-0.001f, 0.001f);
    const uint32_t t = net.node(0.0f, 0.002f);
    net.edge(s, north, 160.0);
    net.edge(s, south, 160.0);
    net.edge(north, t, 160.0);
    net.edge(south, t, 160.0);
    const MappedGraph graph = net.open();
    // find_route is the entry point whose logs in the budget test above are the bidirectional
    // ones.
    const RouteOutcome result = router::find_route(graph, s, t, car_short(), 1000);
    ASSERT_TRUE(result.has_value());
    EXPECT_DOUBLE_EQ(result->total_cost, 320.0);
    // Forward: s, then both neighbours are pushed in edge order; the backward side settles t and
    // its predecessors in reverse-adjacency order.
    EXPECT_EQ(result->nodes, (std::vector<uint32_t>{s, north, t}));
    // The six pops, counting both sides, are where the halves meet under the strict comparisons;
    // any change to the tie order changes this count and the route's middle node.
    EXPECT_EQ(result->nodes_explored, 6u);
}
