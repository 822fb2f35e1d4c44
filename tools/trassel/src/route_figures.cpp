#include "route_figures.hpp"

#include <cmath>
#include <unordered_map>
#include <utility>

#include "tarvel_routing/support/geo.hpp"
#include "tarvel_routing/support/json.hpp"

namespace trassel {

using namespace tarvel_routing;

double elevation_change_m(float from_m, float to_m) {
    const float change = to_m - from_m;
    // Finite elevations of opposite sign near the 32-bit limit lie further apart than 32 bits
    // hold; their 64-bit difference is exact.
    if (std::isinf(change) && std::isfinite(from_m) && std::isfinite(to_m))
        return static_cast<double>(to_m) - static_cast<double>(from_m);
    return static_cast<double>(change);
}

namespace {

constexpr int kElevationDecimals = 1;

// Accumulates the elevation profile and positions while a route is walked in order.
class FiguresBuilder {
public:
    void add_distance_m(double metres) { figures_.total_distance_m += metres; }

    void add_position(NodeLatLon node) { figures_.positions.push_back({node.lon, node.lat, std::nullopt}); }

    void add_position(NodeLatLon node, float elevation_m) {
        include(elevation_m);
        figures_.positions.push_back({node.lon, node.lat, json::round_to(elevation_m, kElevationDecimals)});
    }

    // A segment whose both end elevations are known; the position of its end carries the elevation.
    void add_climb(NodeLatLon to_node, float from_m, float to_m) {
        const double change = elevation_change_m(from_m, to_m);
        if (change > 0.0)
            figures_.total_ascent_m += change;
        else
            figures_.total_descent_m += -change;
        add_position(to_node, to_m);
    }

    RouteFigures finish() && { return std::move(figures_); }
    RouteFigures& figures() { return figures_; }

private:
    void include(float elevation_m) {
        if (!figures_.elevation) {
            figures_.elevation = ElevationRange{elevation_m, elevation_m};
            return;
        }
        figures_.elevation->min_m = std::fmin(figures_.elevation->min_m, elevation_m);
        figures_.elevation->max_m = std::fmax(figures_.elevation->max_m, elevation_m);
    }

    RouteFigures figures_;
};

struct PairHash {
    size_t operator()(const std::pair<int64_t, int64_t>& key) const {
        const uint64_t mixed = static_cast<uint64_t>(key.first) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(key.second);
        return std::hash<uint64_t>{}(mixed);
    }
};

using EdgeLookup = std::unordered_map<std::pair<int64_t, int64_t>, const database::EdgeData*, PairHash>;

// Whether the search graph holds the row's cost: it takes every row the profile allows, a later
// row of a node pair replacing an earlier one, and leaves out the rest (rows that are no road
// among them).
bool priced_by_search(const database::EdgeData& edge, const RoutingProfile& profile) {
    return is_usable(profile.compute_cost(edge));
}

// For each of the route's segments, the row whose cost the search graph holds: the last row of
// the pair that the profile allows. Only the segments are kept, so that a route over a million
// loaded rows costs one pass and no more.
EdgeLookup edge_lookup(std::span<const int64_t> route, std::span<const database::EdgeData> edges,
                       const RoutingProfile& profile) {
    EdgeLookup lookup;
    lookup.reserve(route.size());
    for (size_t i = 0; i + 1 < route.size(); ++i) lookup.emplace(std::pair(route[i], route[i + 1]), nullptr);
    for (const auto& edge : edges) {
        const auto it = lookup.find({edge.from_node, edge.to_node});
        if (it != lookup.end() && priced_by_search(edge, profile)) it->second = &edge;
    }
    return lookup;
}

const database::EdgeData* find_edge(const EdgeLookup& lookup, int64_t from, int64_t to) {
    const auto it = lookup.find({from, to});
    return it == lookup.end() ? nullptr : it->second;
}

// Of the node pairs leaving `node` that the search graph holds, the one towards the smallest node
// id, with the row whose cost it holds: any row leaving the node carries its elevation in a
// consistent database, this one is chosen so that runs agree.
const database::EdgeData* first_row_leaving(std::span<const database::EdgeData> edges, int64_t node,
                                            const RoutingProfile& profile) {
    const database::EdgeData* chosen = nullptr;
    for (const auto& edge : edges)
        if (edge.from_node == node && (!chosen || edge.to_node <= chosen->to_node) && priced_by_search(edge, profile))
            chosen = &edge;
    return chosen;
}

std::optional<double> estimated_time_s(std::span<const int64_t> route, const EdgeLookup& lookup,
                                       const RoutingProfile& profile) {
    const CarProfile* car = profile.car();
    if (!car || car->minimize_distance) return std::nullopt;
    double seconds = 0.0;
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        const database::EdgeData* edge = find_edge(lookup, route[i], route[i + 1]);
        if (!edge) continue;
        const float cost = car->compute_cost(*edge);
        if (!is_impassable(cost)) seconds += static_cast<double>(cost);
    }
    return seconds;
}

NodeLatLon lat_lon(PathNode node) { return {node.lat, node.lon}; }

}  // namespace

RouteFigures calculate_route_figures(std::span<const int64_t> route, const PathGraph& graph,
                                     std::span<const database::EdgeData> edges, const RoutingProfile& profile) {
    const EdgeLookup lookup = edge_lookup(route, edges, profile);
    FiguresBuilder builder;
    if (!route.empty()) {
        if (const auto first = graph.node(route.front())) {
            const database::EdgeData* leaving = first_row_leaving(edges, route.front(), profile);
            if (leaving && leaving->from_elevation_m)
                builder.add_position(lat_lon(*first), *leaving->from_elevation_m);
            else
                builder.add_position(lat_lon(*first));
        }
    }
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        const auto distance_km = graph.distance_km(route[i], route[i + 1]);
        if (!distance_km) continue;
        const float segment_m = *distance_km * 1000.0f;
        builder.add_distance_m(static_cast<double>(segment_m));
        const NodeLatLon b = lat_lon(*graph.node(route[i + 1]));
        const database::EdgeData* edge = find_edge(lookup, route[i], route[i + 1]);
        if (edge && edge->from_elevation_m && edge->to_elevation_m)
            builder.add_climb(b, *edge->from_elevation_m, *edge->to_elevation_m);
        else
            builder.add_position(b);
    }
    builder.figures().estimated_time_s = estimated_time_s(route, lookup, profile);
    return std::move(builder).finish();
}

RouteFigures fast_route_figures(const MappedGraph& graph, std::span<const uint32_t> route) {
    FiguresBuilder builder;
    if (!route.empty()) builder.add_position(graph.node_lat_lon(route.front()));
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        const uint32_t u = route[i];
        const uint32_t v = route[i + 1];
        const NodeLatLon from = graph.node_lat_lon(u);
        const NodeLatLon to = graph.node_lat_lon(v);
        builder.add_distance_m(spatial::haversine_m(from.lat, from.lon, to.lat, to.lon));

        std::optional<EdgeView> edge;
        for (const uint32_t e : graph.out_edges(u)) {
            if (graph.edge_target(e) == v) {
                edge = graph.edge(e);
                break;
            }
        }
        if (edge && edge->has_elevation)
            builder.add_climb(to, edge->elev_from_m, edge->elev_to_m);
        else
            builder.add_position(to);
    }
    return std::move(builder).finish();
}

}  // namespace trassel
