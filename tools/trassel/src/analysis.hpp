#pragma once
// Connectivity analysis of the road network: degree figures, connected components and where the
// configured start and end lie among them.

#include "tarvel_routing/database_stats.hpp"
#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/support/error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trassel::analysis {

inline constexpr std::string_view kLogTarget = "trassel::analysis";

// Radius around the start and the end within which routable nodes are looked up.
inline constexpr double kNearNodeRadiusM = 30.0;

struct GraphStatistics {
    uint64_t total_nodes = 0;  // node rows
    uint64_t total_edges = 0;  // directed edge rows
    double avg_node_degree = 0.0;
    uint64_t isolated_nodes = 0;
    uint64_t dead_ends = 0;
    uint64_t highly_connected_nodes = 0;
    std::map<uint64_t, uint64_t> degree_distribution;  // degree -> number of node ids

    bool operator==(const GraphStatistics&) const = default;
};

struct Component {
    uint64_t id = 0;  // discovery number
    uint64_t size = 0;
    std::vector<int64_t> node_ids;  // breadth-first order, the starting node first

    bool operator==(const Component&) const = default;
};

struct CoordinateAnalysis {
    // Positions in the size-sorted component list (0 = the largest).
    std::optional<uint64_t> start_component_id;
    std::optional<uint64_t> end_component_id;
    bool same_component = false;
    uint64_t start_node_count = 0;
    uint64_t end_node_count = 0;

    bool operator==(const CoordinateAnalysis&) const = default;
};

struct AnalysisResult {
    GraphStatistics graph_stats;
    std::vector<Component> components;  // largest first
    tarvel_routing::database::WayStatistics way_stats;
    tarvel_routing::database::OneWayStatistics oneway_stats;
    uint64_t intersection_count = 0;
    std::optional<CoordinateAnalysis> coordinate_analysis;  // only when an area around the route was analysed

    bool operator==(const AnalysisResult&) const = default;
};

// The configured route's end points, in degrees.
struct RoutePoints {
    double start_lat = 0.0;
    double start_lon = 0.0;
    double end_lat = 0.0;
    double end_lon = 0.0;
};

using Area = std::optional<tarvel_routing::database::BoundingBox>;

// The two ends of an edge row: all that the analysis reads of it, so a whole network's rows are
// kept in a sixth of the room of their records.
struct EdgeEnds {
    int64_t from_node = 0;
    int64_t to_node = 0;
};

// The edge rows of the area: how many were loaded, and the ends of those that are roads
// (database::is_road). A row that is no road joins no nodes, as for every command; it counts only
// among the rows.
struct EdgeRows {
    uint64_t loaded = 0;
    std::vector<EdgeEnds> roads;

    // Counts the row, and keeps its ends when it is a road.
    void take(const tarvel_routing::database::EdgeData& row);
};

// The routable nodes within a radius (m) of a point, nearest first.
using NearNodesLookup = std::function<tarvel_routing::Result<std::vector<tarvel_routing::database::NodeData>>(
    double lat, double lon, double radius_m, const Area& area)>;

// The database queries the analysis runs, each bound to the command's client, e.g.
//   .load_nodes = [&](const Area& area) { return database::load_nodes(client, area); }
// Each returns its own context message on failure; the analysis passes errors on unchanged.
struct NetworkQueries {
    std::function<tarvel_routing::Result<std::vector<tarvel_routing::database::NodeData>>(const Area&)> load_nodes;
    // The edge rows, each taken (EdgeRows::take) from its record as the row arrives.
    std::function<tarvel_routing::Result<EdgeRows>(const Area&)> load_edges;
    std::function<tarvel_routing::Result<tarvel_routing::database::WayStatistics>(const Area&)> load_way_statistics;
    std::function<tarvel_routing::Result<tarvel_routing::database::OneWayStatistics>(const Area&)> load_oneway_statistics;
    std::function<tarvel_routing::Result<std::vector<tarvel_routing::database::IntersectionNode>>(const Area&)>
        load_intersection_nodes;
    NearNodesLookup find_routable_nodes_near;
};

// Undirected adjacency of the loaded rows in compressed form. Every id gets a compact index once:
// the loaded node ids first, in load order, then ids that occur only as edge ends. Each edge row
// adds its far end to the list of both ends, in row order, so a road stored in both directions
// lists each end twice and a loop lists its node twice in its own list.
class AnalysisGraph {
public:
    size_t id_count() const { return ids_.size(); }
    // Indexes below this belong to loaded nodes.
    size_t loaded_count() const { return loaded_count_; }
    size_t edge_rows() const { return neighbours_.size() / 2; }
    int64_t id(size_t index) const { return ids_[index]; }
    std::span<const uint32_t> neighbours(size_t index) const {
        return {neighbours_.data() + offsets_[index], neighbours_.data() + offsets_[index + 1]};
    }
    // Number of edge rows with this id as an end, counting both ends of a loop.
    size_t degree(size_t index) const { return offsets_[index + 1] - offsets_[index]; }
    // For each node row that repeats an earlier row's id, the index of that id.
    std::span<const uint32_t> repeated_node_rows() const { return repeated_node_rows_; }

private:
    friend AnalysisGraph build_analysis_graph(std::span<const tarvel_routing::database::NodeData> nodes,
                                              std::span<const EdgeEnds> edges);

    std::vector<int64_t> ids_;
    size_t loaded_count_ = 0;
    std::vector<size_t> offsets_;  // id_count() + 1 entries
    std::vector<uint32_t> neighbours_;
    std::vector<uint32_t> repeated_node_rows_;
};

AnalysisGraph build_analysis_graph(std::span<const tarvel_routing::database::NodeData> nodes,
                                   std::span<const EdgeEnds> edges);

// The degree figures of the rows the graph was built from, the roads: it keeps every one of them,
// so the edge total and the average degree agree with the degrees.
GraphStatistics calculate_graph_statistics(const AnalysisGraph& graph);

// Breadth-first search from every loaded node in load order; largest component first, equal
// sizes in discovery order.
std::vector<Component> find_connected_components(const AnalysisGraph& graph);

tarvel_routing::Result<CoordinateAnalysis> analyze_coordinates(const NearNodesLookup& find_routable_nodes_near,
                                                               const RoutePoints& points,
                                                               std::span<const Component> components, const Area& area);

// Loads the network of the area (the whole database without one) and analyses it; the route
// points, when given, are located among the components.
tarvel_routing::Result<AnalysisResult> analyze_graph(const NetworkQueries& queries, const Area& area,
                                                     const std::optional<RoutePoints>& route_points);

}  // namespace trassel::analysis
