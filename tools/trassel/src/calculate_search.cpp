/*
 * Builds the search graph for calculate from node and edge rows, finds which node positions have
 * outgoing edges, and tries start/end candidate pairs until one gives a path. Edges whose profile
 * cost is not usable are counted and left out. As a result, routable_positions reflects only the
 * edges the profile can pass. One search workspace is reused across all attempts of a call.
 */
#include "calculate_search.hpp"

#include <algorithm>

#include "log_target.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace trassel {

using namespace tarvel_routing;

namespace {

// Only the first five attempts log their pair and failure reason, so a long run of failures stays
// short in the log.
constexpr size_t kLoggedAttempts = 5;

}  // namespace

SearchGraph build_search_graph(std::span<const database::NodeData> nodes, std::span<const database::EdgeData> edges,
                               const RoutingProfile& profile) {
    SearchGraph result;
    // Reserves room for every row, although skipped edges are never added.
    result.graph.reserve(nodes.size(), edges.size());
    for (const database::NodeData& node : nodes)
        result.graph.add_node(node.id, static_cast<float>(node.lat), static_cast<float>(node.lon));
    for (const database::EdgeData& edge : edges) {
        const float cost = profile.compute_cost(edge);
        // An edge the profile cannot use is counted in skipped_edges rather than added at a cost
        // the search would misread.
        if (!is_usable(cost)) {
            ++result.skipped_edges;
            continue;
        }
        result.graph.add_edge(edge.from_node, edge.to_node, cost);
    }
    return result;
}

std::unordered_set<uint64_t> routable_positions(std::span<const database::NodeData> nodes, const PathGraph& graph) {
    std::unordered_set<uint64_t> routable;
    routable.reserve(nodes.size());
    for (uint64_t position = 0; position < nodes.size(); ++position)
        if (!graph.out_edges(nodes[position].id).empty()) routable.insert(position);
    return routable;
}

std::optional<CandidateRoute> search_candidate_pairs(const PathGraph& graph,
                                                     std::span<const database::NodeData> nodes,
                                                     std::span<const spatial::PositionDistance> start_candidates,
                                                     std::span<const spatial::PositionDistance> end_candidates,
                                                     uint64_t step_limit) {
    // With 3 start candidates and 40 end candidates, 3 pairs are tried; with 200 and 200, the cap
    // of 100 applies.
    const size_t pairs = std::min({start_candidates.size(), end_candidates.size(), kMaxCandidatePairs});
    log::info(kLogTarget, format("Trying to find route (testing up to {} node pairs)...", pairs));
    // The workspace is created once and passed to every find_path call, so later attempts reuse
    // its storage.
    PathSearch workspace;
    for (size_t k = 1; k <= pairs; ++k) {
        // Each attempt uses the nearest start candidate; only the end candidate advances with k.
        const spatial::PositionDistance& start = start_candidates.front();
        const spatial::PositionDistance& end = end_candidates[k - 1];
        const int64_t start_id = nodes[start.position].id;
        const int64_t end_id = nodes[end.position].id;
        const bool detailed = k <= kLoggedAttempts;
        if (detailed) log::info(kLogTarget, format("  Attempt {}: Node {} -> Node {}", k, start_id, end_id));

        // A failed search and a search that returns an empty path are told apart in the log, but
        // both move on to the next pair.
        auto route = graph.find_path(start_id, end_id, step_limit, workspace);
        if (!route) {
            if (detailed) log::info(kLogTarget, format("    Route error: {}", route.error().debug_text()));
            continue;
        }
        if (route->empty()) {
            if (detailed) log::info(kLogTarget, "    No route found (empty result)");
            continue;
        }
        log::info(kLogTarget, format("  Route found on attempt {}: start node {} ({:.1}m away), end node {} ({:.1}m "
                                     "away)",
                                     k, start_id, start.distance_m, end_id, end.distance_m));
        // k is the attempt number counted from 1, as the log lines show it.
        return CandidateRoute{std::move(*route), k, start, end};
    }
    return std::nullopt;
}

}  // namespace trassel
