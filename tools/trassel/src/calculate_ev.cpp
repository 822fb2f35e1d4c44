/*
 * Turns an electric-vehicle profile, the vehicle file and command-line charge values into battery
 * parameters, then plans charge stops along a route that is already found. run_calculate_ev_mode
 * builds energy and length maps from the edge rows and a coordinate map from the node rows. It
 * loads the charging stations of the route's area and keeps those that fit the vehicle's plugs. It
 * then hands all of this to the planner and prints the planner's report as it comes back.
 */
#include "calculate_ev.hpp"

#include "log_target.hpp"
#include "tarvel_routing/charging.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace trassel {

using namespace tarvel_routing;

namespace {

// Every plan made from this file allows at most this many charge stops.
constexpr size_t kMaxChargeStops = 20;
constexpr double kDefaultReserveShare = 0.1;

// An absent float stays absent, so the or_else chains below fall through to their next source
// instead of taking a zero.
std::optional<double> widened(std::optional<float> value) {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
}

// Later rows of the same id replace earlier ones.
ev_routing::NodeCoordinateMap node_coordinates(std::span<const database::NodeData> nodes) {
    ev_routing::NodeCoordinateMap coordinates;
    coordinates.reserve(nodes.size());
    for (const database::NodeData& node : nodes) coordinates[node.id] = {node.lat, node.lon};
    return coordinates;
}

}  // namespace

EvParams calculate_ev_params(const EvProfile& profile, const EvConfig& vehicle, std::optional<double> initial_charge,
                             std::optional<double> min_charge) {
    const double capacity = static_cast<double>(profile.battery_capacity_kwh);
    EvParams params;
    params.max_charge_power_kw = widened(vehicle.max_charge_power_kw);
    params.battery_capacity_kwh = capacity;
    // The command line wins, then the vehicle file, then the full battery: with capacity 75 and
    // neither value given, the run starts at 75 kWh.
    params.initial_charge_kwh =
        initial_charge.or_else([&] { return widened(vehicle.initial_charge_kwh); }).value_or(capacity);
    // The same chain serves the reserve; with nothing given and capacity 75, the reserve is 0.1 ×
    // 75 = 7.5 kWh.
    params.min_charge_kwh =
        min_charge.or_else([&] { return widened(vehicle.min_charge_kwh); }).value_or(kDefaultReserveShare * capacity);
    // The configured value multiplies the capacity directly, with no division by 100: a stored 0.8
    // and capacity 75 give a 60 kWh target.
    params.charge_target_kwh = static_cast<double>(vehicle.charge_target_pct) * capacity;
    params.max_charge_stops = kMaxChargeStops;
    return params;
}

Result<void> run_calculate_ev_mode(const EvModeInput& input, const database::Client& client) {
    const EvProfile* ev = input.profile.ev();
    if (!ev) return {};  // a car has no battery to plan for
    const EvParams params = calculate_ev_params(*ev, input.vehicle, input.initial_charge, input.min_charge);
    log::info(kLogTarget, format("EV mode: battery {:.0} kWh, initial {:.1} kWh, reserve {:.1} kWh",
                                 params.battery_capacity_kwh, params.initial_charge_kwh, params.min_charge_kwh));

    // The planner reads per-edge energy in Wh and length in metres from these maps, derived from
    // the raw edge rows under the EV profile.
    const ev_routing::EdgeMaps maps = ev_routing::build_edge_maps(input.edges, *ev);
    const ev_routing::NodeCoordinateMap coordinates = node_coordinates(input.nodes);
    // No minimum power is passed in the position where calculate-fast passes 22 kW. The only
    // failure of this function comes from this load, through TRASSEL_TRY.
    std::vector<charging::ChargingStation> stations =
        TRASSEL_TRY(charging::load_charging_stations(client, input.area, std::nullopt));
    // Stations whose plugs do not match the vehicle's plug list are dropped before planning, so
    // the planner never proposes them.
    stations = charging::filter_by_plug_types(std::move(stations), input.vehicle.plug_types);

    // The route is the node-id list found earlier; the planner walks it with the maps and
    // coordinates built above, and its result is printed as is.
    const ev_routing::EvRouteResult result =
        ev_routing::plan_charge_stops(input.route, maps.energy_wh, maps.length_m, coordinates, stations, params);
    ev_routing::display_ev_route(result);
    return {};
}

}  // namespace trassel
