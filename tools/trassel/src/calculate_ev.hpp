#pragma once
// The electric-vehicle stage of `calculate`: charge stops planned along the route found over the
// database rows, then the EV route report.

#include <cstdint>
#include <optional>
#include <span>

#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/ev_routing.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/error.hpp"

namespace trassel {

// Capacity from the profile; the initial charge and the reserve from the command line, else the
// vehicle file, else the full battery and a tenth of it; the target as the vehicle's share of the
// capacity. Nothing is checked or clamped.
tarvel_routing::EvParams calculate_ev_params(const tarvel_routing::EvProfile& profile,
                                             const tarvel_routing::EvConfig& vehicle,
                                             std::optional<double> initial_charge, std::optional<double> min_charge);

struct EvModeInput {
    std::span<const int64_t> route;
    std::span<const tarvel_routing::database::NodeData> nodes;
    std::span<const tarvel_routing::database::EdgeData> edges;
    tarvel_routing::database::BoundingBox area;  // the stations come from the same area as the rows
    const tarvel_routing::RoutingProfile& profile;
    const tarvel_routing::EvConfig& vehicle;
    std::optional<double> initial_charge;
    std::optional<double> min_charge;
};

// For an electric-vehicle profile: plans the charge stops with the stations of the area that fit
// the vehicle's plugs and prints the EV route report. Fails only when the stations cannot be
// loaded. Does nothing for a car profile.
tarvel_routing::Result<void> run_calculate_ev_mode(const EvModeInput& input,
                                                   const tarvel_routing::database::Client& client);

}  // namespace trassel
