#include "path_graph.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace trassel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double earth_diameter_km = 12742.0176;

double radians(float degrees) { return static_cast<double>(degrees) * 0.017453292519943295; }

// The search treats a negative cost as free, so that settled costs never fall and the links back
// to the start always form a tree.
double search_cost(float cost) { return cost < 0.0f ? 0.0 : static_cast<double>(cost); }

}  // namespace

// The haversine formula. Rounding can take `a` just above 1 for nearly antipodal points, where
// asin would give NaN; it is kept at 1. A coordinate that is not finite gives NaN.
float great_circle_km(float lat1, float lon1, float lat2, float lon2) {
    const double phi1 = radians(lat1);
    const double lambda1 = radians(lon1);
    const double phi2 = radians(lat2);
    const double lambda2 = radians(lon2);
    const double sin_half_dlat = std::sin((phi2 - phi1) / 2.0);
    const double sin_half_dlon = std::sin((lambda2 - lambda1) / 2.0);
    double a = sin_half_dlat * sin_half_dlat + std::cos(phi1) * std::cos(phi2) * (sin_half_dlon * sin_half_dlon);
    if (a > 1.0) a = 1.0;
    if (a < 0.0) a = 0.0;
    return static_cast<float>(earth_diameter_km * std::asin(std::sqrt(a)));
}

std::string PathSearchError::debug_text() const {
    switch (kind) {
        case Kind::StepLimitExceeded:
            return "StepLimitExceeded";
        case Kind::NodeNotFound:
            return "NodeNotFound(" + std::to_string(node_id) + ")";
    }
    return {};
}

// ---- id index ----

// ---- building ----

void PathGraph::reserve(std::size_t nodes, std::size_t edges) {
    index_.reserve(nodes);
    ids_.reserve(nodes);
    lat_.reserve(nodes);
    lon_.reserve(nodes);
    pending_.reserve(edges);
}

void PathGraph::add_node(std::int64_t id, float lat, float lon) {
    if (ids_.size() >= no_node) throw std::length_error("path graph: too many nodes");
    if (const std::uint32_t* index = index_.find(id)) {
        lat_[*index] = lat;
        lon_[*index] = lon;
    } else {
        index_[id] = static_cast<std::uint32_t>(ids_.size());
        ids_.push_back(id);
        lat_.push_back(lat);
        lon_.push_back(lon);
        layout_current_ = false;
    }
    scale_current_ = false;
}

void PathGraph::add_edge(std::int64_t from, std::int64_t to, float cost) {
    const auto from_index = index_.find(from);
    const auto to_index = index_.find(to);
    if (!from_index || !to_index) return;
    pending_.push_back({*from_index, *to_index, cost});
    layout_current_ = false;
    scale_current_ = false;
}

void PathGraph::lay_out_edges() const {
    if (layout_current_) return;
    const std::size_t node_total = ids_.size();
    const std::size_t laid_out_nodes = first_arc_.size() - 1;

    // Group the previous rows and then the pending edges by source node, keeping their order.
    std::vector<std::size_t> first(node_total + 1, 0);
    for (std::size_t u = 0; u < laid_out_nodes; ++u) first[u + 1] = first_arc_[u + 1] - first_arc_[u];
    for (const PendingEdge& edge : pending_) ++first[edge.from + 1];
    for (std::size_t u = 0; u < node_total; ++u) first[u + 1] += first[u];
    std::vector<Arc> arcs(first[node_total]);
    std::vector<std::size_t> fill(first.begin(), first.end() - 1);
    for (std::size_t u = 0; u < laid_out_nodes; ++u) {
        fill[u] = std::copy(arcs_.begin() + first_arc_[u], arcs_.begin() + first_arc_[u + 1], arcs.begin() + fill[u]) -
                  arcs.begin();
    }
    for (const PendingEdge& edge : pending_) arcs[fill[edge.from]++] = {edge.to, edge.cost};

    // A pair given a cost more than once keeps the last one, at the place of the last one.
    std::vector<std::size_t> last_of_target(node_total);
    std::size_t kept = 0;
    for (std::size_t u = 0; u < node_total; ++u) {
        const std::size_t begin = first[u];
        const std::size_t end = first[u + 1];
        for (std::size_t i = begin; i < end; ++i) last_of_target[arcs[i].target] = i;
        first[u] = kept;
        for (std::size_t i = begin; i < end; ++i) {
            if (last_of_target[arcs[i].target] == i) arcs[kept++] = arcs[i];
        }
    }
    first[node_total] = kept;
    arcs.resize(kept);

    first_arc_ = std::move(first);
    arcs_ = std::move(arcs);
    std::vector<PendingEdge>().swap(pending_);
    layout_current_ = true;
}

// ---- queries ----

std::optional<PathNode> PathGraph::node(std::int64_t id) const {
    const auto index = index_.find(id);
    if (!index) return std::nullopt;
    return PathNode{lat_[*index], lon_[*index]};
}

PathGraph::OutEdges PathGraph::out_edges(std::int64_t id) const {
    const auto index = index_.find(id);
    if (!index) return OutEdges(std::span<const Arc>(), ArcToEdge{ids_.data()});
    lay_out_edges();
    const std::size_t begin = first_arc_[*index];
    const std::size_t end = first_arc_[*index + 1];
    return OutEdges(std::span<const Arc>(arcs_.data() + begin, end - begin), ArcToEdge{ids_.data()});
}

std::optional<float> PathGraph::distance_km(std::int64_t from, std::int64_t to) const {
    const auto a = node(from);
    const auto b = node(to);
    if (!a || !b) return std::nullopt;
    return great_circle_km(a->lat, a->lon, b->lat, b->lon);
}

// ---- search ----

// The heuristic is the separation of a node from the end (the straight line between their points
// on the unit sphere, which grows with the great-circle distance and for road distances equals the
// central angle within 1e-5) times the smallest cost per separation of any edge that the search
// may take. The edge costs are in whatever unit the caller priced them (seconds, metres,
// watt-hours), so no fixed factor turns distance into cost without risking an overestimate; this
// scale does. By the triangle inequality every edge then costs at least the drop of the heuristic
// along it, so the heuristic is consistent and the route found is a cheapest one. A free edge, or
// one whose ends have no finite position, makes the scale 0 and the search a plain Dijkstra. The
// small reduction covers rounding.
void PathGraph::compute_heuristic_scale() const {
    if (scale_current_) return;
    lay_out_edges();
    const std::size_t node_total = ids_.size();
    position_.resize(node_total);
    for (std::size_t u = 0; u < node_total; ++u) {
        const double lat = radians(lat_[u]);
        const double lon = radians(lon_[u]);
        position_[u] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    }

    const auto smallest_cost_per_separation = [&] {
        double scale = infinity;
        for (std::uint32_t u = 0; u < node_total; ++u) {
            for (std::size_t i = first_arc_[u]; i < first_arc_[u + 1]; ++i) {
                const double cost = search_cost(arcs_[i].cost);
                if (!(cost < infinity)) continue;  // never taken
                const double apart = separation(u, arcs_[i].target);
                if (std::isnan(apart)) return 0.0;
                if (apart > 0.0) scale = std::min(scale, cost / apart);
            }
        }
        return scale < infinity ? scale : 0.0;
    };
    heuristic_scale_ = smallest_cost_per_separation() * (1.0 - 1e-6);
    scale_current_ = true;
}

double PathGraph::separation(std::uint32_t a, std::uint32_t b) const {
    const UnitVector& p = position_[a];
    const UnitVector& q = position_[b];
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    const double dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double PathGraph::heuristic(std::uint32_t node, std::uint32_t target) const {
    if (heuristic_scale_ == 0.0) return 0.0;
    const double estimate = heuristic_scale_ * separation(node, target);
    return estimate >= 0.0 ? estimate : 0.0;  // a node without a finite position
}

// The label of `node`, given its fresh values the first time this search meets the node.
PathSearch::Label& PathGraph::reach(PathSearch& workspace, std::uint32_t node, std::uint32_t target) const {
    PathSearch::Label& label = workspace.labels_.raw(node);
    if (label.stamp != workspace.labels_.stamp())
        label = {infinity, heuristic(node, target), no_node, workspace.labels_.stamp()};
    return label;
}

std::expected<std::vector<std::int64_t>, PathSearchError> PathGraph::find_path(std::int64_t start, std::int64_t end,
                                                                               std::uint64_t step_limit) const {
    PathSearch workspace;
    return find_path(start, end, step_limit, workspace);
}

std::expected<std::vector<std::int64_t>, PathSearchError> PathGraph::find_path(std::int64_t start, std::int64_t end,
                                                                               std::uint64_t step_limit,
                                                                               PathSearch& workspace) const {
    const auto source = index_.find(start);
    if (!source) return std::unexpected(PathSearchError{PathSearchError::Kind::NodeNotFound, start});
    const auto target = index_.find(end);
    if (!target) return std::unexpected(PathSearchError{PathSearchError::Kind::NodeNotFound, end});
    if (*source == *target) return std::vector<std::int64_t>{start};

    compute_heuristic_scale();
    workspace.labels_.begin(ids_.size());
    std::vector<PathSearch::OpenEntry>& open_list = workspace.open_;
    open_list.clear();
    const std::uint32_t goal = *target;
    const auto later = [](const PathSearch::OpenEntry& a, const PathSearch::OpenEntry& b) {
        return a.estimate > b.estimate;
    };
    const auto open = [&](std::uint32_t node, const PathSearch::Label& label) {
        open_list.push_back({label.cost + label.remaining_estimate, node});
        std::push_heap(open_list.begin(), open_list.end(), later);
    };
    PathSearch::Label& first = reach(workspace, *source, goal);
    first.cost = 0.0;
    open(*source, first);

    std::uint64_t steps = 0;
    while (!open_list.empty()) {
        std::pop_heap(open_list.begin(), open_list.end(), later);
        const PathSearch::OpenEntry entry = open_list.back();
        open_list.pop_back();
        const std::uint32_t u = entry.node;
        const PathSearch::Label& at_u = workspace.labels_.raw(u);
        if (entry.estimate != at_u.cost + at_u.remaining_estimate) continue;  // superseded by a cheaper entry
        if (u == goal) return route_to(workspace, goal);
        if (steps == step_limit) return std::unexpected(PathSearchError{PathSearchError::Kind::StepLimitExceeded});
        ++steps;

        // No immediate turn-around: the node that u was reached from is not relaxed again from u.
        // With costs of at least 0 that relaxation could never make it cheaper (it would cost its
        // own label plus the way there and back), so the rule saves work without changing any
        // route; a cheapest route never goes straight back over the node it came from anyway.
        const double cost_to_u = at_u.cost;
        const std::uint32_t came_from = at_u.came_from;
        for (std::size_t i = first_arc_[u]; i < first_arc_[u + 1]; ++i) {
            const std::uint32_t v = arcs_[i].target;
            if (v == came_from) continue;
            const double cost_to_v = cost_to_u + search_cost(arcs_[i].cost);
            PathSearch::Label& at_v = reach(workspace, v, goal);
            if (cost_to_v < at_v.cost) {
                at_v.cost = cost_to_v;
                at_v.came_from = u;
                open(v, at_v);
            }
        }
    }
    return std::vector<std::int64_t>{};
}

std::vector<std::int64_t> PathGraph::route_to(const PathSearch& workspace, std::uint32_t target) const {
    // Costs only ever fall strictly and no search cost is negative, so the links back form a tree
    // rooted at the start (which never gets a link), and this walk ends there.
    std::vector<std::int64_t> route;
    for (std::uint32_t v = target; v != no_node; v = workspace.labels_.raw(v).came_from) route.push_back(ids_[v]);
    std::reverse(route.begin(), route.end());
    return route;
}

}  // namespace trassel
