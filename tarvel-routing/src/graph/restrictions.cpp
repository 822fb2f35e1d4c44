// The turn-restriction payload: a defective payload loads partly or not at all, with a warning.

#include "graph_opener.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing {

using graph::load_at;

// Files before version 3 have no payload. The payload offset comes from header byte 40, and the
// expected pair and triple counts from bytes 48 and 52.
void GraphOpener::load_restrictions(MappedGraph& g, const std::filesystem::path& path) {
    if (g.version_ < 3) return;
    const unsigned char* data = g.mapping_.data();
    const uint64_t len = g.mapping_.size();
    const uint64_t off = load_at<uint64_t>(data, 40);
    const uint32_t header_pairs = load_at<uint32_t>(data, 48);
    const uint32_t header_triples = load_at<uint32_t>(data, 52);
    const std::string shown = path_display(path);

    // A payload offset inside the base regions or at or past the end of the file loads nothing.
    if (off < g.base_file_end_ || off >= len) {
        log::warn(
            kGraphLogTarget,
            format("V3 graph {}: restriction_payload_offset {} invalid (base_file_end={}, len={}); header lists {} "
                   "pairs + {} triples — turn restrictions were NOT loaded (routing behaves like unrestricted)",
                   shown, off, g.base_file_end_, len, header_pairs, header_triples));
        return;
    }

    // off < len, so none of these sums can wrap.
    if (off + 4 <= len) {
        const uint64_t pair_count = load_at<uint32_t>(data, off);
        uint64_t cur = off + 4;
        // pair_count is at most 2^32-1, so 8 * pair_count stays below 2^35 and off plus it cannot
        // wrap.
        const uint64_t pair_bytes = 8 * pair_count;
        if (cur + pair_bytes > len) {
            log::warn(kGraphLogTarget,
                      format("V3 graph {}: restriction pairs truncated at offset {} (expected {} bytes past count)",
                             shown, cur, pair_bytes));
        } else {
            g.restriction_pairs_.resize(pair_count);
            for (uint64_t k = 0; k < pair_count; ++k)
                g.restriction_pairs_[k] = {load_at<uint32_t>(data, cur + 8 * k),
                                           load_at<uint32_t>(data, cur + 8 * k + 4)};
        }
        // cur advances past the declared pairs even when they were truncated, so the triple count
        // is looked for beyond them. Example: len 100, off 90, 5 pairs gives cur 134, and the
        // triples are skipped.
        cur += pair_bytes;

        if (cur + 4 <= len) {
            const uint64_t triple_count = load_at<uint32_t>(data, cur);
            cur += 4;
            const uint64_t triple_bytes = 24 * triple_count;
            if (cur + triple_bytes > len) {
                log::warn(
                    kGraphLogTarget,
                    format("V3 graph {}: restriction triples truncated at offset {} (expected {} bytes past count)",
                           shown, cur, triple_bytes));
            } else {
                g.osm_triples_.resize(triple_count);
                for (uint64_t k = 0; k < triple_count; ++k) {
                    const uint64_t at = cur + 24 * k;
                    g.osm_triples_[k] = {load_at<int64_t>(data, at), load_at<int64_t>(data, at + 8),
                                         load_at<int64_t>(data, at + 16)};
                }
            }
        }
    }

    // Also fires after any truncation above, since the loaded counts then fall short of the
    // header's.
    if (g.restriction_pairs_.size() != header_pairs || g.osm_triples_.size() != header_triples)
        log::warn(
            kGraphLogTarget,
            format("V3 graph {}: restriction payload/header mismatch — loaded {} pairs + {} triples vs header {} + "
                   "{} (file may be corrupt or from an incompatible writer)",
                   shown, g.restriction_pairs_.size(), g.osm_triples_.size(), header_pairs, header_triples));
}

}  // namespace tarvel_routing
