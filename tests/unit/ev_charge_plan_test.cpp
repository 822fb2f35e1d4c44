/*
 * Drives build_charge_plan, routed_energy_kwh_to_plan_next and rejoin_position on straight fixture
 * roads priced at 1 kWh per km. A plan is a list of waypoints: the charging stops, each with the
 * energy it must carry to the next waypoint, then the destination last. stops_of checks the
 * destination entry and reduces the stops to comparable triples. The tests pin stop placement, the
 * stop limit, excluded stations, where the next search window starts after a stop, and the exact
 * planner log.
 */
#include <gtest/gtest.h>

#include "ev_fixture.hpp"

using namespace tarvel_routing;
using charging::ChargingStation;
using ev_fixture::nodes;
using namespace ev_routing_fast;

namespace {

// One charging stop of a plan, cut down to what the tests compare; the defaulted equality lets
// EXPECT_EQ compare whole vectors of them.
struct PlannedStop {
    int64_t station_id;
    double energy_to_next_kwh;
    uint32_t node;
    bool operator==(const PlannedStop&) const = default;
};

// Checks that the plan ends with the destination, which carries no station and no onward energy,
// and returns the stops before it in order. An empty plan records a failure and yields no stops; a
// middle waypoint without a station records a failure and is left out of the result.
std::vector<PlannedStop> stops_of(const std::vector<Waypoint>& plan, uint32_t destination) {
    EXPECT_FALSE(plan.empty());
    if (plan.empty()) return {};
    EXPECT_FALSE(plan.back().station.has_value());
    EXPECT_EQ(plan.back().energy_to_next_kwh, 0.0);
    EXPECT_EQ(plan.back().node, destination);
    std::vector<PlannedStop> stops;
    // The condition i + 1 < size skips the last entry, the destination checked above, and cannot
    // underflow on a one-entry plan.
    for (size_t i = 0; i + 1 < plan.size(); ++i) {
        EXPECT_TRUE(plan[i].station.has_value());
        if (plan[i].station) stops.push_back({plan[i].station->id, plan[i].energy_to_next_kwh, plan[i].node});
    }
    return stops;
}

// A road of 40 nodes with an unnamed station on every node (id = node). Starting with 10.7 kWh and
// a reserve of 1 kWh the battery first falls below it 10 nodes on, and the station one node
// before is the latest one reachable.
class EveryNodeHasAStation : public ::testing::Test {
protected:
    // Station ids equal their node numbers, so an expected stop reads as {node, energy, node}.
    EveryNodeHasAStation() : road_(40), graph_(road_.open()) {
        for (uint32_t n = 0; n < 40; ++n) stations_.push_back(road_.station_at(n, n));
    }

    // Capacity 11 kWh, reserve 1 kWh, and initial charge and charge target both 10.7 kWh, so
    // whichever of the two the planner restarts from after a stop, the next shortfall again comes
    // 10 nodes on. The route is the fixed route_ of nodes 0..39 whatever destination is passed.
    std::vector<Waypoint> plan(size_t max_stops, std::vector<int64_t> excluded = {}, uint32_t destination = 39) {
        const EvParams params = ev_fixture::battery(11, 10.7, 1, 10.7, max_stops);
        return build_charge_plan(graph_, route_, params, ev_, profile_, stations_, destination, ev_fixture::kMaxSteps,
                                 excluded);
    }

    ev_fixture::Road road_;
    MappedGraph graph_;
    std::vector<ChargingStation> stations_;
    std::vector<uint32_t> route_ = nodes(0, 39);
    EvProfile ev_ = ev_fixture::one_kwh_per_km();
    RoutingProfile profile_{ev_fixture::one_kwh_per_km()};
};

}  // namespace

// Each stop restores 10.7 kWh, so the stops come every 9 nodes, at 9, 18, 27 and 36, each carrying
// 9 kWh to the next; from 36 to node 39 is 3 kWh.
TEST_F(EveryNodeHasAStation, PlacesStopsUntilTheRestIsFeasible) {
    ev_fixture::PlannerLog log;
    const auto plan = this->plan(20, {}, 45);
    // The last stretch is priced to the route's end, not to the destination node.
    EXPECT_EQ(stops_of(plan, 45), (std::vector<PlannedStop>{{9, 9.0, 9}, {18, 9.0, 18}, {27, 9.0, 27}, {36, 3.0, 36}}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO   Place stop #1: ? (#9) near path[9], snap 0m",
                               "INFO   Place stop #2: ? (#18) near path[18], snap 0m",
                               "INFO   Place stop #3: ? (#27) near path[27], snap 0m",
                               "INFO   Place stop #4: ? (#36) near path[36], snap 0m",
                           }));
}

TEST_F(EveryNodeHasAStation, StopsAtTheLimit) {
    // Once the limit is reached the last stop carries the energy for the whole rest of the route:
    // with a limit of 2 that is 39 - 18 = 21 kWh, with a limit of 1 it is 39 - 9 = 30 kWh.
    struct Case {
        size_t limit;
        std::vector<PlannedStop> stops;
    } cases[] = {
        {2, {{9, 9.0, 9}, {18, 21.0, 18}}},
        {1, {{9, 30.0, 9}}},
        {0, {{9, 30.0, 9}}},  // the limit is tested after a placement
    };
    for (const auto& c : cases) {
        ev_fixture::PlannerLog log;
        EXPECT_EQ(stops_of(plan(c.limit), 39), c.stops) << c.limit;
        const auto lines = log.lines();
        // One placement line per stop, plus the closing warning.
        ASSERT_EQ(lines.size(), c.stops.size() + 1) << c.limit;
        EXPECT_EQ(lines.back(), "WARN Reached max charge stops (" + std::to_string(c.limit) + ") during planning");
    }
}

TEST_F(EveryNodeHasAStation, AnExcludedStationIsNeverPlaced) {
    ev_fixture::PlannerLog log;
    // Without station 9 nothing is in reach of position 9 (its neighbours are a full kWh away).
    EXPECT_TRUE(stops_of(plan(20, {9}), 39).empty());
    // The first window runs from position 0 to 10, the first position below the reserve; finding
    // nothing there ends the forward placement, which then logs its own warning.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "WARN No reachable station found near path[0..10]; aborting",
                               "WARN No reachable station found during forward placement",
                           }));
}

// A 5 km road with stations only at nodes 0 and 1, and a 2 kWh reserve. From 8 kWh the trip ends
// with 3 kWh and needs no stop, yet the forward placement still logs its warning. From 2.5 kWh the
// first edge already leaves 1.5 kWh, so the window is path[0..1] and no position before 1 can be
// examined.
TEST(ChargePlan, WithoutAStopItIsTheDestinationAlone) {
    ev_fixture::Road road(6);
    const MappedGraph graph = road.open();
    const EvProfile ev = ev_fixture::one_kwh_per_km();
    const RoutingProfile profile(ev);
    const std::vector<ChargingStation> stations{road.station_at(0, 1), road.station_at(1, 2)};
    struct Case {
        const char* what;
        double initial;
        std::vector<std::string> lines;
    } cases[] = {
        {"a feasible route", 8.0, {"WARN No reachable station found during forward placement"}},
        {"falling below the reserve on the first edge",
         2.5,
         {"WARN No reachable station found near path[0..1]; aborting",
          "WARN No reachable station found during forward placement"}},
    };
    for (const auto& c : cases) {
        ev_fixture::PlannerLog log;
        const auto plan = build_charge_plan(graph, nodes(0, 5), ev_fixture::battery(10, c.initial, 2, 10), ev, profile,
                                            stations, 5, ev_fixture::kMaxSteps, {});
        EXPECT_TRUE(stops_of(plan, 5).empty()) << c.what;
        EXPECT_EQ(log.lines(), c.lines) << c.what;
    }
}

// The station stands on an extra node joined to node 9 by a 10 m road, but its coordinates lie
// beside route node 15 or 3. The stop is placed near path[9] and carries 21 kWh, the 21 km from
// position 9 to the route's end. The next window starts at the later of the stop position 9 and
// the rejoin position: path[15..25] when the rejoin is 15, path[9..19] when it is 3, each ten
// nodes of 10.7 kWh long.
TEST(ChargePlan, TheNextStartIsTheLaterOfTheStopAndTheRejoinPosition) {
    struct Case {
        const char* what;
        uint32_t near_node;  // where the station's node lies; it is reached from node 9 over 10 m
        const char* warning;
    } cases[] = {
        {"rejoining further on", 15, "WARN No reachable station found near path[15..25]; aborting"},
        {"rejoining before the stop", 3, "WARN No reachable station found near path[9..19]; aborting"},
    };
    for (const auto& c : cases) {
        ev_fixture::Road road(31);
        // A latitude of 0.001 degrees puts the node about 111 m north of the road, level with the
        // chosen route node.
        const uint32_t station_node = road.add_node(0.001f, static_cast<float>(c.near_node) * ev_fixture::kStepDeg);
        road.two_way(9, station_node, 100);
        const MappedGraph graph = road.open();
        const EvProfile ev = ev_fixture::one_kwh_per_km();
        const std::vector<ChargingStation> stations{road.station_at(station_node, 4, 50.0f, "Ionity")};
        ev_fixture::PlannerLog log;
        const auto plan = build_charge_plan(graph, nodes(0, 30), ev_fixture::battery(11, 10.7, 1, 10.7), ev,
                                            RoutingProfile(ev), stations, 30, ev_fixture::kMaxSteps, {});
        EXPECT_EQ(stops_of(plan, 30), (std::vector<PlannedStop>{{4, 21.0, station_node}})) << c.what;
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO   Place stop #1: Ionity (#4) near path[9], snap 0m",
                                                         c.warning}))
            << c.what;
    }
}

// Waypoints at nodes 2 and 6, then the destination at 7, on a 1 kWh per km road. The result is the
// routed energy from the charger node to the waypoint after the first one in the span: 2 to 6
// gives 4 kWh and 6 to 7 gives 1 kWh. A span holding a single waypoint, station or destination,
// gives nullopt.
TEST(ChargePlan, RoutedEnergyToTheNextWaypoint) {
    ev_fixture::Road road(8);
    const MappedGraph graph = road.open();
    const EvProfile ev = ev_fixture::one_kwh_per_km();
    const RoutingProfile profile(ev);
    const std::vector<Waypoint> plan{{road.station_at(2, 1), 9.5, 2}, {road.station_at(6, 2), 1.0, 6}, {{}, 0.0, 7}};
    const auto routed = [&](uint32_t charger, std::span<const Waypoint> rest) {
        return routed_energy_kwh_to_plan_next(graph, ev, profile, ev_fixture::kMaxSteps, charger, rest);
    };
    EXPECT_EQ(routed(2, plan), 4.0);
    EXPECT_EQ(routed(6, std::span(plan).subspan(1)), 1.0);
    EXPECT_EQ(routed(7, std::span(plan).subspan(2)), std::nullopt);  // the destination is last
    EXPECT_EQ(routed(4, std::span(plan).subspan(1, 1)), std::nullopt);
    // A next waypoint on the charger's own node costs nothing.
    EXPECT_EQ(routed(6, std::vector<Waypoint>{{road.station_at(6, 2), 1.0, 6}, {{}, 0.0, 6}}), 0.0);
}

// On a route that doubles back, a node standing at several positions rejoins at the earliest of
// them: node 2 at 2, not 4, and node 1 at 1, not 5. A node off the route rejoins at the nearest
// position: the node north of 2 at 2, and node 4, east of the turning point 3, at 3.
TEST(ChargePlan, RejoinIsTheFirstOfEquallyNearRoutePositions) {
    ev_fixture::Road road(5);
    const uint32_t north_of_2 = road.add_node(0.001f, 2 * ev_fixture::kStepDeg);
    const MappedGraph graph = road.open();
    // The route turns back, so nodes 1 and 2 each stand at two positions.
    const std::vector<uint32_t> route{0, 1, 2, 3, 2, 1};
    struct Case {
        uint32_t node;
        size_t position;
    } cases[] = {{2, 2}, {1, 1}, {north_of_2, 2}, {0, 0}, {4, 3}};
    for (const auto& c : cases) EXPECT_EQ(rejoin_position(graph, route, c.node), c.position) << c.node;
}
