#pragma once
// The route search of `calculate` over the rows of its data area: the search graph priced by the
// routing profile, the routable node positions, and the candidate pairs tried until one yields a
// route.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "path_graph.hpp"
#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/spatial.hpp"

namespace trassel {

inline constexpr double kCandidateRadiusM = 500.0;
inline constexpr double kGridCellDeg = 0.001;
inline constexpr size_t kMaxCandidatePairs = 100;
inline constexpr uint64_t kSearchStepLimit = 10000000;

struct SearchGraph {
    PathGraph graph;
    size_t skipped_edges = 0;  // left out as impassable for the profile
};

// Every node with its coordinates narrowed to 32 bits, then every edge the profile may use, with
// its cost, in row order.
SearchGraph build_search_graph(std::span<const tarvel_routing::database::NodeData> nodes,
                               std::span<const tarvel_routing::database::EdgeData> edges,
                               const tarvel_routing::RoutingProfile& profile);

// Positions in `nodes` of the nodes with at least one outgoing edge in `graph`.
std::unordered_set<uint64_t> routable_positions(std::span<const tarvel_routing::database::NodeData> nodes,
                                                const PathGraph& graph);

struct CandidateRoute {
    std::vector<int64_t> nodes;
    size_t attempt = 0;  // from 1
    tarvel_routing::spatial::PositionDistance start;
    tarvel_routing::spatial::PositionDistance end;
};

// Pairs the nearest start candidate with each end candidate in turn, at most the smallest of the
// two list lengths and 100 times, until a search yields a route. Logs the first attempts in
// detail and the attempt that succeeds.
std::optional<CandidateRoute> search_candidate_pairs(
    const PathGraph& graph, std::span<const tarvel_routing::database::NodeData> nodes,
    std::span<const tarvel_routing::spatial::PositionDistance> start_candidates,
    std::span<const tarvel_routing::spatial::PositionDistance> end_candidates, uint64_t step_limit = kSearchStepLimit);

}  // namespace trassel
