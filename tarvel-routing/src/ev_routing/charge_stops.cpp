// Charge stops along a fixed route of database nodes. The route itself never changes: it is cut
// into legs at route nodes near a station that the battery can still reach, and the detour to the
// station belongs to no leg.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "tarvel_routing/ev_routing.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/geo.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::ev_routing {

namespace {

constexpr std::string_view kLogTarget = "tarvel_routing::ev_routing";
constexpr size_t kSearchStep = 10;         // route nodes between the nodes tried by the backward passes
constexpr size_t kRefinementWindow = 10;   // how far past a hit the refinement looks
constexpr double kFirstRadiusM = 10000.0;
constexpr double kSecondRadiusM = 20000.0;
constexpr double kArrivalMarginKwh = 0.5;  // kept above the reserve in the first pass only
constexpr double kDetourFactor = 1.5;      // straight-line distance to the driven detour
constexpr double kDefaultConsumptionWhPerM = 0.16;
constexpr std::string_view kNoStationWarning = "No reachable charging station found; outputting route as single leg";

double map_value(const EdgeValueMap& map, int64_t from, int64_t to) {
    const float* value = map.find({from, to});
    return value ? static_cast<double>(*value) : 0.0;
}

// The battery driven along a path; every edge is summed, also those after the battery fell below
// the reserve.
struct Simulation {
    std::vector<double> battery_kwh;     // one per node; [0] is the starting level
    std::vector<double> edge_energy_wh;  // one per consecutive node pair
    std::vector<double> edge_length_m;
    double energy_wh = 0.0;
    double length_m = 0.0;
    std::optional<size_t> first_below_reserve;

    double average_consumption_wh_per_m() const {
        return length_m > 0.0 ? energy_wh / length_m : kDefaultConsumptionWhPerM;
    }
};

struct NearestStation {
    const charging::ChargingStation* station = nullptr;
    double distance_m = 0.0;
};

// The first station at the strictly smallest distance; a distance that is not a number never wins.
std::optional<NearestStation> nearest_station(const LatLon& at, std::span<const charging::ChargingStation> stations) {
    std::optional<NearestStation> nearest;
    double best = HUGE_VAL;
    for (const charging::ChargingStation& station : stations) {
        const double distance = spatial::haversine_m(at.lat, at.lon, station.lat, station.lon);
        if (distance < best) {
            best = distance;
            nearest = NearestStation{&station, distance};
        }
    }
    return nearest;
}

// f-1, f-11, f-21, ... down to 1.
std::vector<size_t> backward_indices(size_t first_below) {
    std::vector<size_t> indices;
    for (size_t i = first_below - 1; i >= 1; i -= kSearchStep) {
        indices.push_back(i);
        if (i <= kSearchStep) break;
    }
    return indices;
}

struct Split {
    size_t index = 0;
    const charging::ChargingStation* station = nullptr;
};

class ChargeStopPlanner {
public:
    ChargeStopPlanner(const EdgeValueMap& energy_map, const EdgeValueMap& length_map,
                      const NodeCoordinateMap& coordinates, std::span<const charging::ChargingStation> stations,
                      const EvParams& params)
        : energy_map_(energy_map),
          length_map_(length_map),
          coordinates_(coordinates),
          stations_(stations),
          params_(params) {}

    EvRouteResult plan(std::span<const int64_t> route) {
        double battery = params_.initial_charge_kwh;
        if (route.empty()) {
            legs_.push_back(RouteLeg{{}, std::nullopt, 0.0, 0.0, battery, battery});
            return result();
        }
        // Every stop moves the start of the path forward by at least one node, so this ends.
        std::span<const int64_t> path = route;
        while (true) {
            const Simulation sim = simulate(path, battery);
            if (!sim.first_below_reserve) return final_leg(path, sim, battery);
            if (stops_ >= params_.max_charge_stops) {
                log::warn(kLogTarget, format("Route requires more than {} charge stops; last leg may arrive below "
                                             "reserve ({:.1} kWh)",
                                             params_.max_charge_stops, sim.battery_kwh.back()));
                return final_leg(path, sim, battery);
            }
            const std::optional<Split> split = find_split(path, sim);
            if (!split) {
                log::warn(kLogTarget, kNoStationWarning);
                return final_leg(path, sim, battery);
            }
            stop_at(path, sim, battery, *split);
            path = path.subspan(split->index);
            battery = params_.charge_target_kwh;
        }
    }

private:
    Simulation simulate(std::span<const int64_t> path, double start_kwh) const {
        Simulation sim;
        sim.battery_kwh.reserve(path.size());
        sim.battery_kwh.push_back(start_kwh);
        if (start_kwh < params_.min_charge_kwh) sim.first_below_reserve = 0;
        for (size_t k = 1; k < path.size(); ++k) {
            const double energy = map_value(energy_map_, path[k - 1], path[k]);
            const double length = map_value(length_map_, path[k - 1], path[k]);
            sim.battery_kwh.push_back(sim.battery_kwh[k - 1] - energy / 1000.0);
            sim.edge_energy_wh.push_back(energy);
            sim.edge_length_m.push_back(length);
            sim.energy_wh += energy;
            sim.length_m += length;
            if (!sim.first_below_reserve && sim.battery_kwh[k] < params_.min_charge_kwh) sim.first_below_reserve = k;
        }
        return sim;
    }

    // Route node i may end a leg when the battery is above the reserve there and its nearest
    // station lies within `radius_m` and leaves at least `floor_kwh` after the detour.
    const charging::ChargingStation* candidate(std::span<const int64_t> path, const Simulation& sim, size_t i,
                                               double radius_m, double floor_kwh) const {
        const double battery = sim.battery_kwh[i];
        if (!(battery > params_.min_charge_kwh)) return nullptr;
        const LatLon* at = coordinates_.find(path[i]);
        if (!at) return nullptr;
        const auto nearest = nearest_station(*at, stations_);
        if (!nearest || !(nearest->distance_m <= radius_m)) return nullptr;
        const double after_detour =
            battery - kDetourFactor * nearest->distance_m / 1000.0 * sim.average_consumption_wh_per_m();
        return after_detour >= floor_kwh ? nearest->station : nullptr;
    }

    std::optional<Split> find_split(std::span<const int64_t> path, const Simulation& sim) const {
        const size_t first_below = *sim.first_below_reserve;
        if (first_below < 2) return std::nullopt;  // below the reserve on the first edge: nowhere to stop
        const std::vector<size_t> tried = backward_indices(first_below);
        const double reserve = params_.min_charge_kwh;

        for (const size_t i : tried) {
            if (const auto* station = candidate(path, sim, i, kFirstRadiusM, reserve + kArrivalMarginKwh))
                return refine({i, station}, path, sim, first_below);
        }
        for (const size_t i : tried) {
            if (const auto* station = candidate(path, sim, i, kSecondRadiusM, reserve)) return Split{i, station};
        }
        return std::nullopt;
    }

    // Moves the split as far forward as the window allows while the battery stays above the
    // reserve; the last node that passes the first pass's test wins.
    Split refine(Split split, std::span<const int64_t> path, const Simulation& sim, size_t first_below) const {
        const size_t end = std::min(split.index + kRefinementWindow, first_below);
        for (size_t j = split.index + 1; j < end; ++j) {
            if (!(sim.battery_kwh[j] > params_.min_charge_kwh)) break;
            if (const auto* station =
                    candidate(path, sim, j, kFirstRadiusM, params_.min_charge_kwh + kArrivalMarginKwh))
                split = {j, station};
        }
        return split;
    }

    void stop_at(std::span<const int64_t> path, const Simulation& sim, double start_kwh, const Split& split) {
        const charging::ChargingStation& station = *split.station;
        const size_t i = split.index;
        const double arrival = sim.battery_kwh[i];
        const LatLon& at = coordinates_.at(path[i]);
        const double distance = spatial::haversine_m(at.lat, at.lon, station.lat, station.lon);
        log::info(kLogTarget, format("  Charge stop {}: near node {} (route index {}), station #{} ({:.0}m from "
                                     "route), battery at split: {:.1} kWh",
                                     stops_ + 1, path[i], i, station.id, distance, arrival));

        const double power = charging_power_kw(station, kDefaultChargingPowerKw, params_.max_charge_power_kw);
        const double need = params_.charge_target_kwh - arrival;
        const double minutes = charging_minutes(need, power);

        RouteLeg leg;
        leg.osm_node_ids.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        for (size_t k = 0; k < i; ++k) {
            leg.distance_m += sim.edge_length_m[k];
            leg.energy_wh += sim.edge_energy_wh[k];
        }
        leg.battery_start_kwh = start_kwh;
        leg.battery_end_kwh = arrival;
        leg.charge_stop = ChargeStop{
            .station_name = charging::stop_station_name(station),
            .station_id = station.id,
            .energy_added_kwh = std::fmax(need, 0.0),
            .charge_time_min = minutes,
            .battery_after_kwh = params_.charge_target_kwh,
            .power_kw = static_cast<float>(power),
        };
        legs_.push_back(std::move(leg));
        ++stops_;
        charge_time_min_ += minutes;
    }

    EvRouteResult final_leg(std::span<const int64_t> path, const Simulation& sim, double start_kwh) {
        legs_.push_back(RouteLeg{std::vector<int64_t>(path.begin(), path.end()), std::nullopt, sim.length_m,
                                 sim.energy_wh, start_kwh, sim.battery_kwh.back()});
        return result();
    }

    EvRouteResult result() {
        EvRouteResult result;
        for (const RouteLeg& leg : legs_) {
            result.total_distance_m += leg.distance_m;
            result.total_energy_wh += leg.energy_wh;
        }
        result.total_charge_time_min = charge_time_min_;
        result.charge_stops = stops_;
        result.final_charge_kwh = legs_.back().battery_end_kwh;
        result.legs = std::move(legs_);
        return result;
    }

    const EdgeValueMap& energy_map_;
    const EdgeValueMap& length_map_;
    const NodeCoordinateMap& coordinates_;
    std::span<const charging::ChargingStation> stations_;
    const EvParams& params_;

    std::vector<RouteLeg> legs_;
    size_t stops_ = 0;
    double charge_time_min_ = 0.0;
};

}  // namespace

EdgeMaps build_edge_maps(std::span<const database::EdgeData> edges, const EvProfile& profile) {
    EdgeMaps maps;
    maps.energy_wh.reserve(edges.size());
    maps.length_m.reserve(edges.size());
    // The slots of a million-row area are far apart in memory: ask for the slots of a later row
    // while this one is priced and stored.
    constexpr size_t kPrefetchAhead = 16;
    for (size_t i = 0; i < edges.size(); ++i) {
        if (i + kPrefetchAhead < edges.size()) {
            const database::EdgeData& ahead = edges[i + kPrefetchAhead];
            maps.energy_wh.prefetch({ahead.from_node, ahead.to_node});
            maps.length_m.prefetch({ahead.from_node, ahead.to_node});
        }
        const database::EdgeData& edge = edges[i];
        const float cost = profile.compute_cost(edge);
        if (!is_usable(cost)) continue;
        const EdgeKey key{edge.from_node, edge.to_node};
        maps.energy_wh[key] = profile.compute_energy(edge);
        maps.length_m[key] = edge.distance_m;
    }
    return maps;
}

EvRouteResult plan_charge_stops(std::span<const int64_t> route, const EdgeValueMap& energy_map,
                                const EdgeValueMap& length_map, const NodeCoordinateMap& coordinates,
                                std::span<const charging::ChargingStation> stations, const EvParams& params) {
    return ChargeStopPlanner(energy_map, length_map, coordinates, stations, params).plan(route);
}

}  // namespace tarvel_routing::ev_routing
