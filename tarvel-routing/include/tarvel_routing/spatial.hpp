#pragma once
// The hash grid over database node rows, measured with the great-circle distance of support/geo.hpp.

#include <cstdint>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/support/flat_hash_map.hpp"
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
    };

    static SpatialGrid build(std::span<const database::NodeData> nodes, double cell_size_deg);

    // The routable positions within `radius_m` of the point, nearest first; equal distances keep
    // row, column and list order. `nodes` must be the list the grid was built from.
    std::vector<PositionDistance> find_within(std::span<const database::NodeData> nodes, double lat, double lon,
                                              double radius_m, const std::unordered_set<uint64_t>& routable) const;

    CellKey cell_key(double lat, double lon) const;
    double cell_size_deg() const { return cell_size_deg_; }
    // The positions of one cell, or nullptr when the cell holds no node.
    const std::vector<uint64_t>* cell(CellKey key) const;

private:
    struct KeyHash {
        uint64_t operator()(const CellKey& key) const {
            return mix64((static_cast<uint64_t>(static_cast<uint32_t>(key.row)) << 32) |
                         static_cast<uint32_t>(key.col));
        }
    };

    // Cell i has key cell_keys_[i] and positions cell_positions_[i]; cells are numbered in the
    // order their first node appears.
    FlatHashMap<CellKey, size_t, KeyHash> cell_index_;
    std::vector<CellKey> cell_keys_;
    std::vector<std::vector<uint64_t>> cell_positions_;
    double cell_size_deg_ = 0.0;
};

}  // namespace tarvel_routing::spatial
