/*
 * Checks the exact text that display_ev_route prints for an EvRouteResult: a header, one block per
 * leg with node count, distance, energy and battery levels, an optional charge line, then a
 * summary of the totals. Each test fills RouteLeg values and the result totals by hand through the
 * leg helper, captures stdout with report_of, and compares the whole text or searches it for
 * single lines. The cases cover a plain leg, legs with stops and rounding ties, an empty result,
 * and infinite or NaN values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/captured_output.hpp"
#include "tarvel_routing/ev_routing.hpp"

using namespace tarvel_routing;
using ev_routing::ChargeStop;
using ev_routing::EvRouteResult;
using ev_routing::RouteLeg;

namespace {

// Sets only what the report reads; the printed node count is the size of ids, and a given stop
// adds a charge line after that leg's battery line.
RouteLeg leg(std::vector<int64_t> ids, double distance_m, double energy_wh, double start_kwh, double end_kwh,
             std::optional<ChargeStop> stop = {}) {
    RouteLeg l;
    l.osm_node_ids = std::move(ids);
    l.charge_stop = std::move(stop);
    l.distance_m = distance_m;
    l.energy_wh = energy_wh;
    l.battery_start_kwh = start_kwh;
    l.battery_end_kwh = end_kwh;
    return l;
}

// Collects everything display_ev_route writes to stdout during the call and returns it as one
// string.
std::string report_of(const EvRouteResult& result) {
    test_support::CapturedStdout out;
    ev_routing::display_ev_route(result);
    return out.text();
}

}  // namespace

TEST(EvRouteReport, OneLegWithoutStopHasNoChargeLines) {
    EvRouteResult result;
    // Metres and Wh are printed as km and kWh to one decimal: 12345 m shows as 12.3 km, 1999 Wh as
    // 2.0 kWh, and 58.001 kWh as 58.0.
    result.legs.push_back(leg({11, 12, 13}, 12345.0, 1999.0, 60.0, 58.001));
    result.total_distance_m = 12345.0;
    result.total_energy_wh = 1999.0;
    result.final_charge_kwh = 58.001;

    // With no stops and no charging time set, the summary has no charging time line.
    EXPECT_EQ(report_of(result),
              "\n"
              "=== EV Route Result ===\n"
              "\n"
              "Leg 1: 3 nodes, 12.3 km, 2.0 kWh consumed\n"
              "  Battery: 60.0 kWh -> 58.0 kWh\n"
              "\n"
              "--- Summary ---\n"
              "Total distance: 12.3 km\n"
              "Total energy: 2.0 kWh\n"
              "Charge stops: 0\n"
              "Arriving with: 58.0 kWh\n");
}

TEST(EvRouteReport, LegsWithStopsShowChargeLinesAndChargingTime) {
    EvRouteResult result;
    // Minutes and power print with no decimals, so 0.4 min shows as 0 and 49.6 kW as 50.
    result.legs.push_back(leg({1, 2, 3, 4}, 150.0, 250.0, 20.75, 20.5,
                              ChargeStop{.station_name = "Station #42",
                                         .station_id = 42,
                                         .energy_added_kwh = 0.25,
                                         .charge_time_min = 0.4,
                                         .battery_after_kwh = 20.75,
                                         .power_kw = 49.6f}));
    result.legs.push_back(leg({4, 5}, 120449.9, 21250.0, 20.75, -0.5,
                              ChargeStop{.station_name = "Ionity",
                                         .station_id = 7,
                                         .energy_added_kwh = 52.0,
                                         .charge_time_min = 31.5,
                                         .battery_after_kwh = 60.0,
                                         .power_kw = 100.0f}));
    // A one-node, zero-length leg is still printed, its count as "1 nodes".
    result.legs.push_back(leg({5}, 0.0, 0.0, 60.0, 60.0));
    result.total_distance_m = 120599.9;
    result.total_energy_wh = 21500.0;
    result.total_charge_time_min = 31.9;
    result.charge_stops = 2;
    result.final_charge_kwh = 60.0;

    // Ties round to even (0.25 -> 0.2, 20.75 -> 20.8, 31.5 -> 32); a negative level keeps its sign.
    EXPECT_EQ(report_of(result),
              "\n"
              "=== EV Route Result ===\n"
              "\n"
              "Leg 1: 4 nodes, 0.1 km, 0.2 kWh consumed\n"
              "  Battery: 20.8 kWh -> 20.5 kWh\n"
              "  Charge at Station #42: +0.2 kWh (0 min at 50 kW) -> 20.8 kWh\n"
              "\n"
              "Leg 2: 2 nodes, 120.4 km, 21.2 kWh consumed\n"
              "  Battery: 20.8 kWh -> -0.5 kWh\n"
              "  Charge at Ionity: +52.0 kWh (32 min at 100 kW) -> 60.0 kWh\n"
              "\n"
              "Leg 3: 1 nodes, 0.0 km, 0.0 kWh consumed\n"
              "  Battery: 60.0 kWh -> 60.0 kWh\n"
              "\n"
              "--- Summary ---\n"
              "Total distance: 120.6 km\n"
              "Total energy: 21.5 kWh\n"
              "Charge stops: 2\n"
              "Total charging time: 32 min\n"
              "Arriving with: 60.0 kWh\n");
}

TEST(EvRouteReport, EmptyResultAndValuesThatAreNotNumbers) {
    EvRouteResult empty;
    // An empty result prints only the header and a summary of zeros, with no leg blocks and no
    // charging time line.
    EXPECT_EQ(report_of(empty),
              "\n=== EV Route Result ===\n"
              "\n--- Summary ---\n"
              "Total distance: 0.0 km\n"
              "Total energy: 0.0 kWh\n"
              "Charge stops: 0\n"
              "Arriving with: 0.0 kWh\n");

    // A zero charging power or a NaN charge reaches the report as inf / NaN, never as a fault.
    EvRouteResult odd;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    odd.legs.push_back(leg({1, 2}, 0.0, 0.0, kNaN, kNaN,
                           ChargeStop{.station_name = "Slow",
                                      .station_id = 3,
                                      .energy_added_kwh = 5.0,
                                      .charge_time_min = std::numeric_limits<double>::infinity(),
                                      .battery_after_kwh = 10.0,
                                      .power_kw = 0.0f}));
    odd.charge_stops = 1;
    odd.total_charge_time_min = std::numeric_limits<double>::infinity();
    const std::string text = report_of(odd);
    EXPECT_NE(text.find("  Battery: NaN kWh -> NaN kWh\n"), std::string::npos) << text;
    // The infinite minutes print as inf and the 0 kW power as 0.
    EXPECT_NE(text.find("  Charge at Slow: +5.0 kWh (inf min at 0 kW) -> 10.0 kWh\n"), std::string::npos) << text;
    // The summary prints the total charging time exactly as set, here infinity.
    EXPECT_NE(text.find("Total charging time: inf min\n"), std::string::npos) << text;
}
