// Opening a graph file: sizes, the errors of open, the summary line and the restriction payload.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "graph_test_util.hpp"

using namespace tarvel_routing;
using namespace test_support;
using graph_test::LogCapture;
using graph_test::open_bytes;
using graph_test::open_content;
using graph_test::triangle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

// Two nodes, three edges, one grid cell, no long-edge table.
GraphContent two_nodes_three_edges(uint32_t version) {
    // Only the version varies between callers, so each size difference in
    // BodyRegionsOfEachRecordSize comes from that version's record layout alone.
    GraphContent content;
    content.version = version;
    content.nodes = {{47.0f, 8.0f, 1}, {47.001f, 8.001f, 2}};
    // Node 0 owns one edge and node 1 owns two, the last a self-loop, so the edge count (3)
    // differs from the node count (2) and the summary line can tell them apart.
    content.edges = {{.source = 0, .target = 1, .length = 10},
                  {.source = 1, .target = 0, .length = 10},
                  {.source = 1, .target = 1, .length = 5}};
    return content;
}

// A bare 64-byte header: the magic in bytes 0 to 3, the version in bytes 4 to 7 in host byte
// order, and every other field zero. The cases overwrite single fields on top of it.
std::string header_bytes(uint32_t version) {
    std::string bytes(64, '\0');
    bytes.replace(0, 4, "TRVL");
    std::memcpy(bytes.data() + 4, &version, 4);
    return bytes;
}

}  // namespace

// Versions 1, 2 and 5 give the same body end for this content, 6 adds 20 bytes and 7 adds 70, so a
// layout change in any version shows here as a changed size.
TEST(GraphFileSize, BodyRegionsOfEachRecordSize) {
    struct Case {
        uint32_t version;
        uint64_t size;
    } cases[] = {{1, 162}, {2, 162}, {5, 162}, {6, 182}, {7, 232}};
    for (const auto& c : cases) {
        const GraphLayout layout = plan_graph_layout(two_nodes_three_edges(c.version));
        // A single grid cell keeps the grid's share of the body equal across the cases, so only
        // the record sizes move the total.
        EXPECT_EQ(layout.grid_rows * layout.grid_cols, 1u);
        EXPECT_EQ(layout.base_file_end, c.size) << "version " << c.version;
    }

    // A version 1 file is exactly its body: it opens at 162 bytes and not at 161.
    TempDir dir;
    GraphContent content = two_nodes_three_edges(1);
    auto graph = open_content(dir, content);
    ASSERT_TRUE(graph.has_value()) << graph.error().message();
    EXPECT_EQ(graph->file_len(), 162u);
    EXPECT_EQ(graph->base_file_end(), 162u);
    // One byte short of the body end must fail open rather than map a file whose last record is
    // cut.
    content.truncate_to = 161;
    graph = open_content(dir, content);
    ASSERT_FALSE(graph.has_value());
    // The message gives the actual length first and the required minimum second.
    EXPECT_EQ(graph.error().message(), "Graph file truncated: 161 bytes, expected at least 162");
}

TEST(GraphOpenErrors, ExactTexts) {
    TempDir dir;
    // Wrong magic is reported as the four bytes' decimal values, which are the ASCII codes 65 to
    // 68 of A to D, not as text.
    std::string abcd = header_bytes(1);
    abcd.replace(0, 4, "ABCD");
    std::string version_0 = header_bytes(0);
    std::string version_8 = header_bytes(8);
    // Rows × columns × 4 wraps 64 bits to 4: a naive sum would expect a 68-byte file.
    std::string wrapping = header_bytes(1);
    // With 2^31 rows and 2^31 columns the grid has 2^62 cells and 2^62 + 1 index words of 4 bytes,
    // which is 2^64 + 4 bytes. The message shows the exact total 64 + 2^64 + 4 =
    // 18446744073709551684, so the check must not add in 64 bits.
    const uint32_t half = 1u << 31;
    std::memcpy(wrapping.data() + header_field::grid_rows, &half, 4);
    std::memcpy(wrapping.data() + header_field::grid_cols, &half, 4);
    // 100 bytes is more than the wrapped 68, so only a sum that does not overflow rejects this
    // file.
    wrapping.resize(100, '\0');
    // Version 7 with all five counts at their maximum needs about four times 2^64 bytes, and the
    // message prints that number exactly.
    std::string largest = header_bytes(7);
    for (uint64_t field : {header_field::node_count, header_field::edge_count, header_field::grid_rows,
                           header_field::grid_cols, header_field::length_table_len})
        std::memset(largest.data() + field, 0xFF, 4);

    struct Case {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"", "Graph file too small for header (0 bytes)"},
        {std::string(63, 'T'), "Graph file too small for header (63 bytes)"},
        {abcd, "Invalid magic bytes: [65, 66, 67, 68]"},
        {version_0, "Unsupported graph format version: 0 (expected 1–7)"},
        {version_8, "Unsupported graph format version: 8 (expected 1–7)"},
        {wrapping, "Graph file truncated: 100 bytes, expected at least 18446744073709551684"},
        {largest, "Graph file truncated: 64 bytes, expected at least 73786976552536244228"},
    };
    // Each rejection in this list comes from the file's bytes alone, so none carries a system
    // error as a cause.
    for (const auto& c : cases) {
        const auto graph = open_bytes(dir, c.bytes);
        ASSERT_FALSE(graph.has_value()) << c.message;
        EXPECT_EQ(graph.error().message(), c.message);
        EXPECT_THAT(graph.error().causes(), IsEmpty());
    }
}

// A missing path fails at the open step, names the path, and keeps the operating system's text as
// its single cause.
TEST(GraphOpenErrors, FileSystemFailuresCarryTheSystemError) {
    TempDir dir;
    const auto missing = MappedGraph::open(dir.path() / "missing.bin");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "Failed to open graph file: " + (dir.path() / "missing.bin").string());
    EXPECT_THAT(missing.error().causes(), ElementsAre(HasSubstr("No such file or directory")));

    // A directory gets past opening and fails at mapping. The cause's text differs between
    // systems, so only the number of causes is checked.
    const auto directory = MappedGraph::open(dir.path());
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().message(), "Failed to memory-map graph file");
    EXPECT_EQ(directory.error().causes().size(), 1u);
}

// Megabytes here are 2^20 bytes printed with one decimal: 1572864 / 1048576 = 1.5, and 1000000 /
// 1048576 ≈ 0.954 rounds to 1.0.
TEST(GraphOpen, SummaryLineGivesSizeInMegabytes) {
    TempDir dir;
    struct Case {
        uint64_t file_size;
        std::string megabytes;
    } cases[] = {{1572864, "1.5"}, {1000000, "1.0"}};
    for (const auto& c : cases) {
        GraphContent content = two_nodes_three_edges(1);
        // Padding past written_size makes the file exactly file_size bytes long, so the summary is
        // shown to report the file's full length, not the body end.
        content.extend_by = c.file_size - plan_graph_layout(content).written_size;
        LogCapture log;
        ASSERT_TRUE(open_content(dir, content).has_value());
        // The summary is the first line open logs.
        EXPECT_EQ(log.lines().front(),
                  "INFO Opened graph: 2 nodes, 3 edges, 1x1 grid, 0 restriction pairs, 0 OSM "
                  "triples, " +
                      c.megabytes + " MB");
    }
}

TEST(GraphOpen, HeaderValuesAndReservedBytes) {
    TempDir dir;
    // Bytes 40 to 63 of versions 1 and 2, and 56 to 63 of version 3, carry nothing.
    struct Case {
        uint32_t version;
        uint64_t junk_from;
    } cases[] = {{1, 40}, {2, 40}, {3, 56}};
    for (const auto& c : cases) {
        GraphContent content = triangle(c.version);
        // Each reserved 8-byte word gets a nonzero pattern. If an accessor below read from these
        // bytes its value would change, and a WARN line would fail the last check.
        for (uint64_t at = c.junk_from; at < 64; at += 8) content.patches.push_back(Patch::u64(at, 0x0102030405060708ull));
        LogCapture log;
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value()) << graph.error().message();
        EXPECT_EQ(graph->version(), c.version);
        EXPECT_EQ(graph->node_count(), 3u);
        EXPECT_EQ(graph->edge_count(), 3u);
        EXPECT_EQ(graph->cell_size_deg(), 0.01f);
        EXPECT_EQ(graph->grid_min_lat(), 47.0f);
        EXPECT_EQ(graph->grid_min_lon(), 8.0f);
        EXPECT_THAT(graph->restriction_pairs(), IsEmpty());
        // Open maps no reverse adjacency for versions 1 to 3.
        EXPECT_FALSE(graph->reverse_is_mapped());
        for (const auto& line : log.lines()) EXPECT_THAT(line, ::testing::StartsWith("INFO")) << c.version;
    }
}

// --- Turn restrictions ---------------------------------------------------------------------------

namespace {

// Pairs and triples are written out of order so the tests can see open sort them.
GraphContent restricted(uint32_t version = 3) {
    GraphContent content = triangle(version);
    content.restriction_pairs = {{5, 2}, {1, 9}, {5, 1}};
    content.osm_triples = {{2, 0, 0}, {-3, 0, 0}};
    return content;
}

// Keeps only WARN lines and drops the summary and the other INFO lines that open logs.
std::vector<std::string> warnings(const LogCapture& log) {
    std::vector<std::string> result;
    for (const auto& line : log.lines())
        if (line.starts_with("WARN")) result.push_back(line);
    return result;
}

}  // namespace

// The payload is read from version 3 on, so every later version loads and sorts it without a
// warning.
TEST(GraphRestrictions, LoadedSortedInEveryVersionFromThree) {
    TempDir dir;
    for (uint32_t version = 3; version <= 7; ++version) {
        LogCapture log;
        const auto graph = open_content(dir, restricted(version));
        ASSERT_TRUE(graph.has_value());
        // Pairs come back ordered by their first value and then their second, and triples by their
        // first value (-3 before 2).
        EXPECT_THAT(graph->restriction_pairs(),
                    ElementsAre(RestrictionPair{1, 9}, RestrictionPair{5, 1}, RestrictionPair{5, 2}));
        EXPECT_THAT(graph->osm_triples(), ElementsAre(OsmTriple{-3, 0, 0}, OsmTriple{2, 0, 0}));
        EXPECT_THAT(warnings(log), IsEmpty());
        // The file is far below one MB, so its size prints as 0.0.
        EXPECT_EQ(log.lines().front(),
                  "INFO Opened graph: 3 nodes, 3 edges, 1x1 grid, 3 restriction pairs, 2 OSM triples, 0.0 MB");
    }
    // Versions 1 and 2 have no payload, whatever the header's bytes 40 to 55 say.
    GraphContent v2 = restricted(2);
    // A version 2 header with a payload offset and a nonzero count at byte 48 still yields no
    // pairs, so these fields are ignored before version 3.
    v2.patches = {Patch::u64(header_field::restriction_payload_offset, 64), Patch::u32(48, 3)};
    const auto graph = open_content(dir, v2);
    ASSERT_TRUE(graph.has_value());
    EXPECT_THAT(graph->restriction_pairs(), IsEmpty());
}

// A defective payload never stops open. It costs turn restrictions, and each defect is reported as
// a WARN line naming the file.
TEST(GraphRestrictions, DefectivePayloadsWarnAndOpen) {
    TempDir dir;
    const GraphLayout layout = plan_graph_layout(restricted());
    // The payload starts at the body end with a 4-byte pair count, then 8-byte pairs, a 4-byte
    // triple count and 24-byte triples. With 3 pairs the triple count sits at base + 28 and the
    // triples start at base + 32.
    const uint64_t base = layout.base_file_end;
    const uint64_t len = layout.written_size;
    const std::string path = (dir.path() / "graph.bin").string();
    // An offset before the body end or at the file's length rejects the whole payload, and the
    // message repeats both bounds and the header's counts.
    const std::string not_loaded =
        " invalid (base_file_end=" + std::to_string(base) + ", len=" + std::to_string(len) +
        "); header lists 3 pairs + 2 triples — turn restrictions were NOT loaded (routing behaves like unrestricted)";
    const std::string mismatch_tail = " (file may be corrupt or from an incompatible writer)";

    struct Case {
        std::string name;
        std::vector<Patch> patches;
        std::optional<uint64_t> truncate_to;
        size_t pairs;
        size_t triples;
        std::vector<std::string> warnings;
    } cases[] = {
        {"offset before the body's end",
         {Patch::u64(header_field::restriction_payload_offset, base - 1)},
         {},
         0,
         0,
         {"WARN V3 graph " + path + ": restriction_payload_offset " + std::to_string(base - 1) + not_loaded}},
        {"offset at the file length",
         {Patch::u64(header_field::restriction_payload_offset, len)},
         {},
         0,
         0,
         {"WARN V3 graph " + path + ": restriction_payload_offset " + std::to_string(len) + not_loaded}},
        {"pair count beyond the file, triples then unread",
         {Patch::u32(base, 1000)},
         {},
         0,
         0,
         {"WARN V3 graph " + path + ": restriction pairs truncated at offset " + std::to_string(base + 4) +
              " (expected 8000 bytes past count)",
          "WARN V3 graph " + path +
              ": restriction payload/header mismatch — loaded 0 pairs + 0 triples vs header 3 + 2" + mismatch_tail}},
        {"triple count beyond the file",
         {Patch::u32(base + 28, 3)},
         {},
         3,
         0,
         {"WARN V3 graph " + path + ": restriction triples truncated at offset " + std::to_string(base + 32) +
              " (expected 72 bytes past count)",
          "WARN V3 graph " + path +
              ": restriction payload/header mismatch — loaded 3 pairs + 0 triples vs header 3 + 2" + mismatch_tail}},
        {"no room for the triple count",
         {},
         base + 28,
         3,
         0,
         {"WARN V3 graph " + path +
          ": restriction payload/header mismatch — loaded 3 pairs + 0 triples vs header 3 + 2" + mismatch_tail}},
        {"no room for the pair count",
         {},
         base + 3,
         0,
         0,
         {"WARN V3 graph " + path +
          ": restriction payload/header mismatch — loaded 0 pairs + 0 triples vs header 3 + 2" + mismatch_tail}},
        {"header counts differ, loaded data is used",
         {Patch::u32(header_field::restriction_pair_count, 4), Patch::u32(header_field::osm_triple_count, 1)},
         {},
         3,
         2,
         {"WARN V3 graph " + path +
          ": restriction payload/header mismatch — loaded 3 pairs + 2 triples vs header 4 + 1" + mismatch_tail}},
    };
    // Whole sections read before a defect are kept and the rest is dropped. The header's counts
    // are compared with what was loaded only after reading.
    for (const auto& c : cases) {
        GraphContent content = restricted();
        content.patches = c.patches;
        content.truncate_to = c.truncate_to;
        LogCapture log;
        const auto graph = open_content(dir, content);
        // Open succeeds in every case, whatever happened to the payload.
        ASSERT_TRUE(graph.has_value()) << c.name;
        EXPECT_EQ(graph->restriction_pairs().size(), c.pairs) << c.name;
        EXPECT_EQ(graph->osm_triples().size(), c.triples) << c.name;
        EXPECT_EQ(warnings(log), c.warnings) << c.name;
    }
}

// With no pairs the payload is a zero pair count followed by the triples, and this is no mismatch.
TEST(GraphRestrictions, OnlyTriples) {
    TempDir dir;
    GraphContent content = triangle(3);
    content.osm_triples = {{100, 102, 101}};
    LogCapture log;
    const auto graph = open_content(dir, content);
    ASSERT_TRUE(graph.has_value());
    EXPECT_THAT(graph->restriction_pairs(), IsEmpty());
    EXPECT_THAT(graph->osm_triples(), ElementsAre(OsmTriple{100, 102, 101}));
    EXPECT_THAT(warnings(log), IsEmpty());
}
