/*
 * Turns an electric-vehicle route result into a GeoJSON FeatureCollection. build_ev_geojson walks
 * the legs that have a node path. For each, leg_geometry builds the coordinates and the climb, and
 * leg_feature makes the line with the battery figures. When the leg ends at a charging stop,
 * stop_feature adds a point at the leg's last node. Ascent and descent are summed over the legs
 * and set beside the result's own totals.
 */
#include "ev_route_document.hpp"

#include <algorithm>

#include "line_string.hpp"
#include "route_figures.hpp"
#include "route_report.hpp"

namespace trassel {

using namespace tarvel_routing;

namespace {

// Caps the battery_samples_kwh array at ten levels, however many nodes the leg has.
constexpr size_t kMaxBatterySamples = 10;

// r1 is used for kWh, minutes, metres of climb and milliseconds; r2 is used for kilometres and leg
// energy.
double r1(double value) { return json::round_to(value, 1); }
double r2(double value) { return json::round_to(value, 2); }

// Positions are [lon, lat], the GeoJSON order, as are the collection's start and end.
json::Array node_position(const MappedGraph& graph, uint32_t node) {
    const NodeLatLon at = graph.node_lat_lon(node);
    return json::Array{at.lon, at.lat};
}

// The line of one leg, with the elevations of the first edge into each node that has valid ones.
struct LegGeometry {
    json::Array coordinates;
    double ascent_m = 0.0;
    double descent_m = 0.0;
};

// Each node after the first gets the elevation of the first out-edge of its predecessor that leads
// to it. The position stays two-dimensional when no such edge exists or that edge has no
// elevation.
LegGeometry leg_geometry(const MappedGraph& graph, const std::vector<uint32_t>& path) {
    LegGeometry geometry;
    geometry.coordinates.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        json::Array position = node_position(graph, path[i]);
        if (i > 0) {
            for (const uint32_t e : graph.out_edges(path[i - 1])) {
                if (graph.edge_target(e) != path[i]) continue;
                const EdgeView edge = graph.edge(e);
                if (edge.has_elevation) {
                    position.emplace_back(edge.elev_to_m);
                    // Only the sign of the change decides its side: a rise adds to ascent, and a
                    // fall adds its size to descent.
                    const double change = elevation_change_m(edge.elev_from_m, edge.elev_to_m);
                    if (change > 0.0)
                        geometry.ascent_m += change;
                    else
                        geometry.descent_m += -change;
                }
                // Stops at the first edge to the node even when that edge has no elevation, so a
                // parallel edge that has one is not used.
                break;
            }
        }
        geometry.coordinates.push_back(std::move(position));
    }
    return geometry;
}

// Up to ten levels on a straight line from the leg's start to its end level, equally spaced
// from the first node on.
json::Array battery_samples(const ev_routing::RouteLeg& leg, size_t nodes) {
    // Needs nodes >= 2 (leg_feature checks this), since nodes - 1 and samples - 1 are divisors.
    // Example: start 50 kWh, end 40 kWh, 11 nodes gives step 1.0, samples 10, stride 10 / 9 = 1.
    // The levels are then taken at nodes 0 to 9, that is 50 down to 41.
    const double step = (leg.battery_start_kwh - leg.battery_end_kwh) / static_cast<double>(nodes - 1);
    const size_t samples = std::min(nodes, kMaxBatterySamples);
    const size_t stride = (nodes - 1) / (samples - 1);
    json::Array levels;
    levels.reserve(samples);
    for (size_t i = 0; i < samples; ++i) {
        const size_t j = std::min(i * stride, nodes - 1);
        levels.emplace_back(r1(leg.battery_start_kwh - step * static_cast<double>(j)));
    }
    return levels;
}

json::Object stop_object(const ev_routing::ChargeStop& stop) {
    return json::Object{
        {"station_id", stop.station_id},
        {"station_name", stop.station_name},
        {"power_kw", stop.power_kw},
        {"energy_added_kwh", r1(stop.energy_added_kwh)},
        {"charge_time_min", r1(stop.charge_time_min)},
        {"battery_after_kwh", r1(stop.battery_after_kwh)},
    };
}

json::Object leg_feature(const ev_routing::RouteLeg& leg, size_t index, size_t leg_total,
                         const std::vector<uint32_t>& path, LegGeometry geometry, double capacity_kwh) {
    // The percentages divide by the capacity passed from params, not by any capacity held in the
    // leg.
    json::Object properties{
        {"type", "route_leg"},
        {"leg_index", index},
        {"leg_total", leg_total},
        {"distance_km", r2(leg.distance_m / 1000.0)},
        {"energy_kwh", r2(leg.energy_wh / 1000.0)},
        {"battery_start_kwh", r1(leg.battery_start_kwh)},
        {"battery_end_kwh", r1(leg.battery_end_kwh)},
        {"battery_start_pct", r1(leg.battery_start_kwh / capacity_kwh * 100.0)},
        {"battery_end_pct", r1(leg.battery_end_kwh / capacity_kwh * 100.0)},
        {"route_nodes", path.size()},
        {"ascent_m", r1(geometry.ascent_m)},
        {"descent_m", r1(geometry.descent_m)},
    };
    // The stop's details sit in the leg's properties as well as in the separate point feature.
    if (leg.charge_stop) properties["charge_stop"] = stop_object(*leg.charge_stop);
    // A leg of one node has no samples, which keeps battery_samples from dividing by zero.
    if (path.size() >= 2) properties["battery_samples_kwh"] = battery_samples(leg, path.size());
    return json::Object{
        {"type", "Feature"},
        {"geometry", line_string(std::move(geometry.coordinates))},
        {"properties", std::move(properties)},
    };
}

json::Object stop_feature(const MappedGraph& graph, const ev_routing::RouteLeg& leg, size_t index,
                          uint32_t station_node) {
    // Called only when the leg has a charge stop, which this dereferences.
    const ev_routing::ChargeStop& stop = *leg.charge_stop;
    return json::Object{
        {"type", "Feature"},
        {"geometry", json::Object{{"type", "Point"}, {"coordinates", node_position(graph, station_node)}}},
        {"properties",
         json::Object{
             {"type", "charge_stop"},
             {"marker-symbol", "fuel"},
             {"marker-color", "#00aa00"},
             {"station_id", stop.station_id},
             {"station_name", stop.station_name},
             {"power_kw", stop.power_kw},
             {"energy_added_kwh", r1(stop.energy_added_kwh)},
             {"charge_time_min", r1(stop.charge_time_min)},
             {"battery_before_kwh", r1(leg.battery_end_kwh)},
             {"battery_after_kwh", r1(stop.battery_after_kwh)},
             {"leg_index", index},
         }},
    };
}

}  // namespace

json::Value build_ev_geojson(const MappedGraph& graph, const ev_routing_fast::EvRouteFastResult& result,
                             const RoutingProfile& profile, const EvParams& params, double start_lat,
                             double start_lon, double end_lat, double end_lon, double route_time_ms) {
    // Legs beyond the available paths get no feature, yet leg_total and the collection's legs
    // count still give every leg.
    const size_t legs_with_path = std::min(result.legs.size(), result.leg_paths.size());
    json::Array features;
    double total_ascent_m = 0.0;
    double total_descent_m = 0.0;
    for (size_t k = 0; k < legs_with_path; ++k) {
        const ev_routing::RouteLeg& leg = result.legs[k];
        const std::vector<uint32_t>& path = result.leg_paths[k];
        LegGeometry geometry = leg_geometry(graph, path);
        total_ascent_m += geometry.ascent_m;
        total_descent_m += geometry.descent_m;
        features.emplace_back(
            leg_feature(leg, k, result.legs.size(), path, std::move(geometry), params.battery_capacity_kwh));
        // The stop point comes right after its leg's line and sits at the leg's last node; a leg
        // with an empty path gets none.
        if (leg.charge_stop && !path.empty()) features.emplace_back(stop_feature(graph, leg, k, path.back()));
    }

    // Ascent and descent come from the drawn edges; the capacity and charge levels are the
    // requested parameters, written unrounded.
    json::Object properties{
        {"profile", profile.name()},
        {"cost_unit", cost_unit(profile)},
        {"total_distance_km", r2(result.total_distance_m / 1000.0)},
        {"total_energy_kwh", r2(result.total_energy_wh / 1000.0)},
        {"charge_stops", result.charge_stops},
        {"total_charge_time_min", r1(result.total_charge_time_min)},
        {"final_charge_kwh", r1(result.final_charge_kwh)},
        {"battery_capacity_kwh", params.battery_capacity_kwh},
        {"initial_charge_kwh", params.initial_charge_kwh},
        {"min_charge_kwh", params.min_charge_kwh},
        {"legs", result.legs.size()},
        {"total_ascent_m", r1(total_ascent_m)},
        {"total_descent_m", r1(total_descent_m)},
        {"route_time_ms", r1(route_time_ms)},
        {"start", json::Array{start_lon, start_lat}},
        {"end", json::Array{end_lon, end_lat}},
    };
    return json::Object{
        {"type", "FeatureCollection"},
        {"properties", std::move(properties)},
        {"features", std::move(features)},
    };
}

}  // namespace trassel
