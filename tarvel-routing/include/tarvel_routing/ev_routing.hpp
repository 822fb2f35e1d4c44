#pragma once
// Electric-vehicle routes: the battery parameters of a run, the route cut into legs with their
// charge stops, the console report and the charging figures that both planners share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel_routing/charging.hpp"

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

}  // namespace ev_routing

}  // namespace tarvel_routing
