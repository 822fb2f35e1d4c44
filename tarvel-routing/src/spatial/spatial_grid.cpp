#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "tarvel_routing/spatial.hpp"
#include "tarvel_routing/support/geo.hpp"

namespace tarvel_routing::spatial {

namespace {

int64_t saturate_i32(int64_t value) {
    return std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

int32_t ceil_to_i32(double value) { return floor_to_i32(std::ceil(value)); }

// Inclusive range of rows or columns, kept inside the signed 32-bit keys.
struct KeyRange {
    int64_t first = 0;
    int64_t last = 0;
    double size() const { return static_cast<double>(last - first + 1); }
    bool contains(int32_t v) const { return v >= first && v <= last; }
};

KeyRange ring_around(int32_t centre, int32_t extent) {
    const int64_t reach = static_cast<int64_t>(extent) + 1;  // one more ring covers the key rounding
    return {saturate_i32(centre - reach), saturate_i32(centre + reach)};
}

// Columns each side that a point within the radius can lie in. A degree of longitude shrinks with
// cos(latitude), so the ring laid out with 111320 m per degree alone misses nodes away from the
// equator; the exact spherical bound asin(sin δ / cos φ) widens it, and once the circle reaches a
// pole every longitude is covered.
int32_t column_extent(double lat, double radius_m, double cell, int32_t equator_extent) {
    const double delta = radius_m / kEarthRadiusM;
    const double cos_lat = std::cos(lat * kDegToRad);
    double span_deg = 180.0;
    if (delta < std::numbers::pi / 2 && std::sin(delta) < cos_lat)
        span_deg = std::asin(std::sin(delta) / cos_lat) / kDegToRad;
    return std::max(equator_extent, ceil_to_i32(span_deg / cell));
}

// Rows each side: the sphere's metre per degree is a little shorter than 111320 m, which matters
// for radii of many hundred cells.
int32_t row_extent(double radius_m, double cell, int32_t equator_extent) {
    const double span_deg = radius_m / kEarthRadiusM / kDegToRad;
    return std::max(equator_extent, ceil_to_i32(span_deg / cell));
}

}  // namespace

SpatialGrid::CellKey SpatialGrid::cell_key(double lat, double lon) const {
    return {floor_to_i32(lat / cell_size_deg_), floor_to_i32(lon / cell_size_deg_)};
}

std::span<const uint64_t> SpatialGrid::cell(CellKey key) const {
    const auto it = std::lower_bound(cell_keys_.begin(), cell_keys_.end(), key);
    if (it == cell_keys_.end() || *it != key) return {};
    return positions_of(static_cast<size_t>(it - cell_keys_.begin()));
}

SpatialGrid SpatialGrid::build(std::span<const database::NodeData> nodes, double cell_size_deg) {
    SpatialGrid grid;
    grid.cell_size_deg_ = cell_size_deg;
    struct Entry {
        CellKey key;
        uint64_t position;
    };
    std::vector<Entry> entries(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) entries[i] = {grid.cell_key(nodes[i].lat, nodes[i].lon), i};
    // By cell, and within a cell in list order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.key, a.position) < std::tie(b.key, b.position);
    });
    grid.positions_.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i].key != entries[i - 1].key) {
            grid.cell_keys_.push_back(entries[i].key);
            grid.cell_starts_.push_back(i);
        }
        grid.positions_.push_back(entries[i].position);
    }
    grid.cell_starts_.push_back(entries.size());
    return grid;
}

std::vector<PositionDistance> SpatialGrid::find_within(std::span<const database::NodeData> nodes, double lat,
                                                       double lon, double radius_m,
                                                       const std::unordered_set<uint64_t>& routable) const {
    std::vector<PositionDistance> found;
    if (routable.empty()) return found;

    const int32_t r = ceil_to_i32(radius_m / (cell_size_deg_ * kRingMetresPerDegree));
    const CellKey home = cell_key(lat, lon);
    const KeyRange rows = ring_around(home.row, row_extent(radius_m, cell_size_deg_, r));
    const KeyRange cols = ring_around(home.col, column_extent(lat, radius_m, cell_size_deg_, r));

    auto collect = [&](std::span<const uint64_t> positions) {
        for (const uint64_t p : positions) {
            if (p >= nodes.size() || !routable.contains(p)) continue;
            const double d = haversine_m(lat, lon, nodes[p].lat, nodes[p].lon);
            if (d <= radius_m) found.push_back({p, d});
        }
    };

    if (rows.size() * cols.size() <= static_cast<double>(cell_keys_.size())) {
        for (int64_t row = rows.first; row <= rows.last; ++row)
            for (int64_t col = cols.first; col <= cols.last; ++col)
                collect(cell({static_cast<int32_t>(row), static_cast<int32_t>(col)}));
    } else {
        // A ring wider than the grid itself (near the poles, or a huge radius): walk the occupied
        // cells instead, which are in the same row-then-column order.
        for (size_t c = 0; c < cell_keys_.size(); ++c)
            if (rows.contains(cell_keys_[c].row) && cols.contains(cell_keys_[c].col)) collect(positions_of(c));
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const PositionDistance& a, const PositionDistance& b) { return a.distance_m < b.distance_m; });
    return found;
}

}  // namespace tarvel_routing::spatial
