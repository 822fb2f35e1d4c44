/*
 * Builds the GeoJSON FeatureCollection that each route command writes. common_properties fills the
 * properties both commands share, each document function adds its own, and
 * route_feature_collection wraps the route's positions as a single LineString feature carrying
 * those properties. save_route_document pretty-prints the finished document, writes it, and
 * reports the path only when the write succeeds.
 */
#include "route_document.hpp"

#include <iostream>

#include "document_file.hpp"
#include "line_string.hpp"
#include "tarvel_routing/support/format.hpp"

namespace trassel {

using namespace tarvel_routing;

namespace {

// Longitude comes first, as GeoJSON orders coordinates. The elevation is added as a third element
// only when it is known, so positions within one route can have two or three elements.
json::Value position_value(const RoutePosition& position) {
    json::Array value{position.lon, position.lat};
    if (position.elevation_m) value.emplace_back(*position.elevation_m);
    return value;
}

// The properties that both documents share.
json::Object common_properties(const RouteSummary& summary, const RouteFigures& figures) {
    // The distance is given in kilometres to two decimals. For example, 12345.6 m becomes 12.3456
    // km and is written as 12.35.
    json::Object properties{
        {"profile", summary.profile_name},
        {"cost_unit", summary.cost_unit},
        {"distance_km", json::round_to(figures.total_distance_m / 1000.0, 2)},
        {"route_nodes", summary.route_nodes},
        {"start", json::Array{summary.start_lon, summary.start_lat}},
        {"end", json::Array{summary.end_lon, summary.end_lat}},
    };
    // The four elevation properties appear together, and only when at least one position carries
    // an elevation. Ascent and descent can still be 0 when no segment had both of its end
    // elevations.
    if (figures.elevation) {
        properties["total_ascent_m"] = json::round_to(figures.total_ascent_m, 1);
        properties["total_descent_m"] = json::round_to(figures.total_descent_m, 1);
        properties["min_elevation_m"] = json::round_to(figures.elevation->min_m, 1);
        properties["max_elevation_m"] = json::round_to(figures.elevation->max_m, 1);
    }
    return properties;
}

// A FeatureCollection holding the route as one LineString feature.
json::Value route_feature_collection(const RouteFigures& figures, json::Object properties) {
    json::Array coordinates;
    coordinates.reserve(figures.positions.size());
    for (const RoutePosition& position : figures.positions) coordinates.push_back(position_value(position));
    json::Object feature{
        {"type", "Feature"},
        {"geometry", line_string(std::move(coordinates))},
        {"properties", std::move(properties)},
    };
    // The collection always holds exactly one feature, the whole route.
    return json::Object{{"type", "FeatureCollection"}, {"features", json::Array{std::move(feature)}}};
}

}  // namespace

json::Value calculate_route_document(const RouteSummary& summary, const RouteFigures& figures) {
    json::Object properties = common_properties(summary, figures);
    // This property is added only when the figures carry a time, and it is rounded to whole
    // seconds.
    if (figures.estimated_time_s) properties["estimated_time_s"] = json::round_to(*figures.estimated_time_s, 0);
    return route_feature_collection(figures, std::move(properties));
}

json::Value fast_route_document(const RouteSummary& summary, const RouteFigures& figures,
                                const FastSearchFigures& search) {
    json::Object properties = common_properties(summary, figures);
    properties["total_cost"] = json::round_to(search.total_cost, 1);
    properties["nodes_explored"] = search.nodes_explored;
    properties["route_time_ms"] = json::round_to(search.route_time_ms, 1);
    return route_feature_collection(figures, std::move(properties));
}

Result<void> save_route_document(const json::Value& document, const std::string& output) {
    const std::string text = json::to_string_pretty(document);
    // On failure, the write's cause is passed back and nothing is printed.
    if (auto written = write_document(output, text); !written) return fail(std::move(written.error().cause));
    std::cout << format("\nRoute saved to {}\n", output);
    return {};
}

}  // namespace trassel
