#pragma once
// Writes graph files of every format version (1 to 7) for tests, benchmarks and the demo.
//
// A GraphContent describes a well-formed graph; the writer sorts the edges by source, derives
// first_edge, the grid lists, the reverse adjacency and the main component, and lays out every
// section of the version. Corrupt files come from byte patches applied after writing (offsets from
// plan_graph_layout), truncation and extension. Large graphs are streamed to the file; memory
// stays at a few flat arrays (about 8 bytes per edge and 16 per node besides the GraphContent itself).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel_routing/graph.hpp"

namespace test_support {

struct GraphNode {
    float lat = 0.0f;
    float lon = 0.0f;
    int64_t osm_id = 0;
};

// Flag bits of an edge record.
inline constexpr uint8_t kEdgeToll = 1u << 0;
inline constexpr uint8_t kEdgeElevation = 1u << 3;
inline constexpr uint8_t kEdgeLongLength = 1u << 4;
inline constexpr uint8_t edge_access(uint8_t code) { return static_cast<uint8_t>(code << 5); }

struct GraphEdge {
    uint32_t source = 0;
    uint32_t target = 0;
    uint16_t length = 0;  // decimetres; with kEdgeLongLength an index into the long-edge table
    uint8_t highway = tarvel_routing::graph::kHighwayClassCount;  // no class
    uint8_t maxspeed = 0;
    uint8_t flags = 0;
    uint8_t country = 0;
    uint16_t elev_from_dm = 0;
    uint16_t elev_to_dm = 0;
};

// An explicit grid. The cell lists are derived from the node coordinates with the reader's
// formula unless given; every node must then fall inside the grid.
struct ExplicitGrid {
    float cell_size_deg = 0.01f;
    float min_lat = 0.0f;
    float min_lon = 0.0f;
    uint32_t rows = 1;
    uint32_t cols = 1;
    std::optional<std::vector<uint32_t>> cell_index = std::nullopt;  // rows × cols + 1 entries
    std::optional<std::vector<uint32_t>> cell_nodes = std::nullopt;  // one entry per node
};

struct PoolContent {
    std::string tag;  // four bytes
    std::vector<std::string> entries;
};

// Bytes written over the finished file at an absolute offset (the file grows when needed).
struct Patch {
    uint64_t offset = 0;
    std::string bytes;

    static Patch u8(uint64_t offset, uint8_t value);
    static Patch u16(uint64_t offset, uint16_t value);
    static Patch u32(uint64_t offset, uint32_t value);
    static Patch u64(uint64_t offset, uint64_t value);
    static Patch i64(uint64_t offset, int64_t value);
    static Patch f32(uint64_t offset, float value);
    static Patch text(uint64_t offset, std::string_view bytes);
};

// Offsets of the header fields.
namespace header_field {
inline constexpr uint64_t magic = 0;
inline constexpr uint64_t version = 4;
inline constexpr uint64_t node_count = 8;
inline constexpr uint64_t edge_count = 12;
inline constexpr uint64_t cell_size_deg = 16;
inline constexpr uint64_t grid_min_lat = 20;
inline constexpr uint64_t grid_min_lon = 24;
inline constexpr uint64_t grid_rows = 28;
inline constexpr uint64_t grid_cols = 32;
inline constexpr uint64_t length_table_len = 36;
inline constexpr uint64_t restriction_payload_offset = 40;
inline constexpr uint64_t restriction_pair_count = 48;
inline constexpr uint64_t osm_triple_count = 52;
inline constexpr uint64_t rcsr_offset = 56;
}  // namespace header_field

struct GraphContent {
    uint32_t version = 7;
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;  // any order; written grouped by source, stable

    float cell_size_deg = 0.01f;  // of the derived grid
    std::optional<ExplicitGrid> grid = std::nullopt;
    std::vector<float> long_lengths;

    // Versions 3 and up; written in this order.
    std::vector<tarvel_routing::RestrictionPair> restriction_pairs;
    std::vector<tarvel_routing::OsmTriple> osm_triples;

    bool with_rcsr = true;  // versions 4 and up; without it the header's rcsr_offset is 0
    bool with_mccm = true;  // versions 5 and up
    // Main-component members, one flag per node; by default the strongly connected component of
    // the node of highest out-degree (the last among equals), as readers compute it.
    std::optional<std::vector<bool>> main_component = std::nullopt;
    // Versions 6 and 7, written in this order after the MCCM bitset; by default TREF (version 6)
    // or TREF, TNAM, TDST and TJXR (version 7), each with a few entries.
    std::optional<std::vector<PoolContent>> pools = std::nullopt;

    std::vector<Patch> patches;
    std::optional<uint64_t> truncate_to = std::nullopt;  // applied after the patches
    uint64_t extend_by = 0;                              // zero bytes appended last
};

struct PoolLayout {
    std::string tag;
    uint64_t offset = 0;
    uint32_t count = 0;
    uint64_t blob_offset = 0;
};

struct GraphLayout {
    uint32_t node_size = 0;
    uint32_t edge_size = 0;
    float cell_size_deg = 0.0f;
    float grid_min_lat = 0.0f;
    float grid_min_lon = 0.0f;
    uint32_t grid_rows = 0;
    uint32_t grid_cols = 0;

    uint64_t nodes = 0;
    uint64_t osm_ids = 0;
    uint64_t edges = 0;
    uint64_t cell_index = 0;
    uint64_t cell_nodes = 0;
    uint64_t long_lengths = 0;
    uint64_t base_file_end = 0;
    uint64_t restrictions = 0;  // 0: none
    uint64_t rcsr = 0;          // 0: none
    uint64_t mccm = 0;          // 0: none
    std::vector<PoolLayout> pools;
    uint64_t written_size = 0;  // before patches, truncation and extension

    uint64_t node_record(uint64_t n) const { return nodes + n * node_size; }
    uint64_t edge_record(uint64_t i) const { return edges + i * edge_size; }
    uint64_t rcsr_row_offset(uint64_t n) const { return rcsr + 12 + 4 * n; }
};

// The layout that writing `content` produces (patches, truncation and extension aside).
GraphLayout plan_graph_layout(const GraphContent& content);

// Writes the file and returns its layout. Throws std::invalid_argument for content that names
// nodes that do not exist or puts a node outside an explicit grid, std::runtime_error on I/O errors.
GraphLayout write_graph_file(const std::filesystem::path& path, const GraphContent& content);

// The same file as bytes in memory (for small graphs).
std::string graph_file_bytes(const GraphContent& content);

}  // namespace test_support
