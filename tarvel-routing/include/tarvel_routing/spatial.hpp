#pragma once
// The grid over database node rows, measured with the great-circle distance of support/geo.hpp.

#include <cstdint>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/support/geo.hpp"

namespace tarvel_routing::spatial {

// Metres per degree that the search ring of SpatialGrid::find_within is laid out with.
inline constexpr double kRingMetresPerDegree = 111320.0;

// A node list position with its distance from a query point.
struct PositionDistance {
    uint64_t position = 0;
    double distance_m = 0.0;
    bool operator==(const PositionDistance&) const = default;
};

// Cells of `cell_size_deg` degrees keyed by (row, column) from the equator and the prime meridian,
// each listing the positions of its nodes in the order of the node list it was built from.
class SpatialGrid {
public:
    struct CellKey {
        int32_t row = 0;
        int32_t col = 0;
        bool operator==(const CellKey&) const = default;
        auto operator<=>(const CellKey&) const = default;
    };

    static SpatialGrid build(std::span<const database::NodeData> nodes, double cell_size_deg);

    // The routable positions within `radius_m` of the point, nearest first; equal distances keep
    // row, column and list order. `nodes` must be the list the grid was built from.
    std::vector<PositionDistance> find_within(std::span<const database::NodeData> nodes, double lat, double lon,
                                              double radius_m, const std::unordered_set<uint64_t>& routable) const;

    CellKey cell_key(double lat, double lon) const;
    double cell_size_deg() const { return cell_size_deg_; }
    // The positions of one cell; empty when the cell holds no node.
    std::span<const uint64_t> cell(CellKey key) const;

private:
    // The occupied cells in (row, column) order, each with the start of its positions; as good as
    // one cell per node on a road network, so a few flat arrays instead of a table per cell.
    std::vector<CellKey> cell_keys_;
    std::vector<size_t> cell_starts_;  // one more than cells: the end of the last
    std::vector<uint64_t> positions_;
    double cell_size_deg_ = 0.0;

    std::span<const uint64_t> positions_of(size_t cell) const {
        return std::span(positions_).subspan(cell_starts_[cell], cell_starts_[cell + 1] - cell_starts_[cell]);
    }
};

}  // namespace tarvel_routing::spatial
