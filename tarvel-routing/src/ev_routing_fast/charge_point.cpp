// Choosing where to leave a path for a charging station, and tying stations to graph nodes.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "planning.hpp"
#include "tarvel_routing/support/geo.hpp"

namespace tarvel_routing::ev_routing_fast {

namespace {

// Stations within this distance of a route node are tried first; the wider radius is searched only
// when none of these passes.
constexpr double kFirstPassRadiusM = 10000.0;
constexpr double kSecondPassRadiusM = 20000.0;
// Route positions tried by the backward search are this many nodes apart, and the forward
// refinement looks at most this far ahead.
constexpr size_t kPositionStride = 10;
// The battery at the leave position must exceed the reserve by more than this before any station
// is tested.
constexpr double kReachabilityMarginKwh = 0.5;
// A station farther than this from every acceptable graph node cannot be snapped.
constexpr double kSnapRadiusM = 5000.0;
constexpr double kRankingDefaultPowerKw = 7.0;
constexpr float kRankingMinimumPowerKw = 0.5f;
constexpr double kRankingDistanceOffsetM = 250.0;

// Motorways, trunk roads and their links count as mainline; an edge without a highway tag does
// not.
bool is_mainline(const EdgeView& edge) {
    if (!edge.highway) return false;
    const std::string_view road_class = *edge.highway;
    return road_class == "motorway" || road_class == "motorway_link" || road_class == "trunk" ||
           road_class == "trunk_link";
}

bool is_excluded(std::span<const int64_t> excluded, int64_t id) {
    return std::find(excluded.begin(), excluded.end(), id) != excluded.end();
}

// The first candidate near segment position `position` that passes the road test; candidates at
// most `skip_within_m` away are known to fail and are not tested again.
const charging::ChargingStation* first_reachable_near(detail::Planning& planning,
                                                      std::span<const uint32_t> segment, const BatterySim& sim,
                                                      std::span<const int64_t> excluded, size_t position,
                                                      double radius_m, double skip_within_m) {
    // Below the margin no candidate can pass, so the candidates need not be ranked at all.
    if (!(sim.battery_kwh[position] > planning.params.min_charge_kwh + kReachabilityMarginKwh)) return nullptr;
    // Stations within the radius, best ranked first, at most kMaxCandidates of them.
    const auto candidates = candidate_stations_near(planning.graph, segment[position], radius_m, planning.stations,
                                                    excluded, planning.params.max_charge_power_kw);
    for (const StationCandidate& candidate : candidates) {
        // The first pass passes -1, so no distance is skipped there.
        if (candidate.distance_m <= skip_within_m) continue;
        // The first station in ranking order whose routed detour keeps the battery above the
        // reserve wins.
        if (detail::candidate_reachable(planning, segment, sim, position, *candidate.station))
            return candidate.station;
    }
    return nullptr;
}

}  // namespace

// Favours power over distance: 50 kW at 750 m scores 50/1000 = 0.05 and beats 150 kW at 4750 m,
// which scores 150/5000 = 0.03. A station with no rating counts as 7 kW, a rating is raised to at
// least 0.5 kW, and the vehicle's cap is applied last.
double ranking_score(const charging::ChargingStation& station, double distance_m,
                     std::optional<double> max_charge_power_kw) {
    double power = station.power_kw ? static_cast<double>(std::fmax(*station.power_kw, kRankingMinimumPowerKw))
                                    : kRankingDefaultPowerKw;
    if (max_charge_power_kw) power = std::fmin(power, *max_charge_power_kw);
    return power / (distance_m + kRankingDistanceOffsetM);
}

std::vector<StationCandidate> candidate_stations_near(const MappedGraph& graph, uint32_t node, double radius_m,
                                                      std::span<const charging::ChargingStation> stations,
                                                      std::span<const int64_t> excluded,
                                                      std::optional<double> max_charge_power_kw) {
    struct Ranked {
        StationCandidate candidate;
        double score;
    };
    const NodeLatLon at = graph.node_lat_lon(node);
    const double lat = at.lat;
    const double lon = at.lon;
    std::vector<Ranked> ranked;
    for (const charging::ChargingStation& station : stations) {
        if (is_excluded(excluded, station.id)) continue;
        const double distance = spatial::haversine_m(lat, lon, station.lat, station.lon);
        // The radius is inclusive; excluded stations are dropped before distance is measured.
        if (distance <= radius_m)
            ranked.push_back({{&station, distance}, ranking_score(station, distance, max_charge_power_kw)});
    }
    // Scores are never NaN (NaN powers lose to the floor and the cap, NaN distances are not kept),
    // so the comparison is a strict weak order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
    // The sort is stable, so stations with equal scores keep their input order before the cut.
    const size_t kept = std::min(ranked.size(), kMaxCandidates);
    std::vector<StationCandidate> result;
    result.reserve(kept);
    for (size_t i = 0; i < kept; ++i) result.push_back(ranked[i].candidate);
    return result;
}

// Lists positions from first_below_min - 1 back toward the start in steps of 10, so 35 gives 34,
// 24, 14, 4. The loop stops before a step would go below position 1, so 0 is never tried and
// size_t never wraps. Below 2 the list is empty.
std::vector<size_t> charge_point_positions(size_t first_below_min) {
    std::vector<size_t> positions;
    if (first_below_min < 2) return positions;
    for (size_t p = first_below_min - 1;; p -= kPositionStride) {
        positions.push_back(p);
        if (p < kPositionStride + 1) break;
    }
    return positions;
}

// True when any edge into or out of the node is off the mainline; a node with no edges gives
// false.
bool node_has_non_mainline_access(const MappedGraph& graph, uint32_t node) {
    for (const uint32_t e : graph.out_edges(node))
        if (!is_mainline(graph.edge(e))) return true;
    for (const InEdge in : graph.in_edges(node))
        if (!is_mainline(graph.edge(in.edge))) return true;
    return false;
}

// Prefers the nearest routable node within 5 km that touches a non-mainline road, then falls back
// to the nearest routable node within the same radius. Gives nullopt when neither exists.
std::optional<NodeDistance> snap_station(const MappedGraph& graph, const charging::ChargingStation& station) {
    const auto off_mainline = [&graph](uint32_t n) {
        return graph.is_routable(n) && node_has_non_mainline_access(graph, n);
    };
    if (auto snapped = graph.find_nearest(off_mainline, station.lat, station.lon, kSnapRadiusM)) return snapped;
    const auto routable = [&graph](uint32_t n) { return graph.is_routable(n); };
    return graph.find_nearest(routable, station.lat, station.lon, kSnapRadiusM);
}

namespace detail {

// Stations inside the planning's own array are snapped once and kept by array index. std::less
// gives a total order even for a pointer outside that array, and such a station is snapped afresh
// on every call.
std::optional<NodeDistance> Planning::snap(const charging::ChargingStation& station) {
    const std::less<const charging::ChargingStation*> before;
    const charging::ChargingStation* first = stations.data();
    if (before(&station, first) || !before(&station, first + stations.size())) return snap_station(graph, station);
    auto& known = station_snaps_[static_cast<size_t>(&station - first)];
    if (!known) known = snap_station(graph, station);
    return *known;
}

// Reachability is judged by driving the routed path from the segment node to the station's snapped
// node, starting with the battery at that position. A bad position, a margin failure, a failed
// snap or no route all give false.
bool candidate_reachable(Planning& planning, std::span<const uint32_t> segment, const BatterySim& sim,
                         size_t position, const charging::ChargingStation& station) {
    if (position >= segment.size() || position >= sim.battery_kwh.size()) return false;
    const double start_kwh = sim.battery_kwh[position];
    if (!(start_kwh > planning.params.min_charge_kwh + kReachabilityMarginKwh)) return false;
    const auto snapped = planning.snap(station);
    if (!snapped) return false;
    const auto route = planning.route(segment[position], snapped->node);
    if (!route) return false;
    return planning.stays_above_reserve(route->nodes, start_kwh);
}

std::optional<ChargePoint> find_best_charge_point(Planning& planning, std::span<const uint32_t> segment,
                                                  const BatterySim& sim, std::span<const int64_t> excluded) {
    if (!sim.first_below_min) return std::nullopt;
    const size_t fail = *sim.first_below_min;
    // Positions at or beyond this have no battery value and are skipped.
    const size_t known = std::min(segment.size(), sim.battery_kwh.size());
    const double reserve = planning.params.min_charge_kwh;
    const auto above_reserve = [&](size_t p) { return sim.battery_kwh[p] > reserve; };
    const std::vector<size_t> positions = charge_point_positions(fail);

    for (const size_t p : positions) {
        if (p >= known || !above_reserve(p)) continue;
        const auto* station = first_reachable_near(planning, segment, sim, excluded, p, kFirstPassRadiusM, -1.0);
        if (!station) continue;
        // Move forward to the last position of the window that still has a reachable station.
        ChargePoint best{p, station};
        // Refinement looks at most 9 positions ahead and never reaches the failure: p 24 with fail
        // 35 tries 25 to 33.
        const size_t window_end = std::min({p + kPositionStride, fail, known});
        for (size_t q = p + 1; q < window_end; ++q) {
            // Stops at the first position at or below the reserve. Each later hit replaces the
            // earlier one, so the last hit wins.
            if (!above_reserve(q)) break;
            if (const auto* later = first_reachable_near(planning, segment, sim, excluded, q, kFirstPassRadiusM, -1.0))
                best = {q, later};
        }
        // Positions run backward, so this returns the latest tried position with a near hit, moved
        // forward by the window.
        return best;
    }

    // Every candidate of the first pass failed its road test; the wider pass only adds those farther
    // away, and testing the others again would give the same answer.
    for (const size_t p : positions) {
        if (p >= known || !above_reserve(p)) continue;
        if (const auto* station =
                first_reachable_near(planning, segment, sim, excluded, p, kSecondPassRadiusM, kFirstPassRadiusM))
            return ChargePoint{p, station};
    }
    return std::nullopt;
}

}  // namespace detail

bool candidate_reachable(const MappedGraph& graph, std::span<const uint32_t> segment, const BatterySim& sim,
                         size_t position, const charging::ChargingStation& station, const EvParams& params,
                         const EvProfile& ev, const RoutingProfile& profile, size_t max_steps) {
    // With no stations given, the station always falls outside the cache range and is snapped
    // directly.
    detail::Planning planning(graph, ev, profile, params, {}, max_steps);
    return detail::candidate_reachable(planning, segment, sim, position, station);
}

std::optional<ChargePoint> find_best_charge_point(const MappedGraph& graph, std::span<const uint32_t> segment,
                                                  const BatterySim& sim, const EvParams& params, const EvProfile& ev,
                                                  const RoutingProfile& profile,
                                                  std::span<const charging::ChargingStation> stations,
                                                  std::span<const int64_t> excluded, size_t max_steps) {
    // A planning with the stations is built per call, so its snap cache does not outlive the call.
    detail::Planning planning(graph, ev, profile, params, stations, max_steps);
    return detail::find_best_charge_point(planning, segment, sim, excluded);
}

}  // namespace tarvel_routing::ev_routing_fast
