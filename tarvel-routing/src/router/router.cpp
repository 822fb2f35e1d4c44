// Strategy choice, private islands, error texts, turn geometry and the per-thread workspace.

#include "tarvel_routing/router.hpp"

#include "workspace.hpp"
#include "tarvel_routing/support/format.hpp"

namespace tarvel_routing {

// Ties the searches together: RouteSearcher owns a heap-allocated Workspace, and the free
// functions go through one thread_local searcher, so each thread reuses its own workspace.
// find_route_with_approach picks the edge-based search when restriction pairs exist, the
// triple-based one when OSM triples exist, and bidirectional A* otherwise. begin_search resets
// node state and marks the private islands around start and end with mark_island, a flood fill
// along access-coded edges capped at kPrivateIslandLimit nodes. The file also holds the
// RouteFindError texts and the turn-penalty geometry the searches use.
std::string RouteFindError::message() const {
    if (const auto* budget = std::get_if<StepBudget>(&value))
        return format(
            "Route search hit the step budget ({}). The trip may be too long for this limit\u2014try increasing "
            "MaxSteps or splitting into shorter legs.",
            budget->max_steps);
    // Every error other than StepBudget gets this no-route text.
    return "No drivable route found between these points on the loaded map (disconnected network or impassable "
           "roads).";
}

namespace router {

using namespace detail;

namespace {

// One searcher per thread, created on first use; its workspace persists across calls on that
// thread.
RouteSearcher& this_thread_searcher() {
    thread_local RouteSearcher searcher;
    return searcher;
}

}  // namespace

// Depth-first flood fill from node over out-edges with access codes 1 to 4, setting flag on each
// member; with list_members set, it also records the members in island_members.
void RouteSearcher::Workspace::mark_island(const MappedGraph& graph, uint32_t node, uint8_t flag, bool list_members) {
    const uint32_t node_count = graph.node_count();
    size_t size = 1;
    nodes.at(node).flags |= flag;
    if (list_members) island_members.push_back(node);
    island_stack.assign(1, node);
    while (!island_stack.empty()) {
        const uint32_t u = island_stack.back();
        island_stack.pop_back();
        // Once kPrivateIslandLimit nodes are marked the fill stops, so a large area yields only
        // part of its island.
        if (size >= kPrivateIslandLimit) return;
        for (const uint32_t e : graph.out_edges(u)) {
            const CodedEdge edge = graph.coded_edge(e);
            // Only access codes 1 through 4 extend an island; edges with other codes and
            // out-of-range targets are skipped.
            if (edge.access_code < 1 || edge.access_code > 4 || edge.target >= node_count) continue;
            NodeSlot& slot = nodes.at(edge.target);
            // Already-flagged nodes are skipped, which keeps each node from being pushed twice.
            if (slot.flags & flag) continue;
            slot.flags |= flag;
            ++size;
            if (list_members) island_members.push_back(edge.target);
            island_stack.push_back(edge.target);
            if (size >= kPrivateIslandLimit) return;
        }
    }
}

// Node states are reset first, so the island flags set next belong to this search. Start and end
// use separate flags, so their islands may overlap.
void RouteSearcher::Workspace::begin_search(const MappedGraph& graph, uint32_t start, uint32_t end) {
    nodes.begin(graph.node_count());
    mark_island(graph, start, kStartIsland, false);
    mark_island(graph, end, kEndIsland, false);
}

// The special members are defined here, where Workspace is a complete type, as std::unique_ptr's
// deleter requires.
RouteSearcher::RouteSearcher() : workspace_(std::make_unique<Workspace>()) {}
RouteSearcher::~RouteSearcher() = default;
RouteSearcher::RouteSearcher(RouteSearcher&&) noexcept = default;
RouteSearcher& RouteSearcher::operator=(RouteSearcher&&) noexcept = default;

void RouteSearcher::set_post_meeting_limit(size_t pops) { workspace_->post_meeting_limit = pops; }

// Advances the node and edge generation counters by the same number of searches.
void RouteSearcher::skip_search_stamps(uint32_t searches) {
    workspace_->nodes.skip_generations(searches);
    workspace_->edges.skip_generations(searches);
}

RouteOutcome RouteSearcher::find_route_with_approach(const MappedGraph& graph, uint32_t start, uint32_t end,
                                                     const RoutingProfile& profile, size_t max_steps,
                                                     std::optional<int64_t> approach) {
    // Restriction pairs take precedence: when any exist, the edge-based search runs, and it also
    // honours triples.
    if (!graph.restriction_pairs().empty())
        return workspace_->edge_based(graph, start, end, profile, max_steps, approach);
    if (!graph.osm_triples().empty())
        return workspace_->triple_based(graph, start, end, profile, max_steps, approach);
    return workspace_->bidirectional(graph, start, end, profile, max_steps);
}

RouteOutcome RouteSearcher::find_route_bidirectional(const MappedGraph& graph, uint32_t start, uint32_t end,
                                                     const RoutingProfile& profile, size_t max_steps) {
    return workspace_->bidirectional(graph, start, end, profile, max_steps);
}

RouteOutcome RouteSearcher::find_route_edge_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                                  const RoutingProfile& profile, size_t max_steps,
                                                  std::optional<int64_t> approach) {
    return workspace_->edge_based(graph, start, end, profile, max_steps, approach);
}

RouteOutcome RouteSearcher::find_route_triple_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                                    const RoutingProfile& profile, size_t max_steps,
                                                    std::optional<int64_t> approach) {
    return workspace_->triple_based(graph, start, end, profile, max_steps, approach);
}

std::vector<uint32_t> RouteSearcher::private_island_from(const MappedGraph& graph, uint32_t node) {
    // An out-of-range node returns just itself without touching the workspace.
    if (node >= graph.node_count()) return {node};
    workspace_->nodes.begin(graph.node_count());
    workspace_->island_members.clear();
    workspace_->mark_island(graph, node, kStartIsland, true);
    // Returns a copy, so the caller's vector stays valid across later searches on this thread.
    return workspace_->island_members;
}

RouteOutcome find_route(const MappedGraph& graph, uint32_t start, uint32_t end, const RoutingProfile& profile,
                        size_t max_steps) {
    return find_route_with_approach(graph, start, end, profile, max_steps, std::nullopt);
}

RouteOutcome find_route_with_approach(const MappedGraph& graph, uint32_t start, uint32_t end,
                                      const RoutingProfile& profile, size_t max_steps,
                                      std::optional<int64_t> approach) {
    return this_thread_searcher().find_route_with_approach(graph, start, end, profile, max_steps, approach);
}

RouteOutcome find_route_bidirectional(const MappedGraph& graph, uint32_t start, uint32_t end,
                                      const RoutingProfile& profile, size_t max_steps) {
    return this_thread_searcher().find_route_bidirectional(graph, start, end, profile, max_steps);
}

RouteOutcome find_route_edge_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                   const RoutingProfile& profile, size_t max_steps, std::optional<int64_t> approach) {
    return this_thread_searcher().find_route_edge_based(graph, start, end, profile, max_steps, approach);
}

RouteOutcome find_route_triple_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                     const RoutingProfile& profile, size_t max_steps,
                                     std::optional<int64_t> approach) {
    return this_thread_searcher().find_route_triple_based(graph, start, end, profile, max_steps, approach);
}

NodeSet private_island_from(const MappedGraph& graph, uint32_t node) {
    const std::vector<uint32_t> members = this_thread_searcher().private_island_from(graph, node);
    // Converts the member list to a NodeSet; each member was flagged before being listed, so the
    // list holds no duplicates.
    return NodeSet(members.begin(), members.end());
}

bool edge_is_terminus(const NodeSet& start_island, const NodeSet& end_island, uint32_t u, uint32_t v) {
    // True when either endpoint of the edge lies in either island.
    return start_island.contains(u) || start_island.contains(v) || end_island.contains(u) || end_island.contains(v);
}

double bearing_deg(NodeLatLon from, NodeLatLon to) { return bearing_between(BearingPoint(from), BearingPoint(to)); }

namespace detail {

// Bearings are in degrees. A 500 U-turn surcharge applies with three or more exits when the in and
// out bearings differ by more than 150 degrees.
double turn_penalty_between(double bearing_in, double bearing_out, uint32_t exits) {
    double u_turn = 0.0;
    if (exits >= 3) {
        double a = std::fmod(std::fabs(bearing_in - bearing_out), 360.0);
        if (a > 180.0) a = 360.0 - a;
        if (a > 150.0) u_turn = 500.0;
    }
    double left = 0.0;
    if (exits >= 2) {
        // x is the clockwise change of heading in [0, 360); above 180 the turn is a left turn of
        // 360 - x degrees. It is penalised only past 90 degrees, quadratically: a 135-degree left
        // turn (in 0, out 225) costs 0.25 * 500 = 125.
        const double x = std::fmod(bearing_out - bearing_in + 360.0, 360.0);
        if (x > 180.0) {
            const double a = 360.0 - x;
            if (a > 90.0) {
                const double sharpness = (a - 90.0) / 90.0;
                left = sharpness * sharpness * 500.0;
            }
        }
    }
    // Example: in 0, out 200 with three exits. The 160-degree difference adds 500, and the
    // 160-degree left turn adds (70/90)^2 * 500, about 302.5, for about 802.5 in total.
    return u_turn + left;
}

}  // namespace detail

double turn_penalty(const MappedGraph& graph, uint32_t in_edge, uint32_t node, uint32_t next) {
    // Without an incoming edge, or in an empty graph, there is no direction to turn from, so there
    // is no penalty.
    if (in_edge == kNoEdge || graph.node_count() == 0) return 0.0;
    const uint32_t exits = graph.out_degree(node);
    // With only one exit there is no choice to price.
    if (exits < 2) return 0.0;
    const BearingPoint from(graph.node_lat_lon(source_of_edge(graph, in_edge)));
    const BearingPoint at(graph.node_lat_lon(node));
    const BearingPoint to(graph.node_lat_lon(next));
    return turn_penalty_between(bearing_between(from, at), bearing_between(at, to), exits);
}

}  // namespace router
}  // namespace tarvel_routing
