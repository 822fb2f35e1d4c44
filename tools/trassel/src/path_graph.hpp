#pragma once
// The weighted directed graph that `calculate` builds from database rows, with its shortest-path
// search and the great-circle distance of its report.
//
// Nodes are stored by a compact index handed out in insertion order; every per-node table is a
// flat array over that index. Edges are collected as they come and laid out as compressed rows
// (the outgoing edges of each node side by side) the first time a query needs them, so filling
// the graph costs one append per edge. The search is an A* over node labels, guided by the
// great-circle separation from the end scaled to the edge costs; the first search after a change
// of the graph prepares that scale in one pass over the edges. The search's per-node labels live
// in a PathSearch workspace that the caller owns and may reuse: they are stamped per search and
// cost memory only where a search reaches. A graph is not safe for concurrent use.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <vector>

#include "tarvel_routing/support/flat_hash_map.hpp"
#include "tarvel_routing/support/zeroed_array.hpp"

namespace trassel {

// Great-circle distance in kilometres on a sphere of diameter 12742.0176 km, computed in 64 bits
// from the 32-bit coordinates (degrees) and rounded to 32 bits.
float great_circle_km(float lat1, float lon1, float lat2, float lon2);

struct PathNode {
    float lat;
    float lon;
};

struct PathEdge {
    std::int64_t to;
    float cost;
};

struct PathSearchError {
    enum class Kind {
        StepLimitExceeded,
        NodeNotFound,
    };
    Kind kind;
    std::int64_t node_id = 0;  // the missing node, for NodeNotFound

    // "StepLimitExceeded" or "NodeNotFound(<id>)".
    std::string debug_text() const;

    bool operator==(const PathSearchError&) const = default;
};

// The working memory of PathGraph searches; one object serves any number of searches, on any
// graphs, one at a time.
class PathSearch {
public:
    // Moves the label stamps on by `searches` searches; lets a test reach their wrap-around.
    void skip_search_stamps(std::uint32_t searches) { labels_.skip_generations(searches); }

private:
    friend class PathGraph;

    // Per-search values of a node; valid only while `stamp` is the current search's stamp.
    struct Label {
        double cost;                // cheapest cost found so far from the start
        double remaining_estimate;  // the heuristic towards the end
        std::uint32_t came_from;
        std::uint32_t stamp;
    };
    struct OpenEntry {
        double estimate;  // cost so far plus the heuristic
        std::uint32_t node;
    };

    tarvel_routing::StampedArray<Label> labels_;
    std::vector<OpenEntry> open_;
};

class PathGraph {
    struct Arc {
        std::uint32_t target;
        float cost;
    };
    struct ArcToEdge {
        const std::int64_t* ids;
        PathEdge operator()(const Arc& arc) const { return {ids[arc.target], arc.cost}; }
    };

public:
    using OutEdges = std::ranges::transform_view<std::span<const Arc>, ArcToEdge>;

    // Room for this many nodes and edges in all, so that filling the graph does not regrow its tables.
    void reserve(std::size_t nodes, std::size_t edges);

    // A known id keeps its index and its edges; only its coordinates change.
    void add_node(std::int64_t id, float lat, float lon);
    // Ignored when either end is not a node of the graph. A pair that already has an edge gets
    // the new cost.
    void add_edge(std::int64_t from, std::int64_t to, float cost);

    std::size_t node_count() const { return ids_.size(); }
    std::optional<PathNode> node(std::int64_t id) const;
    // In the order in which each pair was last given a cost; empty for an unknown id. The view
    // stays valid until the graph next changes.
    OutEdges out_edges(std::int64_t id) const;

    // Great-circle distance between two nodes; none when either is not in the graph.
    std::optional<float> distance_km(std::int64_t from, std::int64_t to) const;

    // The cheapest route from `start` to `end` as node ids, both included; empty when `end` cannot
    // be reached. Each node taken from the open list counts as one step; needing more than
    // `step_limit` steps is an error. Costs below 0 count as 0; edges whose cost is infinite or not
    // a number are never taken.
    std::expected<std::vector<std::int64_t>, PathSearchError> find_path(std::int64_t start, std::int64_t end,
                                                                      std::uint64_t step_limit,
                                                                      PathSearch& workspace) const;
    // The same on a workspace of its own.
    std::expected<std::vector<std::int64_t>, PathSearchError> find_path(std::int64_t start, std::int64_t end,
                                                                      std::uint64_t step_limit) const;

private:
    static constexpr std::uint32_t no_node = UINT32_MAX;

    struct PendingEdge {
        std::uint32_t from;
        std::uint32_t to;
        float cost;
    };

    struct UnitVector {
        double x, y, z;
    };

    void lay_out_edges() const;
    void compute_heuristic_scale() const;
    double separation(std::uint32_t a, std::uint32_t b) const;
    double heuristic(std::uint32_t node, std::uint32_t target) const;
    PathSearch::Label& reach(PathSearch& workspace, std::uint32_t node, std::uint32_t target) const;
    std::vector<std::int64_t> route_to(const PathSearch& workspace, std::uint32_t target) const;

    // Node id to node index; three quarters full at most, as it holds every node of the area.
    tarvel_routing::FlatHashMap<std::int64_t, std::uint32_t, tarvel_routing::NodeIdHash, 75> index_;
    std::vector<std::int64_t> ids_;
    std::vector<float> lat_;
    std::vector<float> lon_;
    mutable std::vector<PendingEdge> pending_;  // added since the rows were last laid out

    // Compressed rows, rebuilt from the previous rows and the pending edges when a query needs them.
    mutable bool layout_current_ = true;
    mutable std::vector<std::size_t> first_arc_{0};
    mutable std::vector<Arc> arcs_;

    // Cost per unit of separation that no edge undercuts (see compute_heuristic_scale).
    mutable bool scale_current_ = false;
    mutable double heuristic_scale_ = 0.0;
    mutable std::vector<UnitVector> position_;
};

}  // namespace trassel
