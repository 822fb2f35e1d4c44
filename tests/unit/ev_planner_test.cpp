/*
 * Runs the whole EV planner, plan_ev_route, on fixture roads and checks both the legs it returns
 * and every line it logs. Planner wraps one graph, station list and battery; it checks each result
 * with expect_consistent and rebuilds the three opening log lines from a fresh route search.
 * Corridor fixes the station layout of the repair scenarios. The tests go from a trip needing no
 * stop through one stop, a skipped cosmetic charge, replacement chargers, replanned tails, top-ups
 * and their undoing, the stop limit and unreachable stations, to failed route searches and invalid
 * battery values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ev_fixture.hpp"
#include "support/captured_output.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;
using charging::ChargingStation;
using ev_routing_fast::EvRouteFastResult;

namespace {

// Expected figures for one leg, in kWh and minutes; after, added and minutes are compared only
// when stop_name is set.
struct Expected {
    uint32_t first, last;  // graph nodes of the leg's ends
    double start, end;     // battery
    std::optional<std::string> stop_name = std::nullopt;
    double after = 0, added = 0, minutes = 0;
};

// A planner result together with the log lines captured while it ran.
struct Outcome {
    EvRouteFastResult result;
    std::vector<std::string> lines;
};

// Plans from node 0 to `destination` on `road` and checks the invariants of every result.
class Planner {
public:
    // Opens the graph at once, so the road must be complete before a Planner is made.
    Planner(ev_fixture::Road& road, std::vector<ChargingStation> stations, EvParams params)
        : graph_(road.open()), stations_(std::move(stations)), params_(params) {}

    // An error from the planner records a failure and returns an empty outcome.
    Outcome plan(uint32_t destination) {
        ev_fixture::PlannerLog log;
        auto result = ev_routing_fast::plan_ev_route(graph_, 0, destination, profile_, ev_, params_, stations_,
                                                     ev_fixture::kMaxSteps);
        EXPECT_TRUE(result.has_value());
        if (!result) return {};
        ev_fixture::expect_consistent(graph_, *result);
        return {std::move(*result), log.lines()};
    }

    // The three lines that open every plan.
    std::vector<std::string> opening(uint32_t destination, double km, double final_kwh, bool feasible) const {
        // The route is searched again so that the expected node count, cost and explored count
        // match what the planner logs. km is passed twice because at 1 kWh per km the distance in
        // km equals the kWh used; final_kwh is what the trip would leave without charging,
        // negative in the repair scenarios.
        const auto route = router::find_route(graph_, 0, destination, profile_, ev_fixture::kMaxSteps);
        EXPECT_TRUE(route.has_value());
        return {
            format("INFO EV routing: start=0, end={}, battery={:.1}/{:.1} kWh, min={:.1} kWh", destination,
                   params_.initial_charge_kwh, params_.battery_capacity_kwh, params_.min_charge_kwh),
            format("INFO   Full route: {} nodes, cost={:.1}, explored={}", route->nodes.size(), route->total_cost,
                   route->nodes_explored),
            format("INFO   Battery: {:.1} km, {:.1} kWh used, final={:.1} kWh, feasible={}", km, km, final_kwh,
                   feasible),
        };
    }

    const MappedGraph& graph() const { return graph_; }

private:
    MappedGraph graph_;
    std::vector<ChargingStation> stations_;
    EvParams params_;
    EvProfile ev_ = ev_fixture::one_kwh_per_km();
    RoutingProfile profile_{ev_fixture::one_kwh_per_km()};
};

// Compares the path end nodes and the battery figures to within 1e-9; a stop present where none is
// expected, or the reverse, ends that leg's checks.
void expect_legs(const EvRouteFastResult& result, const std::vector<Expected>& legs) {
    ASSERT_EQ(result.legs.size(), legs.size());
    for (size_t k = 0; k < legs.size(); ++k) {
        SCOPED_TRACE("leg " + std::to_string(k + 1));
        const auto& leg = result.legs[k];
        const auto& path = result.leg_paths[k];
        EXPECT_EQ(path.front(), legs[k].first);
        EXPECT_EQ(path.back(), legs[k].last);
        EXPECT_NEAR(leg.battery_start_kwh, legs[k].start, 1e-9);
        EXPECT_NEAR(leg.battery_end_kwh, legs[k].end, 1e-9);
        ASSERT_EQ(leg.charge_stop.has_value(), legs[k].stop_name.has_value());
        if (!leg.charge_stop) continue;
        EXPECT_EQ(leg.charge_stop->station_name, *legs[k].stop_name);
        EXPECT_NEAR(leg.charge_stop->battery_after_kwh, legs[k].after, 1e-9);
        EXPECT_NEAR(leg.charge_stop->energy_added_kwh, legs[k].added, 1e-9);
        EXPECT_NEAR(leg.charge_stop->charge_time_min, legs[k].minutes, 1e-9);
    }
}

std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A station with the default 50 kW and no operator name. The logs show it as "?"; its charge stop
// is named "Station #1" on the corridor's first planned leg but "?" when it comes from a
// replacement.
ChargingStation unnamed(const ev_fixture::Road& road, uint32_t node, int64_t id) { return road.station_at(node, id); }

}  // namespace

// 10 km at 1 kWh per km leave 10 of the 20 kWh, above the 5 kWh reserve, so the plan is the direct
// route.
TEST(EvPlanner, AFeasibleTripIsOneLegWithoutStop) {
    ev_fixture::Road road(11);
    Planner planner(road, {road.station_at(5, 1, 50.0f, "Ionity")}, ev_fixture::battery(20, 20, 5, 16));
    const auto [result, lines] = planner.plan(10);
    expect_legs(result, {{0, 10, 20, 10}});
    EXPECT_EQ(result.total_distance_m, 10000.0);
    EXPECT_EQ(result.total_energy_wh, 10000.0);
    EXPECT_EQ(result.charge_stops, 0u);
    EXPECT_EQ(result.total_charge_time_min, 0.0);
    EXPECT_EQ(result.final_charge_kwh, 10.0);
    EXPECT_EQ(lines, planner.opening(10, 10, 10, true));
}

TEST(EvPlanner, OneStopWhereTheBatteryWouldFallBelowTheReserve) {
    // 20 kWh and a 5 kWh reserve fall short at node 16. Position 15 sits at the reserve, position
    // 5 reaches the station on node 10, and refining forward, position 12 still reaches it back.
    ev_fixture::Road road(21);
    Planner planner(road, {road.station_at(10, 1, 50.0f, "Ionity")}, ev_fixture::battery(20, 20, 5, 16));
    const auto [result, lines] = planner.plan(20);
    // The stop charges from 10 kWh to the 16 kWh target: 6 kWh at 50 kW take 0.12 h, or 7.2 min,
    // which the log and display round to 7.
    expect_legs(result, {{0, 10, 20, 10, "Ionity", 16, 6, 7.2}, {10, 20, 16, 6}});
    EXPECT_EQ(result.charge_stops, 1u);
    EXPECT_EQ(result.final_charge_kwh, 6.0);
    EXPECT_EQ(lines, concat(planner.opening(20, 20, 0, false),
                            {
                                "INFO   Place stop #1: Ionity (#1) near path[12], snap 0m",
                                "INFO   Plan: 2 waypoints (including destination)",
                                "INFO   Leg: 10.0 km, 10.0 kWh, battery 20.0 -> 10.0, charge to 16.0 (+6.0, 7 min) at "
                                "Ionity",
                                "INFO   Leg (final): 10.0 km, 10.0 kWh, battery 16.0 -> 6.0",
                            }));

    // display_ev_route prints to stdout; its summary repeats the totals and the rounded charging
    // time.
    test_support::CapturedStdout out;
    ev_routing::display_ev_route(result);
    EXPECT_EQ(out.text(),
              "\n=== EV Route Result ===\n"
              "\nLeg 1: 11 nodes, 10.0 km, 10.0 kWh consumed\n"
              "  Battery: 20.0 kWh -> 10.0 kWh\n"
              "  Charge at Ionity: +6.0 kWh (7 min at 50 kW) -> 16.0 kWh\n"
              "\nLeg 2: 11 nodes, 10.0 km, 10.0 kWh consumed\n"
              "  Battery: 16.0 kWh -> 6.0 kWh\n"
              "\n--- Summary ---\n"
              "Total distance: 20.0 km\n"
              "Total energy: 20.0 kWh\n"
              "Charge stops: 1\n"
              "Total charging time: 7 min\n"
              "Arriving with: 6.0 kWh\n");
}

TEST(EvPlanner, ACosmeticChargeIsSkippedAndTheNextLegStartsWithTheArrival) {
    // 0.4 kWh short over the whole trip: at the planned charger the battery holds 14.6 kWh, at
    // least 0.9 times the 16 kWh target, and only 1.4 kWh would be added. The rest of the trip
    // then falls short and no other station is in reach.
    ev_fixture::Road road(21);
    Planner planner(road, {road.station_at(10, 1, 50.0f, "Ionity")}, ev_fixture::battery(30, 24.6, 5, 16));
    const auto [result, lines] = planner.plan(20);
    // The stop is placed at path[14]. From 24.6 kWh the first position below 5 kWh is 20; position
    // 19 has 5.6 kWh but cannot cover the 9 km back, while position 9 reaches node 10. Refining
    // forward, 14 still arrives with 6.6 kWh, while 15 would arrive with 4.6. The skipped 1.4 kWh
    // would take 1.68 min, logged as 2.
    expect_legs(result, {{0, 10, 24.6, 14.6}, {10, 20, 14.6, 4.6}});
    EXPECT_EQ(result.charge_stops, 0u);
    EXPECT_EQ(lines, concat(planner.opening(20, 20, 4.6, false),
                            {
                                "INFO   Place stop #1: Ionity (#1) near path[14], snap 0m",
                                "INFO   Plan: 2 waypoints (including destination)",
                                "WARN EV: skip cosmetic charge at Ionity (arrival 14.6 kWh, +1.40 kWh, 2 min)",
                                "INFO   Leg: 10.0 km, 10.0 kWh, battery 24.6 -> 14.6 (no charge) at Ionity",
                                "WARN   Leg 10 -> 20: infeasible (battery 14.6 -> 4.6 kWh, short 0.4 kWh)",
                                "WARN     All fixes failed; emitting infeasible leg",
                                "INFO   Leg (final): 10.0 km, 10.0 kWh, battery 14.6 -> 4.6",
                            }));
}

namespace {

// The corridor of the repair scenarios: 20 kWh, a 2 kWh reserve. The forward placement plans an
// unnamed station on node 5 and "Fastned" on node 24; the real stop on node 5 charges what the
// route to node 24 needs, capped at the 20 kWh capacity, which is 1 kWh short. A third, unnamed
// station on node `spare` is out of reach of the placement but in reach of the failing leg.
struct Corridor {
    // The road has destination + 1 nodes, so the destination is its last node; station ids are 1
    // on node 5, 2 on node 24 and 3 on `spare`. road is declared before planner, so it is built
    // before the planner opens it.
    Corridor(uint32_t destination, uint32_t spare, double target, size_t max_stops = 20, double reserve = 2)
        : road(destination + 1),
          planner(road, {unnamed(road, 5, 1), road.station_at(24, 2, 50.0f, "Fastned"), unnamed(road, spare, 3)},
                  ev_fixture::battery(20, 20, reserve, target, max_stops)) {}
    ev_fixture::Road road;
    Planner planner;
};

// Log lines shared by the corridors with a 16 kWh target. From 20 kWh the battery first drops
// below 2 kWh at position 19; position 18 sits at the reserve, 8 reaches node 5, and refinement
// runs to 11 (9 kWh, 6 km back leave 3). From 11 with 16 kWh the next shortfall is at 26, and the
// search settles on Fastned's own node 24 with 3 kWh. The 19 km from node 5 to node 24 leave 1 kWh
// of the 20.
const std::vector<std::string> kFirstStopAndShortLeg{
    "INFO   Place stop #1: ? (#1) near path[11], snap 0m",
    "INFO   Place stop #2: Fastned (#2) near path[24], snap 0m",
    "INFO   Plan: 3 waypoints (including destination)",
    "INFO   Leg: 5.0 km, 5.0 kWh, battery 20.0 -> 15.0, charge to 20.0 (+5.0, 6 min) at Station #1",
    "WARN   Leg 5 -> 24: infeasible (battery 20.0 -> 1.0 kWh, short 1.0 kWh)",
};

}  // namespace

TEST(EvPlanner, AReplacementChargerWithAFeasibleRemainder) {
    Corridor corridor(30, 20, 20);
    const auto [result, lines] = corridor.planner.plan(30);
    // With a 20 kWh target the second placement moves to path[26], where 5 kWh and 2 km back leave
    // 3 kWh, while from 27 only 1 would remain. The leg to Fastned is still 1 kWh short, so it is
    // rerouted to the spare station on node 20: 15 km leave 5 kWh, charging to 20 adds 15 kWh in
    // 18 min, and the 10 km on from rejoin position 20 end at 10 kWh.
    expect_legs(result, {{0, 5, 20, 15, "Station #1", 20, 5, 6}, {5, 20, 20, 5, "?", 20, 15, 18}, {20, 30, 20, 10}});
    EXPECT_EQ(result.charge_stops, 2u);
    EXPECT_EQ(result.total_charge_time_min, 24.0);
    EXPECT_EQ(result.final_charge_kwh, 10.0);
    auto expected = concat(corridor.planner.opening(30, 30, -10, false), kFirstStopAndShortLeg);
    // Index 4 is the second placement line, after the three opening lines and stop #1.
    expected[4] = "INFO   Place stop #2: Fastned (#2) near path[26], snap 0m";
    EXPECT_EQ(lines, concat(expected,
                            {
                                "INFO     Replaced with ? (#3, snap 0m), 15.0 km, battery 20.0 -> 5.0, charge to 20.0 "
                                "(+15.0, 18 min)",
                                "INFO     Remainder on original spine from rejoin[20] feasible (10.0 km), no more "
                                "charge stops",
                                "INFO   Leg (final): 10.0 km, 10.0 kWh, battery 20.0 -> 10.0",
                            }));
}

TEST(EvPlanner, AReplacementChargerWithAReplannedTail) {
    // The tail from node 19 is planned as if the battery held the initial 20 kWh: "Fastned" is
    // placed again, now near position 11 of the tail, and the real stop there tops up to the need.
    Corridor corridor(38, 19, 16);
    const auto [result, lines] = corridor.planner.plan(38);
    // The replacement on node 19 lies 14 km past node 5, so it arrives with 6 kWh and charges to
    // the 16 kWh target, +10 kWh in 12 min. In the tail, planned from 20 kWh, the shortfall comes
    // at tail position 19, and refinement ends at 11, which is node 30: 9 kWh there minus the 6 km
    // back to node 24 leave 3.
    expect_legs(result, {{0, 5, 20, 15, "Station #1", 20, 5, 6},
                         {5, 19, 20, 6, "?", 16, 10, 12},
                         {19, 24, 16, 11, "Fastned", 17, 6, 7.2},
                         {24, 38, 17, 3}});
    EXPECT_EQ(result.charge_stops, 3u);
    // 6 + 12 + 7.2 minutes.
    EXPECT_DOUBLE_EQ(result.total_charge_time_min, 25.2);
    EXPECT_EQ(lines, concat(corridor.planner.opening(38, 38, -18, false),
                            concat(kFirstStopAndShortLeg,
                                   {
                                       "INFO     Replaced with ? (#3, snap 0m), 14.0 km, battery 20.0 -> 6.0, charge "
                                       "to 16.0 (+10.0, 12 min)",
                                       "INFO   Place stop #1: Fastned (#2) near path[11], snap 0m",
                                       "INFO     Replanned downstream charge stops on spine tail (from idx 19, 2 "
                                       "waypoints)",
                                       "INFO   Leg: 5.0 km, 5.0 kWh, battery 16.0 -> 11.0, charge to 17.0 (+6.0, 7 "
                                       "min) at Fastned",
                                       "INFO   Leg (final): 14.0 km, 14.0 kWh, battery 17.0 -> 3.0",
                                   })));
}

TEST(EvPlanner, TopsUpThePreviousStopByExactlyTheShortfall) {
    // After the replacement on node 20 (charged to the 16 kWh target) the tail is feasible from
    // the initial 20 kWh, so nothing is planned; the last leg then arrives 2 kWh short, which the
    // replacement stop can still take.
    Corridor corridor(36, 20, 16);
    const auto [result, lines] = corridor.planner.plan(36);
    // The replacement charge was 11 kWh (13.2 min). The 2 kWh top-up raises it to 13 kWh and 15.6
    // min and the stop to 18 kWh, which after 16 km leaves exactly the 2 kWh reserve.
    expect_legs(result, {{0, 5, 20, 15, "Station #1", 20, 5, 6},
                         {5, 20, 20, 5, "?", 18, 13, 15.6},
                         {20, 36, 18, 2}});
    EXPECT_EQ(result.final_charge_kwh, 2.0);
    EXPECT_EQ(lines, concat(corridor.planner.opening(36, 36, -16, false),
                            concat(kFirstStopAndShortLeg,
                                   {
                                       "INFO     Replaced with ? (#3, snap 0m), 15.0 km, battery 20.0 -> 5.0, charge "
                                       "to 16.0 (+11.0, 13 min)",
                                       "WARN No reachable station found during forward placement",
                                       "INFO     Replanned downstream charge stops on spine tail (from idx 20, 1 "
                                       "waypoints)",
                                       "WARN   Leg 20 -> 36: infeasible (battery 16.0 -> 0.0 kWh, short 2.0 kWh)",
                                       "INFO     Fix: charge 2.0 kWh more at ? (was 16.0, now 18.0, +2 min)",
                                       "INFO   Leg (fixed, final): 16.0 km, battery 18.0 -> 2.0",
                                   })));
}

TEST(EvPlanner, AFailedTopUpIsUndoneExactly) {
    // As above with a reserve of 1.81 kWh: topping up the 1.81 kWh shortfall gives 17.81 kWh, and
    // 17.81 - 16 lands a hair below 1.81 in binary, so the leg stays infeasible. The stop keeps its
    // old figures and the next replacement is "Fastned", the charger the first plan had abandoned.
    Corridor corridor(36, 20, 16, 20, 1.81);
    const auto [result, lines] = corridor.planner.plan(36);
    // The second repair reroutes from node 20 to Fastned on node 24: 4 km from 16 kWh leave 12,
    // charging back to 16 adds 4 kWh in 4.8 min, and the 12 km to node 36 end at 4 kWh.
    expect_legs(result, {{0, 5, 20, 15, "Station #1", 20, 5, 6},
                         {5, 20, 20, 5, "?", 16, 11, 13.2},
                         {20, 24, 16, 12, "Fastned", 16, 4, 4.8},
                         {24, 36, 16, 4}});
    // The undone stop must hold exactly its figures from before the top-up, down to the
    // charging_minutes result for 11 kWh at 50 kW.
    const auto& undone = *result.legs[1].charge_stop;
    EXPECT_EQ(undone.battery_after_kwh, 16.0);
    EXPECT_EQ(undone.energy_added_kwh, 11.0);
    EXPECT_EQ(undone.charge_time_min, ev_routing::charging_minutes(11.0, 50.0));
    EXPECT_EQ(result.legs[2].battery_start_kwh, 16.0);
    EXPECT_EQ(lines, concat(corridor.planner.opening(36, 36, -16, false),
                            {
                                "INFO   Place stop #1: ? (#1) near path[11], snap 0m",
                                "INFO   Place stop #2: Fastned (#2) near path[24], snap 0m",
                                "INFO   Plan: 3 waypoints (including destination)",
                                "INFO   Leg: 5.0 km, 5.0 kWh, battery 20.0 -> 15.0, charge to 20.0 (+5.0, 6 min) at "
                                "Station #1",
                                "WARN   Leg 5 -> 24: infeasible (battery 20.0 -> 1.0 kWh, short 0.8 kWh)",
                                "INFO     Replaced with ? (#3, snap 0m), 15.0 km, battery 20.0 -> 5.0, charge to 16.0 "
                                "(+11.0, 13 min)",
                                "WARN No reachable station found during forward placement",
                                "INFO     Replanned downstream charge stops on spine tail (from idx 20, 1 waypoints)",
                                "WARN   Leg 20 -> 36: infeasible (battery 16.0 -> 0.0 kWh, short 1.8 kWh)",
                                "WARN     Fix: still infeasible after top-up; will try earlier stop",
                                "INFO     Replaced with Fastned (#2, snap 0m), 4.0 km, battery 16.0 -> 12.0, charge to "
                                "16.0 (+4.0, 5 min)",
                                "INFO     Remainder on original spine from rejoin[24] feasible (12.0 km), no more "
                                "charge stops",
                                "INFO   Leg (final): 12.0 km, 12.0 kWh, battery 16.0 -> 4.0",
                            }));
}

TEST(EvPlanner, TheStopLimitLeavesAnInfeasibleLeg) {
    // With a limit of 0 the placement still places one stop, and the first infeasible leg that
    // cannot be topped up is emitted as it is.
    Corridor corridor(38, 19, 16, 0);
    const auto [result, lines] = corridor.planner.plan(38);
    // The node-5 stop fills to the full 20 kWh, leaving no room for a top-up, and the 33 km on to
    // node 38 end at -13 kWh, 15 below the 2 kWh reserve.
    expect_legs(result, {{0, 5, 20, 15, "Station #1", 20, 5, 6}, {5, 38, 20, -13}});
    EXPECT_EQ(lines, concat(corridor.planner.opening(38, 38, -18, false),
                            {
                                "INFO   Place stop #1: ? (#1) near path[11], snap 0m",
                                "WARN Reached max charge stops (0) during planning",
                                "INFO   Plan: 2 waypoints (including destination)",
                                "INFO   Leg: 5.0 km, 5.0 kWh, battery 20.0 -> 15.0, charge to 20.0 (+5.0, 6 min) at "
                                "Station #1",
                                "WARN   Leg 5 -> 38: infeasible (battery 20.0 -> -13.0 kWh, short 15.0 kWh)",
                                "WARN     All fixes failed; emitting infeasible leg",
                                "INFO   Leg (final): 33.0 km, 33.0 kWh, battery 20.0 -> -13.0",
                            }));
}

TEST(EvPlanner, RepairsRightAtTheirBounds) {
    // Each row sits exactly on a bound of the repair, where a comparison off by one changes the
    // plan: a top-up of exactly the room left in the battery is still made, and the repair that
    // brings the count to the stop limit is still tried.
    struct Case {
        const char* what;
        uint32_t destination;
        double target;
        size_t max_stops;
        std::vector<Expected> legs;
        std::string repair_line;
    } cases[] = {
        {"the last leg is 4 kWh short and the replacement stop, charged to 16 kWh, has 4 kWh room",
         38, 16, 20,
         {{0, 5, 20, 15, "Station #1", 20, 5, 6}, {5, 20, 20, 5, "?", 20, 15, 18}, {20, 38, 20, 2}},
         "INFO     Fix: charge 4.0 kWh more at ? (was 16.0, now 20.0, +5 min)"},
        {"the first repair with a limit of one stop", 30, 20, 1,
         {{0, 5, 20, 15, "Station #1", 20, 5, 6}, {5, 20, 20, 5, "?", 20, 15, 18}, {20, 30, 20, 10}},
         "INFO     Replaced with ? (#3, snap 0m), 15.0 km, battery 20.0 -> 5.0, charge to 20.0 (+15.0, 18 min)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rows use the spare station on node 20. In the first row the last leg runs 18 km
        // from 16 kWh down to -2, which is 4 kWh below the reserve and exactly the 20 - 16 kWh
        // still free at that stop.
        Corridor corridor(c.destination, 20, c.target, c.max_stops);
        const auto [result, lines] = corridor.planner.plan(c.destination);
        expect_legs(result, c.legs);
        EXPECT_THAT(lines, ::testing::Contains(c.repair_line));
    }
}

TEST(EvPlanner, UnreachableStationsLeaveTheTripUnrepaired) {
    // One station lies 11 km on, beyond what the battery can reach from position 5; another lies
    // 7 km north of the road, too far from any node to be snapped.
    ev_fixture::Road road(21);
    ChargingStation off_road = road.station_at(5, 2, 150.0f, "Remote");
    // 0.063 degrees of latitude is about 7 km.
    off_road.lat = 0.063;
    Planner planner(road, {road.station_at(16, 1, 50.0f, "Ionity"), off_road}, ev_fixture::battery(20, 20, 5, 16));
    const auto [result, lines] = planner.plan(20);
    // From 20 kWh the battery first drops below 5 kWh at position 16. Position 15 sits at the
    // reserve, and position 5 holds 15 kWh, but 11 km to Ionity would leave only 4. Remote, about
    // 7 km north, lies beyond the 5 km snapping range.
    expect_legs(result, {{0, 20, 20, 0}});
    EXPECT_EQ(lines, concat(planner.opening(20, 20, 0, false),
                            {
                                "WARN No reachable station found near path[0..16]; aborting",
                                "WARN No reachable station found during forward placement",
                                "INFO   Plan: 1 waypoints (including destination)",
                                "WARN   Leg 0 -> 20: infeasible (battery 20.0 -> 0.0 kWh, short 5.0 kWh)",
                                "WARN     All fixes failed; emitting infeasible leg",
                                "INFO   Leg (final): 20.0 km, 20.0 kWh, battery 20.0 -> 0.0",
                            }));
}

TEST(EvPlanner, ALegWithoutRouteEndsThePlanWithSuccess) {
    // "Fastned" stands on node 36, 11 m off node 25: it can be entered but never left (its way
    // back is closed), so the third leg has no route. The stop there falls back to the planned
    // energy of the stretch after it.
    ev_fixture::Road road(36);
    // 0.0001 degrees north is about 11 m; the spur edges are 1 m long both ways, and the edge back
    // gets its flags from edge_access(5).
    const uint32_t trap = road.add_node(0.0001f, 25 * ev_fixture::kStepDeg);
    road.one_way(25, trap, 0, 10);
    road.one_way(trap, 25, test_support::edge_access(5), 10);
    // Every node, the trap included, is marked as part of the main component.
    road.content.main_component = std::vector<bool>(road.content.nodes.size(), true);
    Planner planner(road, {road.station_at(10, 1, 50.0f, "Ionity"), road.station_at(trap, 2, 50.0f, "Fastned")},
                    ev_fixture::battery(20, 20, 2, 16));
    const auto [result, lines] = planner.plan(35);
    // Leg 2 is 15 km plus the 1 m spur, 15.001 kWh, so the first stop's figures carry the extra
    // 0.001 kWh: 18.001 kWh after charging, and 8.001 kWh added in 8.001 / 50 h = 9.6012 min.
    expect_legs(result, {{0, 10, 20, 10, "Ionity", 18.001, 8.001, 9.6012}, {10, trap, 18.001, 3, "Fastned", 12, 9, 10.8}});
    EXPECT_EQ(result.final_charge_kwh, result.legs[1].battery_end_kwh);
    // The log ends with the routing warning; no final-leg line follows it.
    EXPECT_EQ(lines, concat(planner.opening(35, 35, -15, false),
                            {
                                "INFO   Place stop #1: Ionity (#1) near path[14], snap 0m",
                                "INFO   Place stop #2: Fastned (#2) near path[26], snap 0m",
                                "INFO   Plan: 3 waypoints (including destination)",
                                "INFO   Leg: 10.0 km, 10.0 kWh, battery 20.0 -> 10.0, charge to 18.0 (+8.0, 10 min) at "
                                "Ionity",
                                "INFO   Leg: 15.0 km, 15.0 kWh, battery 18.0 -> 3.0, charge to 12.0 (+9.0, 11 min) at "
                                "Fastned",
                                "WARN Cannot route 36 -> 35: No drivable route found between these points on the "
                                "loaded map (disconnected network or impassable roads).",
                            }));
}

// Nodes a and b form an island at 1 degree north with no edge to the road, so the very first
// search, from 0 to b (node 4), fails and only the opening line is logged.
TEST(EvPlanner, TheFirstRouteSearchFailingIsTheError) {
    ev_fixture::Road road(3);
    const uint32_t a = road.add_node(1.0f, 1.0f);
    const uint32_t b = road.add_node(1.0f, 1.01f);
    road.two_way(a, b);
    const MappedGraph graph = road.open();
    const EvProfile ev = ev_fixture::one_kwh_per_km();
    ev_fixture::PlannerLog log;
    const auto result = ev_routing_fast::plan_ev_route(graph, 0, b, RoutingProfile(ev), ev,
                                                       ev_fixture::battery(20, 20, 2, 16), {}, ev_fixture::kMaxSteps);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is_no_route());
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "INFO EV routing: start=0, end=4, battery=20.0/20.0 kWh, min=2.0 kWh"});
}

// On a 38 km road with stations at nodes 5, 19 and 24, one battery value at a time is NaN, or a
// power is 0. The plan must still come back with legs chained from node 0 and a summary that can
// be displayed. A 0 kW station or vehicle cap makes the charging time infinite, while a NaN
// initial charge, a NaN reserve and all values NaN each give no charging time.
TEST(EvPlanner, BadBatteryValuesNeitherCrashNorLoop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        EvParams params;
        std::optional<float> station_power;
        double total_charge_time_min;  // NaN: not checked
    } cases[] = {
        {"a station of 0 kW takes forever", ev_fixture::battery(20, 20, 2, 16), 0.0f, inf},
        {"a vehicle limited to 0 kW", [] { auto p = ev_fixture::battery(20, 20, 2, 16); p.max_charge_power_kw = 0.0;
                                          return p; }(), 50.0f, inf},
        {"no initial charge", ev_fixture::battery(20, nan, 2, 16), 50.0f, 0.0},
        {"no reserve", ev_fixture::battery(20, 20, nan, 16), 50.0f, 0.0},
        {"no target", ev_fixture::battery(20, 20, 2, nan), 50.0f, nan},
        {"no capacity", ev_fixture::battery(nan, 20, 2, 16), 50.0f, nan},
        {"nothing at all", ev_fixture::battery(nan, nan, nan, nan), 50.0f, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ev_fixture::Road road(39);
        std::vector<ChargingStation> stations;
        for (const uint32_t node : {5u, 19u, 24u}) stations.push_back(road.station_at(node, node, c.station_power));
        const MappedGraph graph = road.open();
        const EvProfile ev = ev_fixture::one_kwh_per_km();
        ev_fixture::PlannerLog log;
        const auto result = ev_routing_fast::plan_ev_route(graph, 0, 38, RoutingProfile(ev), ev, c.params, stations,
                                                           ev_fixture::kMaxSteps);
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->legs.empty());
        EXPECT_EQ(result->leg_paths.front().front(), 0u);
        for (size_t k = 1; k < result->leg_paths.size(); ++k)
            EXPECT_EQ(result->leg_paths[k].front(), result->leg_paths[k - 1].back());
        if (!std::isnan(c.total_charge_time_min)) {
            EXPECT_EQ(result->total_charge_time_min, c.total_charge_time_min);
        }
        test_support::CapturedStdout out;
        ev_routing::display_ev_route(*result);
        EXPECT_NE(out.text().find("Arriving with: "), std::string::npos);
    }
}
