#pragma once
// The figures that both route commands report and write for a route they found: distance,
// elevation profile, the positions of the route and, for the time-based car profile of
// `calculate`, the estimated driving time.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/profile.hpp"

namespace trassel {

// A route position as the document writes it: longitude first, the node's 32-bit coordinates,
// the elevation (if known) already rounded to 0.1 m in 32 bits.
struct RoutePosition {
    float lon = 0.0f;
    float lat = 0.0f;
    std::optional<float> elevation_m;

    bool operator==(const RoutePosition&) const = default;
};

struct ElevationRange {
    float min_m = 0.0f;
    float max_m = 0.0f;

    bool operator==(const ElevationRange&) const = default;
};

struct RouteFigures {
    double total_distance_m = 0.0;
    std::optional<double> estimated_time_s;
    double total_ascent_m = 0.0;
    double total_descent_m = 0.0;
    // Present as soon as one position carries an elevation.
    std::optional<ElevationRange> elevation;
    std::vector<RoutePosition> positions;
};

// `calculate`: the route's node ids, the coordinates of the search graph's nodes (absent for a
// node the graph does not hold) and every loaded edge row, in load order.
using NodeCoordinates = std::function<std::optional<tarvel_routing::NodeLatLon>(int64_t)>;
RouteFigures calculate_route_figures(std::span<const int64_t> route, const NodeCoordinates& coordinates,
                                     std::span<const tarvel_routing::database::EdgeData> edges,
                                     const tarvel_routing::RoutingProfile& profile);

// `calculate-fast`: the route's graph node indexes, read from the mapped file.
RouteFigures fast_route_figures(const tarvel_routing::MappedGraph& graph, std::span<const uint32_t> route);

// The great-circle distance that `calculate` reports, in kilometres, on a sphere of diameter
// 12742.0176 km, computed in 64 bits and rounded to 32.
float earth_distance_km(tarvel_routing::NodeLatLon a, tarvel_routing::NodeLatLon b);

}  // namespace trassel
