#pragma once
// Electric-vehicle routes: the battery parameters of a run, the route cut into legs with their
// charge stops, the console report and the charging figures that both planners share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel_routing/charging.hpp"
#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/flat_hash_map.hpp"

namespace tarvel_routing {

// Battery and charging parameters of one run. Planners use the members as they are: nothing is
// validated or clamped.
struct EvParams {
    std::optional<double> max_charge_power_kw;  // caps a station's power; absent: no cap
    double battery_capacity_kwh = 0.0;
    double initial_charge_kwh = 0.0;
    double min_charge_kwh = 0.0;  // the reserve
    double charge_target_kwh = 0.0;
    size_t max_charge_stops = 0;
};

namespace ev_routing {

inline constexpr double kDefaultChargingPowerKw = 50.0;

// The charging done at the end of a leg.
struct ChargeStop {
    std::string station_name;
    int64_t station_id = 0;
    double energy_added_kwh = 0.0;
    double charge_time_min = 0.0;
    double battery_after_kwh = 0.0;
    float power_kw = 0.0f;
};

// One leg; consecutive legs share the node where they meet.
struct RouteLeg {
    std::vector<int64_t> osm_node_ids;
    std::optional<ChargeStop> charge_stop;  // absent at the destination and for a skipped charge
    double distance_m = 0.0;
    double energy_wh = 0.0;
    double battery_start_kwh = 0.0;
    double battery_end_kwh = 0.0;  // on arrival, before any charging
};

struct EvRouteResult {
    std::vector<RouteLeg> legs;
    double total_distance_m = 0.0;
    double total_energy_wh = 0.0;
    double total_charge_time_min = 0.0;
    size_t charge_stops = 0;
    double final_charge_kwh = 0.0;
};

// Writes the EV route report to standard output, whatever the log filter.
void display_ev_route(const EvRouteResult& result);

// The power a station charges at: its own, else `default_kw`, capped by the vehicle's maximum.
// A NaN on either side of the cap loses to the other.
double charging_power_kw(const charging::ChargingStation& station, double default_kw,
                         std::optional<double> vehicle_max_kw);

// Minutes to add `energy_kwh` at `power_kw`; 0 when nothing is added. A power of 0 gives an
// infinite time rather than a fault.
double charging_minutes(double energy_kwh, double power_kw);

// ---- Charge stops along a route of database nodes ----

// A directed edge between two `nodes` ids.
struct EdgeKey {
    int64_t from = 0;
    int64_t to = 0;
    bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
    uint64_t operator()(const EdgeKey& key) const {
        return mix64(mix64(static_cast<uint64_t>(key.from)) ^ static_cast<uint64_t>(key.to));
    }
};

using EdgeValueMap = FlatHashMap<EdgeKey, float, EdgeKeyHash>;

// Per-edge values of the rows that the profile may route over: what the battery spends on the
// edge, and its length.
struct EdgeMaps {
    EdgeValueMap energy_wh;
    EdgeValueMap length_m;
};

struct LatLon {
    double lat = 0.0;
    double lon = 0.0;
};

using NodeCoordinateMap = FlatHashMap<int64_t, LatLon, NodeIdHash>;

// Rows whose routing cost is forbidden (at or above the largest finite float) or not a number are
// left out of both maps, as they are left out of the search graph; a later row of the same key
// replaces an earlier one.
EdgeMaps build_edge_maps(std::span<const database::EdgeData> edges, const EvProfile& profile);

// Walks `route` with a simulated battery and cuts it into legs at route nodes near reachable
// stations whenever the battery would fall below the reserve. Never fails: when no station helps,
// or the stop limit is reached, the rest of the route is one last leg that may arrive below the
// reserve.
EvRouteResult plan_charge_stops(std::span<const int64_t> route, const EdgeValueMap& energy_map,
                                const EdgeValueMap& length_map, const NodeCoordinateMap& coordinates,
                                std::span<const charging::ChargingStation> stations, const EvParams& params);

}  // namespace ev_routing

}  // namespace tarvel_routing
