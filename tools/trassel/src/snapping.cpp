/*
 * Picks a route endpoint by scoring the accepted nodes near a point and keeping the cheapest, with
 * a wider nearest-node search when the first search finds nothing.
 */
#include "snapping.hpp"

namespace trassel {

namespace {

constexpr double kSearchRadiusM = 500.0;
constexpr double kFallbackRadiusM = 2000.0;
constexpr double kDeadEndPenaltyM = 100.0;
constexpr uint32_t kMinPreferredOutDegree = 2;

}  // namespace

std::optional<uint32_t> snap_to_best_node(const tarvel_routing::MappedGraph& graph,
                                          tarvel_routing::NodePredicate predicate, double lat, double lon) {
    const auto candidates = graph.find_within(predicate, lat, lon, kSearchRadiusM);
    if (candidates.empty()) {
        // This fallback ignores out-degree, so it may return a dead end.
        const auto nearest = graph.find_nearest(predicate, lat, lon, kFallbackRadiusM);
        if (!nearest) return std::nullopt;
        return nearest->node;
    }

    auto score = [&](const tarvel_routing::NodeDistance& candidate) {
        const bool dead_end = graph.out_degree(candidate.node) < kMinPreferredOutDegree;
        // For example, a dead end at 120 m scores 220 and loses to a node at 200 m with two exits.
        return candidate.distance_m + (dead_end ? kDeadEndPenaltyM : 0.0);
    };
    uint32_t best = candidates.front().node;
    double best_score = score(candidates.front());
    for (const auto& candidate : candidates) {
        const double candidate_score = score(candidate);
        // The strict comparison keeps the earlier candidate on equal scores.
        if (best_score > candidate_score) {
            best = candidate.node;
            best_score = candidate_score;
        }
    }
    return best;
}

}  // namespace trassel
