// Which charge levels and vehicles an electric-vehicle run refuses; a car run checks nothing.

#include "ev_inputs.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using namespace tarvel_routing;
using trassel::check_ev_inputs;

TEST(EvInputs, ElectricProfilesCheckTheVehicleAndBothChargeLevels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const EvConfig sound;
    EvConfig broken;
    broken.charge_target_pct = 2.0f;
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
        // A reserve above the initial charge plans as given.
        {"ev-default", sound, 0.0, 80.0, "ok"},
        // Names that give a car profile, the ones that fall back to car-fast included, read nothing.
        {"car-fast", broken, nan, -1.0, "ok"},
        {"car-short", broken, inf, nan, "ok"},
        {"EV-default", broken, nan, nan, "ok"},
        {"ev_efficient", broken, nan, nan, "ok"},
        {"", broken, nan, nan, "ok"},
    };
    for (const auto& c : cases) {
        const auto checked = check_ev_inputs(c.profile, c.vehicle, c.initial, c.reserve);
        EXPECT_EQ(checked ? "ok" : checked.error().message(), c.want) << c.profile;
    }
}
