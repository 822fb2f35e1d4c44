#pragma once
// What the steps of one charge plan share: the graph, the energy model by edge code, the search
// profile, the battery parameters, the station list and the step limit of one search.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// Whether driving `path` from `start_kwh` keeps the battery at or above the reserve at every node
// after the start: the feasibility of `simulate` without its per-node lists.
bool stays_above_reserve(const MappedGraph& graph, std::span<const uint32_t> path, const EnergyModel& energy,
                         double start_kwh, double reserve_kwh);

// The summed energy of a path in Wh; pairs without an edge add nothing and are not logged.
double path_energy_wh(const MappedGraph& graph, std::span<const uint32_t> path, const EnergyModel& energy);

// One charge plan's shared inputs and working state: the route search workspace that the
// hundreds of searches of the plan reuse (its own, or one the caller keeps across plans), and the
// road node of each station once looked up.
class Planning {
public:
    Planning(const MappedGraph& graph, const EvProfile& ev, const RoutingProfile& profile, const EvParams& params,
             std::span<const charging::ChargingStation> stations, size_t max_steps)
        : Planning(graph, ev, profile, params, stations, max_steps, std::make_unique<router::RouteSearcher>()) {}
    Planning(const MappedGraph& graph, const EvProfile& ev, const RoutingProfile& profile, const EvParams& params,
             std::span<const charging::ChargingStation> stations, size_t max_steps, router::RouteSearcher& searcher)
        : graph(graph),
          energy(ev),
          profile(profile),
          params(params),
          stations(stations),
          max_steps(max_steps),
          searcher_(searcher),
          station_snaps_(stations.size()) {}

    const MappedGraph& graph;
    const EnergyModel energy;
    const RoutingProfile& profile;
    const EvParams& params;
    const std::span<const charging::ChargingStation> stations;
    const size_t max_steps = 0;
    size_t route_searches = 0;  // how many searches the plan ran, for measurements

    // A search is a function of its ends, the profile and the step limit, so a kept result stands in
    // for running it again; it is handed out once.
    RouteOutcome route(uint32_t from, uint32_t to) {
        if (kept_route_ && kept_route_->from == from && kept_route_->to == to) {
            RouteSearchResult result = std::move(kept_route_->result);
            kept_route_.reset();
            return result;
        }
        ++route_searches;
        return searcher_.find_route_with_approach(graph, from, to, profile, max_steps, std::nullopt);
    }
    // Keeps a route for the next search between the same nodes: the charge decision at a charger
    // searches the very route that the following leg drives. A search that wrote a log line is not
    // kept, so that running it again writes the line again.
    void keep_route(uint32_t from, uint32_t to, RouteSearchResult result) {
        if (!search_was_silent(result)) return;
        kept_route_ = KeptRoute{from, to, std::move(result)};
    }
    // Simulated against the run's reserve.
    BatterySim simulate(std::span<const uint32_t> path, double start_kwh) const {
        return detail::simulate(graph, path, energy, start_kwh, params.min_charge_kwh);
    }
    bool stays_above_reserve(std::span<const uint32_t> path, double start_kwh) const {
        return detail::stays_above_reserve(graph, path, energy, start_kwh, params.min_charge_kwh);
    }

    // snap_station of the station; looked up once per plan for the stations of the plan's list.
    std::optional<NodeDistance> snap(const charging::ChargingStation& station);

private:
    struct KeptRoute {
        uint32_t from = 0;
        uint32_t to = 0;
        RouteSearchResult result;
    };

    // The search logs only when it stops on the step limit (having popped exactly that many
    // entries, or reporting the forward-only path that such a stop leaves) or after the
    // post-meeting expansions (more pops than that limit); a result short of both was silent.
    bool search_was_silent(const RouteSearchResult& result) const {
        return result.nodes_explored < max_steps && result.nodes_explored <= router::kPostMeetingExpansionLimit;
    }

    Planning(const MappedGraph& graph, const EvProfile& ev, const RoutingProfile& profile, const EvParams& params,
             std::span<const charging::ChargingStation> stations, size_t max_steps,
             std::unique_ptr<router::RouteSearcher> own_searcher)
        : Planning(graph, ev, profile, params, stations, max_steps, *own_searcher) {
        own_searcher_ = std::move(own_searcher);
    }

    std::unique_ptr<router::RouteSearcher> own_searcher_;
    router::RouteSearcher& searcher_;
    std::optional<KeptRoute> kept_route_;
    std::vector<std::optional<std::optional<NodeDistance>>> station_snaps_;  // outer: looked up yet
};

bool candidate_reachable(Planning& planning, std::span<const uint32_t> segment, const BatterySim& sim,
                         size_t position, const charging::ChargingStation& station);
std::optional<ChargePoint> find_best_charge_point(Planning& planning, std::span<const uint32_t> segment,
                                                  const BatterySim& sim, std::span<const int64_t> excluded);
std::vector<Waypoint> build_charge_plan(Planning& planning, std::span<const uint32_t> route,
                                        uint32_t destination, std::span<const int64_t> excluded);
std::optional<double> routed_energy_kwh_to_plan_next(Planning& planning, uint32_t charger_node,
                                                     std::span<const Waypoint> plan_from_charger);
std::expected<EvRouteFastResult, RouteFindError> plan_ev_route(Planning& planning, uint32_t start,
                                                               uint32_t destination);

}  // namespace tarvel_routing::ev_routing_fast::detail
