// Nearest-node searches: best-first over the file's grid cells, ordered by a lower bound of the
// distance to each cell.

#include <algorithm>
#include <bit>
#include <limits>
#include <queue>
#include <unordered_set>

#include "graph_opener.hpp"
#include "tarvel_routing/support/geo.hpp"

namespace tarvel_routing {

using graph::load_at;

namespace graph {

namespace {

// IEEE 754 total order as a signed integer key.
int64_t total_order_key(double value) {
    const auto bits = std::bit_cast<int64_t>(value);
    // For a negative double, bits >> 63 is -1. Cast to unsigned and shifted right once, it becomes
    // 0x7FFF…FFFF, so the XOR flips every bit except the sign and negative values sort in reverse
    // magnitude. For non-negative values the mask is 0. Example: -0.0 maps to -1 and +0.0 maps to
    // 0, so -0.0 sorts first.
    return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

// A NaN value fails both comparisons and comes back unchanged.
double clamp_into(double value, double lo, double hi) { return value < lo ? lo : (value > hi ? hi : value); }

}  // namespace

// Orders cells by lower bound, then row, then column. Because the bound goes through
// total_order_key, the order stays a strict weak order even for NaN bounds. Equal bounds pop in a
// fixed row-then-column order.
bool operator<(const CellLb& a, const CellLb& b) {
    const int64_t ka = total_order_key(a.lower_bound_m);
    const int64_t kb = total_order_key(b.lower_bound_m);
    if (ka != kb) return ka < kb;
    if (a.row != b.row) return a.row < b.row;
    return a.col < b.col;
}

// Measures from the query to each of the four edges, at the query's other coordinate clamped onto
// that edge, and returns the smallest. find_nearest uses this as the radius inside which a
// home-cell node cannot be beaten by another cell.
double dist_query_inside_cell_to_boundary_m(double lat, double lon, double lat_lo, double lat_hi, double lon_lo,
                                            double lon_hi) {
    const double clat = clamp_into(lat, lat_lo, lat_hi);
    const double clon = clamp_into(lon, lon_lo, lon_hi);
    const double south = spatial::haversine_m(lat, lon, lat_lo, clon);
    const double north = spatial::haversine_m(lat, lon, lat_hi, clon);
    const double west = spatial::haversine_m(lat, lon, clat, lon_lo);
    const double east = spatial::haversine_m(lat, lon, clat, lon_hi);
    return std::min(std::min(std::min(south, north), west), east);
}

namespace {

// Bounds in degrees, with lo <= hi on both axes as built by cell_box.
struct CellBox {
    double lat_lo, lat_hi, lon_lo, lon_hi;
};

// A min-first frontier with a set of scanned cells; each call owns its own.
class Frontier {
public:
    void push(const CellLb& cell) { heap_.push(cell); }
    bool empty() const { return heap_.empty(); }
    CellLb pop() {
        const CellLb top = heap_.top();
        heap_.pop();
        return top;
    }
    // Marks the cell visited; false when it was already.
    bool visit(int32_t row, int32_t col) {
        // Packs the row into the high 32 bits and the column into the low 32. Going through
        // uint32_t keeps a negative value from sign-extending into the row half. Example: row 1,
        // col 2 gives 0x0000000100000002.
        return visited_.insert((static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(col))
            .second;
    }

private:
    struct Later {
        // std::priority_queue pops its largest element, so inverting operator< makes it pop the
        // smallest lower bound first.
        bool operator()(const CellLb& a, const CellLb& b) const { return b < a; }
    };
    std::priority_queue<CellLb, std::vector<CellLb>, Later> heap_;
    std::unordered_set<uint64_t> visited_;
};

}  // namespace

}  // namespace graph

struct MappedGraph::HomeCell {
    int32_t row;
    int32_t col;
};

namespace {

// Corners are computed in double from the float origin and cell size. min and max keep lo <= hi
// even if the cell size is negative. Example: min_lat 10, cell 0.5, row 3 gives latitudes 11.5 to
// 12.0.
graph::CellBox cell_box(float min_lat, float min_lon, float cell, int32_t row, int32_t col) {
    const double size = cell;
    const double lat_a = static_cast<double>(min_lat) + size * row;
    const double lon_a = static_cast<double>(min_lon) + size * col;
    const double lat_b = lat_a + size;
    const double lon_b = lon_a + size;
    return {std::min(lat_a, lat_b), std::max(lat_a, lat_b), std::min(lon_a, lon_b), std::max(lon_a, lon_b)};
}

// Only edge-sharing neighbours are listed; diagonal cells are reached in two steps.
constexpr int kNeighbourSteps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

}  // namespace

// Takes int64 so that neighbour coordinates one step outside an int32 range are rejected before
// narrowing. The int32 limits also bound grids whose uint32 row or column counts exceed int32.
bool MappedGraph::cell_in_grid(int64_t row, int64_t col) const {
    return row >= 0 && col >= 0 && row < grid_rows_ && col < grid_cols_ && row <= std::numeric_limits<int32_t>::max() &&
           col <= std::numeric_limits<int32_t>::max();
}

// The cell that holds the query, in 32-bit arithmetic as the file's writer bins its nodes.
std::optional<MappedGraph::HomeCell> MappedGraph::home_cell(double lat, double lon) const {
    // grid_searchable_ is false when read_header found a non-finite origin or a zero or non-finite
    // cell size, and every search then finds nothing.
    if (!grid_searchable_) return std::nullopt;
    const float row_f = (static_cast<float>(lat) - grid_min_lat_) / cell_size_deg_;
    const float col_f = (static_cast<float>(lon) - grid_min_lon_) / cell_size_deg_;
    // std::floor rounds toward negative infinity, so a query just south or west of the origin
    // gives -1 and fails cell_in_grid, instead of truncating into row or column 0.
    const int32_t row = spatial::floor_to_i32(std::floor(row_f));
    const int32_t col = spatial::floor_to_i32(std::floor(col_f));
    if (!cell_in_grid(row, col)) return std::nullopt;
    return HomeCell{row, col};
}

// Haversine distance from the query to the nearest point of the cell box, found by clamping each
// coordinate into the box. This is the priority used by the frontier.
double MappedGraph::cell_lower_bound_m(int32_t row, int32_t col, double lat, double lon) const {
    const graph::CellBox box = cell_box(grid_min_lat_, grid_min_lon_, cell_size_deg_, row, col);
    // 0 when the query lies in the box.
    return spatial::haversine_m(lat, lon, graph::clamp_into(lat, box.lat_lo, box.lat_hi),
                                graph::clamp_into(lon, box.lon_lo, box.lon_hi));
}

// The cell index holds rows*cols+1 uint32 offsets, and cell id's nodes are cell_nodes[index[id]]
// up to but not including index[id+1]. Example: with grid_cols 10, cell (2, 3) is id 23, read at
// bytes 92 and 96. When first >= last, the loop does nothing.
template <typename Visit>
void MappedGraph::for_each_cell_node(int32_t row, int32_t col, Visit&& visit) const {
    if (!cell_in_grid(row, col)) return;
    // Computed in uint64_t so that row * grid_cols cannot overflow 32 bits.
    const uint64_t id = static_cast<uint64_t>(row) * grid_cols_ + static_cast<uint64_t>(col);
    // The cell-node array holds N entries; entries past it or naming no node are ignored.
    const uint32_t last = std::min(load_at<uint32_t>(cell_index_, 4 * (id + 1)), node_count_);
    const uint32_t first = load_at<uint32_t>(cell_index_, 4 * id);
    for (uint32_t k = first; k < last; ++k) {
        const uint32_t n = load_at<uint32_t>(cell_nodes_, 4 * static_cast<uint64_t>(k));
        if (n < node_count_) visit(n);
    }
}

// Updates best in place, replacing it only with a node that is within max_m and strictly closer.
void MappedGraph::scan_cell_nearest(int32_t row, int32_t col, NodePredicate accept, std::optional<NodeDistance>& best,
                                    double lat, double lon, double max_m) const {
    for_each_cell_node(row, col, [&](uint32_t n) {
        if (!accept(n)) return;
        const NodeLatLon p = node_lat_lon(n);
        const double d = spatial::haversine_m(lat, lon, p.lat, p.lon);
        // NaN fails both tests; an equal distance keeps the first node met.
        if (d <= max_m && (!best || d < best->distance_m)) best = NodeDistance{n, d};
    });
}

// Appends every accepted node within radius_m, unsorted; find_within sorts at the end.
void MappedGraph::collect_cell_within(int32_t row, int32_t col, NodePredicate accept, std::vector<NodeDistance>& out,
                                      double lat, double lon, double radius_m) const {
    for_each_cell_node(row, col, [&](uint32_t n) {
        if (!accept(n)) return;
        const NodeLatLon p = node_lat_lon(n);
        const double d = spatial::haversine_m(lat, lon, p.lat, p.lon);
        if (d <= radius_m) out.push_back({n, d});
    });
}

namespace {

// Pushes the in-grid neighbours of (row, col) whose lower bound is within `limit_m`.
template <typename InGrid, typename LowerBound>
void push_neighbours(graph::Frontier& frontier, int32_t row, int32_t col, double limit_m, InGrid&& in_grid,
                     LowerBound&& lower_bound) {
    // Already-visited neighbours may be pushed again; the visit check on pop discards them.
    for (const auto& step : kNeighbourSteps) {
        const int64_t r = static_cast<int64_t>(row) + step[0];
        const int64_t c = static_cast<int64_t>(col) + step[1];
        if (!in_grid(r, c)) continue;
        const double bound = lower_bound(static_cast<int32_t>(r), static_cast<int32_t>(c));
        if (bound <= limit_m) frontier.push({bound, static_cast<int32_t>(r), static_cast<int32_t>(c)});
    }
}

}  // namespace

std::optional<NodeDistance> MappedGraph::find_nearest(NodePredicate accept, double lat, double lon,
                                                      double max_m) const {
    const auto home = home_cell(lat, lon);
    if (!home) return std::nullopt;
    // inside is the distance from the query to the nearest border of its own cell.
    const graph::CellBox box = cell_box(grid_min_lat_, grid_min_lon_, cell_size_deg_, home->row, home->col);
    const double inside =
        graph::dist_query_inside_cell_to_boundary_m(lat, lon, box.lat_lo, box.lat_hi, box.lon_lo, box.lon_hi);

    std::optional<NodeDistance> best;
    scan_cell_nearest(home->row, home->col, accept, best, lat, lon, max_m);
    // Nothing outside the home cell can beat a node nearer than its border.
    if (best && inside > best->distance_m) return best;

    auto in_grid = [this](int64_t r, int64_t c) { return cell_in_grid(r, c); };
    auto lower_bound = [&](int32_t r, int32_t c) { return cell_lower_bound_m(r, c, lat, lon); };
    graph::Frontier frontier;
    // Marks the home cell visited so it is not scanned a second time when reached from a
    // neighbour.
    frontier.visit(home->row, home->col);
    push_neighbours(frontier, home->row, home->col, max_m, in_grid, lower_bound);
    while (!frontier.empty()) {
        const graph::CellLb cell = frontier.pop();
        if (cell.lower_bound_m > max_m) continue;
        // A cell whose bound is not below the current best cannot hold a strictly closer node, and
        // ties keep the first node met anyway.
        if (best && best->distance_m <= cell.lower_bound_m) continue;
        // Visiting happens after the bound tests, so a skipped cell stays unmarked. A later copy
        // of it carries the same bound and is skipped again.
        if (!frontier.visit(cell.row, cell.col)) continue;
        scan_cell_nearest(cell.row, cell.col, accept, best, lat, lon, max_m);
        // Same test as the early return after the home scan, applied once a neighbouring cell has
        // produced a node nearer than the home cell's border.
        if (best && best->distance_m < inside) break;
        push_neighbours(frontier, cell.row, cell.col, max_m, in_grid, lower_bound);
    }
    // Stays empty when no accepted node lies within max_m.
    return best;
}

// Floods outward over every cell whose lower bound is within radius_m, collecting all accepted
// nodes. Each cell is scanned once through the visited set.
std::vector<NodeDistance> MappedGraph::find_within(NodePredicate accept, double lat, double lon,
                                                   double radius_m) const {
    std::vector<NodeDistance> found;
    const auto home = home_cell(lat, lon);
    // A query outside the grid, or on an unsearchable grid, yields an empty vector.
    if (!home) return found;

    auto in_grid = [this](int64_t r, int64_t c) { return cell_in_grid(r, c); };
    auto lower_bound = [&](int32_t r, int32_t c) { return cell_lower_bound_m(r, c, lat, lon); };
    graph::Frontier frontier;
    collect_cell_within(home->row, home->col, accept, found, lat, lon, radius_m);
    frontier.visit(home->row, home->col);
    push_neighbours(frontier, home->row, home->col, radius_m, in_grid, lower_bound);
    while (!frontier.empty()) {
        const graph::CellLb cell = frontier.pop();
        if (cell.lower_bound_m > radius_m) continue;
        if (!frontier.visit(cell.row, cell.col)) continue;
        collect_cell_within(cell.row, cell.col, accept, found, lat, lon, radius_m);
        push_neighbours(frontier, cell.row, cell.col, radius_m, in_grid, lower_bound);
    }
    // A stable sort keeps nodes at equal distance in the order they were collected: the home cell
    // first, then by frontier order.
    std::stable_sort(found.begin(), found.end(),
                     [](const NodeDistance& a, const NodeDistance& b) { return a.distance_m < b.distance_m; });
    return found;
}

}  // namespace tarvel_routing
