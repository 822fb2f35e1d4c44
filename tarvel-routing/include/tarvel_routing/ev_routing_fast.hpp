#pragma once
// Electric-vehicle charge planning on the mapped graph: the battery along a node path, the choice
// of a charging station before the battery would fall below its reserve, the forward charge plan,
// the charge decision at a planned charger and the leg-by-leg planner that repairs infeasible legs.
//
// Each plan runs its route searches on a workspace of its own, reused across the hundreds of
// searches of the plan.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "tarvel_routing/charging.hpp"
#include "tarvel_routing/ev_routing.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/router.hpp"

namespace tarvel_routing::ev_routing_fast {

// Battery levels along a simulated node path.
struct BatterySim {
    // Position of the first node reached strictly below the reserve; the start is never tested.
    std::optional<size_t> first_below_min;
    std::vector<double> battery_kwh;     // one per node; [start level] for an empty path
    std::vector<double> edge_energy_wh;  // one per consecutive node pair
    std::vector<double> edge_length_m;
    double total_energy_wh = 0.0;
    double total_distance_m = 0.0;
    bool feasible = true;
};

// Drives `path` from `start_kwh`. Each pair is priced over the first edge between them in file
// order; a pair without an edge is logged and costs nothing. Levels are not clamped.
BatterySim simulate_battery(const MappedGraph& graph, std::span<const uint32_t> path, const EvProfile& ev,
                            double start_kwh, double reserve_kwh);

// A station near a graph node.
struct StationCandidate {
    const charging::ChargingStation* station = nullptr;  // an element of the planner's station list
    double distance_m = 0.0;
};

inline constexpr size_t kMaxCandidates = 48;

// power / (distance + 250): a station without power counts as 7 kW, none below 0.5 kW, and the
// vehicle's maximum caps it.
double ranking_score(const charging::ChargingStation& station, double distance_m,
                     std::optional<double> max_charge_power_kw);

// The stations within `radius_m` of `node` (inclusive) that are not excluded, best score first,
// equal scores in list order, at most kMaxCandidates.
std::vector<StationCandidate> candidate_stations_near(const MappedGraph& graph, uint32_t node, double radius_m,
                                                      std::span<const charging::ChargingStation> stations,
                                                      std::span<const int64_t> excluded,
                                                      std::optional<double> max_charge_power_kw);

// Whether the station can be reached by road from segment position `position` without the battery
// (sim.battery_kwh[position] at the start) falling below the reserve; the start must hold 0.5 kWh
// more than the reserve.
bool candidate_reachable(const MappedGraph& graph, std::span<const uint32_t> segment, const BatterySim& sim,
                         size_t position, const charging::ChargingStation& station, const EvParams& params,
                         const EvProfile& ev, const RoutingProfile& profile, size_t max_steps);

// Where to leave a segment for a charging station.
struct ChargePoint {
    size_t position = 0;                                 // in the segment
    const charging::ChargingStation* station = nullptr;  // an element of the station list
};

// The latest segment position before `sim.first_below_min` from which a ranked station is
// reachable: positions every 10 back from the failure within 10 km, refined forward, then within
// 20 km without refinement.
std::optional<ChargePoint> find_best_charge_point(const MappedGraph& graph, std::span<const uint32_t> segment,
                                                  const BatterySim& sim, const EvParams& params, const EvProfile& ev,
                                                  const RoutingProfile& profile,
                                                  std::span<const charging::ChargingStation> stations,
                                                  std::span<const int64_t> excluded, size_t max_steps);

// The positions the charge point search examines for a failure at `first_below_min`.
std::vector<size_t> charge_point_positions(size_t first_below_min);

// True when the node has an edge, outgoing or incoming, that is not a motorway or trunk road (or
// has no class): a charging stop off the motorway-only junctions.
bool node_has_non_mainline_access(const MappedGraph& graph, uint32_t node);

// The node a station is reached at: the nearest routable node within 5000 m with non-mainline
// access, else the nearest routable node within 5000 m.
std::optional<NodeDistance> snap_station(const MappedGraph& graph, const charging::ChargingStation& station);

// One element of a charge plan.
struct Waypoint {
    std::optional<charging::ChargingStation> station;  // absent for the destination
    double energy_to_next_kwh = 0.0;                   // planned, along the route; 0 for the destination
    uint32_t node = 0;                                 // the station's snap node or the destination
};

// Places charge stops forward along `route`, assuming a charge to the target at each stop. The
// plan ends with the destination waypoint and is never empty.
std::vector<Waypoint> build_charge_plan(const MappedGraph& graph, std::span<const uint32_t> route,
                                        const EvParams& params, const EvProfile& ev, const RoutingProfile& profile,
                                        std::span<const charging::ChargingStation> stations, uint32_t destination,
                                        size_t max_steps, std::span<const int64_t> excluded);

// The position of the route node nearest to `node` (the first of equals).
size_t rejoin_position(const MappedGraph& graph, std::span<const uint32_t> route, uint32_t node);

// Energy (kWh) of the route from the charger to the waypoint after the current one in
// `plan_from_charger`; nothing without a next waypoint or a route to it.
std::optional<double> routed_energy_kwh_to_plan_next(const MappedGraph& graph, const EvProfile& ev,
                                                     const RoutingProfile& profile, size_t max_steps,
                                                     uint32_t charger_node,
                                                     std::span<const Waypoint> plan_from_charger);

// The outcome of arriving at a planned charger: the level the next leg starts with, and the stop
// of the leg that ends here (absent when the charge is skipped as cosmetic).
struct ChargeDecision {
    double battery_kwh = 0.0;
    std::optional<ev_routing::ChargeStop> stop;
};

// Charges what the next stretch needs (`need_kwh`, without reserve) plus the reserve and a 1 kWh
// margin, within the capacity; skips a short top-up of a battery that is nearly at its target.
ChargeDecision smart_charge_stop_for_charger_waypoint(const EvParams& params,
                                                      const charging::ChargingStation& station, double need_kwh,
                                                      double arrival_kwh);

// The graph-file planner's result: the route's legs plus each leg's graph node path.
struct EvRouteFastResult : ev_routing::EvRouteResult {
    std::vector<std::vector<uint32_t>> leg_paths;
};

// Routes `start` to `destination`, places charge stops where the battery would fall below the
// reserve and drives the plan leg by leg, repairing infeasible legs. Fails only when the first
// route search fails; a later leg without a route ends the result early.
std::expected<EvRouteFastResult, RouteFindError> plan_ev_route(const MappedGraph& graph, uint32_t start,
                                                               uint32_t destination, const RoutingProfile& profile,
                                                               const EvProfile& ev, const EvParams& params,
                                                               std::span<const charging::ChargingStation> stations,
                                                               size_t max_steps);

}  // namespace tarvel_routing::ev_routing_fast
