#pragma once
// Row records of the road network tables, shared by the loaders, the profiles and the tool.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "tarvel_routing/support/interned_text.hpp"

namespace tarvel_routing::database {

// The area filter, in the argument order of the PostGIS envelope function.
struct BoundingBox {
    double min_lon = 0.0;
    double min_lat = 0.0;
    double max_lon = 0.0;
    double max_lat = 0.0;
};

struct NodeData {
    int64_t id = 0;
    double lat = 0.0;
    double lon = 0.0;
};

// Whether the row's position lies on the earth. One whose latitude or longitude is not a number,
// infinite, or beyond ±90 / ±180 is no node: every command measures with lat and lon, though the
// area queries choose the rows by their geometry.
inline bool is_node(const NodeData& node) { return std::fabs(node.lat) <= 90.0 && std::fabs(node.lon) <= 180.0; }

// One directed routing_edges row. Its texts are interned: a million rows share a few copies.
struct EdgeData {
    int64_t from_node = 0;
    int64_t to_node = 0;
    std::optional<int64_t> way_id;
    float distance_m = 0.0f;
    std::optional<InternedText> highway_type;
    std::optional<int16_t> speed_limit_kmh;
    bool is_toll = false;
    std::optional<InternedText> surface;
    std::optional<InternedText> country_code;
    std::optional<float> from_elevation_m;
    std::optional<float> to_elevation_m;
};

// Whether the row's length is a distance a road can have. One that is not a number, infinite or
// negative describes no road: every profile forbids it, so no command routes, plans or measures
// over it. Zero stays a road.
inline bool is_road(const EdgeData& edge) { return std::isfinite(edge.distance_m) && edge.distance_m >= 0.0f; }

}  // namespace tarvel_routing::database
