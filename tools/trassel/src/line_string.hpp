#pragma once
// The LineString geometry that the route documents draw their routes and legs with.

#include "tarvel_routing/support/json.hpp"

namespace trassel {

// A LineString over `positions`, in order. GeoJSON requires two or more positions, so the single
// position of a route or leg of one node is written twice; no positions stay none.
tarvel_routing::json::Object line_string(tarvel_routing::json::Array positions);

}  // namespace trassel
