/*
 * Builds a GeoJSON LineString, doubling a lone position so that the line has two; an empty array
 * stays empty.
 */
#include "line_string.hpp"

#include <utility>

namespace trassel {

using namespace tarvel_routing;

json::Object line_string(json::Array positions) {
    if (positions.size() == 1) positions.push_back(positions.front());
    return json::Object{{"type", "LineString"}, {"coordinates", std::move(positions)}};
}

}  // namespace trassel
