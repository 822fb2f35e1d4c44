// Opening a graph file: mapping, header and size checks, and the order of the later steps.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

#include "graph_opener.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"
#include "tarvel_routing/support/system_file.hpp"

namespace tarvel_routing {

namespace graph {

// After the first call data_ is null, so a second call only clears the fields again.
void FileMapping::reset() {
    if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace graph

namespace {

using graph::load_at;

// Maps the whole file read-only; an empty file gives an empty mapping.
Result<graph::FileMapping> map_whole_file(const std::filesystem::path& path) {
    const FileDescriptor fd =
        TRASSEL_TRY_CONTEXT(format("Failed to open graph file: {}", path_display(path)),
                            FileDescriptor::open_for_reading(path));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(os_error(errno).context("Failed to memory-map graph file"));
    // Directories, devices, pipes and other non-regular files are rejected with ENODEV.
    if (!S_ISREG(info.st_mode)) return fail(os_error(ENODEV).context("Failed to memory-map graph file"));
    const auto len = static_cast<uint64_t>(info.st_size);
    // mmap rejects a zero length, so an empty file gets an empty mapping, which read_header then
    // refuses as too small.
    if (len == 0) return graph::FileMapping();
    // A POSIX mapping stays valid after its descriptor is closed, so the mapping outlives fd.
    void* data = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) return fail(os_error(errno).context("Failed to memory-map graph file"));
    return graph::FileMapping(static_cast<const unsigned char*>(data), len);
}

struct RecordSizes {
    uint32_t node;
    uint32_t edge;
};

// Every version other than 6 and 7 uses the smallest record sizes.
RecordSizes record_sizes(uint32_t version) {
    if (version == 6) return {16, 18};
    if (version == 7) return {20, 32};
    return {12, 14};
}

// Decimal text of a 128-bit value: region sizes of a corrupt header can exceed 64 bits.
std::string to_decimal(unsigned __int128 value) {
    std::string digits;
    do {
        // Digits are produced least significant first and inserted at the front. Example: 205
        // builds "5", "05", "205". The do-while gives "0" for zero.
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace

Result<void> GraphOpener::read_header(MappedGraph& g) {
    const unsigned char* data = g.mapping_.data();
    const uint64_t len = g.mapping_.size();
    // Checks run in order: size, then magic, then version. Each later check reads only bytes the
    // earlier ones proved present.
    if (len < graph::kHeaderSize) return fail(format("Graph file too small for header ({} bytes)", len));
    if (!graph::tag_at(data, 0, "TRVL"))
        return fail(format("Invalid magic bytes: [{}, {}, {}, {}]", data[0], data[1], data[2], data[3]));
    g.version_ = load_at<uint32_t>(data, 4);
    if (g.version_ < 1 || g.version_ > 7)
        return fail(format("Unsupported graph format version: {} (expected 1–7)", g.version_));

    g.node_count_ = load_at<uint32_t>(data, 8);
    g.edge_count_ = load_at<uint32_t>(data, 12);
    g.cell_size_deg_ = load_at<float>(data, 16);
    g.grid_min_lat_ = load_at<float>(data, 20);
    g.grid_min_lon_ = load_at<float>(data, 24);
    g.grid_rows_ = load_at<uint32_t>(data, 28);
    g.grid_cols_ = load_at<uint32_t>(data, 32);
    g.length_table_len_ = load_at<uint32_t>(data, 36);
    const RecordSizes sizes = record_sizes(g.version_);
    g.node_size_ = sizes.node;
    g.edge_size_ = sizes.edge;
    g.slope_lengths_ = g.version_ == 1;
    // A false value makes home_cell return nothing, so nearest searches on this graph find
    // nothing.
    g.grid_searchable_ = std::isfinite(g.cell_size_deg_) && g.cell_size_deg_ != 0.0f &&
                         std::isfinite(g.grid_min_lat_) && std::isfinite(g.grid_min_lon_);

    // 128-bit sums: a header whose region sizes wrap 64 bits must read as too large, never as small.
    using u128 = unsigned __int128;
    const u128 n = g.node_count_;
    const u128 cells = static_cast<u128>(g.grid_rows_) * g.grid_cols_;
    const u128 nodes_at = graph::kHeaderSize;
    // Regions follow the header in this order: nodes, 8-byte OSM ids per node, edges, rows*cols+1
    // cell offsets, one cell entry per node, then the length table. Example: version 7 with 2
    // nodes, 3 edges, a 1x1 grid and no table ends 168 bytes past the header.
    const u128 osm_ids_at = nodes_at + n * sizes.node;
    const u128 edges_at = osm_ids_at + 8 * n;
    const u128 cell_index_at = edges_at + static_cast<u128>(g.edge_count_) * sizes.edge;
    const u128 cell_nodes_at = cell_index_at + 4 * (cells + 1);
    const u128 long_lengths_at = cell_nodes_at + 4 * n;
    const u128 base_file_end = long_lengths_at + 4 * static_cast<u128>(g.length_table_len_);
    // Bytes past base_file_end are left to the restriction payload and the tagged sections.
    if (len < base_file_end)
        return fail(format("Graph file truncated: {} bytes, expected at least {}", len, to_decimal(base_file_end)));

    // Every region now lies inside the mapping.
    g.nodes_ = data + static_cast<uint64_t>(nodes_at);
    g.osm_ids_ = data + static_cast<uint64_t>(osm_ids_at);
    g.edges_ = data + static_cast<uint64_t>(edges_at);
    g.cell_index_ = data + static_cast<uint64_t>(cell_index_at);
    g.cell_nodes_ = data + static_cast<uint64_t>(cell_nodes_at);
    g.long_lengths_ = data + static_cast<uint64_t>(long_lengths_at);
    g.base_file_end_ = static_cast<uint64_t>(base_file_end);
    return {};
}

uint64_t GraphOpener::rcsr_offset(const MappedGraph& g) {
    // The offset is read from byte 56 of the header.
    return g.version_ >= 4 ? load_at<uint64_t>(g.mapping_.data(), 56) : 0;
}

Result<MappedGraph> GraphOpener::open(const std::filesystem::path& path) {
    // The counter is shared by all calls, so each successfully mapped graph gets a distinct serial
    // even when opened from several threads.
    static std::atomic<uint64_t> last_serial{0};
    MappedGraph g;
    g.mapping_ = TRASSEL_TRY(map_whole_file(path));
    g.serial_ = ++last_serial;
    TRASSEL_TRY(read_header(g));
    // Must follow read_header, because load_restrictions validates its offset against
    // base_file_end_.
    load_restrictions(g, path);
    std::sort(g.restriction_pairs_.begin(), g.restriction_pairs_.end());
    std::sort(g.osm_triples_.begin(), g.osm_triples_.end());
    log::info(kGraphLogTarget,
              format("Opened graph: {} nodes, {} edges, {}x{} grid, {} restriction pairs, {} OSM triples, {:.1} MB",
                     g.node_count_, g.edge_count_, g.grid_rows_, g.grid_cols_, g.restriction_pairs_.size(),
                     g.osm_triples_.size(), static_cast<double>(g.mapping_.size()) / 1048576.0));
    // Only the reverse-adjacency step can make open fail; the main component and the string pools
    // fall back or stay absent.
    TRASSEL_TRY(provide_reverse_adjacency(g));
    provide_main_component(g, path);
    locate_string_pools(g);
    return g;
}

Result<MappedGraph> MappedGraph::open(const std::filesystem::path& path) { return GraphOpener::open(path); }

}  // namespace tarvel_routing
