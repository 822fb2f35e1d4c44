/*
 * Checks the electric-vehicle inputs of a route command, but only when the profile name gives an
 * electric profile. The vehicle's own numbers are checked first, then each charge option against
 * the battery capacity.
 */
#include "ev_inputs.hpp"

#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/format.hpp"

namespace trassel {

using namespace tarvel_routing;

namespace {

// An option left off the command line passes; a given one is refused with the rule it breaks,
// naming both the option and its value.
Result<void> check_charge_option(std::string_view option, std::optional<double> value, float capacity_kwh) {
    if (!value) return {};
    if (const auto rule = unmet_charge_level_rule(*value, capacity_kwh))
        return fail(format("Invalid {}: {} (must be {})", option, *value, *rule));
    return {};
}

}  // namespace

Result<void> check_ev_inputs(std::string_view profile_name, const EvConfig& vehicle,
                             std::optional<double> initial_charge, std::optional<double> min_charge) {
    if (!RoutingProfile::names_ev_profile(profile_name)) return {};
    TRASSEL_TRY(check_ev_config(vehicle));
    TRASSEL_TRY(check_charge_option("--initial-charge", initial_charge, vehicle.battery_capacity_kwh));
    return check_charge_option("--min-charge", min_charge, vehicle.battery_capacity_kwh);
}

}  // namespace trassel
