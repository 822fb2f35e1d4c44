// Forward A* over (previous node's OSM id, node) states: refuses the forbidden OSM triples, with
// no turn penalties.

#include <algorithm>

#include "workspace.hpp"

namespace tarvel_routing::router {

using namespace detail;

// Returns NoRoute for endpoints outside the graph, an empty heap or a broken predecessor walk,
// StepBudget once max_steps entries have been popped, and otherwise the node path with its cost
// and the pop count.
RouteOutcome RouteSearcher::Workspace::triple_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                                    const RoutingProfile& profile, size_t max_steps,
                                                    std::optional<int64_t> approach) {
    const uint32_t node_count = graph.node_count();
    if (start >= node_count || end >= node_count) return std::unexpected(RouteFindError::NoRoute{});

    const EdgeCostTable& costs = costs_for(profile);
    begin_search(graph, start, end);
    // Clears only the buckets the last search used, so the table keeps its size between searches.
    triples.begin();
    const Heuristic to_end(graph, costs, end);
    const auto& forbidden = graph.osm_triples();

    // Without an approach, the lowest int64 stands as the start state's previous OSM id.
    const int64_t start_prev = approach.value_or(std::numeric_limits<int64_t>::min());
    const uint32_t start_state = triples.insert(start_prev, start, 0.0, kNone);
    triple_heap.clear();
    triple_heap.push({nodes.at(start).bound(kForward, [&] { return to_end(start); }), 0.0, start_prev, start,
                      start_state});

    size_t steps = 0;
    for (;;) {
        if (triple_heap.empty()) return std::unexpected(RouteFindError::NoRoute{});
        const TripleEntry entry = triple_heap.pop();
        // The budget is checked after the pop, so max_steps of 0 fails on the first entry, while
        // an empty heap is still reported as NoRoute.
        if (steps == max_steps) return std::unexpected(RouteFindError::StepBudget{max_steps});
        ++steps;
        // Improved states are pushed again rather than updated in the heap; an entry whose g is
        // above the state's current cost is stale.
        if (entry.g > triples[entry.state].cost + 1e-9) continue;
        const uint32_t u = entry.node;
        // The goal test is made at pop time, so the first state at `end` to leave the heap ends
        // the search, whatever its previous OSM id.
        if (u == end) {
            // Back to the start state itself; another state at the start node does not end the walk.
            path.clear();
            const auto link = [&](uint32_t state) -> std::optional<uint32_t> {
                const uint32_t pred = triples[state].pred;
                return pred == kNone ? std::nullopt : std::optional<uint32_t>(pred);
            };
            const auto at_start = [&](uint32_t state) { return state == start_state; };
            const auto collect = [&](uint32_t state) { path.push_back(triples[state].node); };
            // The walk is capped at the state count, so a cycle of predecessor links yields
            // NoRoute instead of looping.
            if (!walk_links(entry.state, link, at_start, triples.size(), collect))
                return std::unexpected(RouteFindError::NoRoute{});
            std::reverse(path.begin(), path.end());
            return RouteSearchResult{path, entry.g, steps};
        }

        const int64_t osm_u = graph.osm_id(u);
        std::optional<TripleRun> forbidden_here;
        // The forbidden run for (previous id, id of u) is looked up once per popped state, and not
        // at all when the graph has no triples.
        if (!forbidden.empty()) forbidden_here.emplace(forbidden, entry.prev_osm, osm_u);

        for (const uint32_t e : graph.out_edges(u)) {
            const CodedEdge edge = graph.coded_edge(e);
            const uint32_t v = edge.target;
            if (v >= node_count) continue;
            const float c = costs.cost(edge);
            if (is_impassable(c)) continue;
            // Refuses the move when (previous id, u, v) is a forbidden OSM triple.
            if (forbidden_here && forbidden_here->forbids(graph.osm_id(v))) continue;
            double penalty = 0.0;
            if (!admit_edge(c, edge.access_code, [&] { return nodes.in_island(u) || nodes.in_island(v); }, penalty))
                continue;
            const double candidate = (entry.g + static_cast<double>(c)) + penalty;
            // The state reached is keyed by the OSM id of u and by v, so v can hold one state per
            // distinct predecessor id.
            uint32_t state = triples.find(osm_u, v);
            if (state != kNone) {
                // Only a gain of more than 1e-12 replaces a known cost; on a tie the earlier
                // predecessor stays.
                if (!(candidate < triples[state].cost - 1e-12)) continue;
                triples[state].cost = candidate;
                triples[state].pred = entry.state;
            } else {
                // A candidate that overflowed to infinity is never stored.
                if (!(candidate < kUnreached)) continue;
                state = triples.insert(osm_u, v, candidate, entry.state);
            }
            // The bound is cached per node, so all states at v share one heuristic value per
            // search.
            const double bound = nodes.at(v).bound(kForward, [&] { return to_end(v); });
            triple_heap.push({candidate + bound, candidate, osm_u, v, state});
        }
    }
}

}  // namespace tarvel_routing::router
