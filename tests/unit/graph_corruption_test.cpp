// Damaged graph files of every version: open either fails with one of its errors or gives a
// graph whose every accessor and search stays inside the file (the sanitizer build checks that).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "graph_test_util.hpp"

using namespace tarvel_routing;
using namespace test_support;

namespace {

// Sixteen nodes on a 4 × 4 lattice with two-way links, long edges, elevations, restrictions and
// every section of the version.
GraphContent lattice(uint32_t version) {
    // Nodes are 0.003° apart and cells 0.004° wide, so the lattice spans 0.009° and crosses cell
    // borders in both directions.
    GraphContent content;
    content.version = version;
    content.cell_size_deg = 0.004f;
    // Ids run from 500 to 515, so the osm_triples below name existing nodes.
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            content.nodes.push_back({47.0f + 0.003f * static_cast<float>(r), 8.0f + 0.003f * static_cast<float>(c),
                                  static_cast<int64_t>(500 + 4 * r + c)});
    // Attributes cycle with k: every third edge gets kEdgeLongLength and a length field of (k / 3)
    // % 3 instead of 2000 + k, odd k gets kEdgeElevation, and the access bits follow k % 8.
    auto link = [&](uint32_t a, uint32_t b, uint16_t k) {
        const uint8_t flags = static_cast<uint8_t>((k % 3 == 0 ? kEdgeLongLength : 0) | (k % 2 ? kEdgeElevation : 0) |
                                                   edge_access(static_cast<uint8_t>(k % 8)));
        const uint16_t length = k % 3 == 0 ? static_cast<uint16_t>((k / 3) % 3) : static_cast<uint16_t>(2000 + k);
        content.edges.push_back({a, b, length, static_cast<uint8_t>(k % 16), 50, flags, static_cast<uint8_t>(k % 48),
                              static_cast<uint16_t>(1000 + k), static_cast<uint16_t>(1100 - k)});
    };
    // k counts directed edges, 48 in all: three links per row in four rows, the same number of
    // vertical links, and two directions each.
    uint16_t k = 0;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t n = 4 * r + c;
            if (c + 1 < 4) {
                link(n, n + 1, k++);
                link(n + 1, n, k++);
            }
            if (r + 1 < 4) {
                link(n, n + 4, k++);
                link(n + 4, n, k++);
            }
        }
    content.long_lengths = {12000.0f, 7000.0f};
    content.restriction_pairs = {{3, 7}, {1, 2}, {40, 41}};
    content.osm_triples = {{500, 501, 502}, {505, 501, 500}};
    return content;
}

// A write that would run past the end is dropped, so a mutation aimed at a field that truncation
// removed leaves the bytes unchanged.
template <typename T>
void write_at(std::string& bytes, uint64_t at, T value) {
    if (at + sizeof value > bytes.size()) return;
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Makes damaged copies of one valid file, applying one to three seeded mutations per copy so that
// a failing variant recurs; valid_ and layout_ are held by reference and must outlive the mutator.
class Mutator {
public:
    Mutator(const std::string& valid, const GraphLayout& layout, uint32_t seed)
        : valid_(valid), layout_(layout), rng_(seed) {}

    std::string next() {
        std::string bytes = valid_;
        const int rounds = 1 + static_cast<int>(pick(3));
        for (int k = 0; k < rounds; ++k) mutate(bytes);
        return bytes;
    }

private:
    // Uniform in [0, bound); bound must be at least 1.
    uint64_t pick(uint64_t bound) { return std::uniform_int_distribution<uint64_t>(0, bound - 1)(rng_); }

    // Offsets of the 32-bit fields that steer the reader.
    uint64_t field_offset() {
        const uint64_t n = 16;
        // Edge records fill the bytes between the edge section and the cell index, so that span
        // divided by edge_size is the edge count, 48 here.
        const uint64_t e = layout_.edges == 0 ? 0 : (layout_.cell_index - layout_.edges) / layout_.edge_size;
        switch (pick(9)) {
            case 0:
                return 8 + 4 * pick(14);  // header
            case 1:
                return layout_.node_record(pick(n)) + 8;  // first_edge
            case 2:
                return layout_.edge_record(pick(e));  // target
            case 3:
                return layout_.edge_record(pick(e)) + 4;  // length and class
            case 4:
                return layout_.cell_index + 4 * pick((layout_.cell_nodes - layout_.cell_index) / 4);
            case 5:
                return layout_.cell_nodes + 4 * pick(n);
            case 6:
                return layout_.base_file_end + 4 * pick(8);  // restriction counts
            case 7:
                // Versions without this section have rcsr 0, and the write goes to a header field
                // instead.
                return layout_.rcsr == 0 ? 56 : layout_.rcsr + 4 * pick(8 + n + 2 * e);
            default:
                return layout_.mccm == 0 ? 52 : layout_.mccm + 4 * pick(8 + 20);  // MCCM and pools
        }
    }

    uint32_t interesting_u32(const std::string& bytes) {
        const auto size = static_cast<uint32_t>(bytes.size());
        // Boundary values sit around the node count 16, the edge count 48, the sign bit and all
        // ones, and at the file size, so offsets land exactly at the end or just inside it.
        const uint32_t values[] = {0,  1,  2,          15,         16,         17,         47,   48,
                                   49, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, size, size - 1,
                                   static_cast<uint32_t>(rng_())};
        return values[pick(std::size(values))];
    }

    float interesting_float() {
        constexpr float inf = std::numeric_limits<float>::infinity();
        // Covers non-finite values, signed zero, a negative cell size, a denormal and extreme
        // magnitudes, all of which grid computations must survive.
        const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f, -0.0f, -0.004f, 1e-30f,
                                1e30f, std::numeric_limits<float>::denorm_min(), 1e-5f, 360.0f};
        return values[pick(std::size(values))];
    }

    void mutate(std::string& bytes) {
        switch (pick(8)) {
            case 0: {  // random bytes
                const int count = 1 + static_cast<int>(pick(4));
                for (int k = 0; k < count && !bytes.empty(); ++k)
                    bytes[pick(bytes.size())] ^= static_cast<char>(1 + pick(255));
                break;
            }
            case 1:
            case 2:
                write_at(bytes, field_offset(), interesting_u32(bytes));
                break;
            case 3: {  // the 64-bit offsets
                // Includes values that wrap when a length is added, such as UINT64_MAX − 15, and
                // values just short of the end.
                const uint64_t values[] = {0, layout_.base_file_end, bytes.size(), bytes.size() - 1, bytes.size() - 4,
                                           layout_.rcsr + 4, layout_.rcsr - 12, UINT64_MAX, UINT64_MAX - 15,
                                           layout_.mccm, rng_()};
                write_at<uint64_t>(bytes, pick(2) ? 40 : 56, values[pick(std::size(values))]);
                break;
            }
            case 4:  // cell size and grid origin
                write_at(bytes, 16 + 4 * pick(3), interesting_float());
                break;
            case 5:
                // Truncates to any length from zero up to the full size.
                bytes.resize(pick(bytes.size() + 1));
                break;
            case 6:  // another version's reading of the same bytes
                write_at<uint32_t>(bytes, 4, static_cast<uint32_t>(1 + pick(7)));
                break;
            default: {  // trailing bytes, sometimes pointed at
                const uint64_t at = bytes.size();
                for (uint64_t k = pick(64); k > 0; --k) bytes.push_back(static_cast<char>(rng_()));
                // The old end is where the appended bytes begin, so half the time a 64-bit header
                // offset points into them.
                if (pick(2)) write_at<uint64_t>(bytes, pick(2) ? 40 : 56, at);
                break;
            }
        }
    }

    const std::string& valid_;
    const GraphLayout& layout_;
    std::mt19937_64 rng_;
};

// Keeps the reads of exercise() from being optimised away.
volatile double checksum_ = 0;

bool is_open_error(const std::string& message) {
    // Any other message fails the test, because open may fail only with these errors.
    for (const char* prefix :
         {"Graph file too small for header (", "Invalid magic bytes: [", "Unsupported graph format version: ",
          "Graph file truncated: ", "Graph file corrupt: outgoing edge ranges overlap"})
        if (message.starts_with(prefix)) return true;
    return false;
}

// Touches everything a caller can reach; returns a checksum so nothing is optimised away.
double exercise(const MappedGraph& g) {
    double sum = 0;
    const uint32_t n_count = g.node_count();
    for (uint32_t n = 0; n < n_count; ++n) {
        const NodeLatLon p = g.node_lat_lon(n);
        // The sums only give each read a use; no value here is checked.
        sum += p.lat + p.lon + static_cast<double>(g.osm_id(n) % 7) + g.first_edge(n);
        for (const uint32_t e : g.out_edges(n)) {
            EXPECT_LT(e, g.edge_count());
            const EdgeView v = g.edge(e);
            sum += v.length_m + v.elev_to_m + g.node_lat_lon(v.target).lat;
        }
        for (const InEdge in : g.in_edges(n)) {
            const EdgeView v = g.edge(in.edge);
            sum += v.length_m + g.node_lat_lon(in.source).lon;
        }
        sum += g.out_degree(n) + g.in_degree(n) + g.in_main_component(n) + g.is_routable(n);
        // (n + 1) % n_count cannot divide by zero, because the loop body runs only when n_count >
        // 0.
        sum += g.incoming_edge_idx_from_source_osm(n, g.osm_id((n + 1) % n_count)).value_or(0);
    }
    for (uint32_t i = 0; i < g.edge_count(); ++i) sum += g.edge(i).length_m;
    for (const auto& pair : g.restriction_pairs()) sum += pair.from_edge;
    for (const auto& triple : g.osm_triples()) sum += static_cast<double>(triple.via % 5);

    const auto all = [](uint32_t) { return true; };
    const auto routable = [&](uint32_t n) { return g.is_routable(n); };
    // The lattice centre, the corners at nodes 0 and 15, and a point 0.01° south of node 0, about
    // 1112 m away, which is outside the 300 m limit but inside 5000 m.
    const double points[][2] = {{47.0045, 8.0045}, {47.0, 8.0}, {47.009, 8.009}, {46.99, 8.0}};
    for (const auto& q : points) {
        for (const double limit : {300.0, 5000.0}) {
            for (const NodePredicate accept : {NodePredicate(all), NodePredicate(routable)}) {
                if (const auto best = g.find_nearest(accept, q[0], q[1], limit)) {
                    EXPECT_LT(best->node, n_count);
                    EXPECT_LE(best->distance_m, limit);
                }
                const auto within = g.find_within(accept, q[0], q[1], limit);
                // Every hit must be a real node within the limit, in ascending order of distance.
                for (size_t k = 0; k < within.size(); ++k) {
                    EXPECT_LT(within[k].node, n_count);
                    EXPECT_LE(within[k].distance_m, limit);
                    if (k > 0) {
                        EXPECT_LE(within[k - 1].distance_m, within[k].distance_m);
                    }
                }
                sum += static_cast<double>(within.size());
            }
        }
    }
    return sum;
}

}  // namespace

TEST(GraphCorruption, DamagedFilesOpenOrFailCleanly) {
    constexpr int kVariantsPerVersion = 700;
    TempDir dir;
    for (uint32_t version = 1; version <= 7; ++version) {
        const GraphContent content = lattice(version);
        const GraphLayout layout = plan_graph_layout(content);
        const std::string valid = graph_file_bytes(content);
        {
            // The unmodified file must open, and it has restriction pairs only from version 3 on.
            const auto graph = graph_test::open_bytes(dir, valid);
            ASSERT_TRUE(graph.has_value()) << version;
            ASSERT_EQ(graph->restriction_pairs().size(), version >= 3 ? 3u : 0u);
            checksum_ = exercise(*graph);
        }
        // Each version gets its own fixed seed, so every run sees the same variants.
        Mutator mutator(valid, layout, 1000 + version);
        int opened = 0;
        for (int variant = 0; variant < kVariantsPerVersion; ++variant) {
            const std::string bytes = mutator.next();
            const auto graph = graph_test::open_bytes(dir, bytes);
            if (!graph) {
                EXPECT_TRUE(is_open_error(graph.error().message())) << graph.error().message();
                continue;
            }
            ++opened;
            checksum_ = exercise(*graph);
        }
        // Most damage leaves a file that opens; those are the interesting ones.
        EXPECT_GT(opened, kVariantsPerVersion / 3) << version;
    }
}

TEST(GraphCorruption, ReadValuesStayWithinTheFileAfterEveryTruncation) {
    // Every prefix of a valid file, of every version.
    TempDir dir;
    for (uint32_t version = 1; version <= 7; ++version) {
        const std::string valid = graph_file_bytes(lattice(version));
        // len includes both zero and the full size, so the empty file and the intact file are
        // tried as well.
        for (size_t len = 0; len <= valid.size(); ++len) {
            const auto graph = graph_test::open_bytes(dir, valid.substr(0, len));
            if (graph)
                checksum_ = exercise(*graph);
            else
                EXPECT_TRUE(is_open_error(graph.error().message())) << graph.error().message();
        }
    }
}
