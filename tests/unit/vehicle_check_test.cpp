// Which vehicle files an electric profile refuses, and with which message.

#include <gtest/gtest.h>

#include <string>

#include "tarvel_routing/config.hpp"

using namespace tarvel_routing;

namespace {

// Runs both stages a vehicle file goes through, parse then check, and folds the outcome into one
// string: "ok", the checker's message, or the parse error behind an "unreadable: " prefix. That
// prefix can never match an expected check message, so every refusal case also proves that its
// text parsed and that the checker, not the reader, refused it.
std::string check_of(const std::string& yaml) {
    const auto vehicle = parse_ev_config(yaml);
    if (!vehicle) return "unreadable: " + vehicle.error().message();
    const auto checked = check_ev_config(*vehicle);
    return checked ? "ok" : checked.error().message();
}

// 300 bytes is more than the 256 that a quoted setting name may show, so the expected message
// carries only the first 256 bytes followed by "(cut at 256 of 300 bytes)".
const std::string kLongClass(300, 'x');

}  // namespace

// Each case overrides one to three settings and keeps the defaults for the rest. The message names
// the setting, shows the value as read (NaN, inf and -inf spelled that way), and gives the range
// it broke. Charge levels are checked against the file's capacity or else the default 75 kWh, so
// 75.5 fails with "75 kWh". charge_target_pct is a fraction, which is why 2 and 80 are refused.
// When one speed-table entry is valid and another is not, only the bad one is named.
TEST(VehicleCheck, RefusesNumbersThatCannotDescribeAVehicle) {
    const struct {
        std::string yaml;
        std::string want;
    } cases[] = {
        {"vehicle_mass_kg: .nan", "vehicle_mass_kg: NaN (must be a finite number above 0)"},
        {"vehicle_mass_kg: 0", "vehicle_mass_kg: 0 (must be a finite number above 0)"},
        {"battery_capacity_kwh: .inf", "battery_capacity_kwh: inf (must be a finite number above 0)"},
        {"battery_capacity_kwh: 0", "battery_capacity_kwh: 0 (must be a finite number above 0)"},
        {"battery_capacity_kwh: -75", "battery_capacity_kwh: -75 (must be a finite number above 0)"},
        {"base_consumption_wh_per_km: .nan", "base_consumption_wh_per_km: NaN (must be a finite number, 0 or more)"},
        {"base_consumption_wh_per_km: -1", "base_consumption_wh_per_km: -1 (must be a finite number, 0 or more)"},
        {"regen_efficiency: 1.01", "regen_efficiency: 1.01 (must be a finite number from 0 to 1)"},
        {"regen_efficiency: -0.1", "regen_efficiency: -0.1 (must be a finite number from 0 to 1)"},
        {"regen_efficiency: .nan", "regen_efficiency: NaN (must be a finite number from 0 to 1)"},
        {"motor_efficiency: 0", "motor_efficiency: 0 (must be a finite number above 0)"},
        {"motor_efficiency: .inf", "motor_efficiency: inf (must be a finite number above 0)"},
        {"aero_factor: .nan", "aero_factor: NaN (must be a finite number, 0 or more)"},
        {"aero_factor: -0.6", "aero_factor: -0.6 (must be a finite number, 0 or more)"},
        {"time_weight: -4.5", "time_weight: -4.5 (must be a finite number, 0 or more)"},
        {"time_weight: .inf", "time_weight: inf (must be a finite number, 0 or more)"},
        {"road_class_factors: {primary: -1}", "road_class_factors.primary: -1 (must be 0 or more)"},
        {"road_class_factors: {primary: .nan}", "road_class_factors.primary: NaN (must be 0 or more)"},
        {"speed_table: {motorway: .inf}", "speed_table.motorway: inf (must be a finite number above 0)"},
        {"speed_table: {track: 0}", "speed_table.track: 0 (must be a finite number above 0)"},
        {"speed_table: {residential: -30}", "speed_table.residential: -30 (must be a finite number above 0)"},
        {"speed_table: {motorway: 120, residential: -30}",
         "speed_table.residential: -30 (must be a finite number above 0)"},
        {"speed_table: {" + kLongClass + ": 0}",
         "speed_table." + kLongClass.substr(0, 256) +
             " (cut at 256 of 300 bytes): 0 (must be a finite number above 0)"},
        {"initial_charge_kwh: .nan", "initial_charge_kwh: NaN (must be a finite number, 0 or more)"},
        {"initial_charge_kwh: -1", "initial_charge_kwh: -1 (must be a finite number, 0 or more)"},
        {"min_charge_kwh: -.inf", "min_charge_kwh: -inf (must be a finite number, 0 or more)"},
        {"battery_capacity_kwh: 77\ninitial_charge_kwh: 90",
         "initial_charge_kwh: 90 (must be at most the battery capacity, 77 kWh)"},
        {"min_charge_kwh: 75.5", "min_charge_kwh: 75.5 (must be at most the battery capacity, 75 kWh)"},
        {"battery_capacity_kwh: 10\ninitial_charge_kwh: 10\nmin_charge_kwh: 12",
         "min_charge_kwh: 12 (must be at most the battery capacity, 10 kWh)"},
        {"charge_target_pct: 2", "charge_target_pct: 2 (must be above 0 and at most 1)"},
        {"charge_target_pct: 80", "charge_target_pct: 80 (must be above 0 and at most 1)"},
        {"charge_target_pct: 0", "charge_target_pct: 0 (must be above 0 and at most 1)"},
        {"charge_target_pct: -0.5", "charge_target_pct: -0.5 (must be above 0 and at most 1)"},
        {"charge_target_pct: .nan", "charge_target_pct: NaN (must be above 0 and at most 1)"},
        {"max_charge_power_kw: 0", "max_charge_power_kw: 0 (must be a finite number above 0)"},
        {"max_charge_power_kw: -100", "max_charge_power_kw: -100 (must be a finite number above 0)"},
        {"max_charge_power_kw: .inf", "max_charge_power_kw: inf (must be a finite number above 0)"},
    };
    // Every refusal shares the "Invalid vehicle setting " prefix, so each case only lists the part
    // that names the setting and its rule.
    for (const auto& c : cases) EXPECT_EQ(check_of(c.yaml), "Invalid vehicle setting " + c.want) << c.yaml;
}

// These cases sit on the edges of the ranges refused above and must all pass. Zero is allowed
// wherever "0 or more" applies, regen_efficiency may be exactly 0 or 1, tiny positive values are
// fine, and ~ leaves an optional setting unset. Charge levels are compared only with the capacity,
// never with each other. Road-class factors may even be infinite.
TEST(VehicleCheck, AcceptsValuesThatAreOnlyUnusual) {
    const char* const cases[] = {
        "",  // every default
        "name: ~\ntime_weight: ~\ninitial_charge_kwh: ~\nmin_charge_kwh: ~\nmax_charge_power_kw: ~",
        "base_consumption_wh_per_km: 0\naero_factor: 0\ntime_weight: 0",
        "regen_efficiency: 0",
        "regen_efficiency: 1",
        "charge_target_pct: 1",
        "charge_target_pct: 0.01\nmax_charge_power_kw: 0.5\nbattery_capacity_kwh: 0.1",
        // An infinite factor forbids its class; one below 1 counts as 1.
        "road_class_factors: {track: .inf, primary: 0}",
        "speed_table: {motorway: 250, track: 0.5}",
        // A reserve above the initial charge, and an empty battery at the start.
        "initial_charge_kwh: 5\nmin_charge_kwh: 20",
        // Levels equal to the capacity: the file's, else the default 75 kWh.
        "initial_charge_kwh: 75\nmin_charge_kwh: 75",
        "battery_capacity_kwh: 77.7\ninitial_charge_kwh: 77.7\nmin_charge_kwh: 77.7",
        "initial_charge_kwh: 0\nmin_charge_kwh: 0",
        // Read by no calculation.
        "forecast_drive_speed_factor: .nan\nforecast_intersection_delay_s: -.inf",
    };
    // "ok" means the text both parsed and passed the check, so a case that fails here cannot tell
    // which of the two stages refused it without the printed yaml.
    for (const char* yaml : cases) EXPECT_EQ(check_of(yaml), "ok") << yaml;
}
