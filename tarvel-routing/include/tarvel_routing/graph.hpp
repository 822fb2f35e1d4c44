#pragma once
// The binary road graph file, mapped read-only and read in place.
//
// All accessors are total: any index is safe to pass. Indexes read from the file (edge targets,
// reverse entries) may still name nodes or edges that do not exist in a corrupt file, so a caller
// that indexes its own arrays with them checks them against node_count() / edge_count() first.
// Out-of-range nodes read as NaN coordinates, OSM id 0, no edges and outside the main component;
// an out-of-range edge reads as an EdgeView with target kNoNode.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarvel_routing/road_codes.hpp"
#include "tarvel_routing/support/error.hpp"

static_assert(std::endian::native == std::endian::little, "the graph file is little-endian and read in place");

namespace tarvel_routing {

namespace graph {

inline constexpr uint64_t kHeaderSize = 64;
inline constexpr uint32_t kNoNode = std::numeric_limits<uint32_t>::max();

// Class and country codes decode through the shared tables of road_codes.hpp.
inline constexpr uint8_t kHighwayClassCount = road_codes::kNoRoadClass;

// Distance from a query inside a cell box to the nearest point of the box's border: no node of
// another cell can be closer. The box edges are given smaller first.
double dist_query_inside_cell_to_boundary_m(double lat, double lon, double lat_lo, double lat_hi, double lon_lo,
                                            double lon_hi);

// A read-only mapping of a whole file, released on destruction.
class FileMapping {
public:
    FileMapping() = default;
    FileMapping(const unsigned char* data, uint64_t size) : data_(data), size_(size) {}
    FileMapping(FileMapping&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    FileMapping& operator=(FileMapping&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping() { reset(); }

    const unsigned char* data() const { return data_; }
    uint64_t size() const { return size_; }

private:
    void reset();
    const unsigned char* data_ = nullptr;
    uint64_t size_ = 0;
};

// One entry of the nearest-node frontier; ordered by bound (IEEE total order), then row, then column.
struct CellLb {
    double lower_bound_m = 0.0;
    int32_t row = 0;
    int32_t col = 0;
};
bool operator<(const CellLb& a, const CellLb& b);

}  // namespace graph

// One decoded edge record.
struct EdgeView {
    std::optional<std::string_view> highway = std::nullopt;  // OSM highway value of the road class
    std::optional<std::string_view> country = std::nullopt;  // ISO 3166-1 alpha-2 code
    uint32_t target = graph::kNoNode;
    float length_m = 0.0f;
    float elev_from_m = 0.0f;
    float elev_to_m = 0.0f;
    uint8_t maxspeed = 0;  // km/h, 0 = none
    uint8_t access_code = 0;
    bool toll = false;
    bool has_elevation = false;
    // The raw codes behind `highway` and `country`, for lookup tables indexed by code.
    uint8_t highway_code = graph::kHighwayClassCount;
    uint8_t country_code = 0;
};

struct NodeLatLon {
    float lat = 0.0f;
    float lon = 0.0f;
};

// One entry of the reverse adjacency: the edge `edge` leads from `source` into the row's node.
struct InEdge {
    uint32_t source = 0;
    uint32_t edge = 0;
    bool operator==(const InEdge&) const = default;
};

struct RestrictionPair {
    uint32_t from_edge = 0;
    uint32_t to_edge = 0;
    auto operator<=>(const RestrictionPair&) const = default;
};

struct OsmTriple {
    int64_t from = 0;
    int64_t via = 0;
    int64_t to = 0;
    auto operator<=>(const OsmTriple&) const = default;
};

// Where a string pool lies in the file; its entries are the graph builder's business.
struct StringPool {
    uint64_t offsets_offset = 0;
    uint64_t blob_offset = 0;
    uint32_t count = 0;
    bool operator==(const StringPool&) const = default;
};

struct StringPools {
    std::optional<StringPool> tref;
    std::optional<StringPool> tnam;
    std::optional<StringPool> tdst;
    std::optional<StringPool> tjxr;
};

struct NodeDistance {
    uint32_t node = 0;
    double distance_m = 0.0;
    bool operator==(const NodeDistance&) const = default;
};

// A contiguous range of edge indexes.
class EdgeRange {
public:
    class iterator {
    public:
        using value_type = uint32_t;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(uint32_t i) : i_(i) {}
        uint32_t operator*() const { return i_; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const iterator&) const = default;

    private:
        uint32_t i_ = 0;
    };

    EdgeRange() = default;
    EdgeRange(uint32_t first, uint32_t last) : first_(first), last_(last) {}
    iterator begin() const { return iterator(first_); }
    iterator end() const { return iterator(last_); }
    uint32_t first() const { return first_; }
    uint32_t last() const { return last_; }  // exclusive
    uint32_t size() const { return last_ - first_; }
    bool empty() const { return first_ == last_; }

private:
    uint32_t first_ = 0;
    uint32_t last_ = 0;
};

// A row of the reverse adjacency, read in place from packed (source, edge) pairs.
class InEdgeRange {
public:
    class iterator {
    public:
        using value_type = InEdge;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const unsigned char* p) : p_(p) {}
        InEdge operator*() const {
            InEdge e;
            std::memcpy(&e.source, p_, 4);
            std::memcpy(&e.edge, p_ + 4, 4);
            return e;
        }
        iterator& operator++() {
            p_ += 8;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            p_ += 8;
            return old;
        }
        bool operator==(const iterator&) const = default;

    private:
        const unsigned char* p_ = nullptr;
    };

    InEdgeRange() = default;
    InEdgeRange(const unsigned char* entries, uint32_t count, uint32_t first_index = 0)
        : entries_(entries), count_(count), first_index_(first_index) {}
    iterator begin() const { return iterator(entries_); }
    iterator end() const { return iterator(entries_ + 8 * static_cast<size_t>(count_)); }
    uint32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    InEdge operator[](uint32_t k) const { return *iterator(entries_ + 8 * static_cast<size_t>(k)); }
    // The position of the first entry among all reverse entries of the graph.
    uint32_t first_index() const { return first_index_; }

private:
    const unsigned char* entries_ = nullptr;
    uint32_t count_ = 0;
    uint32_t first_index_ = 0;
};

// A non-owning reference to a node predicate; the callable must outlive the call it is passed to.
class NodePredicate {
public:
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, NodePredicate> && std::is_invocable_r_v<bool, const F&, uint32_t>)
        NodePredicate(const F& f)  // NOLINT: implicit on purpose, lambdas are passed directly
        : object_(&f), call_([](const void* object, uint32_t node) {
              return static_cast<bool>((*static_cast<const F*>(object))(node));
          }) {}
    bool operator()(uint32_t node) const { return call_(object_, node); }

private:
    const void* object_;
    bool (*call_)(const void*, uint32_t);
};

class MappedGraph {
public:
    static Result<MappedGraph> open(const std::filesystem::path& path);

    MappedGraph(MappedGraph&&) noexcept = default;
    MappedGraph& operator=(MappedGraph&&) noexcept = default;

    // Header values.
    uint32_t version() const { return version_; }
    uint32_t node_count() const { return node_count_; }
    uint32_t edge_count() const { return edge_count_; }
    float cell_size_deg() const { return cell_size_deg_; }
    float grid_min_lat() const { return grid_min_lat_; }
    float grid_min_lon() const { return grid_min_lon_; }
    uint32_t grid_rows() const { return grid_rows_; }
    uint32_t grid_cols() const { return grid_cols_; }
    uint32_t length_table_len() const { return length_table_len_; }
    uint32_t node_record_size() const { return node_size_; }
    uint32_t edge_record_size() const { return edge_size_; }
    uint64_t file_len() const { return mapping_.size(); }
    // End of the last body region; trailing sections lie beyond it.
    uint64_t base_file_end() const { return base_file_end_; }
    // Tells apart the graphs opened in this process, even one opened where a closed one lived, so
    // that a cache filled from one graph is never taken for another's.
    uint64_t serial() const { return serial_; }
    uint32_t reverse_entry_count() const { return reverse_entry_count_; }

    NodeLatLon node_lat_lon(uint32_t n) const {
        if (n >= node_count_) return {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
        const unsigned char* rec = nodes_ + static_cast<size_t>(n) * node_size_;
        return {load<float>(rec), load<float>(rec + 4)};
    }

    int64_t osm_id(uint32_t n) const {
        return n < node_count_ ? load<int64_t>(osm_ids_ + 8 * static_cast<size_t>(n)) : 0;
    }

    // The raw first-edge field of node n; the edge count stands in from node_count() on.
    uint32_t first_edge(uint32_t n) const {
        return n < node_count_ ? load<uint32_t>(nodes_ + static_cast<size_t>(n) * node_size_ + 8) : edge_count_;
    }

    // Edges from first_edge(n) to first_edge(n + 1), clamped to the edge records; empty when the
    // end is not above the start.
    EdgeRange out_edges(uint32_t n) const {
        if (n >= node_count_) return {};
        const uint32_t last = std::min(first_edge(n + 1), edge_count_);
        const uint32_t first = std::min(first_edge(n), last);
        return {first, last};
    }
    uint32_t out_degree(uint32_t n) const { return out_edges(n).size(); }

    InEdgeRange in_edges(uint32_t n) const {
        if (n >= node_count_) return {};
        const uint32_t last =
            std::min(load<uint32_t>(reverse_offsets_ + 4 * (static_cast<size_t>(n) + 1)), reverse_entry_count_);
        const uint32_t first = std::min(load<uint32_t>(reverse_offsets_ + 4 * static_cast<size_t>(n)), last);
        return {reverse_entries_ + 8 * static_cast<size_t>(first), last - first, first};
    }
    uint32_t in_degree(uint32_t n) const { return in_edges(n).size(); }

    bool in_main_component(uint32_t n) const { return n < node_count_ && ((main_bits_[n >> 3] >> (n & 7)) & 1) != 0; }

    // In the main component, with at least one outgoing and one incoming edge.
    bool is_routable(uint32_t n) const { return in_main_component(n) && out_degree(n) >= 1 && in_degree(n) >= 1; }

    // Cache hints for a search that will soon read node n's record (coordinates, first edge), its
    // reverse offsets, the first of its edge records or reverse entries, or edge record i.
    // Out-of-range indices are ignored.
    void prefetch_node(uint32_t n) const {
        if (n < node_count_) __builtin_prefetch(nodes_ + static_cast<size_t>(n) * node_size_);
    }
    void prefetch_in_offsets(uint32_t n) const {
        if (n < node_count_) __builtin_prefetch(reverse_offsets_ + 4 * static_cast<size_t>(n));
    }
    void prefetch_out_edges(uint32_t n) const { prefetch_edge(first_edge(n)); }
    void prefetch_in_entries(uint32_t n) const {
        if (n >= node_count_) return;
        const uint32_t first = load<uint32_t>(reverse_offsets_ + 4 * static_cast<size_t>(n));
        if (first < reverse_entry_count_) __builtin_prefetch(reverse_entries_ + 8 * static_cast<size_t>(first));
    }
    void prefetch_edge(uint32_t i) const {
        if (i < edge_count_) __builtin_prefetch(edges_ + static_cast<size_t>(i) * edge_size_);
    }

    // The raw target field of edge i, without decoding the rest of the record.
    uint32_t edge_target(uint32_t i) const {
        return i < edge_count_ ? load<uint32_t>(edges_ + static_cast<size_t>(i) * edge_size_) : graph::kNoNode;
    }

    // The coded fields of edge i; a default record (target kNoNode) for an index outside the file.
    CodedEdge coded_edge(uint32_t i) const {
        CodedEdge coded;
        if (i >= edge_count_) return coded;
        const unsigned char* rec = edges_ + static_cast<size_t>(i) * edge_size_;
        const uint16_t length_field = load<uint16_t>(rec + 4);
        const uint8_t flags = rec[8];
        coded.target = load<uint32_t>(rec);
        if (flags & kFlagLongLength)
            coded.length_m = length_field < length_table_len_
                                 ? load<float>(long_lengths_ + 4 * static_cast<size_t>(length_field))
                                 : 0.0f;
        else
            coded.length_m = static_cast<float>(length_field) / 10.0f;
        coded.elev_from_m = static_cast<float>(load<uint16_t>(rec + 10)) / 10.0f;
        coded.elev_to_m = static_cast<float>(load<uint16_t>(rec + 12)) / 10.0f;
        coded.has_elevation = (flags & kFlagElevation) != 0;
        if (slope_lengths_ && coded.has_elevation) {
            const float rise = coded.elev_to_m - coded.elev_from_m;
            const double flat = coded.length_m;
            const double up = rise;
            coded.length_m = static_cast<float>(std::sqrt(flat * flat + up * up));
        }
        coded.highway_code = rec[6];
        coded.maxspeed = rec[7];
        coded.country_code = rec[9];
        coded.toll = (flags & kFlagToll) != 0;
        coded.access_code = static_cast<uint8_t>(flags >> 5);
        return coded;
    }

    EdgeView edge(uint32_t i) const {
        EdgeView view;
        if (i >= edge_count_) return view;
        const CodedEdge coded = coded_edge(i);
        view.target = coded.target;
        view.length_m = coded.length_m;
        view.elev_from_m = coded.elev_from_m;
        view.elev_to_m = coded.elev_to_m;
        view.has_elevation = coded.has_elevation;
        view.highway_code = coded.highway_code;
        view.highway = road_codes::road_class_name(coded.highway_code);
        view.maxspeed = coded.maxspeed;
        view.country_code = coded.country_code;
        view.country = road_codes::country_name(coded.country_code);
        view.toll = coded.toll;
        view.access_code = coded.access_code;
        return view;
    }

    // The edge index of the first incoming edge of n whose source has OSM id `osm`.
    std::optional<uint32_t> incoming_edge_idx_from_source_osm(uint32_t n, int64_t osm) const {
        for (const InEdge in : in_edges(n))
            if (in.source < node_count_ && osm_id(in.source) == osm) return in.edge;
        return std::nullopt;
    }

    // Turn restrictions, sorted for binary search.
    const std::vector<RestrictionPair>& restriction_pairs() const { return restriction_pairs_; }
    const std::vector<OsmTriple>& osm_triples() const { return osm_triples_; }

    // Whether the reverse adjacency and the main component are read from the file's own sections.
    bool reverse_is_mapped() const { return reverse_mapped_; }
    bool main_component_is_mapped() const { return main_component_mapped_; }
    const StringPools& string_pools() const { return pools_; }

    // Nearest-node searches over the file's grid.
    std::optional<NodeDistance> find_nearest(NodePredicate accept, double lat, double lon, double max_m) const;
    std::vector<NodeDistance> find_within(NodePredicate accept, double lat, double lon, double radius_m) const;
    void scan_cell_nearest(int32_t row, int32_t col, NodePredicate accept, std::optional<NodeDistance>& best,
                           double lat, double lon, double max_m) const;
    void collect_cell_within(int32_t row, int32_t col, NodePredicate accept, std::vector<NodeDistance>& out, double lat,
                             double lon, double radius_m) const;

private:
    static constexpr uint8_t kFlagToll = 1u << 0;
    static constexpr uint8_t kFlagElevation = 1u << 3;
    static constexpr uint8_t kFlagLongLength = 1u << 4;

    template <typename T>
    static T load(const unsigned char* p) {
        T value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }

    MappedGraph() = default;
    friend class GraphOpener;

    struct HomeCell;
    std::optional<HomeCell> home_cell(double lat, double lon) const;
    bool cell_in_grid(int64_t row, int64_t col) const;
    double cell_lower_bound_m(int32_t row, int32_t col, double lat, double lon) const;
    // Visits the valid node indexes of one cell in stored order.
    template <typename Visit>
    void for_each_cell_node(int32_t row, int32_t col, Visit&& visit) const;

    graph::FileMapping mapping_;
    uint64_t serial_ = 0;

    uint32_t version_ = 0;
    uint32_t node_count_ = 0;
    uint32_t edge_count_ = 0;
    float cell_size_deg_ = 0.0f;
    float grid_min_lat_ = 0.0f;
    float grid_min_lon_ = 0.0f;
    uint32_t grid_rows_ = 0;
    uint32_t grid_cols_ = 0;
    uint32_t length_table_len_ = 0;
    uint32_t node_size_ = 0;
    uint32_t edge_size_ = 0;
    bool slope_lengths_ = false;
    bool grid_searchable_ = false;
    uint64_t base_file_end_ = 0;

    // Body regions inside the mapping.
    const unsigned char* nodes_ = nullptr;
    const unsigned char* osm_ids_ = nullptr;
    const unsigned char* edges_ = nullptr;
    const unsigned char* cell_index_ = nullptr;
    const unsigned char* cell_nodes_ = nullptr;
    const unsigned char* long_lengths_ = nullptr;

    std::vector<RestrictionPair> restriction_pairs_;
    std::vector<OsmTriple> osm_triples_;

    // Reverse adjacency: N + 1 row offsets and packed (source, edge) entries, either inside the
    // mapping or in built_.
    const unsigned char* reverse_offsets_ = nullptr;
    const unsigned char* reverse_entries_ = nullptr;
    uint32_t reverse_entry_count_ = 0;
    bool reverse_mapped_ = false;

    // Main component as a bitset, bit n % 8 of byte n / 8: the file's or one in built_.
    const unsigned char* main_bits_ = nullptr;
    bool main_component_mapped_ = false;

    // What open() builds for a file that lacks it. The pointers above may point into these arrays,
    // so they live in a heap block of their own that a move of the graph hands over untouched.
    struct BuiltSections {
        std::vector<uint32_t> reverse_offsets;
        std::vector<uint32_t> reverse_entries;
        std::vector<unsigned char> main_bits;
    };
    std::unique_ptr<BuiltSections> built_;  // none while the file carries everything

    StringPools pools_;
};

}  // namespace tarvel_routing
