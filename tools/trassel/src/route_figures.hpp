#pragma once
// The figures that both route commands report and write for a route they found: distance,
// elevation profile, the positions of the route and, for the time-based car profile of
// `calculate`, the estimated driving time.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "path_graph.hpp"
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

// An edge's rise (negative: fall) from its source to its target elevation: the 32-bit difference,
// or the 64-bit one where the 32-bit one overflows, so that finite elevations never give an
// infinite climb.
double elevation_change_m(float from_m, float to_m);

// `calculate`: the route's node ids, the search graph (a route node it does not hold adds no
// position and no distance), every loaded edge row in load order, and the profile that priced
// them: a segment's figures come from the row whose cost the search graph holds.
RouteFigures calculate_route_figures(std::span<const int64_t> route, const PathGraph& graph,
                                     std::span<const tarvel_routing::database::EdgeData> edges,
                                     const tarvel_routing::RoutingProfile& profile);

// `calculate-fast`: the route's graph node indexes, read from the mapped file.
RouteFigures fast_route_figures(const tarvel_routing::MappedGraph& graph, std::span<const uint32_t> route);

}  // namespace trassel
