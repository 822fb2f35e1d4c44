/*
 * Checks how the planner chooses a charging station: the ranking score, the radius search with
 * exclusions and a cut to 48 candidates, and the schedule of route positions examined before a
 * battery shortfall. It also checks the search with forward refinement and a wider second pass,
 * the reachability test, and how a station is snapped to a graph node off the motorway.
 * CraftedSearch feeds find_best_charge_point made-up battery levels so that each case isolates one
 * rule; the other tests build their levels with simulate_battery on fixture roads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "ev_fixture.hpp"
#include "tarvel_routing/support/geo.hpp"

using namespace tarvel_routing;
using charging::ChargingStation;
using ev_fixture::nodes;
using namespace ev_routing_fast;

namespace {

// A station with nothing but its power set; the ranking tests need no location.
ChargingStation powered(std::optional<float> power_kw) {
    ChargingStation station;
    station.power_kw = power_kw;
    return station;
}

// The ids of the candidates in the order returned, which is the ranking order.
std::vector<int64_t> ids_of(const std::vector<StationCandidate>& candidates) {
    std::vector<int64_t> ids;
    for (const auto& candidate : candidates) ids.push_back(candidate.station->id);
    return ids;
}

}  // namespace

// The score is the usable power in kW over the distance in metres plus 250. The power is the
// station's, or 7 kW when unknown, at least 0.5 kW, and no more than a given vehicle cap; a NaN
// power is taken as 0.5 kW and a NaN cap as no cap. Example: 150 kW under a 50 kW cap at 1000 m
// scores 50 / 1250 = 0.04.
TEST(StationRanking, PowerOverDistancePlus250) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::optional<float> power;
        double distance;
        std::optional<double> cap;
        double score;
    } cases[] = {
        {"station power", 22.0f, 0.0, std::nullopt, 22.0 / 250.0},
        {"no power counts as 7 kW", std::nullopt, 750.0, std::nullopt, 7.0 / 1000.0},
        {"at least 0.5 kW", 0.2f, 0.0, std::nullopt, 0.5 / 250.0},
        {"a NaN power counts as 0.5 kW", nan, 0.0, std::nullopt, 0.5 / 250.0},
        {"capped by the vehicle", 150.0f, 1000.0, 50.0, 50.0 / 1250.0},
        {"below the cap", 11.0f, 1000.0, 50.0, 11.0 / 1250.0},
        {"a NaN cap is no cap", 150.0f, 0.0, std::numeric_limits<double>::quiet_NaN(), 150.0 / 250.0},
    };
    // EXPECT_DOUBLE_EQ allows for rounding in the division.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ranking_score(powered(c.power), c.distance, c.cap), c.score) << c.what;
}

TEST(StationRanking, CandidatesAreRankedFilteredAndCut) {
    ev_fixture::Road road(3);
    const MappedGraph graph = road.open();

    // With a 50 kW cap: 150 kW at ~990 m scores 50 / 1240, 22 kW at 0 m scores 22 / 250.
    const std::vector<ChargingStation> capped{road.station_at(1, 1, 150.0f), road.station_at(0, 2, 22.0f)};
    EXPECT_EQ(ids_of(candidate_stations_near(graph, 0, 10000.0, capped, {}, 50.0)), (std::vector<int64_t>{2, 1}));
    // Without the cap, 150 / 1240 (about 0.121) beats 22 / 250 (0.088) and the order flips.
    EXPECT_EQ(ids_of(candidate_stations_near(graph, 0, 10000.0, capped, {}, std::nullopt)),
              (std::vector<int64_t>{1, 2}));

    // Equal scores keep the list order; excluded ids are never offered.
    std::vector<ChargingStation> equal;
    for (int64_t id : {7, 3, 9, 5}) equal.push_back(road.station_at(2, id, 50.0f));
    EXPECT_EQ(ids_of(candidate_stations_near(graph, 2, 10.0, equal, {}, std::nullopt)),
              (std::vector<int64_t>{7, 3, 9, 5}));
    const std::vector<int64_t> excluded{9, 7};
    EXPECT_EQ(ids_of(candidate_stations_near(graph, 2, 10.0, equal, excluded, std::nullopt)),
              (std::vector<int64_t>{3, 5}));

    // Sixty stations in range: the 48 most powerful, best first.
    std::vector<ChargingStation> many;
    // All sixty stand on node 1 at distance 0, so the score follows power and thus id: the cut
    // keeps ids 60 down to 13, that is 60 - 48 + 1.
    for (int64_t id = 1; id <= 60; ++id) many.push_back(road.station_at(1, id, static_cast<float>(id)));
    const auto best = ids_of(candidate_stations_near(graph, 1, 10.0, many, {}, std::nullopt));
    ASSERT_EQ(best.size(), 48u);
    EXPECT_EQ(best.front(), 60);
    EXPECT_EQ(best.back(), 13);
}

// A station exactly at the radius is a candidate and reports the haversine distance unchanged; the
// next smaller double radius leaves it out.
TEST(StationRanking, TheRadiusIsInclusive) {
    ev_fixture::Road road(2);
    const MappedGraph graph = road.open();
    const std::vector<ChargingStation> stations{road.station_at(1, 1)};
    const NodeLatLon a = graph.node_lat_lon(0);
    const double exact = spatial::haversine_m(a.lat, a.lon, stations[0].lat, stations[0].lon);
    const auto at = candidate_stations_near(graph, 0, exact, stations, {}, std::nullopt);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].distance_m, exact);
    EXPECT_TRUE(candidate_stations_near(graph, 0, std::nextafter(exact, 0.0), stations, {}, std::nullopt).empty());
}

// Positions start one before the first position below the reserve and step back by 10, keeping
// only positions of 1 or more. For 25 that gives 24, 14 and 4; position 0 is never listed, so
// first_below values of 0 and 1 give nothing.
TEST(ChargePointSearch, PositionSchedule) {
    struct Case {
        size_t first_below;
        std::vector<size_t> positions;
    } cases[] = {
        {0, {}},         {1, {}},          {2, {1}},         {11, {10}},      {12, {11, 1}},
        {21, {20, 10}},  {25, {24, 14, 4}}, {32, {31, 21, 11, 1}}, {33, {32, 22, 12, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(charge_point_positions(c.first_below), c.positions) << c.first_below;
}

namespace {

// A road of 30 nodes with a 50 kW station on every node (id = node), searched with levels made
// up for the test: a position is examined only where its level is above the reserve of 2 kWh.
class CraftedSearch : public ::testing::Test {
protected:
    // Ids equal node numbers; with 1 km edges the station on a node needs no driving, while any
    // other costs 1 kWh per node away.
    CraftedSearch() : road_(30), graph_(road_.open()) {
        for (uint32_t n = 0; n < 30; ++n) stations_.push_back(road_.station_at(n, n));
    }

    // Levels: `high` (100 kWh) at the given positions, the reserve elsewhere, below it at `fail`.
    std::optional<ChargePoint> search(size_t fail, const std::map<size_t, double>& levels,
                                      std::vector<int64_t> excluded = {}) {
        BatterySim sim;
        // The vector ends at `fail`, the first position below the reserve, which
        // find_best_charge_point searches back from; the segment covers the same nodes 0..fail.
        sim.battery_kwh.assign(fail + 1, kReserve);
        for (const auto& [position, level] : levels) sim.battery_kwh[position] = level;
        sim.battery_kwh[fail] = kReserve - 1.0;
        sim.first_below_min = fail;
        sim.feasible = false;
        const auto segment = nodes(0, static_cast<uint32_t>(fail));
        return find_best_charge_point(graph_, segment, sim, params_, ev_, profile_, stations_, excluded,
                                      ev_fixture::kMaxSteps);
    }

    static std::optional<size_t> position_of(const std::optional<ChargePoint>& point) {
        return point ? std::optional<size_t>(point->position) : std::nullopt;
    }

    static constexpr double kReserve = 2.0;
    static constexpr double kHigh = 100.0;
    ev_fixture::Road road_;
    MappedGraph graph_;
    std::vector<ChargingStation> stations_;
    // The 200 kWh capacity keeps the 100 kWh levels well within the battery.
    EvParams params_ = ev_fixture::battery(200, 100, kReserve, 100);
    EvProfile ev_ = ev_fixture::one_kwh_per_km();
    RoutingProfile profile_{ev_fixture::one_kwh_per_km()};
};

}  // namespace

// Worked for a failure at 25, the schedule is 24, 14, 4. A position is examined only when its
// level is above the reserve, and a station counts only when the level is above the reserve plus
// 0.5 kWh (2.5 is refused, 2.5000001 accepted). From a found position the search steps forward,
// skipping positions that reach no station and stopping at one at the reserve: 14, 15 and 16 high
// give 16, while 14, 15 and 17 high with 16 at the reserve give 15. The first examined position,
// the latest, wins.
TEST_F(CraftedSearch, ExaminesTheScheduleAndRefinesForward) {
    struct Case {
        const char* what;
        size_t fail;
        std::map<size_t, double> levels;
        std::optional<size_t> position;
    } cases[] = {
        {"nothing before position 2", 1, {{0, kHigh}}, std::nullopt},
        {"only position 1 for a failure at 2", 2, {{1, kHigh}}, 1},
        {"the third examined position", 25, {{4, kHigh}}, 4},
        {"positions off the schedule are not examined", 25, {{5, kHigh}, {13, kHigh}}, std::nullopt},
        {"position 0 is never examined", 21, {{0, kHigh}}, std::nullopt},
        {"the last position of a failure at 21 is 10", 21, {{10, kHigh}}, 10},
        {"refined to the last reachable position of the window", 25, {{14, kHigh}, {15, kHigh}, {16, kHigh}}, 16},
        {"the window ends before the failure", 25,
         {{14, kHigh}, {15, kHigh}, {20, kHigh}, {21, kHigh}, {22, kHigh}, {23, kHigh}, {16, kHigh}, {17, kHigh},
          {18, kHigh}, {19, kHigh}},
         23},
        {"refinement stops at the reserve", 25, {{14, kHigh}, {15, kHigh}, {17, kHigh}}, 15},
        {"refinement passes a position without a reachable station", 25,
         {{14, kHigh}, {15, kReserve + 0.5}, {16, kHigh}}, 16},
        {"the reachability margin is strict", 25, {{14, kReserve + 0.5}}, std::nullopt},
        {"just above the margin", 25, {{14, kReserve + 0.5000001}}, 14},
        {"the latest examined position wins", 25, {{24, kHigh}, {14, kHigh}}, 24},
    };
    for (const auto& c : cases) {
        const auto point = search(c.fail, c.levels);
        EXPECT_EQ(position_of(point), c.position) << c.what;
        // The station on the node itself ranks first and needs no driving.
        if (point) {
            EXPECT_EQ(point->station->id, static_cast<int64_t>(point->position)) << c.what;
        }
    }
}

TEST_F(CraftedSearch, ExcludedStationsAreNeverChosen) {
    // Stations 14 and 13 are excluded, so from position 14 (100 kWh) the best reachable station is
    // 15, a kilometre ahead; refinement does not move on to position 15, whose level is only the
    // reserve.
    const auto point = search(25, {{14, kHigh}}, {14, 13});
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->position, 14u);
    EXPECT_EQ(point->station->id, 15);
}

// Node 30 sits about 15 km north of node 12, too far for the first pass, which therefore finds
// nothing. From 24 kWh the battery first drops below the 2 kWh reserve at position 23 (1 kWh),
// giving the schedule 22, 12, 2. Position 22 holds exactly the reserve, so the wider pass settles
// on 12, whose 12 kWh easily cover the 1 km link, and it leaves the position there without
// refining.
TEST(ChargePointSearch, TheWiderPassRunsOnlyWhenTheFirstFoundNothingAndIsNotRefined) {
    // Node 30 lies 15 km north of node 12 but is joined to it by a 1 km road.
    ev_fixture::Road road(26);
    // 0.1349 degrees of latitude is about 15 km; two_way gives the link its default length of 1
    // km.
    const uint32_t north = road.add_node(0.1349f, 12 * ev_fixture::kStepDeg);
    road.two_way(12, north);
    const MappedGraph graph = road.open();
    const std::vector<ChargingStation> stations{road.station_at(north, 77)};
    const EvProfile ev = ev_fixture::one_kwh_per_km();
    const RoutingProfile profile(ev);
    const EvParams params = ev_fixture::battery(40, 24, 2, 40);
    const auto segment = nodes(0, 25);
    const BatterySim sim = simulate_battery(graph, segment, ev, 24.0, 2.0);
    ASSERT_EQ(sim.first_below_min, 23u);

    const auto near = candidate_stations_near(graph, 13, 20000.0, stations, {}, std::nullopt);
    ASSERT_EQ(near.size(), 1u);
    ASSERT_GT(near[0].distance_m, 10000.0);  // too far for the first pass from node 13 on

    const auto point = find_best_charge_point(graph, segment, sim, params, ev, profile, stations, {},
                                              ev_fixture::kMaxSteps);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->position, 12u);  // positions 13 and on could reach it too
    EXPECT_EQ(point->station->id, 77);
}

// Levels fall by 1 kWh per node from 10 kWh, with a 2 kWh reserve. A station is reachable, in
// either direction along the road, when the routed drive leaves at least the reserve and the level
// at the position is above the reserve plus 0.5 kWh: position 7 (3 kWh) qualifies, position 8 (2
// kWh) does not.
TEST(ChargePointSearch, AStationIsReachableOnlyWithinTheBatteryAndAfterTheMargin) {
    ev_fixture::Road road(12);
    const MappedGraph graph = road.open();
    const EvProfile ev = ev_fixture::one_kwh_per_km();
    const RoutingProfile profile(ev);
    const EvParams params = ev_fixture::battery(40, 10, 2, 40);
    const auto segment = nodes(0, 11);
    const BatterySim sim = simulate_battery(graph, segment, ev, 10.0, 2.0);  // 10, 9, ... 0
    struct Case {
        size_t position;
        uint32_t station_node;
        bool reachable;
    } cases[] = {
        {0, 8, true},    // arrives with exactly the reserve
        {0, 9, false},   // one kWh short
        {1, 0, true},    // backwards
        {7, 7, true},    // 3 kWh at the node itself
        {8, 8, false},   // 2 kWh: not above the reserve plus 0.5
    };
    for (const auto& c : cases) {
        const ChargingStation station = road.station_at(c.station_node, 1);
        EXPECT_EQ(candidate_reachable(graph, segment, sim, c.position, station, params, ev, profile,
                                      ev_fixture::kMaxSteps),
                  c.reachable)
            << c.position << " -> " << c.station_node;
    }
}

namespace {

// Highway class codes as stored on edges; kNoClass, one past the last class, is the fixture's
// default for an edge without a class.
constexpr uint8_t kMotorway = 0;
constexpr uint8_t kTrunkLink = 3;
constexpr uint8_t kResidential = 11;
constexpr uint8_t kNoClass = graph::kHighwayClassCount;

}  // namespace

// A node has non-mainline access when any edge leaving or entering it has a class other than
// motorway or trunk link, a classless edge included; a node without edges has none.
TEST(StationSnapping, NonMainlineAccessLooksAtOutgoingThenIncomingEdges) {
    ev_fixture::Road road(0);
    for (int i = 0; i < 7; ++i) road.add_node(0.0f, 0.001f * static_cast<float>(i));
    road.one_way(0, 1, 0, 100, kMotorway);
    road.one_way(1, 0, 0, 100, kTrunkLink);
    road.one_way(2, 3, 0, 100, kMotorway);
    road.one_way(3, 2, 0, 100, kResidential);
    road.one_way(4, 5, 0, 100, kNoClass);
    const MappedGraph graph = road.open();
    struct Case {
        uint32_t node;
        bool access;
    } cases[] = {
        {0, false},  // motorway out, trunk link in
        {1, false},  // trunk link out, motorway in
        {2, true},   // residential in
        {3, true},   // residential out
        {4, true},   // an edge without class
        {6, false},  // no edges at all
    };
    for (const auto& c : cases) EXPECT_EQ(node_has_non_mainline_access(graph, c.node), c.access) << c.node;
}

// Snapping takes the nearest node with non-mainline access, even one 1.1 km away over a motorway
// node at 111 m, and falls back to a motorway node only when no such node is within 5 km. From (0,
// -0.04) the residential node is about 5.6 km away and the junction about 5.5 km, while the
// motorway node is about 4.6 km away; from (0, 0.1) every node is beyond 5 km.
TEST(StationSnapping, PrefersNodesOffTheMotorwayWithin5Km) {
    ev_fixture::Road road(0);
    road.add_node(-0.1f, -0.1f);  // two lone corners that widen the grid
    road.add_node(0.1f, 0.2f);
    const uint32_t motorway_node = road.add_node(0.0f, 0.001f);  // 111 m east of the first station
    const uint32_t junction = road.add_node(0.02f, 0.005f);
    const uint32_t residential_node = road.add_node(0.0f, 0.01f);  // 1.1 km east
    road.one_way(motorway_node, junction, 0, 1000, kMotorway);
    road.one_way(junction, motorway_node, 0, 1000, kMotorway);
    road.one_way(residential_node, junction, 0, 1000, kResidential);
    road.one_way(junction, residential_node, 0, 1000, kResidential);
    const MappedGraph graph = road.open();

    const auto station_at = [](double lat, double lon) {
        ChargingStation station;
        station.lat = lat;
        station.lon = lon;
        return station;
    };
    struct Case {
        const char* what;
        ChargingStation station;
        std::optional<uint32_t> node;
    } cases[] = {
        {"the nearest node off the motorway", station_at(0.0, 0.0), residential_node},
        {"a motorway node when nothing else is within 5 km", station_at(0.0, -0.04), motorway_node},
        {"nothing within 5 km", station_at(0.0, 0.1), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto snapped = snap_station(graph, c.station);
        ASSERT_EQ(snapped.has_value(), c.node.has_value()) << c.what;
        if (!snapped) continue;
        EXPECT_EQ(snapped->node, *c.node) << c.what;
        const NodeLatLon at = graph.node_lat_lon(snapped->node);
        // The reported distance is the exact haversine distance from the station to the chosen
        // node.
        EXPECT_EQ(snapped->distance_m, spatial::haversine_m(c.station.lat, c.station.lon, at.lat, at.lon)) << c.what;
    }
}
