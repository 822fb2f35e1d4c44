#include "path_graph.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using trassel::great_circle_km;
using trassel::PathEdge;
using trassel::PathGraph;
using trassel::PathSearchError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Route = std::vector<std::int64_t>;
constexpr std::uint64_t generous = 1'000'000;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

std::vector<std::pair<std::int64_t, float>> edges_of(const PathGraph& graph, std::int64_t id) {
    std::vector<std::pair<std::int64_t, float>> out;
    for (const PathEdge& edge : graph.out_edges(id)) out.emplace_back(edge.to, edge.cost);
    return out;
}

Route route(const PathGraph& graph, std::int64_t start, std::int64_t end, std::uint64_t step_limit = generous) {
    auto result = graph.find_path(start, end, step_limit);
    EXPECT_TRUE(result.has_value()) << result.error().debug_text();
    return result.value_or(Route{});
}

// Nodes first, first + 1, ... on a line eastwards along the equator, 0.01 degrees apart.
void add_line(PathGraph& graph, std::int64_t first, int count) {
    for (int i = 0; i < count; ++i) graph.add_node(first + i, 0.0f, 0.01f * static_cast<float>(i));
}

}  // namespace

TEST(PathGraphBuilding, NodesAndEdgesByIdWithReplacedCosts) {
    PathGraph graph;
    const std::int64_t low = std::numeric_limits<std::int64_t>::min();
    const std::int64_t high = std::numeric_limits<std::int64_t>::max();
    graph.add_node(low, 47.5f, 8.5f);
    graph.add_node(high, 47.6f, 8.6f);
    graph.add_node(-7, 47.7f, 8.7f);
    graph.add_edge(low, high, 10.0f);
    graph.add_edge(low, -7, 20.0f);
    graph.add_edge(low, 999, 1.0f);  // unknown end: dropped
    graph.add_edge(999, low, 1.0f);  // unknown start: dropped
    graph.add_edge(low, high, 5.0f);
    EXPECT_EQ(graph.node_count(), 3u);
    // The replaced pair takes the place of its latest cost.
    EXPECT_THAT(edges_of(graph, low), ElementsAre(std::pair{-7L, 20.0f}, std::pair{high, 5.0f}));
    EXPECT_THAT(edges_of(graph, high), IsEmpty());
    EXPECT_THAT(edges_of(graph, 999), IsEmpty());

    // Laid-out rows still take replacements, new edges and new nodes.
    graph.add_edge(low, -7, 2.0f);
    graph.add_node(42, 1.0f, 2.0f);
    graph.add_edge(42, low, 3.0f);
    graph.add_edge(high, 42, 4.0f);
    EXPECT_THAT(edges_of(graph, low), ElementsAre(std::pair{high, 5.0f}, std::pair{-7L, 2.0f}));
    EXPECT_THAT(edges_of(graph, 42), ElementsAre(std::pair{low, 3.0f}));
    EXPECT_THAT(edges_of(graph, high), ElementsAre(std::pair{42L, 4.0f}));
    EXPECT_EQ(graph.node_count(), 4u);
}

TEST(PathGraphBuilding, ReaddedNodeMovesAndKeepsItsEdges) {
    PathGraph graph;
    graph.add_node(1, 10.0f, 20.0f);
    graph.add_node(2, 11.0f, 21.0f);
    graph.add_edge(1, 2, 7.0f);
    graph.add_node(1, 12.5f, 22.5f);
    EXPECT_EQ(graph.node_count(), 2u);
    ASSERT_TRUE(graph.node(1).has_value());
    EXPECT_EQ(graph.node(1)->lat, 12.5f);
    EXPECT_EQ(graph.node(1)->lon, 22.5f);
    EXPECT_FALSE(graph.node(3).has_value());
    EXPECT_THAT(edges_of(graph, 1), ElementsAre(std::pair{2L, 7.0f}));
    EXPECT_THAT(route(graph, 1, 2), ElementsAre(1, 2));
}

TEST(PathGraphBuilding, ManyIdsStayDistinct) {
    // Enough ids to grow the id index several times, spread and consecutive, with room made
    // half-way.
    PathGraph graph;
    const int count = 5000;
    for (int i = 0; i < count; ++i) {
        if (i == count / 2) graph.reserve(2 * count, 0);
        graph.add_node(static_cast<std::int64_t>(i) * 1'000'003, static_cast<float>(i), 0.0f);
        graph.add_node(-1 - i, static_cast<float>(-i), 1.0f);
    }
    EXPECT_EQ(graph.node_count(), 2u * count);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(graph.node(static_cast<std::int64_t>(i) * 1'000'003).value().lat, static_cast<float>(i));
        ASSERT_EQ(graph.node(-1 - i).value().lat, static_cast<float>(-i));
    }
    EXPECT_FALSE(graph.node(1).has_value());
}

TEST(PathGraphDistance, GreatCircleKilometres) {
    struct Case {
        float lat1, lon1, lat2, lon2;
        float want;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 0.0f, 111.19508361816406f},
        {0.0f, 0.0f, 0.0f, 1.0f, 111.19508361816406f},
        {47.3769f, 8.5417f, 46.948f, 7.4474f, 95.4936294555664f},
        {60.0f, 10.0f, 60.001f, 10.001f, 0.12427493184804916f},
        {-33.8688f, 151.2093f, 51.5074f, -0.1278f, 16993.95703125f},
        {0.0f, 0.0f, 0.0f, 180.0f, 20015.115234375f},
        {90.0f, 0.0f, -90.0f, 0.0f, 20015.115234375f},
        // Nearly antipodal: rounding takes the haversine term just above 1.
        {15.0281887f, 83.7114258f, -15.0281887f, -96.2885742f, 20015.115234375f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(great_circle_km(c.lat1, c.lon1, c.lat2, c.lon2), c.want)
            << c.lat1 << "," << c.lon1 << " -> " << c.lat2 << "," << c.lon2;
    }
    EXPECT_TRUE(std::isnan(great_circle_km(not_a_number, 0.0f, 1.0f, 1.0f)));
}

TEST(PathGraphDistance, BetweenNodesById) {
    PathGraph graph;
    graph.add_node(1, 47.3769f, 8.5417f);
    graph.add_node(2, 46.948f, 7.4474f);
    EXPECT_EQ(graph.distance_km(1, 2), 95.4936294555664f);
    EXPECT_EQ(graph.distance_km(2, 1), 95.4936294555664f);
    EXPECT_EQ(graph.distance_km(1, 1), 0.0f);
    EXPECT_FALSE(graph.distance_km(1, 3).has_value());
    EXPECT_FALSE(graph.distance_km(3, 2).has_value());
}

TEST(PathGraphSearch, UnknownNodesAreErrorsNamingTheId) {
    PathGraph graph;
    graph.add_node(1, 0.0f, 0.0f);
    graph.add_node(2, 0.0f, 0.01f);
    graph.add_edge(1, 2, 1.0f);
    struct Case {
        std::int64_t start, end;
        PathSearchError want;
        std::string text;
    } cases[] = {
        {5, 2, {PathSearchError::Kind::NodeNotFound, 5}, "NodeNotFound(5)"},
        {1, -6, {PathSearchError::Kind::NodeNotFound, -6}, "NodeNotFound(-6)"},
        {7, 8, {PathSearchError::Kind::NodeNotFound, 7}, "NodeNotFound(7)"},
        {9, 9, {PathSearchError::Kind::NodeNotFound, 9}, "NodeNotFound(9)"},
    };
    for (const auto& c : cases) {
        const auto result = graph.find_path(c.start, c.end, generous);
        ASSERT_FALSE(result.has_value()) << c.start << " -> " << c.end;
        EXPECT_EQ(result.error(), c.want);
        EXPECT_EQ(result.error().debug_text(), c.text);
    }
}

TEST(PathGraphSearch, StartEqualsEndIsARouteOfOneNode) {
    PathGraph graph;
    graph.add_node(3, 0.0f, 0.0f);  // no edges at all
    EXPECT_THAT(route(graph, 3, 3, 0), ElementsAre(3));
}

TEST(PathGraphSearch, UnreachableEndGivesAnEmptyRoute) {
    PathGraph graph;
    add_line(graph, 1, 3);
    graph.add_node(9, 1.0f, 1.0f);
    graph.add_edge(2, 1, 1.0f);  // only towards the start
    graph.add_edge(2, 3, 1.0f);
    graph.add_edge(3, 9, inf);  // impassable
    graph.add_edge(3, 9, not_a_number);
    EXPECT_THAT(route(graph, 1, 3), IsEmpty());
    EXPECT_THAT(route(graph, 2, 9), IsEmpty());
    EXPECT_THAT(route(graph, 2, 3), ElementsAre(2, 3));
}

TEST(PathGraphSearch, StepLimitCountsExpandedNodes) {
    // A line of 6 nodes: the search takes 5 nodes from the open list before it reaches the end.
    PathGraph graph;
    add_line(graph, 1, 6);
    for (int i = 1; i < 6; ++i) graph.add_edge(i, i + 1, 10.0f);
    EXPECT_THAT(route(graph, 1, 6, 5), ElementsAre(1, 2, 3, 4, 5, 6));
    for (std::uint64_t limit : {0u, 1u, 4u}) {
        const auto result = graph.find_path(1, 6, limit);
        ASSERT_FALSE(result.has_value()) << limit;
        EXPECT_EQ(result.error(), PathSearchError{PathSearchError::Kind::StepLimitExceeded});
        EXPECT_EQ(result.error().debug_text(), "StepLimitExceeded");
    }
    // An exhausted search with steps to spare is no error.
    graph.add_node(7, 5.0f, 5.0f);
    EXPECT_THAT(route(graph, 1, 7, 6), IsEmpty());
}

TEST(PathGraphSearch, CheapestRouteFollowsReplacedCosts) {
    // 1 -> 2 -> 4 and 1 -> 3 -> 4, the first cheaper until its cost is replaced.
    PathGraph graph;
    graph.add_node(1, 0.0f, 0.0f);
    graph.add_node(2, 0.01f, 0.01f);
    graph.add_node(3, -0.01f, 0.01f);
    graph.add_node(4, 0.0f, 0.02f);
    graph.add_edge(1, 2, 100.0f);
    graph.add_edge(2, 4, 100.0f);
    graph.add_edge(1, 3, 150.0f);
    graph.add_edge(3, 4, 100.0f);
    EXPECT_THAT(route(graph, 1, 4), ElementsAre(1, 2, 4));
    graph.add_edge(1, 2, 200.0f);
    EXPECT_THAT(route(graph, 1, 4), ElementsAre(1, 3, 4));
    graph.add_edge(1, 4, 1.0f);  // a new edge after searches
    EXPECT_THAT(route(graph, 1, 4), ElementsAre(1, 4));
}

TEST(PathGraphSearch, CostsFarBelowTheDistanceStillGiveTheCheapestRoute) {
    // Watt-hours on a long descent can cost less than a kilometre each: the cheap detour leads far
    // away from the end and must still win over the direct edge.
    PathGraph graph;
    graph.add_node(1, 0.0f, 0.0f);
    graph.add_node(2, 0.0f, 1.0f);
    graph.add_node(3, 0.0f, -2.0f);
    graph.add_edge(1, 2, 50.0f);
    graph.add_edge(1, 3, 1.0f);
    graph.add_edge(3, 2, 1.0f);
    EXPECT_THAT(route(graph, 1, 2), ElementsAre(1, 3, 2));
}

TEST(PathGraphSearch, NegativeCostsCountAsFree) {
    PathGraph graph;
    add_line(graph, 1, 5);
    graph.add_edge(1, 2, -5.0f);
    graph.add_edge(2, 4, 3.0f);
    graph.add_edge(1, 3, 2.0f);
    graph.add_edge(3, 4, 0.0f);
    // A cycle of negative costs does not keep the search going.
    graph.add_edge(2, 5, -1.0f);
    graph.add_edge(5, 2, -1.0f);
    graph.add_edge(4, 1, -inf);
    // Counted as given, the way through 2 would cost -2; as free, it costs 3 against 2.
    EXPECT_THAT(route(graph, 1, 4), ElementsAre(1, 3, 4));
}

TEST(PathGraphSearch, NodesWithoutAPositionStillGiveTheCheapestRoute) {
    // The cheap way leads through two nodes without a position and a node far to the west; no
    // distance bounds the cost of the edges at those nodes, so they must not be underestimated.
    PathGraph graph;
    add_line(graph, 1, 3);
    graph.add_node(4, not_a_number, not_a_number);
    graph.add_node(5, 0.0f, -1.0f);
    graph.add_node(6, not_a_number, 0.0f);
    graph.add_edge(1, 2, 10.0f);
    graph.add_edge(2, 3, 10.0f);
    graph.add_edge(1, 4, 1.0f);
    graph.add_edge(4, 5, 1.0f);
    graph.add_edge(5, 6, 1.0f);
    graph.add_edge(6, 3, 1.0f);
    EXPECT_THAT(route(graph, 1, 3), ElementsAre(1, 4, 5, 6, 3));
    EXPECT_THAT(route(graph, 3, 4), IsEmpty());
}

TEST(PathGraphSearch, HeuristicKeepsTheSearchTowardsTheEnd) {
    // From the middle of a long two-way line, with costs proportional to distance, the search
    // takes only the nodes towards the end: a blind search would take as many the other way.
    PathGraph graph;
    add_line(graph, 0, 201);
    for (int i = 0; i < 200; ++i) {
        graph.add_edge(i, i + 1, 10.0f);
        graph.add_edge(i + 1, i, 10.0f);
    }
    EXPECT_EQ(route(graph, 100, 150, 55).size(), 51u);
}

namespace {

// Plain Dijkstra over a cost matrix; negative costs count as free, infinite and NaN ones are absent.
double reference_cost(const std::vector<std::vector<float>>& cost, int start, int end) {
    const int n = static_cast<int>(cost.size());
    std::vector<double> best(n, std::numeric_limits<double>::infinity());
    std::vector<bool> done(n, false);
    best[start] = 0.0;
    for (int round = 0; round < n; ++round) {
        int u = -1;
        for (int v = 0; v < n; ++v) {
            if (!done[v] && (u < 0 || best[v] < best[u])) u = v;
        }
        if (u < 0 || std::isinf(best[u])) break;
        done[u] = true;
        for (int v = 0; v < n; ++v) {
            const float c = cost[u][v];
            if (std::isnan(c) || std::isinf(c)) continue;
            best[v] = std::min(best[v], best[u] + (c < 0.0f ? 0.0 : c));
        }
    }
    return best[end];
}

}  // namespace

TEST(PathGraphSearch, MatchesPlainDijkstraOnRandomGraphs) {
    std::mt19937_64 random(20240607);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const auto chance = [&](double p) { return uniform(0.0, 1.0) < p; };

    for (int trial = 0; trial < 300; ++trial) {
        const int n = 2 + static_cast<int>(random() % 30);
        // Some graphs spread over a city, some over the globe.
        const double spread = chance(0.7) ? 0.05 : 80.0;
        // Whole-number costs keep sums exact; the cost per km sets how much the heuristic can help.
        const double per_km = chance(0.2) ? 0.01 : uniform(0.5, 40.0);
        const bool with_odd_costs = chance(0.3);

        PathGraph graph;
        std::vector<std::int64_t> ids(n);
        std::vector<std::pair<float, float>> position(n);
        for (int i = 0; i < n; ++i) {
            ids[i] = static_cast<std::int64_t>(random() % 1'000'000'000) - 500'000'000 + i * 1'000'000'000LL;
            position[i] = {static_cast<float>(uniform(-spread, spread)), static_cast<float>(uniform(-spread, spread))};
            graph.add_node(ids[i], position[i].first, position[i].second);
        }
        std::vector<std::vector<float>> cost(n, std::vector<float>(n, not_a_number));
        const int edge_count = static_cast<int>(random() % (3 * n + 1));
        for (int e = 0; e < edge_count; ++e) {
            const int u = static_cast<int>(random() % n);
            const int v = static_cast<int>(random() % n);
            if (u == v) continue;
            const double km = great_circle_km(position[u].first, position[u].second, position[v].first, position[v].second);
            float c = static_cast<float>(std::ceil(km * per_km) + static_cast<double>(random() % 20));
            if (with_odd_costs && chance(0.1)) c = chance(0.5) ? 0.0f : -3.0f;
            if (with_odd_costs && chance(0.05)) c = inf;
            graph.add_edge(ids[u], ids[v], c);
            cost[u][v] = c;
            if (chance(0.5)) {  // two-way street
                graph.add_edge(ids[v], ids[u], c);
                cost[v][u] = c;
            }
        }

        for (int query = 0; query < 5; ++query) {
            const int s = static_cast<int>(random() % n);
            const int t = static_cast<int>(random() % n);
            const double want = reference_cost(cost, s, t);
            const Route got = route(graph, ids[s], ids[t]);
            SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(s) + " -> " + std::to_string(t));
            if (std::isinf(want)) {
                EXPECT_THAT(got, IsEmpty());
                continue;
            }
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.front(), ids[s]);
            EXPECT_EQ(got.back(), ids[t]);
            double total = 0.0;
            for (std::size_t k = 0; k + 1 < got.size(); ++k) {
                const auto u = std::find(ids.begin(), ids.end(), got[k]) - ids.begin();
                const auto v = std::find(ids.begin(), ids.end(), got[k + 1]) - ids.begin();
                const float c = cost[u][v];
                ASSERT_FALSE(std::isnan(c) || std::isinf(c)) << "no edge " << got[k] << " -> " << got[k + 1];
                total += c < 0.0f ? 0.0 : c;
            }
            EXPECT_EQ(total, want);
        }
    }
}
