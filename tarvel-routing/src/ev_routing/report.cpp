/*
 * Renders a finished EV route as text and prints it to standard output. Each leg gets a block,
 * numbered from 1, with its node count, km, kWh used, battery change and any charge stop, followed
 * by the route totals. Metres and watt-hours are divided by 1000 to give km and kWh.
 */
#include "tarvel_routing/ev_routing.hpp"
#include "tarvel_routing/support/format.hpp"

#include <iostream>

namespace tarvel_routing::ev_routing {

namespace {

void append_leg(std::string& out, size_t number, const RouteLeg& leg) {
    out += format("\nLeg {}: {} nodes, {:.1} km, {:.1} kWh consumed\n", number, leg.osm_node_ids.size(),
                  leg.distance_m / 1000.0, leg.energy_wh / 1000.0);
    out += format("  Battery: {:.1} kWh -> {:.1} kWh\n", leg.battery_start_kwh, leg.battery_end_kwh);
    // A leg without a charge stop prints only the first two lines.
    if (const auto& stop = leg.charge_stop) {
        out += format("  Charge at {}: +{:.1} kWh ({:.0} min at {:.0} kW) -> {:.1} kWh\n", stop->station_name,
                      stop->energy_added_kwh, stop->charge_time_min, stop->power_kw, stop->battery_after_kwh);
    }
}

std::string ev_route_report(const EvRouteResult& result) {
    std::string out = "\n=== EV Route Result ===\n";
    for (size_t i = 0; i < result.legs.size(); ++i) append_leg(out, i + 1, result.legs[i]);
    out += "\n--- Summary ---\n";
    out += format("Total distance: {:.1} km\n", result.total_distance_m / 1000.0);
    out += format("Total energy: {:.1} kWh\n", result.total_energy_wh / 1000.0);
    out += format("Charge stops: {}\n", result.charge_stops);
    // The charging-time line appears only when the route has at least one stop.
    if (result.charge_stops != 0) out += format("Total charging time: {:.0} min\n", result.total_charge_time_min);
    out += format("Arriving with: {:.1} kWh\n", result.final_charge_kwh);
    return out;
}

}  // namespace

void display_ev_route(const EvRouteResult& result) { std::cout << ev_route_report(result); }

}  // namespace tarvel_routing::ev_routing
