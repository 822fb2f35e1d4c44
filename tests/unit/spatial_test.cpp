// The spatial grid over database node rows.

#include "tarvel_routing/spatial.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

#include "tarvel_routing/support/geo.hpp"

using namespace tarvel_routing;
using database::NodeData;
using spatial::haversine_m;
using spatial::PositionDistance;
using spatial::SpatialGrid;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::unordered_set<uint64_t> all_positions(size_t count) {
    std::unordered_set<uint64_t> set;
    for (uint64_t p = 0; p < count; ++p) set.insert(p);
    return set;
}

// Longitude `metres` due east of (lat, lon) on the sphere, solved from the haversine itself.
double due_east(double lat, double lon, double metres) {
    const double k = spatial::kDegToRad;
    const double c = std::sin(metres / (2 * spatial::kEarthRadiusM)) / std::cos(lat * k);
    return lon + 2 * std::asin(c) / k;
}

}  // namespace

TEST(SpatialGrid, CellKeysCountFromTheEquatorAndPrimeMeridian) {
    const std::vector<NodeData> nodes = {{1, -0.0005, -0.0005}, {2, 0.0005, 0.0015}, {3, -0.0005, -0.0004}};
    const SpatialGrid grid = SpatialGrid::build(nodes, 0.001);
    EXPECT_EQ(grid.cell_key(-0.0005, -0.0005), (SpatialGrid::CellKey{-1, -1}));
    EXPECT_EQ(grid.cell_key(0.0005, 0.0015), (SpatialGrid::CellKey{0, 1}));
    EXPECT_THAT(grid.cell({-1, -1}), ElementsAre(0, 2));
    EXPECT_TRUE(grid.cell({0, 0}).empty());
}

TEST(SpatialGrid, RadiusRoutableSetAndOrder) {
    const double lat = 47.0002;
    const double lon = 8.0003;
    const double at_300 = due_east(lat, lon, 300);
    std::vector<NodeData> nodes = {
        {10, lat, due_east(lat, lon, 510)},  // visited cell, outside the radius
        {11, lat, at_300},                   // same point as the next node
        {12, lat, at_300},
        {13, lat, lon},  // at the query, but not routable
        {14, lat + 0.002, lon},
    };
    const SpatialGrid grid = SpatialGrid::build(nodes, 0.001);
    std::unordered_set<uint64_t> routable = {0, 1, 2, 4};
    const double d300 = haversine_m(lat, lon, lat, at_300);
    const double d_north = haversine_m(lat, lon, lat + 0.002, lon);
    EXPECT_THAT(grid.find_within(nodes, lat, lon, 500, routable),
                ElementsAre(PositionDistance{4, d_north}, PositionDistance{1, d300}, PositionDistance{2, d300}));
    // Exactly at the radius is inside.
    EXPECT_THAT(grid.find_within(nodes, lat, lon, d300, routable),
                ElementsAre(PositionDistance{4, d_north}, PositionDistance{1, d300}, PositionDistance{2, d300}));
    EXPECT_THAT(grid.find_within(nodes, lat, lon, 100, routable), IsEmpty());
    EXPECT_THAT(grid.find_within(nodes, lat, lon, 500, {}), IsEmpty());
}

TEST(SpatialGrid, EqualDistancesInDifferentCellsKeepRowThenColumnOrder) {
    // Exact binary coordinates: the two nodes lie symmetric about the query.
    const std::vector<NodeData> nodes = {{1, 47.125, 8.625}, {2, 47.125, 8.125}};
    const SpatialGrid grid = SpatialGrid::build(nodes, 0.25);
    const auto found = grid.find_within(nodes, 47.125, 8.375, 50000, all_positions(2));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].distance_m, found[1].distance_m);
    EXPECT_EQ(found[0].position, 1u);
    EXPECT_EQ(found[1].position, 0u);
}

TEST(SpatialGrid, FindsNodesDueEastAwayFromTheEquator) {
    // At 50° N a 0.001° column is 71.5 m wide. A query at the east edge of its cell has a node
    // 429 m due east seven columns away, beyond the six that 111320 m per degree would give.
    const double lat = 50.0;
    const double lon = 8.0069999;
    const std::vector<NodeData> nodes = {{1, lat, due_east(lat, lon, 429)}};
    const SpatialGrid grid = SpatialGrid::build(nodes, 0.001);
    ASSERT_EQ(grid.cell_key(lat, nodes[0].lon).col - grid.cell_key(lat, lon).col, 7);
    const auto found = grid.find_within(nodes, lat, lon, 500, all_positions(1));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].distance_m, 429, 1e-6);
}

TEST(SpatialGrid, MatchesAFullScanAtEveryLatitude) {
    std::mt19937 rng(11);
    for (const double lat : {0.0, 41.0, 50.0, 65.0, 80.0, 89.9, 89.999, -60.0}) {
        const double lon = 8.0004;
        std::uniform_real_distribution<double> dlat(-0.006, 0.006);
        // Spread longitudes over about ±700 m whatever the latitude (all of them near the pole).
        const double span = std::min(180.0, 700.0 / (111194.93 * std::cos(lat * spatial::kDegToRad)));
        std::uniform_real_distribution<double> dlon(-span, span);
        std::vector<NodeData> nodes;
        for (int k = 0; k < 400; ++k) nodes.push_back({k, std::clamp(lat + dlat(rng), -90.0, 90.0), lon + dlon(rng)});
        std::unordered_set<uint64_t> routable;
        for (uint64_t p = 0; p < nodes.size(); p += 1 + p % 3) routable.insert(p);

        const SpatialGrid grid = SpatialGrid::build(nodes, 0.001);
        std::vector<std::tuple<double, int32_t, int32_t, uint64_t>> expected;
        for (uint64_t p = 0; p < nodes.size(); ++p) {
            const double d = haversine_m(lat, lon, nodes[p].lat, nodes[p].lon);
            if (!routable.contains(p) || d > 500) continue;
            const auto key = grid.cell_key(nodes[p].lat, nodes[p].lon);
            expected.emplace_back(d, key.row, key.col, p);
        }
        std::sort(expected.begin(), expected.end());
        std::vector<PositionDistance> want;
        for (const auto& [d, row, col, p] : expected) want.push_back({p, d});
        ASSERT_FALSE(want.empty()) << lat;
        EXPECT_EQ(grid.find_within(nodes, lat, lon, 500, routable), want) << lat;
    }
}
