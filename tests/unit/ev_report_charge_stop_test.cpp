/*
 * Checks the stop decision made at a charger waypoint by smart_charge_stop_for_charger_waypoint:
 * how far it charges, at what power and for how long, when it skips a nearly needless charge with
 * one warning, how the stop is named, and that zero power or NaN inputs give infinite time or the
 * planned level instead of faults. Each decision test builds EvParams and a ChargingStation with
 * the local helpers, captures warn-level log output, and compares the returned battery level and
 * optional stop field by field. The last test pins the power and minutes helpers whose results the
 * decision reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/captured_output.hpp"
#include "tarvel_routing/ev_routing_fast.hpp"

using namespace tarvel_routing;
using charging::ChargingStation;
using ev_routing_fast::smart_charge_stop_for_charger_waypoint;

namespace {

// Fed into arrival, capacity and vehicle cap to show that the decision's min and max drop it
// rather than carry it into the charge.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every case starts with a full battery of the given capacity; only reserve, capacity, target and
// the optional vehicle power cap vary between cases.
EvParams params_with(double reserve, double capacity, double target, std::optional<double> vehicle_max = {}) {
    return EvParams{.max_charge_power_kw = vehicle_max,
                    .battery_capacity_kwh = capacity,
                    .initial_charge_kwh = capacity,
                    .min_charge_kwh = reserve,
                    .charge_target_kwh = target,
                    .max_charge_stops = 20};
}

// Sets only id, power and the two name fields; an empty power makes the decision charge at its 50
// kW default, as the cases below expect.
ChargingStation station(int64_t id, std::optional<float> power_kw, std::optional<std::string> operator_name = {},
                        std::optional<std::string> network = {}) {
    ChargingStation s;
    s.id = id;
    s.power_kw = power_kw;
    s.operator_ = std::move(operator_name);
    s.network = std::move(network);
    return s;
}

}  // namespace

// The planned level is need plus reserve plus one kWh, capped at capacity and never below arrival:
// need 10 and reserve 5 give 16, so from arrival 8 it adds 8 kWh, taking 8 / 50 * 60 = 9.6 min at
// the default 50 kW.
TEST(ChargeStopDecision, ChargesTheNeedPlusReserveAndMarginWithinCapacity) {
    struct Case {
        const char* what;
        EvParams params;
        ChargingStation station;
        double need, arrival;
        double level, added, minutes;
        float power;
    } cases[] = {
        {"need plus reserve plus margin", params_with(5, 60, 48), station(1, {}), 10, 8, 16, 8, 9.6, 50.0f},
        {"capped by the capacity", params_with(5, 60, 48), station(1, {}), 70, 8, 60, 52, 62.4, 50.0f},
        {"arrival above the level adds nothing", params_with(5, 60, 40), station(1, {}), 14, 30, 30, 0, 0, 50.0f},
        {"vehicle cap on a fast station", params_with(5, 60, 48, 100.0), station(1, 150.0f), 10, 8, 16, 8, 4.8,
         100.0f},
        {"station slower than the cap", params_with(5, 60, 48, 100.0), station(1, 22.0f), 10, 8, 16, 8,
         21.818181818, 22.0f},
        {"slow station is worth the stop", params_with(5, 60, 40), station(1, 3.7f), 33.4, 38, 39.4, 1.4,
         22.702702, 3.7f},
        {"arrival below the cosmetic threshold", params_with(5, 60, 40), station(1, {}), 29.4, 34, 35.4, 1.4, 1.68,
         50.0f},
    };
    for (const auto& c : cases) {
        // A fresh capture per case, so a kept stop can be shown to log nothing.
        test_support::CapturedLog log("warn");
        const auto decision = smart_charge_stop_for_charger_waypoint(c.params, c.station, c.need, c.arrival);
        // ASSERT ends the test at the first case without a stop, because the lines below
        // dereference it.
        ASSERT_TRUE(decision.stop.has_value()) << c.what;
        EXPECT_NEAR(decision.battery_kwh, c.level, 1e-9) << c.what;
        EXPECT_EQ(decision.stop->battery_after_kwh, decision.battery_kwh) << c.what;
        EXPECT_NEAR(decision.stop->energy_added_kwh, c.added, 1e-9) << c.what;
        // Looser tolerance because expected minutes such as 1.4 / 3.7 * 60 are written to only six
        // places.
        EXPECT_NEAR(decision.stop->charge_time_min, c.minutes, 1e-6) << c.what;
        // Station rating capped by the vehicle limit: a 150 kW station under a 100 kW cap charges
        // at 100, and a 22 kW station stays at 22.
        EXPECT_EQ(decision.stop->power_kw, c.power) << c.what;
        EXPECT_EQ(decision.stop->station_id, c.station.id) << c.what;
        EXPECT_TRUE(log.lines().empty()) << c.what;
    }
}

// With target 40, an arrival of at least 36 kWh (0.9 of the target) counts as nearly full, and a
// short top-up there is skipped; the 3.7 kW case above, taking about 23 min, is kept. The warning
// shows 1.4 kWh at 50 kW, which is 1.68 min, rounded to 2.
TEST(ChargeStopDecision, SkipsACosmeticChargeWithOneWarning) {
    struct Case {
        ChargingStation station;
        double need, arrival;
        const char* line;
    } cases[] = {
        {station(5, {}, "Ionity", "Net"), 33.4, 38,
         " WARN tarvel_routing::ev_routing_fast: EV: skip cosmetic charge at Ionity (arrival 38.0 kWh, +1.40 kWh, 2 "
         "min)"},
        {station(6, 50.0f, {}, "Fastned"), 14, 37,
         " WARN tarvel_routing::ev_routing_fast: EV: skip cosmetic charge at Fastned (arrival 37.0 kWh, +0.00 kWh, 0 "
         "min)"},
        // Exactly at 0.9 times the target counts as nearly full.
        {station(77, {}), 14, 36,
         " WARN tarvel_routing::ev_routing_fast: EV: skip cosmetic charge at ? (arrival 36.0 kWh, +0.00 kWh, 0 min)"},
    };
    for (const auto& c : cases) {
        test_support::CapturedLog log("warn");
        const auto decision = smart_charge_stop_for_charger_waypoint(params_with(5, 60, 40), c.station, c.need, c.arrival);
        EXPECT_FALSE(decision.stop.has_value()) << c.line;
        // On a skip the level stays at the arrival, not at the planned need plus reserve.
        EXPECT_EQ(decision.battery_kwh, c.arrival) << c.line;
        // Exactly one warning; it names the station by operator, then network, else a question
        // mark.
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
}

// The stop name falls back to "Station #" plus the id, negative ids included, while station_label,
// used in the skip warning, falls back to "?".
TEST(ChargeStopDecision, StopIsNamedByOperatorThenNetworkThenId) {
    const EvParams params = params_with(5, 60, 48);
    struct Case {
        ChargingStation station;
        const char* name;
    } cases[] = {
        {station(1, {}, "Ionity", "Net"), "Ionity"},
        {station(2, {}, {}, "Fastned"), "Fastned"},
        {station(77, {}), "Station #77"},
        {station(-3, {}), "Station #-3"},
    };
    for (const auto& c : cases) {
        const auto decision = smart_charge_stop_for_charger_waypoint(params, c.station, 10, 8);
        ASSERT_TRUE(decision.stop);
        EXPECT_EQ(decision.stop->station_name, c.name);
        // The name in the decision must match stop_station_name called directly.
        EXPECT_EQ(charging::stop_station_name(c.station), c.name);
    }
    EXPECT_EQ(charging::station_label(station(77, {})), "?");
    EXPECT_EQ(charging::station_label(station(2, {}, {}, "Fastned")), "Fastned");
}

TEST(ChargeStopDecision, BadValuesNeitherFaultNorTurnIntoANaNCharge) {
    test_support::CapturedLog log("warn");
    // A station that reports 0 kW: the time is infinite, the stop is still made.
    auto zero_power = smart_charge_stop_for_charger_waypoint(params_with(5, 60, 48), station(1, 0.0f), 10, 8);
    ASSERT_TRUE(zero_power.stop);
    EXPECT_TRUE(std::isinf(zero_power.stop->charge_time_min));
    // Energy is still finite: the planned 16 minus the arrival 8.
    EXPECT_EQ(zero_power.stop->energy_added_kwh, 8.0);

    // A NaN arrival loses to the planned level in the maximum; nothing is added.
    auto nan_arrival = smart_charge_stop_for_charger_waypoint(params_with(5, 60, 48), station(1, {}), 10, kNaN);
    ASSERT_TRUE(nan_arrival.stop);
    EXPECT_EQ(nan_arrival.battery_kwh, 16.0);
    EXPECT_EQ(nan_arrival.stop->energy_added_kwh, 0.0);
    EXPECT_EQ(nan_arrival.stop->charge_time_min, 0.0);

    // A NaN capacity loses in the minimum; a NaN vehicle cap loses to the station's power.
    auto nan_capacity =
        smart_charge_stop_for_charger_waypoint(params_with(5, kNaN, 48, kNaN), station(1, 22.0f), 10, 8);
    ASSERT_TRUE(nan_capacity.stop);
    // 16 is need 10 plus reserve 5 plus one, uncapped because the NaN capacity drops out of the
    // minimum.
    EXPECT_EQ(nan_capacity.battery_kwh, 16.0);
    EXPECT_EQ(nan_capacity.stop->power_kw, 22.0f);
}

// Power is the station rating or else the given default, then capped by the vehicle limit; minutes
// are energy / power * 60, so 10 kWh at 50 kW is 12 min, and zero or negative energy gives 0 even
// at 0 kW.
TEST(ChargingArithmetic, PowerAndMinutes) {
    EXPECT_EQ(ev_routing::charging_power_kw(station(1, {}), 50.0, {}), 50.0);
    EXPECT_EQ(ev_routing::charging_power_kw(station(1, {}), 50.0, 11.0), 11.0);
    // Station power is a float, so the expected value is widened from the same float rather than
    // written as the double 49.6.
    EXPECT_EQ(ev_routing::charging_power_kw(station(1, 49.6f), 50.0, {}), static_cast<double>(49.6f));
    EXPECT_EQ(ev_routing::charging_power_kw(station(1, 150.0f), 50.0, 100.0), 100.0);
    EXPECT_EQ(ev_routing::charging_minutes(0.0, 50.0), 0.0);
    EXPECT_EQ(ev_routing::charging_minutes(-2.0, 50.0), 0.0);
    EXPECT_EQ(ev_routing::charging_minutes(0.0, 0.0), 0.0);
    EXPECT_EQ(ev_routing::charging_minutes(10.0, 50.0), 12.0);
}
