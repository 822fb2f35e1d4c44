#pragma once
// The GeoJSON document of an electric-vehicle route planned on the graph file: one line feature
// per leg with its battery figures, a point feature after each leg that ends at a charging stop,
// and the trip's totals as the collection's properties.

#include "tarvel_routing/ev_routing_fast.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/json.hpp"

namespace trassel {

// The start and end points are the requested ones, not the snapped nodes.
tarvel_routing::json::Value build_ev_geojson(const tarvel_routing::MappedGraph& graph,
                                             const tarvel_routing::ev_routing_fast::EvRouteFastResult& result,
                                             const tarvel_routing::RoutingProfile& profile,
                                             const tarvel_routing::EvParams& params, double start_lat,
                                             double start_lon, double end_lat, double end_lon, double route_time_ms);

}  // namespace trassel
