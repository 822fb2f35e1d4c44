#pragma once
// Choosing the graph node that a route starts or ends at, for a point given in degrees.

#include <cstdint>
#include <optional>

#include "tarvel_routing/graph.hpp"

namespace trassel {

// Within 500 m: the accepted node of lowest score, the score being its distance plus 100 m when
// it has fewer than two outgoing edges (a dead end is a poor place to start); on equal scores the
// nearer one in search order. With nothing within 500 m: the nearest accepted node within 2000 m.
std::optional<uint32_t> snap_to_best_node(const tarvel_routing::MappedGraph& graph,
                                          tarvel_routing::NodePredicate predicate, double lat, double lon);

}  // namespace trassel
