/*
 * Turns a GraphContent into a binary graph file. grid_of fixes the grid and layout_of computes
 * every section offset. write_body then derives the edge order, first_edge, cell lists, reverse
 * adjacency and main-component bits, and streams the header and sections through a Sink. The Sink
 * either appends to a string or buffers writes to a file descriptor. graph_file_bytes and
 * write_graph_file both plan the layout first, write the body, then apply patches, truncation and
 * extension in that order. The header stores offsets from the layout while the body writes
 * sequentially, so layout_of and write_body must agree byte for byte.
 */
#include "support/graph_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace test_support {

namespace {

// Copies the value's in-memory bytes, so patches use host byte order, as the Sink does for the
// rest of the file.
template <typename T>
Patch patch_of(uint64_t offset, T value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return {offset, std::move(bytes)};
}

struct RecordSizes {
    uint32_t node;
    uint32_t edge;
};

// Node records hold lat, lon and first_edge (12 bytes), padded to 16 in version 6 and 20 in
// version 7. Edge records are 14 bytes, plus a 4-byte word in version 6 (18) and a further 14
// bytes in version 7 (32).
RecordSizes record_sizes(uint32_t version) {
    if (version == 6) return {16, 18};
    if (version == 7) return {20, 32};
    return {12, 14};
}

struct Grid {
    float cell = 0.0f;
    float min_lat = 0.0f;
    float min_lon = 0.0f;
    uint32_t rows = 1;
    uint32_t cols = 1;

    // Row or column of a coordinate, in 32-bit floats as the reader bins a query.
    static int64_t bin(float value, float origin, float cell) {
        return static_cast<int64_t>(std::floor((value - origin) / cell));
    }
    uint64_t cell_of(const GraphNode& node) const {
        const int64_t r = bin(node.lat, min_lat, cell);
        const int64_t c = bin(node.lon, min_lon, cell);
        // Row-major cell number. Example: with 3 columns, row 1 and column 2 give cell 5.
        if (r < 0 || c < 0 || r >= rows || c >= cols)
            throw std::invalid_argument("graph writer: node outside the explicit grid");
        return static_cast<uint64_t>(r) * cols + static_cast<uint64_t>(c);
    }
    uint64_t cell_count() const { return static_cast<uint64_t>(rows) * cols; }
};

// Without an explicit grid, the origin is the minimum lat and lon over all nodes and the size is
// the largest bin plus one. Example: cell 0.01 with lats 10.00 and 10.025 gives 3 rows. With no
// nodes, a 1×1 grid at 0,0 results.
Grid grid_of(const GraphContent& content) {
    if (content.grid)
        return {content.grid->cell_size_deg, content.grid->min_lat, content.grid->min_lon, content.grid->rows, content.grid->cols};
    Grid grid;
    grid.cell = content.cell_size_deg;
    if (content.nodes.empty()) return grid;
    grid.min_lat = content.nodes[0].lat;
    grid.min_lon = content.nodes[0].lon;
    for (const auto& node : content.nodes) {
        grid.min_lat = std::min(grid.min_lat, node.lat);
        grid.min_lon = std::min(grid.min_lon, node.lon);
    }
    int64_t max_row = 0;
    int64_t max_col = 0;
    for (const auto& node : content.nodes) {
        max_row = std::max(max_row, Grid::bin(node.lat, grid.min_lat, grid.cell));
        max_col = std::max(max_col, Grid::bin(node.lon, grid.min_lon, grid.cell));
    }
    grid.rows = static_cast<uint32_t>(max_row + 1);
    grid.cols = static_cast<uint32_t>(max_col + 1);
    return grid;
}

std::vector<PoolContent> pools_of(const GraphContent& content) {
    if (content.pools) return *content.pools;
    std::vector<PoolContent> pools{{"TREF", {"ref:A1", "ref:B2"}}};
    if (content.version >= 7) {
        pools.push_back({"TNAM", {"Main Street", "Ringweg"}});
        pools.push_back({"TDST", {"North"}});
        pools.push_back({"TJXR", {"12", "13a", ""}});
    }
    return pools;
}

// A 4-byte tag and 4-byte count, count+1 offsets of 4 bytes, then the concatenated entries.
// Example: TREF with "ref:A1" and "ref:B2" takes 8 + 12 + 12 = 32 bytes.
uint64_t pool_size(const PoolContent& pool) {
    uint64_t blob = 0;
    for (const auto& entry : pool.entries) blob += entry.size();
    return 8 + 4 * (pool.entries.size() + 1) + blob;
}

// Offsets follow the order write_body emits. The header is 64 bytes, so node records start at 64.
GraphLayout layout_of(const GraphContent& content, const Grid& grid) {
    if (content.version < 1 || content.version > 7) throw std::invalid_argument("graph writer: version must be 1 to 7");
    const RecordSizes sizes = record_sizes(content.version);
    const uint64_t n = content.nodes.size();
    const uint64_t e = content.edges.size();
    GraphLayout layout;
    layout.node_size = sizes.node;
    layout.edge_size = sizes.edge;
    layout.cell_size_deg = grid.cell;
    layout.grid_min_lat = grid.min_lat;
    layout.grid_min_lon = grid.min_lon;
    layout.grid_rows = grid.rows;
    layout.grid_cols = grid.cols;
    layout.nodes = 64;
    layout.osm_ids = layout.nodes + n * sizes.node;
    layout.edges = layout.osm_ids + 8 * n;
    layout.cell_index = layout.edges + e * sizes.edge;
    layout.cell_nodes = layout.cell_index + 4 * (grid.cell_count() + 1);
    layout.long_lengths = layout.cell_nodes + 4 * n;
    layout.base_file_end = layout.long_lengths + 4 * content.long_lengths.size();
    uint64_t end = layout.base_file_end;
    if (content.version >= 3) {
        layout.restrictions = end;
        // Pair count, 8 bytes per pair, triple count, 24 bytes per triple.
        end += 4 + 8 * content.restriction_pairs.size() + 4 + 24 * content.osm_triples.size();
    }
    // Sections nest: MCCM needs RCSR, and pools need MCCM. Without with_rcsr, neither of the
    // others is written, whatever with_mccm says.
    if (content.version >= 4 && content.with_rcsr) {
        layout.rcsr = end;
        // Tag, n and e take 12 bytes, n+1 offsets add 4n+4, and e (source, edge) pairs add 8e.
        end += 16 + 4 * n + 8 * e;
        if (content.version >= 5 && content.with_mccm) {
            layout.mccm = end;
            // Tag, n and byte count take 12 bytes, followed by one bit per node rounded up to
            // whole bytes.
            end += 12 + (n + 7) / 8;
            if (content.version >= 6) {
                for (const auto& pool : pools_of(content)) {
                    const uint64_t count = pool.entries.size();
                    // The blob begins after the tag, count and count+1 offsets.
                    layout.pools.push_back({pool.tag, end, static_cast<uint32_t>(count), end + 8 + 4 * (count + 1)});
                    end += pool_size(pool);
                }
            }
        }
    }
    layout.written_size = end;
    return layout;
}

// Buffered sequential output into a file or a string.
class Sink {
public:
    // A file sink collects up to 4 MiB before writing. The destructor does not flush, so the
    // caller must call flush before closing the descriptor.
    explicit Sink(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
    explicit Sink(std::string* out) : out_(out) {}
    ~Sink() = default;

    void write(const void* data, size_t size) {
        if (out_) {
            out_->append(static_cast<const char*>(data), size);
            return;
        }
        // Flushing first keeps the file in write order when the next chunk does not fit. A chunk
        // larger than the buffer then goes straight to the descriptor.
        if (buffer_.size() + size > kBufferSize) flush();
        if (size > kBufferSize) {
            write_through(static_cast<const char*>(data), size);
            return;
        }
        const size_t at = buffer_.size();
        buffer_.resize(at + size);
        std::memcpy(buffer_.data() + at, data, size);
    }
    template <typename T>
    void put(T value) {
        write(&value, sizeof value);
    }
    void fill(size_t count, char byte) {
        for (size_t k = 0; k < count; ++k) put(byte);
    }
    void flush() {
        if (out_ || buffer_.empty()) return;
        write_through(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

private:
    // Loops over partial writes and retries on EINTR. Any other error throws.
    void write_through(const char* p, size_t left) {
        while (left > 0) {
            const ssize_t done = ::write(fd_, p, left);
            if (done < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "graph writer");
            }
            p += done;
            left -= static_cast<size_t>(done);
        }
    }

    static constexpr size_t kBufferSize = 4 << 20;
    int fd_ = -1;
    std::string* out_ = nullptr;
    std::vector<char> buffer_;
};

// The derived arrays of a graph: edge order, first_edge, cell lists, reverse adjacency.
struct Derived {
    // order[i] is the content index of the i-th edge in the file. Every later edge index,
    // including those in the reverse adjacency, refers to this file position.
    std::vector<uint32_t> order;  // edge write order; empty when the edges come grouped
    std::vector<uint32_t> first_edge;
    std::vector<uint32_t> cell_index;
    std::vector<uint32_t> cell_nodes;
    std::vector<uint32_t> reverse_offsets;
    std::vector<uint32_t> reverse_entries;  // (source, edge) pairs

    const GraphEdge& edge(const GraphContent& content, uint64_t i) const { return content.edges[order.empty() ? i : order[i]]; }
};

// A counting sort by source: first_edge becomes the prefix sums of out-degrees. Example: sources
// [1,0,1] give first_edge [0,1,3] and order [1,0,2]. If the sources never decrease, the input
// order is kept and order stays empty.
void derive_edges(const GraphContent& content, Derived& d) {
    const uint64_t n = content.nodes.size();
    const uint64_t e = content.edges.size();
    // Checked first so every index fits the 32-bit fields of the file.
    if (e > UINT32_MAX || n > UINT32_MAX) throw std::invalid_argument("graph writer: too many nodes or edges");
    d.first_edge.assign(n + 1, 0);
    bool grouped = true;
    for (uint64_t i = 0; i < e; ++i) {
        const GraphEdge& edge = content.edges[i];
        if (edge.source >= n || edge.target >= n)
            throw std::invalid_argument("graph writer: edge names a missing node");
        ++d.first_edge[edge.source + 1];
        if (i > 0 && content.edges[i - 1].source > edge.source) grouped = false;
    }
    for (uint64_t v = 0; v < n; ++v) d.first_edge[v + 1] += d.first_edge[v];
    if (grouped) return;
    d.order.resize(e);
    std::vector<uint32_t> cursor(d.first_edge.begin(), d.first_edge.end() - 1);
    for (uint64_t i = 0; i < e; ++i) d.order[cursor[content.edges[i].source]++] = static_cast<uint32_t>(i);
}

// Given lists are only checked for length. Otherwise a counting sort by cell lists each cell's
// nodes in ascending index.
void derive_cells(const GraphContent& content, const Grid& grid, Derived& d) {
    const uint64_t n = content.nodes.size();
    if (content.grid && content.grid->cell_index && content.grid->cell_nodes) {
        d.cell_index = *content.grid->cell_index;
        d.cell_nodes = *content.grid->cell_nodes;
        if (d.cell_index.size() != grid.cell_count() + 1 || d.cell_nodes.size() != n)
            throw std::invalid_argument("graph writer: explicit cell lists of the wrong length");
        return;
    }
    d.cell_index.assign(grid.cell_count() + 1, 0);
    for (const auto& node : content.nodes) ++d.cell_index[grid.cell_of(node) + 1];
    for (uint64_t c = 0; c < grid.cell_count(); ++c) d.cell_index[c + 1] += d.cell_index[c];
    d.cell_nodes.resize(n);
    std::vector<uint32_t> cursor(d.cell_index.begin(), d.cell_index.end() - 1);
    for (uint64_t v = 0; v < n; ++v) d.cell_nodes[cursor[grid.cell_of(content.nodes[v])]++] = static_cast<uint32_t>(v);
}

// Rows by target, each by ascending source and edge index.
void derive_reverse(const GraphContent& content, Derived& d) {
    const uint64_t n = content.nodes.size();
    const uint64_t e = content.edges.size();
    d.reverse_offsets.assign(n + 1, 0);
    for (const auto& edge : content.edges) ++d.reverse_offsets[edge.target + 1];
    for (uint64_t v = 0; v < n; ++v) d.reverse_offsets[v + 1] += d.reverse_offsets[v];
    d.reverse_entries.resize(2 * e);
    std::vector<uint32_t> cursor(d.reverse_offsets.begin(), d.reverse_offsets.end() - 1);
    for (uint64_t i = 0; i < e; ++i) {
        const GraphEdge& edge = d.edge(content, i);
        const uint64_t at = 2 * static_cast<uint64_t>(cursor[edge.target]++);
        d.reverse_entries[at] = edge.source;
        d.reverse_entries[at + 1] = static_cast<uint32_t>(i);
    }
}

// The strongly connected component of the node of highest out-degree (last among equals).
std::vector<unsigned char> main_component_bits(const GraphContent& content, const Derived& d) {
    const uint64_t n = content.nodes.size();
    std::vector<unsigned char> bits((n + 7) / 8, 0);
    if (content.main_component) {
        for (uint64_t v = 0; v < n && v < content.main_component->size(); ++v)
            if ((*content.main_component)[v]) bits[v / 8] |= static_cast<unsigned char>(1u << (v % 8));
        return bits;
    }
    if (n == 0) return bits;
    uint32_t seed = 0;
    uint32_t best = 0;
    for (uint32_t v = 0; v < n; ++v)
        if (d.first_edge[v + 1] - d.first_edge[v] >= best) {
            seed = v;
            best = d.first_edge[v + 1] - d.first_edge[v];
        }
    auto reach = [&](bool forward) {
        std::vector<unsigned char> marked(n, 0);
        std::vector<uint32_t> queue{seed};
        marked[seed] = 1;
        for (size_t head = 0; head < queue.size(); ++head) {
            const uint32_t u = queue[head];
            auto see = [&](uint32_t v) {
                if (!marked[v]) {
                    marked[v] = 1;
                    queue.push_back(v);
                }
            };
            if (forward) {
                for (uint32_t i = d.first_edge[u]; i < d.first_edge[u + 1]; ++i) see(d.edge(content, i).target);
            } else {
                for (uint32_t k = d.reverse_offsets[u]; k < d.reverse_offsets[u + 1]; ++k)
                    see(d.reverse_entries[2 * k]);
            }
        }
        return marked;
    };
    const auto forward = reach(true);
    const auto backward = reach(false);
    for (uint64_t v = 0; v < n; ++v)
        if (forward[v] && backward[v]) bits[v / 8] |= static_cast<unsigned char>(1u << (v % 8));
    return bits;
}

template <typename T>
void put_array(Sink& sink, const std::vector<T>& values) {
    if (!values.empty()) sink.write(values.data(), values.size() * sizeof(T));
}

// The field order must match header_field offsets. Versions below 3 get 16 zero bytes where the
// restriction fields would be, and versions below 4 get a zero RCSR offset.
void write_header(Sink& sink, const GraphContent& content, const GraphLayout& layout) {
    sink.write("TRVL", 4);
    sink.put<uint32_t>(content.version);
    sink.put<uint32_t>(static_cast<uint32_t>(content.nodes.size()));
    sink.put<uint32_t>(static_cast<uint32_t>(content.edges.size()));
    sink.put<float>(layout.cell_size_deg);
    sink.put<float>(layout.grid_min_lat);
    sink.put<float>(layout.grid_min_lon);
    sink.put<uint32_t>(layout.grid_rows);
    sink.put<uint32_t>(layout.grid_cols);
    sink.put<uint32_t>(static_cast<uint32_t>(content.long_lengths.size()));
    if (content.version >= 3) {
        sink.put<uint64_t>(layout.restrictions);
        sink.put<uint32_t>(static_cast<uint32_t>(content.restriction_pairs.size()));
        sink.put<uint32_t>(static_cast<uint32_t>(content.osm_triples.size()));
    } else {
        sink.fill(16, '\0');
    }
    sink.put<uint64_t>(content.version >= 4 ? layout.rcsr : 0);
}

// Packs little-endian fields into one record.
class Record {
public:
    template <typename T>
    Record& put(T value) {
        std::memcpy(bytes_ + size_, &value, sizeof value);
        size_ += sizeof value;
        return *this;
    }
    Record& fill(size_t count, unsigned char byte) {
        std::memset(bytes_ + size_, byte, count);
        size_ += count;
        return *this;
    }
    void write_to(Sink& sink) const { sink.write(bytes_, size_); }

private:
    unsigned char bytes_[32];
    size_t size_ = 0;
};

// index is the file position, so the builder-field pattern depends on write order, not on content
// order.
void write_edge(Sink& sink, const GraphEdge& edge, uint32_t version, uint64_t index) {
    Record rec;
    rec.put(edge.target).put(edge.length).put(edge.highway).put(edge.maxspeed).put(edge.flags).put(edge.country);
    rec.put(edge.elev_from_dm).put(edge.elev_to_dm);
    // The builder's own fields: filled with a pattern that no reader may depend on.
    if (version >= 6) rec.put<uint32_t>(static_cast<uint32_t>(index) ^ 0xA5A5A5A5u);
    if (version >= 7)
        rec.put<double>(static_cast<double>(index) * 0.5)
            .put<uint32_t>(0xC0FFEEu)
            .put<uint8_t>(0x5A)
            .put<uint8_t>(0xFF);
    rec.write_to(sink);
}

// The writes below must match layout_of section by section. derive_reverse must run before
// main_component_bits, which reads the reverse rows.
void write_body(Sink& sink, const GraphContent& content, const GraphLayout& layout) {
    Derived d;
    derive_edges(content, d);
    derive_cells(content, grid_of(content), d);
    const uint64_t n = content.nodes.size();
    const uint64_t e = content.edges.size();

    write_header(sink, content, layout);
    for (uint64_t v = 0; v < n; ++v)
        Record()
            .put(content.nodes[v].lat)
            .put(content.nodes[v].lon)
            .put(d.first_edge[v])
            .fill(layout.node_size - 12, 0xA5)
            .write_to(sink);
    for (const auto& node : content.nodes) sink.put<int64_t>(node.osm_id);
    for (uint64_t i = 0; i < e; ++i) write_edge(sink, d.edge(content, i), content.version, i);
    put_array(sink, d.cell_index);
    put_array(sink, d.cell_nodes);
    put_array(sink, content.long_lengths);

    if (layout.restrictions != 0) {
        sink.put<uint32_t>(static_cast<uint32_t>(content.restriction_pairs.size()));
        for (const auto& pair : content.restriction_pairs) {
            sink.put<uint32_t>(pair.from_edge);
            sink.put<uint32_t>(pair.to_edge);
        }
        sink.put<uint32_t>(static_cast<uint32_t>(content.osm_triples.size()));
        for (const auto& triple : content.osm_triples) {
            sink.put<int64_t>(triple.from);
            sink.put<int64_t>(triple.via);
            sink.put<int64_t>(triple.to);
        }
    }
    if (layout.rcsr == 0) return;
    derive_reverse(content, d);
    // The cell lists are already written, so they are freed before the reverse arrays are built,
    // keeping peak memory down.
    d.cell_index = {};
    d.cell_nodes = {};
    sink.write("RCSR", 4);
    sink.put<uint32_t>(static_cast<uint32_t>(n));
    sink.put<uint32_t>(static_cast<uint32_t>(e));
    put_array(sink, d.reverse_offsets);
    put_array(sink, d.reverse_entries);
    if (layout.mccm == 0) return;
    const auto bits = main_component_bits(content, d);
    sink.write("MCCM", 4);
    sink.put<uint32_t>(static_cast<uint32_t>(n));
    sink.put<uint32_t>(static_cast<uint32_t>(bits.size()));
    put_array(sink, bits);
    if (layout.pools.empty()) return;
    for (const auto& pool : pools_of(content)) {
        std::string tag = pool.tag;
        // Tags are padded with spaces or cut to exactly 4 bytes.
        tag.resize(4, ' ');
        sink.write(tag.data(), 4);
        sink.put<uint32_t>(static_cast<uint32_t>(pool.entries.size()));
        // Offsets are relative to the blob start, with a closing end offset. Example: "ref:A1",
        // "ref:B2" give 0, 6, 12.
        uint32_t offset = 0;
        for (const auto& entry : pool.entries) {
            sink.put<uint32_t>(offset);
            offset += static_cast<uint32_t>(entry.size());
        }
        sink.put<uint32_t>(offset);
        for (const auto& entry : pool.entries) sink.write(entry.data(), entry.size());
    }
}

}  // namespace

Patch Patch::u8(uint64_t offset, uint8_t value) { return patch_of(offset, value); }
Patch Patch::u16(uint64_t offset, uint16_t value) { return patch_of(offset, value); }
Patch Patch::u32(uint64_t offset, uint32_t value) { return patch_of(offset, value); }
Patch Patch::u64(uint64_t offset, uint64_t value) { return patch_of(offset, value); }
Patch Patch::i64(uint64_t offset, int64_t value) { return patch_of(offset, value); }
Patch Patch::f32(uint64_t offset, float value) { return patch_of(offset, value); }
Patch Patch::text(uint64_t offset, std::string_view bytes) { return {offset, std::string(bytes)}; }

GraphLayout plan_graph_layout(const GraphContent& content) { return layout_of(content, grid_of(content)); }

// Patches past the end grow the string with zero bytes. truncate_to only shortens, and extend_by
// zero bytes are appended last.
std::string graph_file_bytes(const GraphContent& content) {
    const GraphLayout layout = plan_graph_layout(content);
    std::string out;
    out.reserve(layout.written_size);
    Sink sink(&out);
    write_body(sink, content, layout);
    for (const auto& patch : content.patches) {
        if (out.size() < patch.offset + patch.bytes.size()) out.resize(patch.offset + patch.bytes.size(), '\0');
        out.replace(patch.offset, patch.bytes.size(), patch.bytes);
    }
    if (content.truncate_to && *content.truncate_to < out.size()) out.resize(*content.truncate_to);
    out.append(content.extend_by, '\0');
    return out;
}

// Patches go in with pwrite after the body is flushed, and may extend the file. The returned
// layout describes the file before patches, truncation and extension.
GraphLayout write_graph_file(const std::filesystem::path& path, const GraphContent& content) {
    const GraphLayout layout = plan_graph_layout(content);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "graph writer: " + path.string());
    auto fail = [&](const char* what) {
        // errno is saved before close, which could overwrite it.
        const int code = errno;
        ::close(fd);
        throw std::system_error(code, std::generic_category(), what);
    };
    try {
        Sink sink(fd);
        write_body(sink, content, layout);
        sink.flush();
    } catch (...) {
        ::close(fd);
        throw;
    }
    for (const auto& patch : content.patches)
        if (::pwrite(fd, patch.bytes.data(), patch.bytes.size(), static_cast<off_t>(patch.offset)) !=
            static_cast<ssize_t>(patch.bytes.size()))
            fail("graph writer: patch");
    // The end offset includes any growth from patches. ftruncate then both applies truncate_to and
    // appends extend_by zero bytes.
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (content.truncate_to && static_cast<uint64_t>(size) > *content.truncate_to)
        size = static_cast<off_t>(*content.truncate_to);
    if (::ftruncate(fd, size + static_cast<off_t>(content.extend_by)) != 0) fail("graph writer: resize");
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "graph writer: close");
    return layout;
}

}  // namespace test_support
