/*
 * Tests the graph analysis: building undirected neighbour lists from node and edge rows, degree
 * statistics, breadth-first connected components ordered by size, placing the nodes near two route
 * points among those components, and analyze_graph, which runs the database queries in a fixed
 * order and stops at the first failure. Queries are replaced by lambdas over rows in memory that
 * note their names and areas, so the tests check both the results and the order of calls.
 */
#include "analysis.hpp"

#include "support/captured_output.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace trassel::analysis {

// The figures by name in failure messages.
inline void PrintTo(const GraphStatistics& stats, std::ostream* out) {
    *out << "{nodes " << stats.total_nodes << ", edges " << stats.total_edges << ", average degree "
         << stats.avg_node_degree << ", isolated " << stats.isolated_nodes << ", dead ends " << stats.dead_ends
         << ", highly connected " << stats.highly_connected_nodes << ", degrees {";
    // Each degree with its count of nodes, in the distribution's own iteration order.
    for (const auto& [degree, count] : stats.degree_distribution) *out << " " << degree << ": " << count;
    *out << " }}";
}

}  // namespace trassel::analysis

using namespace trassel::analysis;
using tarvel_routing::Error;
using tarvel_routing::Result;
using tarvel_routing::database::BoundingBox;
using tarvel_routing::database::IntersectionNode;
using tarvel_routing::database::NodeData;
using tarvel_routing::database::OneWayStatistics;
using tarvel_routing::database::WayStatistics;
using test_support::CapturedLog;
using ::testing::ElementsAre;

namespace {

// All rows share one coordinate, as only the ids matter to the graph.
std::vector<NodeData> nodes(std::initializer_list<int64_t> ids) {
    std::vector<NodeData> rows;
    for (const int64_t id : ids) rows.push_back({id, 47.0, 8.0});
    return rows;
}

EdgeEnds edge(int64_t from, int64_t to) { return {from, to}; }

std::vector<EdgeEnds> edges(std::initializer_list<std::pair<int64_t, int64_t>> ends) {
    std::vector<EdgeEnds> rows;
    for (const auto& [from, to] : ends) rows.push_back(edge(from, to));
    return rows;
}

// Every id of the graph with the ids of its neighbour list.
std::map<int64_t, std::vector<int64_t>> adjacency(const AnalysisGraph& graph) {
    // Keyed by id, so the result compares independently of the internal index numbering, while
    // each list keeps the neighbour order the graph gives, which the tests check.
    std::map<int64_t, std::vector<int64_t>> lists;
    for (size_t index = 0; index < graph.id_count(); ++index) {
        auto& list = lists[graph.id(index)];
        for (const uint32_t next : graph.neighbours(index)) list.push_back(graph.id(next));
    }
    return lists;
}

// Also checks that each component's size equals its number of listed ids, so every test using this
// checks that rule too.
std::vector<std::vector<int64_t>> members(const std::vector<Component>& components) {
    std::vector<std::vector<int64_t>> lists;
    for (const Component& c : components) {
        EXPECT_EQ(c.size, c.node_ids.size());
        lists.push_back(c.node_ids);
    }
    return lists;
}

std::vector<uint64_t> discovery_ids(const std::vector<Component>& components) {
    std::vector<uint64_t> ids;
    for (const Component& c : components) ids.push_back(c.id);
    return ids;
}

}  // namespace

TEST(AnalysisGraph, UndirectedListsKeepEveryRowInRowOrder) {
    // Both directions of 1-2, a loop at 3, an isolated 4 and an edge to 99, which is no loaded node.
    const auto node_rows = nodes({1, 2, 3, 4});
    const auto edge_rows = edges({{1, 2}, {2, 1}, {3, 3}, {2, 99}});
    const AnalysisGraph graph = build_analysis_graph(node_rows, edge_rows);

    // loaded_count counts the four node rows and edge_rows all four edge rows, the mirror pair and
    // the loop included.
    EXPECT_EQ(graph.loaded_count(), 4u);
    EXPECT_EQ(graph.edge_rows(), 4u);
    // Each row appends each end to the other's list, so 1-2 and 2-1 give 1 the list {2, 2}, the
    // loop lists 3 twice at 3, and 99 gets a list of its own, {2}.
    const std::map<int64_t, std::vector<int64_t>> want = {
        {1, {2, 2}}, {2, {1, 1, 99}}, {3, {3, 3}}, {4, {}}, {99, {2}},
    };
    EXPECT_EQ(adjacency(graph), want);
    EXPECT_EQ(graph.id(4), 99);  // edge-only ids come after the loaded nodes
}

TEST(AnalysisGraph, ManyIdsGrowTheNumbering) {
    // Far more edge-only ids than loaded nodes, with ids spread over the whole 64-bit range.
    std::vector<NodeData> node_rows = nodes({0});
    std::vector<EdgeEnds> edge_rows;
    // Edge i joins multiples i - 1 and i of the stride 0x3FFFFFFFFFFF, a chain from 0 to 5000
    // strides, which stays below 2^59 and so inside int64_t.
    for (int64_t i = 1; i <= 5000; ++i) edge_rows.push_back(edge((i - 1) * 0x3FFFFFFFFFFFLL, i * 0x3FFFFFFFFFFFLL));
    const AnalysisGraph graph = build_analysis_graph(node_rows, edge_rows);
    // Node 0 is the only loaded node; the 5000 other ids come from edges only, and index i must
    // hold i strides.
    ASSERT_EQ(graph.id_count(), 5001u);
    for (size_t index = 0; index < graph.id_count(); ++index) {
        EXPECT_EQ(graph.id(index), static_cast<int64_t>(index) * 0x3FFFFFFFFFFFLL);
        // The two chain ends have one neighbour, every inner id two.
        EXPECT_EQ(graph.degree(index), index == 0 || index == 5000 ? 1u : 2u);
    }
    // One component of 5001 shows the search crosses edge-only ids from the single loaded start.
    const auto components = find_connected_components(graph);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].size, 5001u);
}

TEST(GraphStatistics, DegreesCountEveryRowEnd) {
    struct Case {
        const char* name;
        std::vector<NodeData> nodes;
        std::vector<EdgeEnds> edges;
        GraphStatistics want;
    };
    // Hub 10 has five edges and hub 20 four, given in either direction; the ten loops at 30 give
    // it degree 20, as each row counts at both ends; the leaves 11 to 15 and 21 to 24 are
    // edge-only ids.
    std::vector<EdgeEnds> hubs = edges({{10, 11}, {10, 12}, {13, 10}, {10, 14}, {10, 15}, {20, 21}, {20, 22}, {20, 23}, {24, 20}});
    for (int i = 0; i < 10; ++i) hubs.push_back(edge(30, 30));
    // The average is twice the edge rows over the node rows, as 2 × 19 / 3 for the hubs and 2 × 1
    // / 4 = 0.5 for the repeated rows, while dead ends, the distribution and highly connected
    // nodes also count edge-only ids; with no node rows the average stays unset.
    const Case cases[] = {
        {"a road stored both ways", nodes({1, 2}), edges({{1, 2}, {2, 1}}),
         {.total_nodes = 2, .total_edges = 2, .avg_node_degree = 2.0, .degree_distribution = {{2, 2}}}},
        {"isolated node, loop and an edge end that is no loaded node", nodes({1, 2, 3, 4}),
         edges({{1, 2}, {2, 1}, {3, 3}, {2, 99}}),
         {.total_nodes = 4,
          .total_edges = 4,
          .avg_node_degree = 2.0,
          .isolated_nodes = 1,
          .dead_ends = 1,
          .degree_distribution = {{0, 1}, {1, 1}, {2, 2}, {3, 1}}}},
        {"repeated node rows count each", nodes({5, 5, 6, 6}), edges({{6, 7}}),
         {.total_nodes = 4,
          .total_edges = 1,
          .avg_node_degree = 0.5,
          .isolated_nodes = 2,
          .dead_ends = 2,
          .degree_distribution = {{0, 2}, {1, 2}}}},
        {"more than four is highly connected", nodes({10, 20, 30}), hubs,
         {.total_nodes = 3,
          .total_edges = 19,
          .avg_node_degree = 38.0 / 3.0,
          .dead_ends = 9,
          .highly_connected_nodes = 2,
          .degree_distribution = {{1, 9}, {4, 1}, {5, 1}, {20, 1}}}},
        {"no rows", {}, {}, {}},
        {"edges without loaded nodes", {}, edges({{1, 2}}),
         {.total_edges = 1, .dead_ends = 2, .degree_distribution = {{1, 2}}}},
    };
    for (const Case& c : cases) {
        const GraphStatistics stats = calculate_graph_statistics(build_analysis_graph(c.nodes, c.edges));
        EXPECT_EQ(stats, c.want) << c.name;
    }
}

// A row whose length is no road's is no edge, as for calculate: it joins nothing and counts in no
// figure, so node 7, joined to node 6 only by such rows, stands alone. Zero-length connectors are
// roads.
TEST(GraphStatistics, RowsThatAreNoRoadsJoinNothing) {
    struct Row {
        int64_t from, to;
        float length_m;
    };
    // Zero and negative zero are road lengths, NaN and a negative length are not, so only the two
    // 1-6 rows reach rows.roads.
    const Row loaded[] = {{1, 6, 0.0f}, {6, 1, -0.0f}, {6, 7, std::numeric_limits<float>::quiet_NaN()}, {7, 6, -5.0f}};
    EdgeRows rows;
    for (const Row& row : loaded) {
        tarvel_routing::database::EdgeData edge;
        edge.from_node = row.from;
        edge.to_node = row.to;
        edge.distance_m = row.length_m;
        // take counts every row in loaded but keeps only road rows, hence loaded is 4 while the
        // graph sees two edges.
        rows.take(edge);
    }
    EXPECT_EQ(rows.loaded, 4u);

    const AnalysisGraph graph = build_analysis_graph(nodes({1, 6, 7}), rows.roads);
    // Nodes 1 and 6 each get degree 2 from the stored pair and 7 stays at 0, so the average is 2 ×
    // 2 / 3.
    const GraphStatistics want{.total_nodes = 3,
                               .total_edges = 2,
                               .avg_node_degree = 4.0 / 3.0,
                               .isolated_nodes = 1,
                               .degree_distribution = {{0, 1}, {2, 2}}};
    EXPECT_EQ(calculate_graph_statistics(graph), want);
    EXPECT_THAT(members(find_connected_components(graph)), ElementsAre(ElementsAre(1, 6), ElementsAre(7)));
}

TEST(ConnectedComponents, BreadthFirstFromLoadedNodesLargestFirst) {
    // From 1 the search takes 1's list in row order (4, 2), then 4's, then 2's.
    const auto node_rows = nodes({1, 2, 3, 4, 5, 6});
    // The last row, 4-1, is appended after the others in both lists, so it changes no discovery
    // order: 1, then 4 and 2, then 3 from 4's list and 5 from 2's.
    const auto edge_rows = edges({{1, 4}, {1, 2}, {4, 3}, {5, 2}, {6, 99}, {77, 78}, {4, 1}});
    const auto components = find_connected_components(build_analysis_graph(node_rows, edge_rows));
    // 99 joins the component of 6; 77 and 78 reach no loaded node and belong to none.
    EXPECT_THAT(members(components), ElementsAre(ElementsAre(1, 4, 2, 3, 5), ElementsAre(6, 99)));
    // Ids are given in discovery order, before the sort by size, so here they match the positions.
    EXPECT_THAT(discovery_ids(components), ElementsAre(0, 1));
}

TEST(ConnectedComponents, EqualSizesStayInDiscoveryOrder) {
    // Chains of 5, 9 and 5 nodes found in that order, then 40 isolated nodes (enough that an
    // unstable sort would mix them).
    std::vector<NodeData> node_rows;
    std::vector<EdgeEnds> edge_rows;
    int64_t id = 100;
    for (const int length : {5, 9, 5}) {
        for (int i = 0; i < length; ++i) {
            node_rows.push_back({id + i, 0.0, 0.0});
            if (i > 0) edge_rows.push_back(edge(id + i - 1, id + i));
        }
        id += 100;
    }
    for (int64_t i = 0; i < 40; ++i) node_rows.push_back({400 + i, 0.0, 0.0});
    const auto components = find_connected_components(build_analysis_graph(node_rows, edge_rows));
    // The chain of 9 was found second, so it leads with id 1; the chains of 5 keep ids 0 and 2 in
    // that order, and the isolated nodes follow with ids 3 to 42.
    std::vector<uint64_t> want_ids = {1, 0, 2};
    for (uint64_t i = 3; i < 43; ++i) want_ids.push_back(i);
    EXPECT_EQ(discovery_ids(components), want_ids);
    const auto lists = members(components);
    ASSERT_EQ(lists.size(), 43u);
    EXPECT_THAT(lists[0], ElementsAre(200, 201, 202, 203, 204, 205, 206, 207, 208));
    EXPECT_THAT(lists[1], ElementsAre(100, 101, 102, 103, 104));
    EXPECT_THAT(lists[2], ElementsAre(300, 301, 302, 303, 304));
    // The last isolated node found stays last among the equal sizes.
    EXPECT_THAT(lists[42], ElementsAre(439));
}

namespace {

// Components at positions 0 {1, 2, 3}, 1 {4, 5} and 2 {6, 7}.
const std::vector<Component> kComponents = {
    {.id = 2, .size = 3, .node_ids = {1, 2, 3}},
    {.id = 0, .size = 2, .node_ids = {4, 5}},
    {.id = 1, .size = 2, .node_ids = {6, 7}},
};

const RoutePoints kPoints{.start_lat = 47.1, .start_lon = 8.1, .end_lat = 47.2, .end_lon = 8.2};

struct LookupCall {
    double lat, lon, radius_m;
    Area area;
};

// Answers the start point with `start` and the end point with `end`, noting every call.
NearNodesLookup fake_lookup(std::vector<int64_t> start, std::vector<int64_t> end, std::vector<LookupCall>* calls) {
    // Tells the points apart by latitude alone, which works as the two route points differ in
    // latitude; the id lists are copied into the lambda, while calls points at the test's vector.
    return [=](double lat, double lon, double radius_m, const Area& area) -> Result<std::vector<NodeData>> {
        calls->push_back({lat, lon, radius_m, area});
        std::vector<NodeData> found;
        for (const int64_t id : lat == kPoints.start_lat ? start : end) found.push_back({id, lat, lon});
        return found;
    };
}

}  // namespace

TEST(CoordinateAnalysis, LocatesTheNearNodesAmongTheComponents) {
    struct Case {
        const char* name;
        std::vector<int64_t> start, end;
        CoordinateAnalysis want;
    };
    // Each expected value gives the start's component position, the end's, whether one component
    // holds near nodes of both, and how many nodes lie near each point. A point takes the lowest
    // position among its near nodes: start {5, 6} spans positions 1 and 2 and gives 1, while 6 and
    // 7 sharing position 2 sets the flag; a near id in no component leaves the position empty but
    // still counts.
    const Case cases[] = {
        {"both in the largest", {2, 4}, {3}, {0, 0, true, 2, 1}},
        {"different components", {4}, {6, 7}, {1, 2, false, 1, 2}},
        {"shared component need not be the largest of either", {5, 6}, {7, 1}, {1, 0, true, 2, 2}},
        {"nothing near the start", {}, {1}, {std::nullopt, 0, false, 0, 1}},
        {"near nodes outside every component still count", {999}, {998, 5}, {std::nullopt, 1, false, 1, 2}},
        {"same node near both", {6}, {6}, {2, 2, true, 1, 1}},
    };
    const Area area = BoundingBox{8.0, 47.0, 8.3, 47.3};
    for (const Case& c : cases) {
        std::vector<LookupCall> calls;
        const auto analysis = analyze_coordinates(fake_lookup(c.start, c.end, &calls), kPoints, kComponents, area);
        ASSERT_TRUE(analysis) << c.name;
        EXPECT_EQ(*analysis, c.want) << c.name;
        // One lookup per point, start first, each with a 30 m radius and the given area.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].lat, 47.1);
        EXPECT_EQ(calls[0].lon, 8.1);
        EXPECT_EQ(calls[1].lat, 47.2);
        EXPECT_EQ(calls[1].lon, 8.2);
        for (const LookupCall& call : calls) {
            EXPECT_EQ(call.radius_m, 30.0);
            ASSERT_TRUE(call.area);
            EXPECT_EQ(call.area->max_lat, 47.3);
        }
    }
}

TEST(CoordinateAnalysis, LookupErrorEndsTheAnalysisUnchanged) {
    int calls = 0;
    // The second call, for the end point, fails, so the start's result is dropped and the error
    // arrives with its context chain outermost first.
    const NearNodesLookup failing_end = [&](double, double, double, const Area&) -> Result<std::vector<NodeData>> {
        if (++calls == 2) return std::unexpected(Error("connection reset").context("Failed to query routable nodes near point"));
        return std::vector<NodeData>{{1, 0.0, 0.0}};
    };
    const auto analysis = analyze_coordinates(failing_end, kPoints, kComponents, std::nullopt);
    ASSERT_FALSE(analysis);
    EXPECT_THAT(analysis.error().chain(), ElementsAre("Failed to query routable nodes near point", "connection reset"));
}

namespace {

// Database queries answered from rows in memory; each call is noted by name.
struct FakeNetwork {
    Result<std::vector<NodeData>> nodes = ::nodes({1, 2, 3, 4, 5});
    // Three rows loaded and all three kept as roads.
    Result<EdgeRows> edges = EdgeRows{3, ::edges({{1, 2}, {2, 1}, {3, 4}})};
    Result<WayStatistics> ways = WayStatistics{3, 3, 2.5, 1};
    Result<OneWayStatistics> oneway = OneWayStatistics{1, 2, 3};
    Result<std::vector<IntersectionNode>> intersections = std::vector<IntersectionNode>(2);
    Result<std::vector<NodeData>> near = ::nodes({3});
    std::vector<std::string> calls;
    std::vector<Area> areas;

    NetworkQueries queries() {
        auto answer = [this](const char* name, const auto& rows) {
            // rows refers to the member, so a change made by a case's prepare is returned, and the
            // FakeNetwork must outlive the queries.
            return [this, name, &rows](const Area& area) {
                calls.push_back(name);
                areas.push_back(area);
                return rows;
            };
        };
        return {
            .load_nodes = answer("nodes", nodes),
            .load_edges = answer("edges", edges),
            .load_way_statistics = answer("ways", ways),
            .load_oneway_statistics = answer("oneway", oneway),
            .load_intersection_nodes = answer("intersections", intersections),
            .find_routable_nodes_near = [this](double, double, double, const Area& area) {
                calls.push_back("near");
                areas.push_back(area);
                return near;
            },
        };
    }
};

Result<std::vector<NodeData>> query_error(const char* context) { return std::unexpected(Error("server closed").context(context)); }

}  // namespace

TEST(AnalyzeGraph, RunsTheStepsInOrderAndGathersTheResult) {
    FakeNetwork network;
    const Area area = BoundingBox{7.9, 46.9, 8.3, 47.3};
    CapturedLog log("info");
    // With an area and route points every step runs: five loads, then one near-node lookup per
    // point.
    const auto result = analyze_graph(network.queries(), area, kPoints);
    ASSERT_TRUE(result);

    EXPECT_THAT(network.calls, ElementsAre("nodes", "edges", "ways", "oneway", "intersections", "near", "near"));
    for (const Area& seen : network.areas) {
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->min_lon, 7.9);
    }
    EXPECT_THAT(log.lines(), ElementsAre(" INFO trassel::analysis: Starting graph analysis...",
                                         " INFO trassel::analysis: Loading nodes and edges from database...",
                                         " INFO trassel::analysis: Loaded 5 nodes and 3 edges",
                                         " INFO trassel::analysis: Building analysis graph...",
                                         " INFO trassel::analysis: Calculating graph statistics...",
                                         " INFO trassel::analysis: Finding connected components...",
                                         " INFO trassel::analysis: Loading way statistics...",
                                         " INFO trassel::analysis: Loading one-way road statistics...",
                                         " INFO trassel::analysis: Loading intersection nodes...",
                                         " INFO trassel::analysis: Analyzing coordinates..."));

    // Edges 1-2 both ways and 3-4 leave 5 isolated, giving components {1, 2}, {3, 4} and {5}; the
    // near node 3 of both points lies in position 1, hence {1, 1, true, 1, 1}.
    EXPECT_EQ(result->graph_stats.total_nodes, 5u);
    EXPECT_EQ(result->graph_stats.isolated_nodes, 1u);
    EXPECT_THAT(members(result->components), ElementsAre(ElementsAre(1, 2), ElementsAre(3, 4), ElementsAre(5)));
    EXPECT_EQ(result->way_stats, (WayStatistics{3, 3, 2.5, 1}));
    EXPECT_EQ(result->oneway_stats, (OneWayStatistics{1, 2, 3}));
    // The count is the number of intersection rows, here two default ones.
    EXPECT_EQ(result->intersection_count, 2u);
    EXPECT_EQ(result->coordinate_analysis, (CoordinateAnalysis{1, 1, true, 1, 1}));
}

TEST(AnalyzeGraph, WithoutRoutePointsNoCoordinateAnalysis) {
    FakeNetwork network;
    CapturedLog log("info");
    // Without route points the near-node lookups are skipped, and a missing area reaches every
    // query as an empty area.
    const auto result = analyze_graph(network.queries(), std::nullopt, std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->coordinate_analysis);
    EXPECT_THAT(network.calls, ElementsAre("nodes", "edges", "ways", "oneway", "intersections"));
    for (const Area& seen : network.areas) EXPECT_FALSE(seen);
    EXPECT_THAT(log.lines(), ::testing::Not(::testing::Contains(" INFO trassel::analysis: Analyzing coordinates...")));
}

TEST(AnalyzeGraph, FailuresEndTheAnalysis) {
    const std::string no_nodes =
        "No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.";
    const std::string no_edges =
        "No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges table is "
        "populated (use vantrel).";
    struct Case {
        const char* name;
        void (*prepare)(FakeNetwork&);
        std::vector<std::string> want_chain;
        std::vector<std::string> want_calls;
    };
    // Empty node or edge results fail with advice text; the edge query runs even after an empty or
    // failing node query, so both loads happen before either is judged, and with both empty the
    // node message wins. Each later failure stops the steps after it.
    const Case cases[] = {
        {"neither nodes nor edges", [](FakeNetwork& n) {
             n.nodes = {};
             n.edges = {};
         }, {no_nodes}, {"nodes", "edges"}},
        {"nodes but no edges", [](FakeNetwork& n) { n.edges = {}; }, {no_edges}, {"nodes", "edges"}},
        {"node query fails", [](FakeNetwork& n) { n.nodes = query_error("Failed to query nodes"); },
         {"Failed to query nodes", "server closed"}, {"nodes", "edges"}},
        {"edge query fails",
         [](FakeNetwork& n) { n.edges = std::unexpected(Error("server closed").context("Failed to query routing edges")); },
         {"Failed to query routing edges", "server closed"}, {"nodes", "edges"}},
        {"way statistics fail",
         [](FakeNetwork& n) { n.ways = std::unexpected(Error("server closed").context("Failed to query way statistics")); },
         {"Failed to query way statistics", "server closed"}, {"nodes", "edges", "ways"}},
        {"one-way statistics fail",
         [](FakeNetwork& n) { n.oneway = std::unexpected(Error("server closed").context("Failed to query one-way statistics")); },
         {"Failed to query one-way statistics", "server closed"}, {"nodes", "edges", "ways", "oneway"}},
        {"intersections fail",
         [](FakeNetwork& n) {
             n.intersections = std::unexpected(Error("server closed").context("Failed to query intersection nodes"));
         },
         {"Failed to query intersection nodes", "server closed"}, {"nodes", "edges", "ways", "oneway", "intersections"}},
        {"near-node lookup fails", [](FakeNetwork& n) { n.near = query_error("Failed to query routable nodes near point"); },
         {"Failed to query routable nodes near point", "server closed"},
         {"nodes", "edges", "ways", "oneway", "intersections", "near"}},
    };
    for (const Case& c : cases) {
        FakeNetwork network;
        c.prepare(network);
        // No area is given but route points are, so the near lookups still run, without an area.
        const auto result = analyze_graph(network.queries(), std::nullopt, kPoints);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().chain(), c.want_chain) << c.name;
        EXPECT_EQ(network.calls, c.want_calls) << c.name;
    }
}
