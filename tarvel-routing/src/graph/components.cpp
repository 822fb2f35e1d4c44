// Structures built at open when the file does not carry them: the reverse adjacency and the
// main strongly connected component.

#include "graph_opener.hpp"
#include "tarvel_routing/support/elapsed.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing {

MappedGraph::BuiltSections& GraphOpener::built_sections(MappedGraph& g) {
    if (!g.built_) g.built_ = std::make_unique<MappedGraph::BuiltSections>();
    return *g.built_;
}

Result<void> GraphOpener::build_reverse_adjacency(MappedGraph& g) {
    log::info(kGraphLogTarget, format("Building reverse adjacency ({} edges)...", g.edge_count_));
    const Instant start = now();
    const uint32_t n = g.node_count_;

    // Counting and filling walk the same clamped ranges and skip the same targets, so the rows
    // always fit. Ranges of a well-formed file cover each edge once; overlapping ranges (falling
    // first_edge values) could list an edge many times over, so they are refused.
    uint64_t listed = 0;
    for (uint32_t s = 0; s < n; ++s) listed += g.out_degree(s);
    if (listed > g.edge_count_)
        return fail(format("Graph file corrupt: outgoing edge ranges overlap ({} edges listed, {} edge records)",
                           listed, g.edge_count_));

    std::vector<uint32_t>& offsets = built_sections(g).reverse_offsets;
    offsets.assign(static_cast<size_t>(n) + 1, 0);
    for (uint32_t s = 0; s < n; ++s)
        for (const uint32_t e : g.out_edges(s))
            if (const uint32_t t = g.edge_target(e); t < n) ++offsets[t + 1];
    for (uint32_t t = 0; t < n; ++t) offsets[t + 1] += offsets[t];

    std::vector<uint32_t>& entries = built_sections(g).reverse_entries;
    entries.resize(2 * static_cast<size_t>(offsets[n]));
    std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
    for (uint32_t s = 0; s < n; ++s) {
        for (const uint32_t e : g.out_edges(s)) {
            const uint32_t t = g.edge_target(e);
            if (t >= n) continue;
            const size_t at = 2 * static_cast<size_t>(cursor[t]++);
            entries[at] = s;
            entries[at + 1] = e;
        }
    }

    g.reverse_offsets_ = reinterpret_cast<const unsigned char*>(offsets.data());
    g.reverse_entries_ = reinterpret_cast<const unsigned char*>(entries.data());
    g.reverse_entry_count_ = offsets[n];
    g.reverse_mapped_ = false;
    log::info(kGraphLogTarget, format("Reverse adjacency built in {:.1}ms", elapsed_ms(start)));
    return {};
}

namespace {

// Breadth-first marking from `seed`; `next` calls its visitor with each neighbour of a node.
template <typename Neighbours>
uint64_t mark_reachable(uint32_t seed, uint32_t node_count, std::vector<unsigned char>& marked,
                        std::vector<uint32_t>& queue, Neighbours&& next) {
    size_t head = 0;
    size_t tail = 0;
    marked[seed] = 1;
    queue[tail++] = seed;
    while (head < tail) {
        const uint32_t u = queue[head++];
        next(u, [&](uint32_t v) {
            if (v < node_count && !marked[v]) {
                marked[v] = 1;
                queue[tail++] = v;
            }
        });
    }
    return tail;
}

}  // namespace

void GraphOpener::compute_main_component(MappedGraph& g) {
    log::info(kGraphLogTarget, "Computing main strongly connected component...");
    const Instant start = now();
    const uint32_t n = g.node_count_;
    std::vector<unsigned char>& bits = built_sections(g).main_bits;
    bits.assign((static_cast<size_t>(n) + 7) / 8, 0);
    g.main_bits_ = bits.data();
    g.main_component_mapped_ = false;

    uint64_t members = 0;
    uint64_t fwd_reach = 0;
    uint64_t bwd_reach = 0;
    if (n > 0) {
        // The node of highest out-degree; among equals the last one.
        uint32_t seed = 0;
        uint32_t best_degree = 0;
        for (uint32_t v = 0; v < n; ++v)
            if (const uint32_t degree = g.out_degree(v); degree >= best_degree) {
                seed = v;
                best_degree = degree;
            }

        std::vector<uint32_t> queue(n);
        std::vector<unsigned char> forward(n, 0);
        std::vector<unsigned char> backward(n, 0);
        fwd_reach = mark_reachable(seed, n, forward, queue, [&](uint32_t u, auto&& visit) {
            for (const uint32_t e : g.out_edges(u)) visit(g.edge_target(e));
        });
        bwd_reach = mark_reachable(seed, n, backward, queue, [&](uint32_t u, auto&& visit) {
            for (const InEdge in : g.in_edges(u)) visit(in.source);
        });
        for (uint32_t v = 0; v < n; ++v) {
            if (forward[v] && backward[v]) {
                bits[v >> 3] |= static_cast<unsigned char>(1u << (v & 7));
                ++members;
            }
        }
    }

    log::info(kGraphLogTarget,
              format("Main SCC: {} nodes ({:.1}%), fwd-reach={}, bwd-reach={}, computed in {:.1}ms", members,
                     graph::percent_of(members, n), fwd_reach, bwd_reach, elapsed_ms(start)));
}

}  // namespace tarvel_routing
