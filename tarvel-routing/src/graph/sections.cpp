// The tagged trailing sections: RCSR, MCCM and the string pools, each used only when it is valid.

#include <bit>

#include "graph_opener.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing {

using graph::fits;
using graph::load_at;
using graph::tag_at;

namespace {

// RCSR layout: a 12-byte header (tag, node count, edge count), then node_count+1 u32 offsets, then
// edge_count 8-byte entries. Example: 3 nodes and 5 edges take 16+12+40 = 68 bytes.
uint64_t rcsr_size(uint32_t node_count, uint32_t edge_count) {
    return 16 + 4 * static_cast<uint64_t>(node_count) + 8 * static_cast<uint64_t>(edge_count);
}

// Rounds up to whole bytes: 9 nodes need 2.
uint64_t bitset_bytes(uint32_t node_count) { return (static_cast<uint64_t>(node_count) + 7) / 8; }

// Pins at UINT64_MAX, so an RCSR offset near the top of the range yields a position that fits
// rejects instead of a wrapped small one.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Tag, node count and byte count of an MCCM header at m; the bitset itself may lie beyond the file.
bool mccm_header_well_formed(const unsigned char* data, uint64_t len, uint64_t m, uint32_t node_count) {
    return fits(m, 12, len) && tag_at(data, m, "MCCM") && load_at<uint32_t>(data, m + 4) == node_count &&
           load_at<uint32_t>(data, m + 8) == bitset_bytes(node_count);
}

// Bit n%8 of byte n/8 is node n. The last partial byte is masked to its low `rest` bits. Example:
// 10 nodes count byte 0 fully and byte 1 under mask 0b11.
uint64_t count_members(const unsigned char* bits, uint32_t node_count) {
    uint64_t count = 0;
    const uint64_t full_bytes = node_count / 8;
    for (uint64_t k = 0; k < full_bytes; ++k) count += std::popcount(static_cast<unsigned>(bits[k]));
    if (const uint32_t rest = node_count % 8; rest != 0)
        count += std::popcount(static_cast<unsigned>(bits[full_bytes] & ((1u << rest) - 1)));
    return count;
}

// end is one past the blob, where the next pool may begin.
struct LocatedPool {
    StringPool pool;
    uint64_t end;
};

// A pool at p is valid when its offset array and its whole blob lie inside the file.
std::optional<LocatedPool> locate_pool(const unsigned char* data, uint64_t len, uint64_t p, std::string_view tag) {
    // Pool layout: a 4-byte tag, a u32 count, count+1 u32 offsets whose last entry is the blob
    // length, then the blob. Example: with count 2 the blob starts at p+20.
    if (!fits(p, 8, len) || !tag_at(data, p, tag)) return std::nullopt;
    const uint64_t count = load_at<uint32_t>(data, p + 4);
    const uint64_t offsets_at = p + 8;
    // count fits in 32 bits, so 4 * (count + 1) cannot wrap.
    if (!fits(offsets_at, 4 * (count + 1), len)) return std::nullopt;
    const uint64_t blob_len = load_at<uint32_t>(data, offsets_at + 4 * count);
    const uint64_t blob_at = offsets_at + 4 * (count + 1);
    if (!fits(blob_at, blob_len, len)) return std::nullopt;
    return LocatedPool{{offsets_at, blob_at, static_cast<uint32_t>(count)}, blob_at + blob_len};
}

}  // namespace

// A zero offset means no embedded section, and the reverse adjacency is built. Otherwise the
// section must fit the file, carry the tag, repeat both counts, and end its offset array at
// edge_count.
Result<void> GraphOpener::provide_reverse_adjacency(MappedGraph& g) {
    const uint64_t r = rcsr_offset(g);
    if (r == 0) return build_reverse_adjacency(g);

    const unsigned char* data = g.mapping_.data();
    const uint64_t len = g.mapping_.size();
    const uint64_t n = g.node_count_;
    const bool valid = fits(r, rcsr_size(g.node_count_, g.edge_count_), len) && tag_at(data, r, "RCSR") &&
                       load_at<uint32_t>(data, r + 4) == g.node_count_ &&
                       load_at<uint32_t>(data, r + 8) == g.edge_count_ &&
                       load_at<uint32_t>(data, r + 12 + 4 * n) == g.edge_count_;
    if (!valid) {
        log::warn(kGraphLogTarget,
                  format("V4+ graph: embedded reverse CSR at offset {} invalid; rebuilding from forward CSR", r));
        return build_reverse_adjacency(g);
    }
    g.reverse_offsets_ = data + r + 12;
    // Entries follow the 12-byte header and the n+1 offsets: r + 12 + 4(n+1) = r + 16 + 4n.
    g.reverse_entries_ = data + r + 16 + 4 * n;
    g.reverse_entry_count_ = g.edge_count_;
    g.reverse_mapped_ = true;
    log::info(kGraphLogTarget, format("Reverse CSR: mmap-backed at offset {} (zero-copy, {} edges)", r, g.edge_count_));
    return {};
}

// The MCCM section sits directly after the RCSR region. It exists only from version 5 and only
// with a nonzero RCSR offset.
std::optional<uint64_t> GraphOpener::main_component_offset(const MappedGraph& g) {
    const uint64_t r = rcsr_offset(g);
    if (g.version_ < 5 || r == 0) return std::nullopt;
    return saturating_add(r, rcsr_size(g.node_count_, g.edge_count_));
}

void GraphOpener::provide_main_component(MappedGraph& g, const std::filesystem::path& path) {
    const auto m = main_component_offset(g);
    if (!m) return compute_main_component(g);

    const unsigned char* data = g.mapping_.data();
    const uint64_t len = g.mapping_.size();
    // mccm_header_well_formed checks only the 12-byte header, so the bitset's fit is tested
    // separately here.
    if (!mccm_header_well_formed(data, len, *m, g.node_count_) || !fits(*m + 12, bitset_bytes(g.node_count_), len)) {
        log::warn(kGraphLogTarget, format("V5 graph {}: embedded main SCC at offset {} invalid; computing at open",
                                          path_display(path), *m));
        return compute_main_component(g);
    }
    g.main_bits_ = data + *m + 12;
    g.main_component_mapped_ = true;
    // Counting touches the whole bitset; skip it when nobody sees the line.
    if (log::enabled(log::Level::Info, kGraphLogTarget)) {
        const uint64_t members = count_members(g.main_bits_, g.node_count_);
        log::info(kGraphLogTarget, format("Main SCC: mmap-backed bitset at offset {} — {} nodes ({:.1}%)", *m + 12,
                                          members, graph::percent_of(members, g.node_count_)));
    }
}

// The TREF pool starts right after the MCCM bitset and needs version 6. locate_pool's own bounds
// checks reject a position past the file.
void GraphOpener::locate_string_pools(MappedGraph& g) {
    const auto m = main_component_offset(g);
    if (g.version_ < 6 || !m) return;
    const unsigned char* data = g.mapping_.data();
    const uint64_t len = g.mapping_.size();
    if (!mccm_header_well_formed(data, len, *m, g.node_count_)) return;

    const auto tref = locate_pool(data, len, *m + 12 + bitset_bytes(g.node_count_), "TREF");
    if (!tref) return;
    g.pools_.tref = tref->pool;
    // Version 6 files carry only the TREF pool.
    if (g.version_ < 7) return;

    // Each optional pool is tried where the last valid one ended; a missing one leaves the position.
    uint64_t position = tref->end;
    // Pools are tried in this order. An absent or invalid pool leaves its slot empty, and the next
    // pool is tried at the same position.
    const std::pair<std::string_view, std::optional<StringPool>*> optional_pools[] = {
        {"TNAM", &g.pools_.tnam}, {"TDST", &g.pools_.tdst}, {"TJXR", &g.pools_.tjxr}};
    for (const auto& [tag, slot] : optional_pools) {
        if (const auto pool = locate_pool(data, len, position, tag)) {
            *slot = pool->pool;
            position = pool->end;
        }
    }
}

}  // namespace tarvel_routing
