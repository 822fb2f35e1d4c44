// Which charge levels and vehicles an electric-vehicle run refuses; a car run checks nothing.

#include "ev_inputs.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using namespace tarvel_routing;
using trassel::check_ev_inputs;

// Only the exact names "ev-default" and "ev-efficient" turn the checks on; any other name passes
// anything, including one that differs in case or separator and an empty one. The vehicle's
// charge_target_pct must lie above 0 and at most 1, and each given level must be finite, 0 or
// more, and at most the capacity.
TEST(EvInputs, ElectricProfilesCheckTheVehicleAndBothChargeLevels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Default settings, whose capacity the messages show as 75 kWh.
    const EvConfig sound;
    EvConfig broken;
    broken.charge_target_pct = 2.0f;
    EvConfig small;
    small.battery_capacity_kwh = 10.0f;
    // The double 77.7 is above the float stored for 77.7f, yet a level of 77.7 passes as the
    // capacity, while 77.71 fails and the message prints 77.7.
    EvConfig odd_size;
    odd_size.battery_capacity_kwh = 77.7f;  // 77.69999694824219 as a 32-bit float
    const struct {
        const char* profile;
        const EvConfig& vehicle;
        std::optional<double> initial, reserve;
        std::string want;
    } cases[] = {
        {"ev-default", broken, std::nullopt, std::nullopt,
         "Invalid vehicle setting charge_target_pct: 2 (must be above 0 and at most 1)"},
        {"ev-efficient", broken, 30.0, 5.0,
         "Invalid vehicle setting charge_target_pct: 2 (must be above 0 and at most 1)"},
        {"ev-default", sound, nan, std::nullopt, "Invalid --initial-charge: NaN (must be a finite number, 0 or more)"},
        {"ev-default", sound, inf, std::nullopt, "Invalid --initial-charge: inf (must be a finite number, 0 or more)"},
        {"ev-efficient", sound, -1.0, std::nullopt,
         "Invalid --initial-charge: -1 (must be a finite number, 0 or more)"},
        {"ev-default", sound, 30.0, -0.5, "Invalid --min-charge: -0.5 (must be a finite number, 0 or more)"},
        {"ev-default", sound, std::nullopt, inf, "Invalid --min-charge: inf (must be a finite number, 0 or more)"},
        {"ev-default", small, 12.0, std::nullopt,
         "Invalid --initial-charge: 12 (must be at most the battery capacity, 10 kWh)"},
        {"ev-default", sound, 30.0, 100.0, "Invalid --min-charge: 100 (must be at most the battery capacity, 75 kWh)"},
        {"ev-efficient", small, 1e308, std::nullopt,
         "Invalid --initial-charge: 1" + std::string(308, '0') + " (must be at most the battery capacity, 10 kWh)"},
        {"ev-default", odd_size, 77.71, std::nullopt,
         "Invalid --initial-charge: 77.71 (must be at most the battery capacity, 77.7 kWh)"},
        // A level written as the capacity is the capacity; a reserve above the initial charge plans
        // as given.
        {"ev-default", sound, 75.0, 75.0, "ok"},
        {"ev-default", odd_size, 77.7, 77.7, "ok"},
        {"ev-default", sound, 0.0, 75.0, "ok"},
        // Names that give a car profile, the ones that fall back to car-fast included, read nothing.
        {"car-fast", broken, nan, -1.0, "ok"},
        {"car-fast", small, 1e308, 100.0, "ok"},
        {"car-short", broken, inf, nan, "ok"},
        {"EV-default", broken, nan, nan, "ok"},
        {"ev_efficient", broken, nan, nan, "ok"},
        {"", broken, nan, nan, "ok"},
    };
    // check_ev_inputs returns an expected-like value; each case compares its error message, or
    // "ok" on success.
    for (const auto& c : cases) {
        const auto checked = check_ev_inputs(c.profile, c.vehicle, c.initial, c.reserve);
        EXPECT_EQ(checked ? "ok" : checked.error().message(), c.want) << c.profile;
    }
}
