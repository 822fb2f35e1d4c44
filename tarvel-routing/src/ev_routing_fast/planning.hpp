#pragma once
// What the steps of one charge plan share: the graph, the energy model by edge code, the search
// profile, the battery parameters, the station list and the step limit of one search.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tarvel_routing/ev_routing_fast.hpp"

namespace tarvel_routing::ev_routing_fast::detail {

inline constexpr std::string_view kLogTarget = "tarvel_routing::ev_routing_fast";

struct EdgeEnergy {
    float energy_wh = 0.0f;
    float length_m = 0.0f;
};

// The battery energy model looked up by edge code; equal, bit for bit, to
// EvProfile::compute_energy_inline on the decoded edge.
class EnergyModel {
public:
    explicit EnergyModel(const EvProfile& ev) : table_(ev) {}

    // The first edge from `from` to `to` in file order; parallel edges after it are never priced.
    std::optional<EdgeEnergy> first_edge(const MappedGraph& graph, uint32_t from, uint32_t to) const;

private:
    EvCostTable table_;
};

BatterySim simulate(const MappedGraph& graph, std::span<const uint32_t> path, const EnergyModel& energy,
                    double start_kwh, double reserve_kwh);

// The summed energy of a path in Wh; pairs without an edge add nothing and are not logged.
double path_energy_wh(const MappedGraph& graph, std::span<const uint32_t> path, const EnergyModel& energy);

struct Planning {
    Planning(const MappedGraph& graph, const EvProfile& ev, const RoutingProfile& profile, const EvParams& params,
             std::span<const charging::ChargingStation> stations, size_t max_steps)
        : graph(graph), energy(ev), profile(profile), params(params), stations(stations), max_steps(max_steps) {}

    const MappedGraph& graph;
    EnergyModel energy;
    const RoutingProfile& profile;
    const EvParams& params;
    std::span<const charging::ChargingStation> stations;
    size_t max_steps = 0;
    mutable size_t route_searches = 0;  // how many searches the plan ran, for measurements

    // A search is a function of its ends, the profile and the step limit, so a kept result stands in
    // for running it again; it is handed out once.
    RouteOutcome route(uint32_t from, uint32_t to) const {
        if (kept_route && kept_route->from == from && kept_route->to == to && kept_route->max_steps == max_steps) {
            RouteSearchResult result = std::move(kept_route->result);
            kept_route.reset();
            return result;
        }
        ++route_searches;
        return router::find_route_with_approach(graph, from, to, profile, max_steps, std::nullopt);
    }
    // Keeps a route for the next search between the same nodes: the charge decision at a charger
    // searches the very route that the following leg drives. A search that wrote a log line is not
    // kept, so that running it again writes the line again.
    void keep_route(uint32_t from, uint32_t to, RouteSearchResult result) const {
        if (!search_was_silent(result)) return;
        kept_route = KeptRoute{from, to, max_steps, std::move(result)};
    }
    // Simulated against the run's reserve.
    BatterySim simulate(std::span<const uint32_t> path, double start_kwh) const {
        return detail::simulate(graph, path, energy, start_kwh, params.min_charge_kwh);
    }

private:
    struct KeptRoute {
        uint32_t from = 0;
        uint32_t to = 0;
        size_t max_steps = 0;
        RouteSearchResult result;
    };
    mutable std::optional<KeptRoute> kept_route;

    // The search logs only when it stops on the step limit (having popped exactly that many
    // entries, or reporting the forward-only path that such a stop leaves) or after the
    // post-meeting expansions (more pops than that limit); a result short of both was silent.
    bool search_was_silent(const RouteSearchResult& result) const {
        return result.nodes_explored < max_steps && result.nodes_explored <= router::kPostMeetingExpansionLimit;
    }
};

bool candidate_reachable(const Planning& planning, std::span<const uint32_t> segment, const BatterySim& sim,
                         size_t position, const charging::ChargingStation& station);
std::optional<ChargePoint> find_best_charge_point(const Planning& planning, std::span<const uint32_t> segment,
                                                  const BatterySim& sim, std::span<const int64_t> excluded);
std::vector<Waypoint> build_charge_plan(const Planning& planning, std::span<const uint32_t> route,
                                        uint32_t destination, std::span<const int64_t> excluded);
std::optional<double> routed_energy_kwh_to_plan_next(const Planning& planning, uint32_t charger_node,
                                                     std::span<const Waypoint> plan_from_charger);
std::expected<EvRouteFastResult, RouteFindError> plan_ev_route(const Planning& planning, uint32_t start,
                                                               uint32_t destination);

}  // namespace tarvel_routing::ev_routing_fast::detail
