#pragma once
// Route searches over the mapped graph: bidirectional A* on graphs without turn restrictions,
// and two forward A* searches whose states remember how a node was reached when the graph
// carries restriction tables.
//
// The free functions run on a search workspace kept per thread; a RouteSearcher holds such a
// workspace explicitly. Its per-node and per-edge state lies in memory that the system zero-fills
// on first touch and is stamped per search, so every search, the first one of a process
// included, costs what it touches rather than the size of the graph. Results do not depend on
// which workspace ran the search.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/error.hpp"

namespace tarvel_routing {

struct RouteSearchResult {
    std::vector<uint32_t> nodes;  // start first, end last
    double total_cost = 0.0;      // edge costs, access penalties and turn penalties, in the profile's unit
    size_t nodes_explored = 0;    // heap pops, stale ones included
    bool operator==(const RouteSearchResult&) const = default;
};

struct RouteFindError {
    struct NoRoute {
        bool operator==(const NoRoute&) const = default;
    };
    struct StepBudget {
        size_t max_steps = 0;
        bool operator==(const StepBudget&) const = default;
    };

    RouteFindError(NoRoute v) : value(v) {}        // NOLINT: implicit on purpose
    RouteFindError(StepBudget v) : value(v) {}     // NOLINT: implicit on purpose

    bool is_no_route() const { return std::holds_alternative<NoRoute>(value); }
    std::string message() const;
    Error to_error() const { return Error(message()); }

    bool operator==(const RouteFindError&) const = default;

    std::variant<NoRoute, StepBudget> value;
};

using RouteOutcome = std::expected<RouteSearchResult, RouteFindError>;

namespace router {

// Restricted-access roads reachable from a node, followed up to this many nodes.
inline constexpr size_t kPrivateIslandLimit = 10000;
// Pops allowed after the two halves of the bidirectional search first meet.
inline constexpr size_t kPostMeetingExpansionLimit = 1200000;
// No incoming edge (the start state of the edge-based search).
inline constexpr uint32_t kNoEdge = std::numeric_limits<uint32_t>::max();

using NodeSet = std::unordered_set<uint32_t>;

// The route from `start` to `end`: the turn-restricted searches when the graph has restriction
// tables, else the bidirectional search.
RouteOutcome find_route(const MappedGraph& graph, uint32_t start, uint32_t end, const RoutingProfile& profile,
                        size_t max_steps);
// As find_route; `approach` is the OSM id of the node the route arrives from at the start (only the
// turn-restricted searches use it).
RouteOutcome find_route_with_approach(const MappedGraph& graph, uint32_t start, uint32_t end,
                                      const RoutingProfile& profile, size_t max_steps,
                                      std::optional<int64_t> approach);
RouteOutcome find_route_bidirectional(const MappedGraph& graph, uint32_t start, uint32_t end,
                                      const RoutingProfile& profile, size_t max_steps);
RouteOutcome find_route_edge_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                   const RoutingProfile& profile, size_t max_steps,
                                   std::optional<int64_t> approach = std::nullopt);
RouteOutcome find_route_triple_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                     const RoutingProfile& profile, size_t max_steps,
                                     std::optional<int64_t> approach = std::nullopt);

// The nodes reachable from `node` over edges of access codes 1 to 4, `node` included, at most
// about kPrivateIslandLimit of them.
NodeSet private_island_from(const MappedGraph& graph, uint32_t node);
// Whether either end of the edge u → v lies in either island.
bool edge_is_terminus(const NodeSet& start_island, const NodeSet& end_island, uint32_t u, uint32_t v);

// Initial bearing from one point to another, degrees in [0, 360).
double bearing_deg(NodeLatLon from, NodeLatLon to);
// Penalty of leaving `node` towards `next` after arriving over edge `in_edge` (kNoEdge: none):
// 500 for a U-turn at a node with three or more exits, up to 500 more for a sharp left turn at a
// node with two or more exits.
double turn_penalty(const MappedGraph& graph, uint32_t in_edge, uint32_t node, uint32_t next);

// A search workspace; one object serves any number of searches on any graphs, one at a time.
class RouteSearcher {
public:
    RouteSearcher();
    ~RouteSearcher();
    RouteSearcher(RouteSearcher&&) noexcept;
    RouteSearcher& operator=(RouteSearcher&&) noexcept;

    RouteOutcome find_route_with_approach(const MappedGraph& graph, uint32_t start, uint32_t end,
                                          const RoutingProfile& profile, size_t max_steps,
                                          std::optional<int64_t> approach);
    RouteOutcome find_route_bidirectional(const MappedGraph& graph, uint32_t start, uint32_t end,
                                          const RoutingProfile& profile, size_t max_steps);
    RouteOutcome find_route_edge_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                       const RoutingProfile& profile, size_t max_steps,
                                       std::optional<int64_t> approach);
    RouteOutcome find_route_triple_based(const MappedGraph& graph, uint32_t start, uint32_t end,
                                         const RoutingProfile& profile, size_t max_steps,
                                         std::optional<int64_t> approach);
    std::vector<uint32_t> private_island_from(const MappedGraph& graph, uint32_t node);

    // Pops allowed after the first meeting of the bidirectional search (kPostMeetingExpansionLimit).
    void set_post_meeting_limit(size_t pops);
    // Moves the per-search stamps on by `searches` searches; lets a test reach their wrap-around.
    void skip_search_stamps(uint32_t searches);

    struct Workspace;

private:
    std::unique_ptr<Workspace> workspace_;
};

}  // namespace router
}  // namespace tarvel_routing
