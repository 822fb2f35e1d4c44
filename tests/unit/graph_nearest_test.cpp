// Nearest-node searches over the graph file's grid.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graph_test_util.hpp"
#include "tarvel_routing/support/geo.hpp"

using namespace tarvel_routing;
using namespace test_support;
using graph_test::open_content;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Degrees of longitude for `metres` at latitude `lat` (near enough for placing nodes).
double east_deg(double lat, double metres) {
    return metres / (spatial::kEarthRadiusM * spatial::kDegToRad * std::cos(lat * spatial::kDegToRad));
}

// Nodes without edges in an explicit grid: rows × cols cells of `cell` degrees from (0, 0).
GraphContent grid_graph(std::vector<GraphNode> nodes, float cell, uint32_t rows, uint32_t cols) {
    GraphContent content;
    content.version = 5;
    content.nodes = std::move(nodes);
    content.grid = ExplicitGrid{.cell_size_deg = cell, .min_lat = 0.0f, .min_lon = 0.0f, .rows = rows, .cols = cols};
    return content;
}

double distance_to(const MappedGraph& g, uint32_t n, double lat, double lon) {
    const NodeLatLon p = g.node_lat_lon(n);
    return spatial::haversine_m(lat, lon, p.lat, p.lon);
}

// Accepts every node and remembers which ones it was asked about.
struct Recorder {
    std::vector<uint32_t>* seen;
    bool operator()(uint32_t n) const {
        seen->push_back(n);
        return true;
    }
};

const auto kAll = [](uint32_t) { return true; };

}  // namespace

TEST(GraphNearest, HomeCellNodeInsideItsBorderEndsTheSearch) {
    // The query lies 80 m west of its cell's east border.
    const double lat = 0.015;
    const double lon = 0.02 - east_deg(lat, 80);
    const float home_50 = static_cast<float>(lon - east_deg(lat, 50));
    const float home_120 = static_cast<float>(lon - east_deg(lat, 120));
    const float east_100 = static_cast<float>(lon + east_deg(lat, 100));
    const float east_110 = static_cast<float>(lon + east_deg(lat, 110));
    TempDir dir;

    {
        const auto graph = open_content(dir, grid_graph({{0.015f, home_50, 1}, {0.015f, east_110, 2}}, 0.01f, 3, 3));
        ASSERT_TRUE(graph.has_value());
        std::vector<uint32_t> seen;
        const auto best = graph->find_nearest(Recorder{&seen}, lat, lon, 2000);
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(*best, (NodeDistance{0, distance_to(*graph, 0, lat, lon)}));
        EXPECT_NEAR(best->distance_m, 50, 0.1);
        EXPECT_THAT(seen, ElementsAre(0));
    }
    {
        const auto graph = open_content(dir, grid_graph({{0.015f, home_120, 1}, {0.015f, east_100, 2}}, 0.01f, 3, 3));
        ASSERT_TRUE(graph.has_value());
        const auto best = graph->find_nearest(kAll, lat, lon, 2000);
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(best->node, 1u);
        EXPECT_NEAR(best->distance_m, 100, 0.1);
        EXPECT_THAT(graph->find_within(kAll, lat, lon, 2000),
                    ElementsAre(NodeDistance{1, distance_to(*graph, 1, lat, lon)},
                                NodeDistance{0, distance_to(*graph, 0, lat, lon)}));
    }
}

TEST(GraphNearest, LimitIsInclusive) {
    TempDir dir;
    const auto graph = open_content(dir, grid_graph({{0.012f, 0.013f, 1}, {0.0251f, 0.0252f, 2}}, 0.01f, 3, 3));
    ASSERT_TRUE(graph.has_value());
    const double lat = 0.015;
    const double lon = 0.015;
    const double d = distance_to(*graph, 0, lat, lon);
    EXPECT_EQ(graph->find_nearest(kAll, lat, lon, d), (NodeDistance{0, d}));
    EXPECT_THAT(graph->find_within(kAll, lat, lon, d), ElementsAre(NodeDistance{0, d}));
    EXPECT_EQ(graph->find_nearest(kAll, lat, lon, d - 0.001), std::nullopt);
    EXPECT_THAT(graph->find_within(kAll, lat, lon, d - 0.001), IsEmpty());
    // The node two cells away is found once the limit reaches it.
    EXPECT_THAT(graph->find_within(kAll, lat, lon, 2000),
                ElementsAre(NodeDistance{0, d}, NodeDistance{1, distance_to(*graph, 1, lat, lon)}));
}

TEST(GraphNearest, QueriesOutsideTheGridFindNothing) {
    TempDir dir;
    // Node 0 sits 11 m inside the grid's west edge, node 1 near its north-east corner.
    const auto graph = open_content(dir, grid_graph({{0.005f, 0.0001f, 1}, {0.0299f, 0.0299f, 2}}, 0.01f, 3, 3));
    ASSERT_TRUE(graph.has_value());
    struct Case {
        double lat;
        double lon;
    } cases[] = {{0.005, -0.0001}, {-0.0001, 0.005}, {0.0301, 0.0299}, {0.0299, 0.0301}, {kNaN, 0.005}, {0.005, kNaN}};
    for (const auto& c : cases) {
        EXPECT_EQ(graph->find_nearest(kAll, c.lat, c.lon, 5000), std::nullopt) << c.lat << " " << c.lon;
        EXPECT_THAT(graph->find_within(kAll, c.lat, c.lon, 5000), IsEmpty()) << c.lat << " " << c.lon;
    }
}

TEST(GraphNearest, EqualDistanceTies) {
    TempDir dir;
    {
        // Same point twice in one cell: the one stored first wins and leads the list.
        GraphContent content = grid_graph({{0.5f, 0.5f, 1}, {0.5f, 0.5f, 2}}, 1.0f, 1, 1);
        content.grid->cell_index = std::vector<uint32_t>{0, 2};
        content.grid->cell_nodes = std::vector<uint32_t>{1, 0};
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value());
        EXPECT_EQ(graph->find_nearest(kAll, 0.25, 0.25, 1e6)->node, 1u);
        const auto within = graph->find_within(kAll, 0.25, 0.25, 1e6);
        ASSERT_EQ(within.size(), 2u);
        EXPECT_EQ(within[0].node, 1u);
        EXPECT_EQ(within[1].node, 0u);
    }
    {
        // Query in the middle of cell 1 of a row of three: the cells west and east have equal
        // bounds, so the smaller column is taken first.
        const auto graph = open_content(dir, grid_graph({{0.5f, 2.25f, 1}, {0.5f, 0.75f, 2}}, 1.0f, 1, 3));
        ASSERT_TRUE(graph.has_value());
        EXPECT_EQ(graph->find_nearest(kAll, 0.5, 1.5, 1e6)->node, 1u);
        const auto within = graph->find_within(kAll, 0.5, 1.5, 1e6);
        ASSERT_EQ(within.size(), 2u);
        EXPECT_EQ(within[0].distance_m, within[1].distance_m);
        EXPECT_EQ(within[0].node, 1u);
        EXPECT_EQ(within[1].node, 0u);
    }
    {
        // A home-cell node on its west edge against a node on the east neighbour's west edge.
        const auto graph = open_content(dir, grid_graph({{0.5f, 2.0f, 1}, {0.5f, 1.0f, 2}}, 1.0f, 1, 3));
        ASSERT_TRUE(graph.has_value());
        EXPECT_EQ(graph->find_nearest(kAll, 0.5, 1.5, 1e6)->node, 1u);
        const auto within = graph->find_within(kAll, 0.5, 1.5, 1e6);
        ASSERT_EQ(within.size(), 2u);
        EXPECT_EQ(within[0].node, 1u);
        EXPECT_EQ(within[1].node, 0u);
    }
}

TEST(GraphNearest, PredicateRejectsNodesHoweverClose) {
    TempDir dir;
    // Node 0 is right at the query but has no edges; nodes 1 ⇄ 2 are routable.
    GraphContent content = grid_graph({{0.015f, 0.015f, 1}, {0.0152f, 0.0152f, 2}, {0.0154f, 0.0154f, 3}}, 0.01f, 3, 3);
    content.edges = {{.source = 1, .target = 2}, {.source = 2, .target = 1}};
    const auto graph = open_content(dir, content);
    ASSERT_TRUE(graph.has_value());
    const auto routable = [&](uint32_t n) { return graph->is_routable(n); };
    EXPECT_EQ(graph->find_nearest(routable, 0.015, 0.015, 5000)->node, 1u);
    const auto within = graph->find_within(routable, 0.015, 0.015, 5000);
    ASSERT_EQ(within.size(), 2u);
    EXPECT_EQ(within[0].node, 1u);
    EXPECT_EQ(within[1].node, 2u);
    // Nothing acceptable within the limit: both searches agree.
    EXPECT_THAT(graph->find_within(routable, 0.015, 0.015, 20), IsEmpty());
    EXPECT_EQ(graph->find_nearest(routable, 0.015, 0.015, 20), std::nullopt);
}

TEST(GraphNearest, UnsearchableGridsAndBrokenCellsFindOnlyRealNodes) {
    TempDir dir;
    const GraphContent base = grid_graph({{0.5f, 0.5f, 1}, {0.6f, 0.6f, 2}}, 1.0f, 1, 1);
    const GraphLayout layout = plan_graph_layout(base);
    const float inf = std::numeric_limits<float>::infinity();
    for (const Patch& patch :
         {Patch::f32(header_field::cell_size_deg, std::numeric_limits<float>::quiet_NaN()),
          Patch::f32(header_field::cell_size_deg, 0.0f), Patch::f32(header_field::cell_size_deg, inf),
          Patch::f32(header_field::grid_min_lat, -inf)}) {
        GraphContent content = base;
        content.patches = {patch};
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value());
        EXPECT_EQ(graph->find_nearest(kAll, 0.5, 0.5, 1e6), std::nullopt);
        EXPECT_THAT(graph->find_within(kAll, 0.5, 0.5, 1e6), IsEmpty());
    }
    // Cell index past the cell-node array, and a cell node naming no node.
    GraphContent content = base;
    content.patches = {Patch::u32(layout.cell_index + 4, 1000), Patch::u32(layout.cell_nodes, 7)};
    const auto graph = open_content(dir, content);
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(graph->find_nearest(kAll, 0.5, 0.5, 1e6)->node, 1u);
    EXPECT_THAT(graph->find_within(kAll, 0.5, 0.5, 1e6),
                ElementsAre(NodeDistance{1, distance_to(*graph, 1, 0.5, 0.5)}));
    // A falling cell index gives an empty cell.
    content.patches = {Patch::u32(layout.cell_index, 2), Patch::u32(layout.cell_index + 4, 1)};
    const auto falling = open_content(dir, content);
    ASSERT_TRUE(falling.has_value());
    EXPECT_EQ(falling->find_nearest(kAll, 0.5, 0.5, 1e6), std::nullopt);
}

TEST(GraphNearest, DistanceToTheHomeCellBorder) {
    struct Case {
        double lat;
        double lon;
        double expected;
    } cases[] = {
        {0.5, 1.3, spatial::haversine_m(0.5, 1.3, 0.5, 1.0)},    // west edge
        {0.9, 1.5, spatial::haversine_m(0.9, 1.5, 1.0, 1.5)},    // north edge
        {0.05, 1.5, spatial::haversine_m(0.05, 1.5, 0.0, 1.5)},  // south edge
        {0.5, 1.95, spatial::haversine_m(0.5, 1.95, 0.5, 2.0)},  // east edge
        {0.0, 1.5, 0.0},                                         // on the border
    };
    for (const auto& c : cases)
        EXPECT_EQ(graph::dist_query_inside_cell_to_boundary_m(c.lat, c.lon, 0.0, 1.0, 1.0, 2.0), c.expected)
            << c.lat << " " << c.lon;
}
