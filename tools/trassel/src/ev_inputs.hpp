#pragma once
// What an electric-vehicle run reads besides the road: the vehicle file and the charge levels of
// the command line. Both route commands check them before any database work.

#include <optional>
#include <string_view>

#include "tarvel_routing/config.hpp"
#include "tarvel_routing/support/error.hpp"

namespace trassel {

// For a profile name that gives an electric profile: the vehicle's numbers and the two charge
// options must describe a vehicle, and each charge level must fit its battery. A car profile reads none of them, so nothing is checked.
tarvel_routing::Result<void> check_ev_inputs(std::string_view profile_name, const tarvel_routing::EvConfig& vehicle,
                                             std::optional<double> initial_charge, std::optional<double> min_charge);

}  // namespace trassel
