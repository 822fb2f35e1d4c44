#pragma once
// The steps of MappedGraph::open, shared by the graph module's sources.

#include <cstring>
#include <filesystem>
#include <string_view>

#include "tarvel_routing/graph.hpp"

namespace tarvel_routing {

inline constexpr std::string_view kGraphLogTarget = "tarvel_routing::graph";

class GraphOpener {
public:
    static Result<MappedGraph> open(const std::filesystem::path& path);

private:
    static Result<void> read_header(MappedGraph& g);
    static void load_restrictions(MappedGraph& g, const std::filesystem::path& path);
    static Result<void> provide_reverse_adjacency(MappedGraph& g);
    static Result<void> build_reverse_adjacency(MappedGraph& g);
    static void provide_main_component(MappedGraph& g, const std::filesystem::path& path);
    static void compute_main_component(MappedGraph& g);
    static void locate_string_pools(MappedGraph& g);
    static MappedGraph::BuiltSections& built_sections(MappedGraph& g);

    // Offset of the MCCM section, or nothing for a file that has none to look for.
    static std::optional<uint64_t> main_component_offset(const MappedGraph& g);
    // The RCSR offset of versions 4 and up; 0 for none.
    static uint64_t rcsr_offset(const MappedGraph& g);
};

namespace graph {

template <typename T>
T load_at(const unsigned char* data, uint64_t offset) {
    T value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

inline bool tag_at(const unsigned char* data, uint64_t offset, std::string_view tag) {
    return std::memcmp(data + offset, tag.data(), tag.size()) == 0;
}

// True when [offset, offset + size) lies inside a file of `len` bytes; safe against overflow.
inline bool fits(uint64_t offset, uint64_t size, uint64_t len) { return offset <= len && size <= len - offset; }

// Share of the nodes in percent; an empty graph has a share of 0.
inline double percent_of(uint64_t count, uint32_t node_count) {
    return node_count == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(node_count) * 100.0;
}

}  // namespace graph

}  // namespace tarvel_routing
