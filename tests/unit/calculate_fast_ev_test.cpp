/*
 * Tests ev_params_for_run, which merges the vehicle profile, its config and the command-line
 * charge options into battery parameters for a run. It also tests station_box, which bounds the
 * start and end points with a margin.
 */
#include "calculate_fast_ev.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;
using trassel::ev_params_for_run;
using trassel::station_box;

// Defaults: no charge-power cap, a 75 kWh capacity, a full initial charge, a 7.5 kWh reserve and a
// target of 0.8 × capacity. Configured values replace these, and command-line initial and minimum
// charges replace the configured ones. The stop limit stays at 20 in every case.
TEST(CalculateFastEv, BatteryParametersOfTheRun) {
    EvConfig configured;
    configured.initial_charge_kwh = 50.0f;
    configured.min_charge_kwh = 8.5f;
    configured.max_charge_power_kw = 170.0f;
    configured.charge_target_pct = 0.9f;
    struct Case {
        const char* what;
        EvConfig vehicle;
        std::optional<double> initial, reserve;
        EvParams expected;
    } cases[] = {
        {"defaults", EvConfig{}, std::nullopt, std::nullopt,
         {std::nullopt, 75.0, 75.0, 7.5, 75.0 * static_cast<double>(0.8f), 20}},
        {"configured", configured, std::nullopt, std::nullopt,
         {170.0, 75.0, 50.0, 8.5, 75.0 * static_cast<double>(0.9f), 20}},
        {"the command line wins", configured, 30.0, 5.0, {170.0, 75.0, 30.0, 5.0, 75.0 * static_cast<double>(0.9f), 20}},
    };
    for (const auto& c : cases) {
        trassel::Commands::CalculateFast options;
        options.initial_charge = c.initial;
        options.min_charge = c.reserve;
        const EvParams params = ev_params_for_run(EvProfile::from_config(c.vehicle), c.vehicle, options);
        EXPECT_EQ(params.max_charge_power_kw, c.expected.max_charge_power_kw) << c.what;
        EXPECT_EQ(params.battery_capacity_kwh, c.expected.battery_capacity_kwh) << c.what;
        EXPECT_EQ(params.initial_charge_kwh, c.expected.initial_charge_kwh) << c.what;
        EXPECT_EQ(params.min_charge_kwh, c.expected.min_charge_kwh) << c.what;
        EXPECT_EQ(params.charge_target_kwh, c.expected.charge_target_kwh) << c.what;
        EXPECT_EQ(params.max_charge_stops, 20u) << c.what;
    }
    // 0.8 is not a binary fraction: the target is 75 times the widened 32-bit factor.
    EXPECT_EQ(format("{:.0}", ev_params_for_run(EvProfile::from_config({}), {}, {}).charge_target_kwh), "60");
}

// The box extends one degree past both points on each axis, whatever the order of the points. In
// the NaN case, each axis takes only the other point's value, giving 45–47 and 7–9.
TEST(CalculateFastEv, StationBoxAroundBothPoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start_lat, start_lon, end_lat, end_lon;
        double min_lon, min_lat, max_lon, max_lat;
    } cases[] = {
        {47.0, 8.0, 46.0, 9.5, 7.0, 45.0, 10.5, 48.0},
        {46.0, 9.5, 47.0, 8.0, 7.0, 45.0, 10.5, 48.0},
        {nan, 8.0, 46.0, nan, 7.0, 45.0, 9.0, 47.0},
    };
    for (const auto& c : cases) {
        const auto box = station_box(c.start_lat, c.start_lon, c.end_lat, c.end_lon);
        EXPECT_EQ(box.min_lon, c.min_lon);
        EXPECT_EQ(box.min_lat, c.min_lat);
        EXPECT_EQ(box.max_lon, c.max_lon);
        EXPECT_EQ(box.max_lat, c.max_lat);
    }
}
