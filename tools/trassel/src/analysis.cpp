#include "analysis.hpp"

#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <utility>

namespace trassel::analysis {

using tarvel_routing::format;
using tarvel_routing::Result;
using tarvel_routing::database::NodeData;
namespace log = tarvel_routing::log;

namespace {

constexpr const char* kNoNodesMessage =
    "No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.";
constexpr const char* kNoEdgesMessage =
    "No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges table is "
    "populated (use vantrel).";

// Numbers node ids 0, 1, 2, ... in order of first sight. Open addressing over the id list itself,
// so the table holds only 32-bit indexes and grows by rehashing, never per id.
class NodeIdNumbering {
public:
    NodeIdNumbering(std::vector<int64_t>& ids, size_t expected) : ids_(ids) {
        ids_.reserve(expected);
        resize_table(std::bit_ceil(2 * expected + 16));
    }

    // The number of `id`, given the next free one when it is new; `is_new` tells which.
    uint32_t number(int64_t id, bool& is_new) {
        size_t slot = home_slot(id);
        while (slots_[slot] != kEmpty) {
            const uint32_t index = slots_[slot] - 1;
            if (ids_[index] == id) {
                is_new = false;
                return index;
            }
            slot = (slot + 1) & mask_;
        }
        if (ids_.size() >= kMaxIds) throw std::length_error("too many node ids for the analysis graph");
        const auto index = static_cast<uint32_t>(ids_.size());
        ids_.push_back(id);
        slots_[slot] = index + 1;
        is_new = true;
        if (2 * ids_.size() > slots_.size()) resize_table(2 * slots_.size());
        return index;
    }

    uint32_t number(int64_t id) {
        bool is_new = false;
        return number(id, is_new);
    }

private:
    static constexpr uint32_t kEmpty = 0;  // slots hold index + 1
    static constexpr size_t kMaxIds = std::numeric_limits<uint32_t>::max() - 1;

    size_t home_slot(int64_t id) const {
        // Fibonacci hashing spreads the runs of consecutive ids that map data holds.
        return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    // A fresh table of `capacity` slots (a power of two) holding the ids numbered so far.
    void resize_table(size_t capacity) {
        slots_.assign(capacity, kEmpty);
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
        for (size_t index = 0; index < ids_.size(); ++index) {
            size_t slot = home_slot(ids_[index]);
            while (slots_[slot] != kEmpty) slot = (slot + 1) & mask_;
            slots_[slot] = static_cast<uint32_t>(index + 1);
        }
    }

    std::vector<int64_t>& ids_;
    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
    int shift_ = 64;
};

}  // namespace

void EdgeRows::take(const tarvel_routing::database::EdgeData& row) {
    ++loaded;
    if (tarvel_routing::database::is_road(row)) roads.push_back({row.from_node, row.to_node});
}

AnalysisGraph build_analysis_graph(std::span<const NodeData> nodes, std::span<const EdgeEnds> edges) {
    AnalysisGraph graph;
    NodeIdNumbering numbering(graph.ids_, nodes.size());
    for (const NodeData& node : nodes) {
        bool is_new = false;
        const uint32_t index = numbering.number(node.id, is_new);
        if (!is_new) graph.repeated_node_rows_.push_back(index);
    }
    graph.loaded_count_ = graph.ids_.size();

    std::vector<uint32_t> ends(2 * edges.size());
    for (size_t row = 0; row < edges.size(); ++row) {
        ends[2 * row] = numbering.number(edges[row].from_node);
        ends[2 * row + 1] = numbering.number(edges[row].to_node);
    }

    // Count the list lengths, turn them into start offsets, then fill in row order; filling moves
    // each offset to the end of its list, which is the start of the next one.
    const size_t id_count = graph.ids_.size();
    graph.offsets_.assign(id_count + 1, 0);
    for (const uint32_t end : ends) ++graph.offsets_[end];
    size_t start = 0;
    for (size_t& offset : graph.offsets_) start += std::exchange(offset, start);
    graph.neighbours_.resize(ends.size());
    for (size_t i = 0; i < ends.size(); i += 2) {
        const uint32_t from = ends[i];
        const uint32_t to = ends[i + 1];
        graph.neighbours_[graph.offsets_[from]++] = to;
        graph.neighbours_[graph.offsets_[to]++] = from;
    }
    std::shift_right(graph.offsets_.begin(), graph.offsets_.end(), 1);
    graph.offsets_[0] = 0;
    return graph;
}

GraphStatistics calculate_graph_statistics(const AnalysisGraph& graph) {
    GraphStatistics stats;
    // Degrees stay small on road networks; a dense table counts them, the map takes the rest.
    std::vector<uint64_t> small_degrees(16, 0);
    auto count_degree = [&](size_t degree) {
        if (degree < small_degrees.size())
            ++small_degrees[degree];
        else
            ++stats.degree_distribution[degree];
    };
    for (size_t index = 0; index < graph.id_count(); ++index) {
        const size_t degree = graph.degree(index);
        if (degree == 0) {  // only a loaded node can be the end of no edge
            ++stats.isolated_nodes;
            continue;
        }
        count_degree(degree);
        if (degree == 1) ++stats.dead_ends;
        if (degree > 4) ++stats.highly_connected_nodes;
    }
    // Every node row without an edge counts, a repeated one too.
    for (const uint32_t index : graph.repeated_node_rows())
        if (graph.degree(index) == 0) ++stats.isolated_nodes;
    small_degrees[0] = stats.isolated_nodes;
    for (size_t degree = 0; degree < small_degrees.size(); ++degree)
        if (small_degrees[degree] != 0) stats.degree_distribution[degree] = small_degrees[degree];

    stats.total_nodes = graph.loaded_count() + graph.repeated_node_rows().size();
    stats.total_edges = graph.edge_rows();
    stats.avg_node_degree =
        stats.total_nodes == 0 ? 0.0 : 2.0 * static_cast<double>(stats.total_edges) / static_cast<double>(stats.total_nodes);
    return stats;
}

std::vector<Component> find_connected_components(const AnalysisGraph& graph) {
    struct Found {
        uint64_t id;
        size_t first;  // position of the members in `order`
        size_t size;
    };
    std::vector<uint8_t> visited(graph.id_count(), 0);
    // One queue for all searches: each id enters it once, so a component's members are the
    // stretch of the queue that its search filled.
    std::vector<uint32_t> order;
    order.reserve(graph.id_count());
    std::vector<Found> found;
    for (size_t start = 0; start < graph.loaded_count(); ++start) {
        if (visited[start]) continue;
        const size_t first = order.size();
        visited[start] = 1;
        order.push_back(static_cast<uint32_t>(start));
        for (size_t head = first; head < order.size(); ++head) {
            for (const uint32_t next : graph.neighbours(order[head])) {
                if (visited[next]) continue;
                visited[next] = 1;
                order.push_back(next);
            }
        }
        found.push_back({found.size(), first, order.size() - first});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.size > b.size; });

    std::vector<Component> components;
    components.reserve(found.size());
    for (const Found& f : found) {
        Component& component = components.emplace_back(Component{f.id, f.size, {}});
        component.node_ids.reserve(f.size);
        for (size_t i = f.first; i < f.first + f.size; ++i) component.node_ids.push_back(graph.id(order[i]));
    }
    return components;
}

namespace {

struct PointPositions {
    std::vector<uint64_t> positions;  // ascending, each once
    uint64_t node_count = 0;
};

// Positions of the components that hold any of `nodes`. Only the looked-up ids are searched for,
// in one pass over the members that stops once all are found.
std::pair<PointPositions, PointPositions> positions_of(std::span<const NodeData> start_nodes,
                                                       std::span<const NodeData> end_nodes,
                                                       std::span<const Component> components) {
    struct Wanted {
        int64_t id;
        std::optional<uint64_t> position;
    };
    std::vector<Wanted> wanted;  // ascending id, each once
    for (const auto list : {start_nodes, end_nodes})
        for (const NodeData& node : list) wanted.push_back({node.id, std::nullopt});
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.id < b.id; });
    wanted.erase(std::unique(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.id == b.id; }),
                 wanted.end());
    auto find = [&](int64_t id) {
        const auto it = std::lower_bound(wanted.begin(), wanted.end(), id, [](const Wanted& w, int64_t v) { return w.id < v; });
        return it != wanted.end() && it->id == id ? &*it : nullptr;
    };

    // Each id is a member of one component at most, so the search may stop once all are placed.
    size_t missing = wanted.size();
    for (size_t position = 0; position < components.size() && missing > 0; ++position) {
        for (const int64_t id : components[position].node_ids) {
            Wanted* w = find(id);
            if (w == nullptr || w->position) continue;
            w->position = position;
            --missing;
        }
    }

    auto collect = [&](std::span<const NodeData> nodes) {
        PointPositions result{{}, nodes.size()};
        for (const NodeData& node : nodes)
            if (const Wanted* w = find(node.id); w->position) result.positions.push_back(*w->position);
        std::sort(result.positions.begin(), result.positions.end());
        result.positions.erase(std::unique(result.positions.begin(), result.positions.end()), result.positions.end());
        return result;
    };
    return {collect(start_nodes), collect(end_nodes)};
}

}  // namespace

Result<CoordinateAnalysis> analyze_coordinates(const NearNodesLookup& find_routable_nodes_near,
                                               const RoutePoints& points, std::span<const Component> components,
                                               const Area& area) {
    const std::vector<NodeData> start_nodes =
        TRASSEL_TRY(find_routable_nodes_near(points.start_lat, points.start_lon, kNearNodeRadiusM, area));
    const std::vector<NodeData> end_nodes =
        TRASSEL_TRY(find_routable_nodes_near(points.end_lat, points.end_lon, kNearNodeRadiusM, area));
    const auto [start, end] = positions_of(start_nodes, end_nodes, components);

    CoordinateAnalysis analysis;
    // The list is sorted by size, so the lowest position is the largest component.
    if (!start.positions.empty()) analysis.start_component_id = start.positions.front();
    if (!end.positions.empty()) analysis.end_component_id = end.positions.front();
    std::vector<uint64_t> shared;
    std::set_intersection(start.positions.begin(), start.positions.end(), end.positions.begin(), end.positions.end(),
                          std::back_inserter(shared));
    analysis.same_component = !shared.empty();
    analysis.start_node_count = start.node_count;
    analysis.end_node_count = end.node_count;
    return analysis;
}

namespace {

// Loads the rows and builds the graph of the roads; the rows, the bulk of the memory for a whole
// network, go when it returns.
Result<AnalysisGraph> load_analysis_graph(const NetworkQueries& queries, const Area& area) {
    log::info(kLogTarget, "Loading nodes and edges from database...");
    // Both loads run before either is looked at.
    const auto nodes = queries.load_nodes(area);
    const auto edges = queries.load_edges(area);
    if (!nodes) return std::unexpected(nodes.error());
    if (!edges) return std::unexpected(edges.error());
    if (nodes->empty()) return tarvel_routing::fail(kNoNodesMessage);
    if (edges->loaded == 0) return tarvel_routing::fail(kNoEdgesMessage);
    log::info(kLogTarget, format("Loaded {} nodes and {} edges", nodes->size(), edges->loaded));
    log::info(kLogTarget, "Building analysis graph...");
    return build_analysis_graph(*nodes, edges->roads);
}

}  // namespace

Result<AnalysisResult> analyze_graph(const NetworkQueries& queries, const Area& area,
                                     const std::optional<RoutePoints>& route_points) {
    log::info(kLogTarget, "Starting graph analysis...");
    AnalysisResult result;
    {
        const AnalysisGraph graph = TRASSEL_TRY(load_analysis_graph(queries, area));
        log::info(kLogTarget, "Calculating graph statistics...");
        result.graph_stats = calculate_graph_statistics(graph);
        log::info(kLogTarget, "Finding connected components...");
        result.components = find_connected_components(graph);
    }

    log::info(kLogTarget, "Loading way statistics...");
    result.way_stats = TRASSEL_TRY(queries.load_way_statistics(area));
    log::info(kLogTarget, "Loading one-way road statistics...");
    result.oneway_stats = TRASSEL_TRY(queries.load_oneway_statistics(area));
    log::info(kLogTarget, "Loading intersection nodes...");
    result.intersection_count = TRASSEL_TRY(queries.load_intersection_nodes(area)).size();

    if (route_points) {
        log::info(kLogTarget, "Analyzing coordinates...");
        result.coordinate_analysis =
            TRASSEL_TRY(analyze_coordinates(queries.find_routable_nodes_near, *route_points, result.components, area));
    }
    return result;
}

}  // namespace trassel::analysis
