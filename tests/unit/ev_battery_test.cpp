/*
 * Tests simulate_battery on a straight fixture road where each edge comes out as 1000 m and the
 * profile costs 1 kWh per km, so each step lowers the battery by exactly 1 kWh. Each result
 * carries battery levels (one more than the steps), per-step energy and length, totals, and the
 * first level index that falls strictly below the reserve. That index alone decides feasibility.
 * Further tests cover which of two parallel edges is priced and how a step with no edge is
 * handled.
 */
#include <gtest/gtest.h>

#include "ev_fixture.hpp"

using namespace tarvel_routing;
using ev_fixture::nodes;
using ev_routing_fast::simulate_battery;

TEST(BatterySimulation, LevelsAndFeasibilityAlongAPath) {
    ev_fixture::Road road(12);
    const MappedGraph graph = road.open();
    const EvProfile ev = ev_fixture::one_kwh_per_km();
    struct Case {
        const char* what;
        std::vector<uint32_t> path;
        double start, reserve;
        std::vector<double> levels;
        // Index into levels. The start level is never counted, so a path that begins below the
        // reserve reports index 1, and a single-node path reports nothing.
        std::optional<size_t> first_below;
    } cases[] = {
        {"empty path", {}, 7.5, 2.0, {7.5}, std::nullopt},
        {"one node, even below the reserve", {3}, 1.0, 2.0, {1.0}, std::nullopt},
        {"ends exactly at the reserve", nodes(0, 3), 5.0, 2.0, {5, 4, 3, 2}, std::nullopt},
        {"ends just below the reserve", nodes(0, 3), 4.999, 2.0, {4.999, 3.999, 2.999, 1.999}, 3},
        {"starts below the reserve", {4, 5}, 1.0, 2.0, {1.0, 0.0}, 1},
        {"not clamped below zero", nodes(0, 5), 3.0, 1.0, {3, 2, 1, 0, -1, -2}, 3},
        {"backwards along the road", {5, 4, 3}, 10.0, 0.0, {10, 9, 8}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sim = simulate_battery(graph, c.path, ev, c.start, c.reserve);
        ASSERT_EQ(sim.battery_kwh.size(), c.levels.size());
        // EXPECT_NEAR is needed because 4.999 minus whole kWh is not exact in binary floating
        // point.
        for (size_t i = 0; i < c.levels.size(); ++i) EXPECT_NEAR(sim.battery_kwh[i], c.levels[i], 1e-12) << i;
        // An empty path still yields the start level alone, so pairs is 0 rather than wrapping
        // around.
        const size_t pairs = c.levels.size() - 1;
        EXPECT_EQ(sim.edge_energy_wh, std::vector<double>(pairs, 1000.0));
        EXPECT_EQ(sim.edge_length_m, std::vector<double>(pairs, 1000.0));
        EXPECT_EQ(sim.total_energy_wh, 1000.0 * static_cast<double>(pairs));
        EXPECT_EQ(sim.total_distance_m, 1000.0 * static_cast<double>(pairs));
        EXPECT_EQ(sim.first_below_min, c.first_below);
        EXPECT_EQ(sim.feasible, !c.first_below.has_value());
    }
}

TEST(BatterySimulation, PricesTheFirstOfParallelEdges) {
    for (const bool short_first : {true, false}) {
        SCOPED_TRACE(short_first ? "200 m edge stored first" : "1 km edge stored first");
        ev_fixture::Road road(2);
        const test_support::GraphEdge short_edge{.source = 0, .target = 1, .length = 2000};
        if (short_first)
            road.content.edges.insert(road.content.edges.begin(), short_edge);
        else
            road.content.edges.push_back(short_edge);
        const MappedGraph graph = road.open();
        const auto sim = simulate_battery(graph, std::vector<uint32_t>{0, 1}, ev_fixture::one_kwh_per_km(), 10.0, 0.0);
        // The edge stored first is priced even when it is longer. A length field of 2000 comes out
        // as 200 m and 200 Wh.
        const double expected_wh = short_first ? 200.0 : 1000.0;
        EXPECT_EQ(sim.edge_energy_wh, std::vector<double>{expected_wh});
        EXPECT_EQ(sim.edge_length_m, std::vector<double>{expected_wh});
        EXPECT_EQ(sim.battery_kwh.back(), 10.0 - expected_wh / 1000.0);
    }
}

TEST(BatterySimulation, AMissingEdgeWarnsAndCostsNothing) {
    ev_fixture::Road road(4);
    const MappedGraph graph = road.open();
    ev_fixture::PlannerLog log;
    const auto sim =
        simulate_battery(graph, std::vector<uint32_t>{0, 1, 3, 2}, ev_fixture::one_kwh_per_km(), 10.0, 2.0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN Edge not found in graph: node 1 -> node 3"});
    EXPECT_EQ(sim.edge_energy_wh, (std::vector<double>{1000.0, 0.0, 1000.0}));
    EXPECT_EQ(sim.edge_length_m, (std::vector<double>{1000.0, 0.0, 1000.0}));
    EXPECT_EQ(sim.battery_kwh, (std::vector<double>{10.0, 9.0, 9.0, 8.0}));
    EXPECT_EQ(sim.total_energy_wh, 2000.0);
    EXPECT_TRUE(sim.feasible);
}
