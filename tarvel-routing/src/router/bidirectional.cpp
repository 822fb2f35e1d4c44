// Bidirectional A*: a forward search from the start and a backward one from the end over the
// reverse adjacency, joined at the best meeting node.

#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"
#include "workspace.hpp"

namespace tarvel_routing::router {

using namespace detail;

namespace {

// Finds a least-cost route with two A* searches that take turns: each pop comes from whichever
// heap has the smaller f value, forward over out-edges toward end and backward over in-edges
// toward start. Both sides share one NodeSlot per node, holding a distance, a predecessor and a
// settled flag for each side. When one side settles a node the other has already reached, the node
// proposes a meeting cost. The loop stops on the meeting bound, the post-meeting pop limit,
// max_steps or empty heaps, and the path is then rebuilt from both predecessor chains.
constexpr std::string_view kLogTarget = "tarvel_routing::router";

// Cache hints for what expanding a node reads after its edge list: each target's slot and record
// forward; backward each source's slot, and each edge record not yet priced.
void prefetch_targets(const MappedGraph& graph, const NodeStates& nodes, EdgeRange out) {
    // Forward expansion reads each target's node slot and node record, so both are requested for
    // every out-edge.
    for (const uint32_t e : out) {
        const uint32_t v = graph.edge_target(e);
        nodes.prefetch(v);
        graph.prefetch_node(v);
    }
}

void prefetch_sources(const MappedGraph& graph, const NodeStates& nodes, const ReverseEdgeCosts& reverse_costs,
                      InEdgeRange ins) {
    // k is the position within this node's in-entries; first_index() + k is the global in-entry
    // index that reverse_costs is keyed by.
    for (uint32_t k = 0; k < ins.size(); ++k) {
        const InEdge in = ins[k];
        // Edges whose reverse cost is already known skip the edge-record hint, since pricing them
        // does not read the record.
        if (!reverse_costs.known(ins.first_index() + k)) graph.prefetch_edge(in.edge);
        nodes.prefetch(in.source);
    }
}

// Starts the memory reads of the pops most likely to come next, the heap tops, in two steps: when
// a node becomes a top, its slot and its edge list; if it is still a top after the next pop, what
// the list points at (as prefetch_targets and prefetch_sources fetch it).
// Cache hints only: what is popped does not change.
class Lookahead {
public:
    // Holds references only, so the graph, node states and reverse costs must outlive it.
    Lookahead(const MappedGraph& graph, const NodeStates& nodes, const ReverseEdgeCosts& reverse_costs)
        : graph_(graph), nodes_(nodes), reverse_costs_(reverse_costs) {}

    template <typename Heap>
    void after_pop(const Heap& forward_heap, const Heap& backward_heap) {
        // An empty heap maps to kNone, which step ignores, leaving that side's remembered top
        // unchanged.
        step(kForward, forward_heap.empty() ? kNone : forward_heap.top().node);
        step(kBackward, backward_heap.empty() ? kNone : backward_heap.top().node);
    }

private:
    void step(Side side, uint32_t top) {
        if (top == kNone) return;
        // A new top gets the first-stage hints and resets waited_, so the second stage can fire
        // once for it.
        if (top != top_[side]) {
            top_[side] = top;
            waited_[side] = false;
            nodes_.prefetch(top);
            if (side == kForward) {
                graph_.prefetch_out_edges(top);
            } else {
                graph_.prefetch_in_entries(top);
                reverse_costs_.prefetch(graph_.in_edges(top).first_index());
            }
        } else if (!waited_[side]) {
            waited_[side] = true;
            if (side == kForward)
                prefetch_targets(graph_, nodes_, graph_.out_edges(top));
            else
                prefetch_sources(graph_, nodes_, reverse_costs_, graph_.in_edges(top));
        }
    }

    const MappedGraph& graph_;
    const NodeStates& nodes_;
    const ReverseEdgeCosts& reverse_costs_;
    // The last seen top for each side, indexed by Side; kNone means no top has been seen yet.
    uint32_t top_[2] = {kNone, kNone};
    bool waited_[2] = {false, false};
};

// Clamps at SIZE_MAX instead of wrapping, so a huge post_meeting_limit means no post-meeting cut:
// 10 plus SIZE_MAX gives SIZE_MAX, which steps can never exceed.
size_t saturating_add(size_t a, size_t b) { return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b; }

}  // namespace

RouteOutcome RouteSearcher::Workspace::bidirectional(const MappedGraph& graph, uint32_t start, uint32_t end,
                                                     const RoutingProfile& profile, size_t max_steps) {
    const uint32_t node_count = graph.node_count();
    const uint32_t edge_count = graph.edge_count();
    // Out-of-range endpoints return NoRoute before any workspace state is touched.
    if (start >= node_count || end >= node_count) return std::unexpected(RouteFindError::NoRoute{});

    const EdgeCostTable& costs = costs_for(profile);
    // Prepared before the search because the backward expansion prices in-edges through
    // reverse_costs.
    reverse_costs.use_for(graph, table_generation);
    // Resets node slots and marks the start and end private islands that near consults below.
    begin_search(graph, start, end);
    // Forward entries are bounded toward end, and backward entries toward start.
    const Heuristic to_end(graph, costs, end);
    const Heuristic to_start(graph, costs, start);
    auto& forward_heap = bidi_heaps[kForward];
    auto& backward_heap = bidi_heaps[kBackward];
    // The heaps are workspace members reused across searches, so entries left from an earlier call
    // are dropped here.
    forward_heap.clear();
    backward_heap.clear();

    NodeSlot& start_slot = nodes.at(start);
    start_slot.dist[kForward] = 0.0;
    // The heuristic is passed as a lambda, so NodeSlot::bound decides when to evaluate it.
    forward_heap.push({start_slot.bound(kForward, [&] { return to_end(start); }), start});
    NodeSlot& end_slot = nodes.at(end);
    end_slot.dist[kBackward] = 0.0;
    backward_heap.push({end_slot.bound(kBackward, [&] { return to_start(end); }), end});

    // An edge counts as near when either endpoint lies in the start or end island; admit_edge asks
    // this only through the lambda.
    const auto near = [&](uint32_t a, uint32_t b) { return nodes.in_island(a) || nodes.in_island(b); };

    double best = kUnreached;
    uint32_t meet = kNone;
    std::optional<size_t> first_meet_step;
    size_t steps = 0;
    bool budget_hit = false;
    Lookahead lookahead(graph, nodes, reverse_costs);

    for (;;) {
        if (forward_heap.empty() && backward_heap.empty()) break;
        if (steps >= max_steps) {
            log::info(kLogTarget, format("Route search hit step limit ({} steps)", max_steps));
            budget_hit = true;
            break;
        }
        const double top_f = forward_heap.empty() ? kUnreached : forward_heap.top().f;
        const double top_b = backward_heap.empty() ? kUnreached : backward_heap.top().f;
        // Stopping rule: a meeting exists and neither heap top can beat it. An empty heap's top
        // reads as kUnreached, which never blocks the stop.
        if (top_b >= best && best < kUnreached && top_f >= best) break;
        // With the first meeting at step 1000 and post_meeting_limit 500, this breaks at the top
        // of the loop once steps reaches 1501.
        if (first_meet_step && steps > saturating_add(*first_meet_step, post_meeting_limit)) {
            log::info(kLogTarget, format("Bidirectional A*: stopping after {} post-meeting expansions (best cost {:.1})",
                                         post_meeting_limit, best));
            break;
        }
        // Ties go forward, and a side with an empty heap is never chosen while the other still has
        // entries.
        const Side side =
            backward_heap.empty() || (!forward_heap.empty() && top_f <= top_b) ? kForward : kBackward;
        const uint32_t u = bidi_heaps[side].pop().node;
        // Stale duplicates popped here still count as steps and toward max_steps.
        ++steps;
        lookahead.after_pop(forward_heap, backward_heap);
        NodeSlot& slot = nodes.at(u);
        // A node can sit in a heap several times; only its first pop on each side settles it.
        if (slot.flags & settled_flag(side)) continue;
        slot.flags |= settled_flag(side);
        // A meeting candidate exists only when the other side has already given u a finite
        // distance.
        if (slot.dist[side == kForward ? kBackward : kForward] < kUnreached) {
            const double candidate = slot.dist[kForward] + slot.dist[kBackward];
            if (candidate < best) {
                // Recorded only at the first finite meeting, so the post-meeting budget counts
                // from there even if best later improves.
                if (best == kUnreached) first_meet_step = steps;
                best = candidate;
                meet = u;
            }
        }

        const double dist_u = slot.dist[side];
        if (side == kForward) {
            const EdgeRange out = graph.out_edges(u);
            prefetch_targets(graph, nodes, out);
            for (const uint32_t e : out) {
                const CodedEdge edge = graph.coded_edge(e);
                const uint32_t v = edge.target;
                // Targets outside the node range are skipped rather than indexed.
                if (v >= node_count) continue;
                const float c = costs.cost(edge);
                double penalty = 0.0;
                // admit_edge can refuse the edge or set a penalty that is added to the tentative
                // distance.
                if (!admit_edge(c, edge.access_code, [&] { return near(u, v); }, penalty)) continue;
                const double candidate = penalty + (dist_u + static_cast<double>(c));
                NodeSlot& target = nodes.at(v);
                if (candidate < target.dist[kForward]) {
                    target.dist[kForward] = candidate;
                    target.prev[kForward] = u;
                    // The key is the tentative distance plus the bound toward end: a candidate of
                    // 120 with a bound of 80 is pushed with key 200.
                    forward_heap.push({candidate + target.bound(kForward, [&] { return to_end(v); }), v});
                    graph.prefetch_out_edges(v);
                }
            }
        } else {
            const InEdgeRange ins = graph.in_edges(u);
            prefetch_sources(graph, nodes, reverse_costs, ins);
            // The backward side walks the in-edges of u. Each source p gets a distance to end and
            // a prev pointing at u, its next node toward end.
            for (uint32_t k = 0; k < ins.size(); ++k) {
                const InEdge in = ins[k];
                const uint32_t p = in.source;
                // Both the source node and the edge index are range-checked before use.
                if (p >= node_count || in.edge >= edge_count) continue;
                const ReverseEdgeCosts::Entry priced =
                    reverse_costs.priced(ins.first_index() + k, graph, in.edge, costs);
                const float c = priced.cost;
                double penalty = 0.0;
                if (!admit_edge(c, priced.access_code, [&] { return near(p, u); }, penalty)) continue;
                const double candidate = penalty + (dist_u + static_cast<double>(c));
                NodeSlot& source = nodes.at(p);
                if (candidate < source.dist[kBackward]) {
                    source.dist[kBackward] = candidate;
                    source.prev[kBackward] = u;
                    backward_heap.push({candidate + source.bound(kBackward, [&] { return to_start(p); }), p});
                    graph.prefetch_in_offsets(p);
                }
            }
        }
    }

    // A simple chain of predecessors has fewer links than there are nodes; more means a cycle.
    const auto link_of = [&](Side side) {
        // Maps a node to its predecessor on the given side, or to nullopt at the end of a chain.
        return [this, side](uint32_t node) -> std::optional<uint32_t> {
            const uint32_t prev = nodes.at(node).prev[side];
            return prev == kNone ? std::nullopt : std::optional<uint32_t>(prev);
        };
    };
    const auto collect = [&](uint32_t node) { path.push_back(node); };
    const auto is_start = [start](uint32_t node) { return node == start; };

    if (meet != kNone && best < kUnreached) {
        path.clear();
        // Collects meet back to start; the reverse below turns it into start..meet.
        if (!walk_links(meet, link_of(kForward), is_start, node_count, collect))
            return std::unexpected(RouteFindError::NoRoute{});
        std::reverse(path.begin(), path.end());
        path.pop_back();  // meet, visited again below
        const auto no_successor = [&](uint32_t node) { return nodes.at(node).prev[kBackward] == kNone; };
        // Continues from meet along backward predecessors until a node has none, appending
        // meet..end, so the joined path runs start..meet..end.
        if (!walk_links(meet, link_of(kBackward), no_successor, node_count, collect))
            return std::unexpected(RouteFindError::NoRoute{});
        // A chain that does not run from start to end is reported as NoRoute. When start == end,
        // the path is just [start] with cost 0.
        if (path.empty() || path.front() != start || path.back() != end)
            return std::unexpected(RouteFindError::NoRoute{});
        return RouteSearchResult{path, best, steps};
    }

    // Reached when the loop stopped before any node was settled by both sides, for example on the
    // step limit while end already had a forward distance; that distance is returned as the cost.
    const double forward_to_end = nodes.at(end).dist[kForward];
    if (forward_to_end < kUnreached) {
        log::info(kLogTarget,
                  format("Forward search DID reach end node with cost={:.1}, using forward-only path", forward_to_end));
        path.clear();
        if (!walk_links(end, link_of(kForward), is_start, node_count, collect))
            return std::unexpected(RouteFindError::NoRoute{});
        std::reverse(path.begin(), path.end());
        return RouteSearchResult{path, forward_to_end, steps};
    }

    // StepBudget is reported only when the limit stopped the loop and neither path rule produced a
    // route.
    if (budget_hit) return std::unexpected(RouteFindError::StepBudget{max_steps});
    return std::unexpected(RouteFindError::NoRoute{});
}

}  // namespace tarvel_routing::router
