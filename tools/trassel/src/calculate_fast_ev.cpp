/*
 * Handles calculate-fast for an electric-vehicle profile. It builds the battery parameters and
 * loads charging stations of at least 22 kW inside a box around the trip's two points, keeping
 * those that fit the vehicle's plugs. It then asks the fast EV planner for a route with charge
 * stops. The result is printed with route and total times and, when an output path is given, saved
 * as a GeoJSON document. Unlike the car path, this path opens a database connection on every run.
 */
#include "calculate_fast_ev.hpp"

#include <cmath>
#include <iostream>

#include "database_target.hpp"
#include "ev_route_document.hpp"
#include "log_target.hpp"
#include "route_document.hpp"
#include "tarvel_routing/charging.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/ev_routing_fast.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace trassel {

using namespace tarvel_routing;

namespace {

// The margin in degrees added on every side of the box spanned by the start and end points.
constexpr double kStationBoxMarginDeg = 1.0;
// This value is passed to the station query as its minimum charging power, in kW.
constexpr float kMinStationPowerKw = 22.0f;
constexpr double kDefaultReserveShare = 0.1;
constexpr size_t kMaxChargeStops = 20;

std::optional<double> widened(std::optional<float> value) {
    return value ? std::optional<double>(*value) : std::nullopt;
}

}  // namespace

EvParams ev_params_for_run(const EvProfile& ev, const EvConfig& vehicle, const Commands::CalculateFast& options) {
    const double capacity = ev.battery_capacity_kwh;
    return EvParams{
        .max_charge_power_kw = widened(vehicle.max_charge_power_kw),
        .battery_capacity_kwh = capacity,
        .initial_charge_kwh = options.initial_charge.value_or(widened(vehicle.initial_charge_kwh).value_or(capacity)),
        .min_charge_kwh =
            options.min_charge.value_or(widened(vehicle.min_charge_kwh).value_or(kDefaultReserveShare * capacity)),
        .charge_target_kwh = capacity * static_cast<double>(vehicle.charge_target_pct),
        .max_charge_stops = kMaxChargeStops,
    };
}

database::BoundingBox station_box(double start_lat, double start_lon, double end_lat, double end_lon) {
    return database::BoundingBox{
        .min_lon = std::fmin(start_lon, end_lon) - kStationBoxMarginDeg,
        .min_lat = std::fmin(start_lat, end_lat) - kStationBoxMarginDeg,
        .max_lon = std::fmax(start_lon, end_lon) + kStationBoxMarginDeg,
        .max_lat = std::fmax(start_lat, end_lat) + kStationBoxMarginDeg,
    };
}

Result<void> run_ev_route(const Commands::CalculateFast& options, const Config& config, const MappedGraph& graph,
                          const RoutingProfile& profile, const EvTrip& trip, Instant command_start) {
    // The copy carries the toll choices applied to the profile.
    const EvProfile ev = *profile.ev();
    const EvParams params = ev_params_for_run(ev, config.ev_config, options);
    log::info(kLogTarget, format("EV params: battery={:.0} kWh, initial={:.0} kWh, min={:.1} kWh, charge_target={:.0} kWh",
                                 params.battery_capacity_kwh, params.initial_charge_kwh, params.min_charge_kwh,
                                 params.charge_target_kwh));

    log::info(kLogTarget, "Loading charging stations from database for EV routing...");
    const DatabaseConnection* connection = TRASSEL_TRY(get_database_connection(config.database, options.target));
    const database::Client client = TRASSEL_TRY(database::connect(*connection));
    // The stations come from the box around the trip, not from the graph, so the box must be wide
    // enough for detours.
    const auto box = station_box(trip.start_lat, trip.start_lon, trip.end_lat, trip.end_lon);
    const auto stations = charging::filter_by_plug_types(
        TRASSEL_TRY(charging::load_charging_stations(client, box, kMinStationPowerKw)), config.ev_config.plug_types);

    log::info(kLogTarget, "Computing EV route (bidirectional A* + battery sim)...");
    const Instant route_start = now();
    // The planner receives the full profile for edge costs and the EV copy for battery use, with
    // the same step limit as the car search.
    const auto result = ev_routing_fast::plan_ev_route(graph, trip.start_node, trip.end_node, profile, ev, params,
                                                       stations, options.max_steps);
    const double route_time_ms = elapsed_ms(route_start);
    if (!result)
        return fail(format("No EV route between OSM nodes {} and {}: {}", graph.osm_id(trip.start_node),
                           graph.osm_id(trip.end_node), result.error().message()));
    log::info(kLogTarget, format("EV route computed in {:.1}ms", route_time_ms));

    ev_routing::display_ev_route(*result);
    // Route time covers the planner call alone; total time runs from the start of the command,
    // including configuration, graph and database work.
    std::cout << format("\nRoute time: {:.1} ms\n", route_time_ms);
    std::cout << format("Total time: {:.1} ms\n", elapsed_ms(command_start));

    // The document needs the params and the requested points as well as the result; a failed save
    // returns an error after the report has been printed.
    if (options.output)
        TRASSEL_TRY(save_route_document(build_ev_geojson(graph, *result, profile, params, trip.start_lat,
                                                         trip.start_lon, trip.end_lat, trip.end_lon, route_time_ms),
                                        *options.output));
    return {};
}

}  // namespace trassel
