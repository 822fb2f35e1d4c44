// The forward charge plan: stops placed along the route where the battery would fall below the
// reserve, assuming a charge to the target at each.

#include <algorithm>
#include <limits>

#include "planning.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/geo.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::ev_routing_fast {

namespace {

// One stop chosen by the forward pass, recorded before its energy to the next stop is known.
struct PlacedStop {
    const charging::ChargingStation* station = nullptr;
    size_t path_index = 0;  // the route position the station is left from
    double energy_to_next_kwh = 0.0;
    // The graph node the station was snapped to; it becomes the waypoint's node.
    uint32_t snap_node = 0;
};

// Places stops until the rest of the route is feasible, a search or snap fails, or the limit is
// reached. Each iteration moves the start forward (the stop lies after it), so the loop is bounded
// by the route's length as well as by the limit.
std::vector<PlacedStop> place_all_charge_stops(detail::Planning& planning, std::span<const uint32_t> route,
                                               std::span<const int64_t> excluded) {
    std::vector<PlacedStop> placed;
    if (route.empty()) return placed;
    const size_t last = route.size() - 1;
    const EvParams& params = planning.params;
    std::vector<int64_t> exclusions;
    size_t start = 0;
    double battery = params.initial_charge_kwh;

    while (true) {
        // Drives the rest of the route from the current start with the current battery. No failure
        // means no more stops are needed.
        const BatterySim rest = planning.simulate(route.subspan(start), battery);
        if (rest.feasible) break;
        const size_t fail = start + *rest.first_below_min;
        // The segment runs from start through the failing node, clamped to the route's end. Start
        // 100 with first_below_min 35 gives fail 135 and a 36-node segment.
        const auto segment = route.subspan(start, std::min(last, fail) - start + 1);
        const BatterySim segment_sim = planning.simulate(segment, battery);

        // Rebuilt each round from the caller's exclusions plus every station placed so far, so no
        // station is picked twice.
        exclusions.assign(excluded.begin(), excluded.end());
        for (const PlacedStop& stop : placed) exclusions.push_back(stop.station->id);

        const auto point = detail::find_best_charge_point(planning, segment, segment_sim, exclusions);
        if (!point) {
            log::warn(detail::kLogTarget,
                      format("No reachable station found near path[{}..{}]; aborting", start, fail));
            break;
        }
        // The charge point is a segment position; adding start turns it into a route position.
        const size_t idx = start + point->position;
        const charging::ChargingStation& station = *point->station;
        const auto snapped = planning.snap(station);
        if (!snapped) {
            log::warn(detail::kLogTarget, format("Could not snap station #{} to graph; aborting placement", station.id));
            break;
        }
        log::info(detail::kLogTarget,
                  format("  Place stop #{}: {} (#{}) near path[{}], snap {:.0}m", placed.size() + 1,
                         charging::station_label(station), station.id, idx, snapped->distance_m));
        placed.push_back({&station, idx, 0.0, snapped->node});

        // Resumes at the route position nearest the snapped station node, but never before the
        // node the detour leaves from and never past the last node.
        const size_t rejoin = rejoin_position(planning.graph, route, snapped->node);
        start = std::min(last, std::max(idx, rejoin));
        // The limit is checked after the push, so a found stop is kept even when it reaches the
        // limit, or exceeds it when the limit is zero.
        if (placed.size() >= params.max_charge_stops) {
            log::warn(detail::kLogTarget, format("Reached max charge stops ({}) during planning", params.max_charge_stops));
            break;
        }
        // Each later stretch is simulated as if the stop charged the battery to the target.
        battery = params.charge_target_kwh;
    }

    // Each stop's energy covers the route from its leave position to the next stop's, or to the
    // last node. std::max turns a reversed pair into a one-node stretch with no energy. Detours to
    // and from stations are not included.
    for (size_t k = 0; k < placed.size(); ++k) {
        const size_t from = placed[k].path_index;
        const size_t to = k + 1 < placed.size() ? placed[k + 1].path_index : last;
        const auto stretch = route.subspan(from, std::max(to, from) - from + 1);
        placed[k].energy_to_next_kwh = detail::path_energy_wh(planning.graph, stretch, planning.energy) / 1000.0;
    }
    return placed;
}

}  // namespace

// Returns the first route position strictly closest to the node by great-circle distance; an empty
// route gives 0.
size_t rejoin_position(const MappedGraph& graph, std::span<const uint32_t> route, uint32_t node) {
    const NodeLatLon from = graph.node_lat_lon(node);
    size_t best_position = 0;
    double best_m = std::numeric_limits<double>::max();
    for (size_t i = 0; i < route.size(); ++i) {
        const NodeLatLon to = graph.node_lat_lon(route[i]);
        const double d = spatial::haversine_m(from.lat, from.lon, to.lat, to.lon);
        if (d < best_m) {
            best_m = d;
            best_position = i;
        }
    }
    return best_position;
}

namespace detail {

std::vector<Waypoint> build_charge_plan(Planning& planning, std::span<const uint32_t> route,
                                        uint32_t destination, std::span<const int64_t> excluded) {
    const std::vector<PlacedStop> placed = place_all_charge_stops(planning, route, excluded);
    std::vector<Waypoint> plan;
    if (placed.empty())
        log::warn(kLogTarget, "No reachable station found during forward placement");
    plan.reserve(placed.size() + 1);
    // Adds one waypoint per stop with its station, energy to the next stop and snap node, then the
    // destination with no station and no energy.
    for (const PlacedStop& stop : placed) plan.push_back({*stop.station, stop.energy_to_next_kwh, stop.snap_node});
    plan.push_back({std::nullopt, 0.0, destination});
    return plan;
}

}  // namespace detail

std::vector<Waypoint> build_charge_plan(const MappedGraph& graph, std::span<const uint32_t> route,
                                        const EvParams& params, const EvProfile& ev, const RoutingProfile& profile,
                                        std::span<const charging::ChargingStation> stations, uint32_t destination,
                                        size_t max_steps, std::span<const int64_t> excluded) {
    // The planning built here is given the stations, so their snaps are cached for the whole plan.
    detail::Planning planning(graph, ev, profile, params, stations, max_steps);
    return detail::build_charge_plan(planning, route, destination, excluded);
}

}  // namespace tarvel_routing::ev_routing_fast
