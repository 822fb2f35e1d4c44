// Forward A* over (node, incoming edge) states: refuses forbidden edge pairs and OSM triples and
// charges turn penalties. A state entered over edge e is kept in slot e of per-edge arrays.

#include <algorithm>

#include "workspace.hpp"

namespace tarvel_routing::router {

using namespace detail;

namespace {

// The forbidden successors of one incoming edge: a run of the sorted pair table.
class PairRun {
public:
    // Routes with forward A* whose states are (node, incoming edge) pairs, so restrictions and
    // turn costs can depend on how a node was entered. Per-edge arrays in edges hold each state's
    // cost and predecessor slot under its incoming edge index; slot edge_count stands for the
    // start when no usable approach edge exists. Each expansion rejects forbidden successors
    // through PairRun over restriction_pairs and TripleRun over OSM triples, then charges edge
    // cost, turn penalty and any admit_edge penalty. The first pop at end rebuilds the path
    // through predecessor slots.
    PairRun() = default;
    // equal_range needs pairs sorted by from_edge; the comparator ignores the probe's to_edge.
    PairRun(const std::vector<RestrictionPair>& pairs, uint32_t from_edge) {
        const auto [lo, hi] = std::equal_range(pairs.begin(), pairs.end(), RestrictionPair{from_edge, 0},
                                               [](const RestrictionPair& a, const RestrictionPair& b) {
                                                   return a.from_edge < b.from_edge;
                                               });
        first_ = lo;
        last_ = hi;
    }
    // Binary search on to_edge, so each from_edge run must be sorted by to_edge. A
    // default-constructed run is empty and forbids nothing.
    bool forbids(uint32_t to_edge) const {
        return std::binary_search(first_, last_, RestrictionPair{0, to_edge},
                                  [](const RestrictionPair& a, const RestrictionPair& b) { return a.to_edge < b.to_edge; });
    }

private:
    std::vector<RestrictionPair>::const_iterator first_{};
    std::vector<RestrictionPair>::const_iterator last_{};
};

}  // namespace

namespace detail {

// Selects the run of triples with this (from, via), which requires triples sorted by from, then by
// via.
TripleRun::TripleRun(const std::vector<OsmTriple>& triples, int64_t from, int64_t via) {
    const auto [lo, hi] = std::equal_range(triples.begin(), triples.end(), OsmTriple{from, via, 0},
                                           [](const OsmTriple& a, const OsmTriple& b) {
                                               return a.from != b.from ? a.from < b.from : a.via < b.via;
                                           });
    first_ = lo;
    last_ = hi;
}

// Within the run, triples must be sorted by to for this binary search to be valid.
bool TripleRun::forbids(int64_t to) const {
    return std::binary_search(first_, last_, OsmTriple{0, 0, to},
                              [](const OsmTriple& a, const OsmTriple& b) { return a.to < b.to; });
}

}  // namespace detail

RouteOutcome RouteSearcher::Workspace::edge_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                                  const RoutingProfile& profile, size_t max_steps,
                                                  std::optional<int64_t> approach) {
    const uint32_t node_count = graph.node_count();
    const uint32_t edge_count = graph.edge_count();
    // Slot edge_count serves as the virtual start slot, so edge_count must differ from the kNoEdge
    // sentinel.
    if (start >= node_count || end >= node_count || edge_count == kNoEdge)
        return std::unexpected(RouteFindError::NoRoute{});

    const EdgeCostTable& costs = costs_for(profile);
    begin_search(graph, start, end);
    // Resets per-edge state for this search; begin_search has already reset the node slots.
    edges.begin(edge_count);
    const Heuristic to_end(graph, costs, end);
    const auto& pairs = graph.restriction_pairs();
    const auto& triples = graph.osm_triples();

    // The start state (start, e0): e0 may be an edge into the start, found from the approach.
    uint32_t start_in_edge = kNoEdge;
    // approach is the OSM id of the node the trip arrives from; a failed lookup leaves kNoEdge.
    if (approach) start_in_edge = graph.incoming_edge_idx_from_source_osm(start, *approach).value_or(kNoEdge);
    // The approach edge becomes the start slot only if it is a valid index that ends at start;
    // otherwise the virtual slot edge_count is used.
    const uint32_t start_slot =
        start_in_edge < edge_count && graph.edge_target(start_in_edge) == start ? start_in_edge : edge_count;
    // Maps a slot back to its node: the virtual slot is start, and any other slot is its edge's
    // target.
    const auto node_of = [&](uint32_t slot) { return slot == edge_count ? start : graph.edge_target(slot); };

    edge_heap.clear();
    edges.set(start_slot, 0.0, kNone);
    edge_heap.push({nodes.at(start).bound(kForward, [&] { return to_end(start); }), 0.0, start, start_slot});

    size_t steps = 0;
    for (;;) {
        if (edge_heap.empty()) return std::unexpected(RouteFindError::NoRoute{});
        const EdgeEntry entry = edge_heap.pop();
        // Checked after the pop, so at most max_steps entries are processed; with max_steps 0 the
        // first pop fails.
        if (steps == max_steps) return std::unexpected(RouteFindError::StepBudget{max_steps});
        ++steps;
        // Lazy deletion: an entry whose g exceeds the slot's current best cost by more than 1e-9
        // has been superseded.
        if (entry.g > edges.cost(entry.slot) + 1e-9) continue;
        const uint32_t u = entry.node;
        // The goal test runs on pop, so the first end state popped wins, whichever edge entered
        // it.
        if (u == end) {
            // Back to the first state whose node is the start, whatever its incoming edge.
            path.clear();
            const auto link = [&](uint32_t slot) -> std::optional<uint32_t> {
                const uint32_t pred = edges.pred(slot);
                return pred == kNone ? std::nullopt : std::optional<uint32_t>(pred);
            };
            const auto at_start = [&](uint32_t slot) { return node_of(slot) == start; };
            const auto collect = [&](uint32_t slot) { path.push_back(node_of(slot)); };
            // The chain cannot be longer than the number of reached slots, which bounds the walk.
            if (!walk_links(entry.slot, link, at_start, edges.reached_count(), collect))
                return std::unexpected(RouteFindError::NoRoute{});
            std::reverse(path.begin(), path.end());
            return RouteSearchResult{path, entry.g, steps};
        }

        // The virtual start slot takes start_in_edge as its incoming edge.
        const uint32_t in_edge = entry.slot == edge_count ? start_in_edge : entry.slot;
        const bool has_in = in_edge != kNoEdge;
        const EdgeRange out = graph.out_edges(u);
        const uint32_t exits = out.size();
        // Turn penalties need an incoming direction and a real choice, so a node with one exit
        // adds nothing.
        const bool turns_priced = has_in && exits >= 2;
        // At the start without an incoming edge, the approach OSM id plays the from role of a
        // triple.
        const bool triples_apply = !triples.empty() && (has_in || (u == start && approach));
        // The source node is looked up only when turn geometry or triples need it.
        const uint32_t in_source = has_in && (turns_priced || triples_apply) ? source_of_edge(graph, in_edge) : kNone;

        const PairRun forbidden_pairs = has_in ? PairRun(pairs, in_edge) : PairRun();
        std::optional<TripleRun> forbidden_triples;
        if (triples_apply)
            forbidden_triples.emplace(triples, has_in ? graph.osm_id(in_source) : *approach, graph.osm_id(u));

        // The node's coordinates and the incoming bearing are computed once per pop, and only when
        // turns are priced.
        const BearingPoint at(turns_priced ? graph.node_lat_lon(u) : NodeLatLon{});
        const double bearing_in = turns_priced ? bearing_between(BearingPoint(graph.node_lat_lon(in_source)), at) : 0.0;

        for (const uint32_t e : out) {
            const CodedEdge edge = graph.coded_edge(e);
            const uint32_t v = edge.target;
            if (v >= node_count) continue;
            const float c = costs.cost(edge);
            if (is_impassable(c)) continue;
            // Pairs refer to edge indices and triples to OSM node ids, so both kinds of
            // restriction can apply to the same edge.
            if (forbidden_pairs.forbids(e)) continue;
            if (forbidden_triples && forbidden_triples->forbids(graph.osm_id(v))) continue;
            double penalty = 0.0;
            if (!admit_edge(c, edge.access_code, [&] { return nodes.in_island(u) || nodes.in_island(v); }, penalty))
                continue;
            const double turn =
                turns_priced ? turn_penalty_between(bearing_in, bearing_between(at, BearingPoint(graph.node_lat_lon(v))), exits)
                             : 0.0;
            // Summed as written: g 100, cost 12, turn 125 and penalty 0 give 237.
            const double candidate = ((entry.g + static_cast<double>(c)) + turn) + penalty;
            // A reached slot needs a strict improvement of more than 1e-12; a new slot only needs
            // a cost below kUnreached.
            if (edges.reached(e)) {
                if (!(candidate < edges.cost(e) - 1e-12)) continue;
            } else if (!(candidate < kUnreached)) {
                continue;
            }
            // Records the state's cost and the slot it came from, which the reconstruction above
            // follows back.
            edges.set(e, candidate, entry.slot);
            const double bound = nodes.at(v).bound(kForward, [&] { return to_end(v); });
            edge_heap.push({candidate + bound, candidate, v, e});
        }
    }
}

}  // namespace tarvel_routing::router
