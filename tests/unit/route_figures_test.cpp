// Distance, elevation profile, positions and estimated time of a found route.

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "route_figures.hpp"
#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/json.hpp"

namespace trassel {

// [lon, lat, elevation or -] in failure messages.
inline void PrintTo(const RoutePosition& position, std::ostream* out) {
    *out << "[" << position.lon << ", " << position.lat << ", ";
    if (position.elevation_m)
        *out << *position.elevation_m << "]";
    else
        *out << "-]";
}

}  // namespace trassel

using namespace trassel;
using namespace tarvel_routing;
using database::EdgeData;
using test_support::GraphContent;
using test_support::TempDir;

namespace {

// Search-graph nodes of `calculate`: 1 → 2 is 0.01° of longitude east, 2 → 3 0.01° north; node 4
// is not in the graph.
PathGraph search_graph() {
    PathGraph graph;
    graph.add_node(1, 47.0f, 8.0f);
    graph.add_node(2, 47.0f, 8.01f);
    graph.add_node(3, 47.01f, 8.01f);
    graph.add_node(5, 47.02f, 8.01f);
    return graph;
}

const PathGraph lookup = search_graph();

EdgeData row(int64_t from, int64_t to, std::optional<float> from_elev, std::optional<float> to_elev,
             float distance = 1000.0f, std::string highway = "residential") {
    EdgeData edge;
    edge.from_node = from;
    edge.to_node = to;
    edge.distance_m = distance;
    edge.highway_type = std::move(highway);
    edge.from_elevation_m = from_elev;
    edge.to_elevation_m = to_elev;
    return edge;
}

RoutingProfile profile(std::string_view name) { return RoutingProfile::by_name_with_config(name, EvConfig{}); }

// 0.01° of longitude at 47° and of latitude, on the 12742.0176 km sphere.
constexpr double kEastM = 758.3;
constexpr double kNorthM = 1111.95;

}  // namespace

TEST(CalculateRouteFigures, DistanceElevationAndPositions) {
    std::vector<EdgeData> edges = {
        row(1, 2, 0.0f, 0.0f, 5.0f, "motorway"),  // replaced by the later row of the same pair
        row(1, 2, 400.0f, 432.15f, 758.0f),
        row(2, 3, 432.15f, 420.0f),
        row(3, 4, 420.0f, 410.0f, 100.0f),
    };
    const std::vector<int64_t> route{1, 2, 3, 4, 5};
    const RouteFigures figures = calculate_route_figures(route, lookup, edges, profile("car-fast"));

    // Segments touching node 4 add neither distance nor a position.
    EXPECT_NEAR(figures.total_distance_m, kEastM + kNorthM, 0.5);
    ASSERT_EQ(figures.positions.size(), 3u);
    EXPECT_EQ(figures.positions[0], (RoutePosition{8.0f, 47.0f, 400.0f}));
    EXPECT_EQ(figures.positions[1], (RoutePosition{8.01f, 47.0f, json::round_to(432.15f, 1)}));
    EXPECT_EQ(figures.positions[2], (RoutePosition{8.01f, 47.01f, 420.0f}));
    EXPECT_DOUBLE_EQ(figures.total_ascent_m, static_cast<double>(432.15f - 400.0f));
    EXPECT_DOUBLE_EQ(figures.total_descent_m, static_cast<double>(432.15f - 420.0f));
    // The range keeps the stored 32-bit values; only positions and documents round.
    EXPECT_EQ(figures.elevation, (ElevationRange{400.0f, 432.15f}));

    // Residential at 30 km/h: 758 m, 1000 m and the 100 m of the row to the missing node.
    ASSERT_TRUE(figures.estimated_time_s.has_value());
    const double expected = static_cast<double>(758.0f / 1000.0f / 30.0f * 3600.0f) +
                            static_cast<double>(1000.0f / 1000.0f / 30.0f * 3600.0f) +
                            static_cast<double>(100.0f / 1000.0f / 30.0f * 3600.0f);
    EXPECT_DOUBLE_EQ(*figures.estimated_time_s, expected);
}

TEST(CalculateRouteFigures, MissingElevationsAndRows) {
    std::vector<EdgeData> edges = {row(1, 2, 400.0f, std::nullopt), row(3, 5, 500.0f, 510.0f)};
    const std::vector<int64_t> route{1, 2, 3, 5};
    const RouteFigures figures = calculate_route_figures(route, lookup, edges, profile("car-fast"));
    // The first node takes its elevation from the row leaving it; the half-known row adds nothing,
    // and the segment without a row keeps its distance.
    ASSERT_EQ(figures.positions.size(), 4u);
    EXPECT_EQ(figures.positions[0].elevation_m, 400.0f);
    EXPECT_EQ(figures.positions[1].elevation_m, std::nullopt);
    EXPECT_EQ(figures.positions[2].elevation_m, std::nullopt);
    EXPECT_EQ(figures.positions[3].elevation_m, 510.0f);
    EXPECT_NEAR(figures.total_distance_m, kEastM + 2 * kNorthM, 1.0);
    EXPECT_EQ(figures.total_ascent_m, 10.0);
    EXPECT_EQ(figures.total_descent_m, 0.0);
    EXPECT_EQ(figures.elevation, (ElevationRange{400.0f, 510.0f}));

    // No row leaves the first node: no elevation anywhere.
    const std::vector<int64_t> start_at_two{2, 3};
    const RouteFigures plain = calculate_route_figures(start_at_two, lookup, edges, profile("car-fast"));
    EXPECT_EQ(plain.elevation, std::nullopt);
    EXPECT_EQ(plain.positions, (std::vector<RoutePosition>{{8.01f, 47.0f, std::nullopt}, {8.01f, 47.01f, std::nullopt}}));
    EXPECT_EQ(plain.estimated_time_s, 0.0);
}

TEST(CalculateRouteFigures, EstimatedTimeOnlyForTheTimeProfile) {
    std::vector<EdgeData> edges = {row(1, 2, std::nullopt, std::nullopt, 1000.0f, "motorway"),
                                   row(2, 3, std::nullopt, std::nullopt, 1000.0f, "residential")};
    edges[1].is_toll = true;
    edges[1].country_code = "AT";
    const std::vector<int64_t> route{1, 2, 3};
    EXPECT_EQ(calculate_route_figures(route, lookup, edges, profile("car-short")).estimated_time_s, std::nullopt);
    EXPECT_EQ(calculate_route_figures(route, lookup, edges, profile("ev-default")).estimated_time_s, std::nullopt);

    // An impassable (avoided toll) row adds nothing.
    RoutingProfile avoiding = profile("car-fast").with_toll_overrides(std::vector<std::string>{"at"}, std::nullopt, false);
    EXPECT_EQ(calculate_route_figures(route, lookup, edges, avoiding).estimated_time_s,
              static_cast<double>(1000.0f / 1000.0f / 130.0f * 3600.0f));
}

// Each segment's figures come from the row whose cost the search graph holds: the last row of the
// pair that the profile allows. A later row that it forbids, or one that is no road, changes no
// figure, and one leaving the first node (towards a smaller id than the road) gives it no
// elevation.
TEST(CalculateRouteFigures, RowsTheSearchLeavesOutGiveNoFigure) {
    struct Case {
        const char* name;
        void (*forbid)(EdgeData&);
        RoutingProfile profile;
    };
    const Case cases[] = {
        {"no road", [](EdgeData& e) { e.distance_m = std::numeric_limits<float>::quiet_NaN(); }, profile("car-fast")},
        {"posted limit of 0", [](EdgeData& e) { e.speed_limit_kmh = 0; }, profile("car-fast")},
        {"avoided toll",
         [](EdgeData& e) {
             e.is_toll = true;
             e.country_code = "AT";
         },
         profile("car-fast").with_toll_overrides(std::vector<std::string>{"AT"}, std::nullopt, false)},
    };
    for (const Case& c : cases) {
        std::vector<EdgeData> edges = {row(2, 3, 410.0f, 420.0f), row(3, 5, 420.0f, 430.0f),
                                       row(2, 3, std::nullopt, std::nullopt, 5000.0f), row(2, 1, 0.0f, 0.0f)};
        c.forbid(edges[2]);
        c.forbid(edges[3]);
        const std::vector<int64_t> route{2, 3, 5};
        const RouteFigures figures = calculate_route_figures(route, lookup, edges, c.profile);
        EXPECT_EQ(figures.positions, (std::vector<RoutePosition>{{8.01f, 47.0f, 410.0f},
                                                                 {8.01f, 47.01f, 420.0f},
                                                                 {8.01f, 47.02f, 430.0f}}))
            << c.name;
        EXPECT_EQ(figures.total_ascent_m, 20.0) << c.name;
        // Residential at 30 km/h: 120 s a kilometre.
        EXPECT_EQ(figures.estimated_time_s, 2 * static_cast<double>(1000.0f / 1000.0f / 30.0f * 3600.0f)) << c.name;
    }
}

TEST(CalculateRouteFigures, SingleNodeRoute) {
    std::vector<EdgeData> edges = {row(1, 2, 400.0f, 432.0f)};
    const std::vector<int64_t> route{1};
    const RouteFigures figures = calculate_route_figures(route, lookup, edges, profile("car-fast"));
    EXPECT_EQ(figures.total_distance_m, 0.0);
    EXPECT_EQ(figures.estimated_time_s, 0.0);
    EXPECT_EQ(figures.total_ascent_m, 0.0);
    EXPECT_EQ(figures.total_descent_m, 0.0);
    EXPECT_EQ(figures.elevation, (ElevationRange{400.0f, 400.0f}));
    EXPECT_EQ(figures.positions, (std::vector<RoutePosition>{{8.0f, 47.0f, 400.0f}}));
}

// Rows of a damaged database: elevations near the 32-bit limit, of both signs.
TEST(CalculateRouteFigures, ElevationsNearTheFloatLimitStayFinite) {
    std::vector<EdgeData> edges = {row(1, 2, 400.0f, 1e38f), row(2, 3, -3e38f, 3e38f), row(3, 5, 3e38f, -3e38f)};
    const std::vector<int64_t> route{1, 2, 3, 5};
    const RouteFigures figures = calculate_route_figures(route, lookup, edges, profile("car-fast"));

    const double twice_3e38 = 2.0 * static_cast<double>(3e38f);
    EXPECT_EQ(figures.total_ascent_m, static_cast<double>(1e38f) + twice_3e38);
    EXPECT_EQ(figures.total_descent_m, twice_3e38);
    EXPECT_EQ(figures.elevation, (ElevationRange{-3e38f, 3e38f}));
    ASSERT_EQ(figures.positions.size(), 4u);
    EXPECT_EQ(figures.positions[1].elevation_m, 1e38f);
    EXPECT_EQ(figures.positions[2].elevation_m, 3e38f);
    EXPECT_EQ(figures.positions[3].elevation_m, -3e38f);
}

// The 32-bit difference wherever it is finite, so ordinary climbs keep their rounding; the exact
// 64-bit one only where 32 bits overflow.
TEST(ElevationChange, ThirtyTwoBitsUnlessTheyOverflow) {
    constexpr float kMax = std::numeric_limits<float>::max();
    struct Case {
        float from_m;
        float to_m;
        double want;
    } cases[] = {
        {400.0f, 432.15f, static_cast<double>(432.15f - 400.0f)},
        {0.1f, 1000.3f, static_cast<double>(1000.3f - 0.1f)},  // rounds in 32 bits
        {1000.3f, 0.1f, static_cast<double>(0.1f - 1000.3f)},
        {400.0f, 1e38f, static_cast<double>(1e38f)},
        {kMax, 0.0f, -static_cast<double>(kMax)},
        {-3e38f, 3e38f, 2.0 * static_cast<double>(3e38f)},
        {3e38f, -3e38f, -2.0 * static_cast<double>(3e38f)},
        {-kMax, kMax, 2.0 * static_cast<double>(kMax)},
        {kMax, -kMax, -2.0 * static_cast<double>(kMax)},
        {-kMax, 0x1p103f, static_cast<double>(kMax) + 0x1p103},  // the smallest overflowing step
    };
    for (const auto& c : cases)
        EXPECT_EQ(elevation_change_m(c.from_m, c.to_m), c.want) << c.from_m << " -> " << c.to_m;
    EXPECT_NE(static_cast<double>(1000.3f - 0.1f), static_cast<double>(1000.3f) - static_cast<double>(0.1f));
}

TEST(FastRouteFigures, ElevationsFromTheFirstMatchingEdge) {
    using test_support::kEdgeElevation;
    GraphContent content;
    content.nodes = {{47.0f, 8.5417f, 10}, {47.0f, 8.5517f, 11}, {47.01f, 8.5517f, 12}, {47.02f, 8.5517f, 13}};
    content.edges = {
        // Two parallel edges 0 → 1: the first, without elevations, decides.
        {.source = 0, .target = 1, .length = 7583},
        {.source = 0, .target = 1, .length = 7583, .flags = kEdgeElevation, .elev_from_dm = 1, .elev_to_dm = 9000},
        {.source = 1, .target = 2, .length = 11120, .flags = kEdgeElevation, .elev_from_dm = 4300, .elev_to_dm = 4321},
        {.source = 2, .target = 3, .length = 11120, .flags = kEdgeElevation, .elev_from_dm = 4321, .elev_to_dm = 4000},
        {.source = 3, .target = 0},
    };
    TempDir dir;
    test_support::write_graph_file(dir.path() / "g.bin", content);
    const auto graph = MappedGraph::open(dir.path() / "g.bin");
    ASSERT_TRUE(graph.has_value());

    const std::vector<uint32_t> route{0, 1, 2, 3};
    const RouteFigures figures = fast_route_figures(*graph, route);
    EXPECT_NEAR(figures.total_distance_m, 758.3 + 2 * 1111.95, 1.0);
    EXPECT_EQ(figures.positions, (std::vector<RoutePosition>{{8.5417f, 47.0f, std::nullopt},
                                                             {8.5517f, 47.0f, std::nullopt},
                                                             {8.5517f, 47.01f, 432.1f},
                                                             {8.5517f, 47.02f, 400.0f}}));
    EXPECT_DOUBLE_EQ(figures.total_ascent_m, static_cast<double>(4321.0f / 10.0f - 430.0f));
    EXPECT_DOUBLE_EQ(figures.total_descent_m, static_cast<double>(4321.0f / 10.0f - 400.0f));
    EXPECT_EQ(figures.elevation, (ElevationRange{400.0f, 432.1f}));
    EXPECT_EQ(figures.estimated_time_s, std::nullopt);

    // One node: no distance, no elevation.
    const std::vector<uint32_t> single{2};
    const RouteFigures alone = fast_route_figures(*graph, single);
    EXPECT_EQ(alone.total_distance_m, 0.0);
    EXPECT_EQ(alone.elevation, std::nullopt);
    EXPECT_EQ(alone.positions, (std::vector<RoutePosition>{{8.5517f, 47.01f, std::nullopt}}));
}
