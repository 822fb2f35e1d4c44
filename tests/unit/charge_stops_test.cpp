// Charge stops along a route of database nodes, planned from per-edge energy and length maps.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "support/captured_output.hpp"
#include "tarvel_routing/ev_routing.hpp"
#include "tarvel_routing/support/geo.hpp"

using namespace tarvel_routing;
using charging::ChargingStation;
using database::EdgeData;
using ev_routing::EdgeKey;
using ev_routing::EvRouteResult;
using testing::ElementsAre;

namespace {

constexpr std::string_view kLogFilter = "tarvel_routing::ev_routing=info";
constexpr double kStepDeg = 0.01;          // between consecutive route nodes, on the equator
constexpr double kFiftyMetresDeg = 0.00045;  // about 50 m of latitude

// A straight route along the equator: node ids 100, 101, ..., one every 0.01° of longitude
// (about 1112 m), every edge taking `energy_wh` from the battery and measuring `length_m`.
struct Line {
    std::vector<int64_t> route;
    ev_routing::EdgeValueMap energy;
    ev_routing::EdgeValueMap length;
    ev_routing::NodeCoordinateMap coordinates;
};

int64_t node_id(size_t k) { return 100 + static_cast<int64_t>(k); }

Line line(size_t nodes, float energy_wh = 125.0f, float length_m = 1000.0f) {
    Line l;
    for (size_t k = 0; k < nodes; ++k) {
        l.route.push_back(node_id(k));
        l.coordinates[node_id(k)] = {0.0, static_cast<double>(k) * kStepDeg};
        if (k == 0) continue;
        l.energy[{node_id(k - 1), node_id(k)}] = energy_wh;
        l.length[{node_id(k - 1), node_id(k)}] = length_m;
    }
    return l;
}

// A station about 50 m north of route node k, without power or names unless given.
ChargingStation station_near(int64_t id, size_t k, std::optional<float> power_kw = std::nullopt) {
    ChargingStation station;
    station.id = id;
    station.lat = kFiftyMetresDeg;
    station.lon = static_cast<double>(k) * kStepDeg;
    station.power_kw = power_kw;
    return station;
}

EvParams params(double initial, double reserve, double target, size_t max_stops = 20,
                std::optional<double> max_power = std::nullopt) {
    EvParams p;
    p.max_charge_power_kw = max_power;
    p.battery_capacity_kwh = 100.0;
    p.initial_charge_kwh = initial;
    p.min_charge_kwh = reserve;
    p.charge_target_kwh = target;
    p.max_charge_stops = max_stops;
    return p;
}

EvRouteResult plan(const Line& l, const std::vector<ChargingStation>& stations, const EvParams& p) {
    return ev_routing::plan_charge_stops(l.route, l.energy, l.length, l.coordinates, stations, p);
}

std::vector<int64_t> ids(size_t first, size_t last) {
    std::vector<int64_t> result;
    for (size_t k = first; k <= last; ++k) result.push_back(node_id(k));
    return result;
}

}  // namespace

// ---- edge maps ----

// The planner reads what the battery spends, so the maps hold the battery energy of each row, not
// its routing cost with time term and class factor. Default vehicle: 180 Wh/km, 2000 kg, motor
// 0.9, regeneration 0.65, aero 0.6, time weight 4.5. Rows the routing cost forbids stay out of both
// maps, as they stay out of the search graph.
TEST(EdgeMaps, HoldTheBatteryEnergyOfTheRowsTheProfileMayRouteOver) {
    struct Row {
        const char* what;
        EdgeData edge;
        std::optional<float> energy_wh;  // absent: left out of both maps
    };
    const auto row = [](int64_t from, int64_t to, const char* highway, float distance,
                        std::optional<float> elevation_from = std::nullopt,
                        std::optional<float> elevation_to = std::nullopt) {
        EdgeData edge;
        edge.from_node = from;
        edge.to_node = to;
        edge.distance_m = distance;
        edge.highway_type = highway;
        edge.country_code = "AT";
        edge.from_elevation_m = elevation_from;
        edge.to_elevation_m = elevation_to;
        return edge;
    };
    const auto tolled = [](EdgeData edge, const char* country) {
        edge.is_toll = true;
        edge.country_code = country;
        return edge;
    };
    const auto limited = [](EdgeData edge, int16_t limit) {
        edge.speed_limit_kmh = limit;
        return edge;
    };
    const Row rows[] = {
        {"flat motorway, replacing an earlier row of the pair", row(1, 2, "motorway", 1000.0f), 365.185f},
        {"residential descending 50 m", row(2, 3, "residential", 1000.0f, 250.0f, 200.0f), 14.449f},
        {"descending 200 m: the floor", row(3, 4, "residential", 1000.0f, 400.0f, 200.0f), 0.1f},
        {"one elevation missing: flat", row(4, 5, "motorway", 1000.0f, 100.0f, std::nullopt), 365.185f},
        {"posted 80 on a motorway: the slower speed", limited(row(5, 6, "motorway", 1000.0f), 80), 262.305f},
        {"tolled where tolls are allowed", tolled(row(6, 7, "motorway", 1000.0f), "CH"), 365.185f},
        {"tolled where tolls are avoided", tolled(row(7, 8, "motorway", 1000.0f), "AT"), std::nullopt},
        {"a class driven at 0 km/h", row(8, 9, "service", 100.0f), std::nullopt},
    };
    EvConfig vehicle;
    vehicle.speed_table = {{"service", 0.0f}};
    EvProfile ev = EvProfile::from_config(vehicle);
    ev.toll_avoidance = {{"AT", true}, {"CH", false}};
    std::vector<EdgeData> edges = {row(1, 2, "residential", 500.0f)};
    for (const Row& r : rows) edges.push_back(r.edge);

    const ev_routing::EdgeMaps maps = ev_routing::build_edge_maps(edges, ev);
    for (const Row& r : rows) {
        const EdgeKey key{r.edge.from_node, r.edge.to_node};
        if (!r.energy_wh) {
            EXPECT_FALSE(maps.energy_wh.contains(key)) << r.what;
            EXPECT_FALSE(maps.length_m.contains(key)) << r.what;
            continue;
        }
        ASSERT_TRUE(maps.energy_wh.contains(key)) << r.what;
        EXPECT_NEAR(maps.energy_wh.at(key), *r.energy_wh, 0.002f) << r.what;
        EXPECT_EQ(maps.length_m.at(key), r.edge.distance_m) << r.what;
    }
    EXPECT_EQ(maps.energy_wh.at(EdgeKey{3, 4}), 0.1f);
    EXPECT_EQ(maps.energy_wh.size(), 6u);
    EXPECT_EQ(maps.length_m.size(), 6u);
}

// ---- planning ----

TEST(ChargeStops, EnoughBatteryGivesOneLegWithoutLogEvents) {
    test_support::CapturedLog log(kLogFilter);
    const Line l = line(5);
    const EvRouteResult result = plan(l, {station_near(1, 2)}, params(3.0, 1.0, 3.0));
    ASSERT_EQ(result.legs.size(), 1u);
    EXPECT_EQ(result.legs[0].osm_node_ids, ids(0, 4));
    EXPECT_FALSE(result.legs[0].charge_stop);
    EXPECT_EQ(result.legs[0].distance_m, 4000.0);
    EXPECT_EQ(result.legs[0].energy_wh, 500.0);
    EXPECT_EQ(result.legs[0].battery_start_kwh, 3.0);
    EXPECT_EQ(result.legs[0].battery_end_kwh, 2.5);
    EXPECT_EQ(result.charge_stops, 0u);
    EXPECT_EQ(result.total_distance_m, 4000.0);
    EXPECT_EQ(result.total_energy_wh, 500.0);
    EXPECT_EQ(result.final_charge_kwh, 2.5);
    EXPECT_EQ(log.text(), "");
}

TEST(ChargeStops, EmptyRouteAndSingleNodeAreOneLegAtTheInitialCharge) {
    const Line l = line(1);
    for (const std::vector<int64_t>& route : {std::vector<int64_t>{}, l.route}) {
        const EvRouteResult result =
            ev_routing::plan_charge_stops(route, l.energy, l.length, l.coordinates, {}, params(0.5, 1.0, 3.0));
        ASSERT_EQ(result.legs.size(), 1u);
        EXPECT_EQ(result.legs[0].osm_node_ids, route);
        EXPECT_EQ(result.legs[0].battery_start_kwh, 0.5);
        EXPECT_EQ(result.legs[0].battery_end_kwh, 0.5);
        EXPECT_EQ(result.total_distance_m, 0.0);
        EXPECT_EQ(result.final_charge_kwh, 0.5);
    }
}

// Without a station to reach, the rest of the route is one leg that arrives below the reserve.
TEST(ChargeStops, NoReachableStationGivesOneLegBelowTheReserve) {
    struct Case {
        const char* name;
        double initial;
        std::vector<ChargingStation> stations;
    };
    const std::vector<Case> cases = {
        // Below the reserve on the first edge: no station is looked at, even one at the start.
        {"first edge", 1.1, {station_near(1, 0), station_near(2, 1)}},
        {"no stations", 3.0, {}},
        {"stations too far", 3.0, {station_near(1, 40)}},  // 21 km or more from every node
    };
    for (const Case& c : cases) {
        test_support::CapturedLog log(kLogFilter);
        const EvRouteResult result = plan(line(20), c.stations, params(c.initial, 1.0, 3.0));
        ASSERT_EQ(result.legs.size(), 1u) << c.name;
        EXPECT_EQ(result.legs[0].osm_node_ids.size(), 20u) << c.name;
        EXPECT_EQ(result.charge_stops, 0u) << c.name;
        EXPECT_DOUBLE_EQ(result.final_charge_kwh, c.initial - 19 * 0.125) << c.name;
        EXPECT_EQ(log.text(),
                  " WARN tarvel_routing::ev_routing: No reachable charging station found; outputting route as single "
                  "leg\n")
            << c.name;
    }
}

// Battery 3.0 − 0.125 per edge, reserve 1.0: first below at index 17. The first pass tries index
// 16 (battery 1.0, not above the reserve), then 6, whose nearest station lies at node 5. The
// refinement then moves the split forward to the last node up to 15 that passes the same test:
// node 10, near the second station.
TEST(ChargeStops, FirstPassHitIsRefinedToTheLastPassingNode) {
    test_support::CapturedLog log(kLogFilter);
    const Line l = line(20);
    const std::vector<ChargingStation> stations = {station_near(1, 5), station_near(2, 9)};
    const EvRouteResult result = plan(l, stations, params(3.0, 1.0, 3.0));

    ASSERT_EQ(result.legs.size(), 2u);
    const auto& first = result.legs[0];
    EXPECT_EQ(first.osm_node_ids, ids(0, 10));
    EXPECT_EQ(first.distance_m, 10000.0);
    EXPECT_EQ(first.energy_wh, 1250.0);
    EXPECT_EQ(first.battery_start_kwh, 3.0);
    EXPECT_EQ(first.battery_end_kwh, 1.75);
    ASSERT_TRUE(first.charge_stop);
    EXPECT_EQ(first.charge_stop->station_name, "Station #2");
    EXPECT_EQ(first.charge_stop->station_id, 2);
    EXPECT_EQ(first.charge_stop->energy_added_kwh, 1.25);
    EXPECT_EQ(first.charge_stop->power_kw, 50.0f);  // no power known: the default
    EXPECT_EQ(first.charge_stop->charge_time_min, 1.25 / 50.0 * 60.0);
    EXPECT_EQ(first.charge_stop->battery_after_kwh, 3.0);

    const auto& second = result.legs[1];  // starts at the split node, charged to the target
    EXPECT_EQ(second.osm_node_ids, ids(10, 19));
    EXPECT_FALSE(second.charge_stop);
    EXPECT_EQ(second.distance_m, 9000.0);
    EXPECT_EQ(second.battery_start_kwh, 3.0);
    EXPECT_EQ(second.battery_end_kwh, 1.875);

    EXPECT_EQ(result.total_distance_m, 19000.0);
    EXPECT_EQ(result.total_energy_wh, 2375.0);
    EXPECT_EQ(result.total_charge_time_min, 1.5);
    EXPECT_EQ(result.charge_stops, 1u);
    EXPECT_EQ(result.final_charge_kwh, 1.875);

    EXPECT_EQ(log.text(), " INFO tarvel_routing::ev_routing:   Charge stop 1: near node 110 (route index 10), "
                          "station #2 (1113m from route), battery at split: 1.8 kWh\n");
}

// A station 12 km off the route lies beyond the first pass's radius; the second pass reaches it,
// and its floor is the reserve itself, without the first pass's margin.
TEST(ChargeStops, SecondPassReachesFartherWithTheReserveAsFloor) {
    ChargingStation far;
    far.id = 7;
    far.lat = 12000.0 / spatial::kEarthRadiusM / spatial::kDegToRad;  // 12 km north of node 6
    far.lon = 6 * kStepDeg;
    far.operator_ = "Far Power";
    // Battery 4.3 − 0.125 k, reserve 1.0: first below at 27. Tried: 26 (1.05, station 23 km
    // away), 16 (2.3, detour 1.5 × 16.4 km × 0.125 Wh/m ≈ 3.07), 6 (3.55 − 2.25 = 1.3: above the
    // reserve, below reserve + 0.5).
    const EvRouteResult result = plan(line(30), {far}, params(4.3, 1.0, 4.3));
    ASSERT_EQ(result.legs.size(), 2u);
    EXPECT_EQ(result.legs[0].osm_node_ids, ids(0, 6));
    ASSERT_TRUE(result.legs[0].charge_stop);
    EXPECT_EQ(result.legs[0].charge_stop->station_name, "Far Power");
}

// Arriving above the charge target adds nothing and takes no time; the next leg still starts at
// the target. Here the rest then falls below the reserve on its first edge.
TEST(ChargeStops, ArrivalAboveTheTargetAddsNothing) {
    test_support::CapturedLog log(kLogFilter);
    const Line l = line(10);
    // Battery 2.0 − 0.125 k, reserve 0.9: first below at 9; index 8 (1.0) only passes the second pass.
    const EvRouteResult result = plan(l, {station_near(3, 8, 150.0f)}, params(2.0, 0.9, 0.95, 20, 11.0));
    ASSERT_EQ(result.legs.size(), 2u);
    ASSERT_TRUE(result.legs[0].charge_stop);
    EXPECT_EQ(result.legs[0].osm_node_ids, ids(0, 8));
    EXPECT_EQ(result.legs[0].charge_stop->energy_added_kwh, 0.0);
    EXPECT_EQ(result.legs[0].charge_stop->charge_time_min, 0.0);
    EXPECT_EQ(result.legs[0].charge_stop->battery_after_kwh, 0.95);
    EXPECT_EQ(result.legs[0].charge_stop->power_kw, 11.0f);  // capped by the vehicle
    EXPECT_EQ(result.legs[1].osm_node_ids, ids(8, 9));
    EXPECT_EQ(result.legs[1].battery_start_kwh, 0.95);
    EXPECT_EQ(result.legs[1].battery_end_kwh, 0.95 - 0.125);
    EXPECT_EQ(result.final_charge_kwh, 0.95 - 0.125);
    EXPECT_EQ(result.total_charge_time_min, 0.0);
    EXPECT_THAT(log.lines(), ElementsAre(testing::HasSubstr("Charge stop 1: near node 108 (route index 8)"),
                                         testing::HasSubstr("No reachable charging station found")));
}

TEST(ChargeStops, PowerIsTheStationsCappedByTheVehicle) {
    // Battery 3.0 − 0.125 k, reserve 1.0, target 3.0: a first-pass hit at 6, refined to 8 (the
    // last node within 1.5 kWh after the detour), with 1.0 kWh to add.
    struct Case {
        std::optional<float> station_kw;
        std::optional<double> vehicle_kw;
        float power_kw;
    };
    const std::vector<Case> cases = {{std::nullopt, 11.0, 11.0f}, {22.0f, std::nullopt, 22.0f}, {150.0f, 50.0, 50.0f}};
    for (const Case& c : cases) {
        const EvRouteResult result =
            plan(line(20), {station_near(1, 6, c.station_kw)}, params(3.0, 1.0, 3.0, 20, c.vehicle_kw));
        ASSERT_TRUE(result.legs.at(0).charge_stop);
        EXPECT_EQ(result.legs[0].osm_node_ids.back(), node_id(8));
        EXPECT_EQ(result.legs[0].charge_stop->energy_added_kwh, 1.0);
        EXPECT_EQ(result.legs[0].charge_stop->power_kw, c.power_kw);
        EXPECT_EQ(result.legs[0].charge_stop->charge_time_min, 1.0 / static_cast<double>(c.power_kw) * 60.0);
    }
}

// Battery 2.06 − 0.125 k, reserve 1.0: every leg ends at its index 8 (1.06, a station on the
// node, found by the second pass); 20 stops cover 160 of the 199 edges.
TEST(ChargeStops, StopLimitEndsWithALegBelowTheReserve) {
    test_support::CapturedLog log(kLogFilter);
    const Line l = line(200);
    std::vector<ChargingStation> stations;
    for (size_t k = 0; k < 200; ++k) {
        ChargingStation on_node;
        on_node.id = static_cast<int64_t>(k);
        on_node.lon = static_cast<double>(k) * kStepDeg;
        stations.push_back(on_node);
    }
    const EvRouteResult result = plan(l, stations, params(2.06, 1.0, 2.06));
    ASSERT_EQ(result.legs.size(), 21u);
    EXPECT_EQ(result.charge_stops, 20u);
    EXPECT_EQ(result.legs[19].osm_node_ids.back(), node_id(160));
    EXPECT_EQ(result.legs[20].osm_node_ids.front(), node_id(160));
    EXPECT_EQ(result.legs[20].osm_node_ids.size(), 40u);

    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 21u);
    // The route index restarts at every stop: the second stop is 8 nodes after the first.
    EXPECT_THAT(lines[1], testing::HasSubstr("Charge stop 2: near node 116 (route index 8), station #16 (0m from "
                                             "route), battery at split: 1.1 kWh"));
    EXPECT_DOUBLE_EQ(result.final_charge_kwh, 2.06 - 39 * 0.125);
    EXPECT_EQ(lines[20], " WARN tarvel_routing::ev_routing: Route requires more than 20 charge stops; last leg may "
                         "arrive below reserve (-2.8 kWh)");
}

TEST(ChargeStops, EqualDistancesChooseTheEarlierStation) {
    ChargingStation north = station_near(1, 10);
    ChargingStation south = station_near(2, 10);
    south.lat = -north.lat;
    for (const auto& [stations, expected] :
         {std::pair{std::vector{north, south}, 1}, std::pair{std::vector{south, north}, 2}}) {
        const EvRouteResult result = plan(line(20), stations, params(3.0, 1.0, 3.0));
        ASSERT_TRUE(result.legs.at(0).charge_stop);
        EXPECT_EQ(result.legs[0].charge_stop->station_id, expected);
    }
}

TEST(ChargeStops, NodesWithoutCoordinatesAreNeverSplitPoints) {
    Line l = line(20);
    l.coordinates.erase(node_id(10));
    // Node 10 would be the split (see the refinement test); without its coordinates node 9 is.
    const EvRouteResult result = plan(l, {station_near(1, 5), station_near(2, 9)}, params(3.0, 1.0, 3.0));
    EXPECT_EQ(result.legs.at(0).osm_node_ids.back(), node_id(9));
}

// Edges missing from the maps count nothing; with no length at all the consumption for the
// detour is 0.16 Wh per metre.
TEST(ChargeStops, MissingEdgesCountZero) {
    Line l = line(20);
    l.energy.erase({node_id(0), node_id(1)});
    l.length.clear();
    // Battery 3.0 − 0.125 per edge from the second edge on: first below at 18. Index 17 (1.0) is
    // not above the reserve; index 7 (2.25) reaches the station at node 7. The refinement keeps
    // node 8 (2.125 − 1.5 × 1.113 km × 0.16 ≈ 1.86) but not node 9 (2.0 − 0.53 < 1.5); at 0.125 Wh
    // per metre node 9 would pass (2.0 − 0.42).
    const EvRouteResult result = plan(l, {station_near(1, 7)}, params(3.0, 1.0, 3.0));
    ASSERT_TRUE(result.legs.at(0).charge_stop);
    EXPECT_EQ(result.legs[0].osm_node_ids, ids(0, 8));
    EXPECT_EQ(result.legs[0].distance_m, 0.0);
    EXPECT_EQ(result.legs[0].energy_wh, 7 * 125.0);
    EXPECT_EQ(result.legs[0].battery_end_kwh, 2.125);
}

TEST(ChargeStops, SplitNodeEndsOneLegAndStartsTheNext) {
    const EvRouteResult result = plan(line(60), {station_near(1, 10), station_near(2, 25), station_near(3, 40)},
                                      params(3.0, 1.0, 3.0));
    ASSERT_GE(result.legs.size(), 3u);
    for (size_t i = 1; i < result.legs.size(); ++i)
        EXPECT_EQ(result.legs[i - 1].osm_node_ids.back(), result.legs[i].osm_node_ids.front());
    double distance = 0.0;
    for (const auto& leg : result.legs) distance += leg.distance_m;
    EXPECT_EQ(distance, 59000.0);
}
