#pragma once
// calculate-fast with an electric-vehicle profile: the battery parameters of the run, the charging
// stations around the trip, the plan with its charge stops, the EV report and document.

#include <cstdint>

#include "cli.hpp"
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/ev_routing.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/elapsed.hpp"
#include "tarvel_routing/support/error.hpp"

namespace trassel {

// The requested points and the nodes they snapped to.
struct EvTrip {
    double start_lat = 0.0;
    double start_lon = 0.0;
    double end_lat = 0.0;
    double end_lon = 0.0;
    uint32_t start_node = 0;
    uint32_t end_node = 0;
};

// Capacity from the profile; initial charge and reserve from the command line, else the vehicle
// file, else the full battery and a tenth of it; the target as the configured share of capacity.
tarvel_routing::EvParams ev_params_for_run(const tarvel_routing::EvProfile& ev, const tarvel_routing::EvConfig& vehicle,
                                           const Commands::CalculateFast& options);

// The box around both points widened by a degree on each side; a coordinate that is not a number
// gives way to the other point's.
tarvel_routing::database::BoundingBox station_box(double start_lat, double start_lon, double end_lat, double end_lon);

tarvel_routing::Result<void> run_ev_route(const Commands::CalculateFast& options, const tarvel_routing::Config& config,
                                          const tarvel_routing::MappedGraph& graph,
                                          const tarvel_routing::RoutingProfile& profile, const EvTrip& trip,
                                          tarvel_routing::Instant command_start);

}  // namespace trassel
