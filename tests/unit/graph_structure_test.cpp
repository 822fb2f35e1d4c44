// Reverse adjacency, main component, string pools, edge decoding and the guards against
// structurally broken files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graph_test_util.hpp"

using namespace tarvel_routing;
using namespace test_support;
using graph_test::LogCapture;
using graph_test::open_content;
using graph_test::triangle;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

// Copies the row into a vector so matchers and EXPECT_EQ can compare it, whether the row is mapped
// from the file or built at open.
std::vector<InEdge> in_edges_of(const MappedGraph& g, uint32_t n) {
    const InEdgeRange row = g.in_edges(n);
    return {row.begin(), row.end()};
}

// The edge indices of n's outgoing range, in file order.
std::vector<uint32_t> out_edges_of(const MappedGraph& g, uint32_t n) {
    const EdgeRange range = g.out_edges(n);
    return {range.begin(), range.end()};
}

// Probes every node id in ascending order, so the result is sorted and can be compared with a
// literal list.
std::vector<uint32_t> main_component_of(const MappedGraph& g) {
    std::vector<uint32_t> members;
    for (uint32_t n = 0; n < g.node_count(); ++n)
        if (g.in_main_component(n)) members.push_back(n);
    return members;
}

// Nodes in a row 0.001° apart; edges given as (source, target).
GraphContent chain_nodes(uint32_t version, uint32_t node_count, std::vector<std::pair<uint32_t, uint32_t>> edges) {
    // Every node lies at latitude 47, 0.001° further east per index, with OSM id 1000 + n. Edges
    // are written in the order given, each with length 100.
    GraphContent content;
    content.version = version;
    for (uint32_t n = 0; n < node_count; ++n)
        content.nodes.push_back({47.0f, 8.0f + 0.001f * static_cast<float>(n), 1000 + n});
    for (const auto& [s, t] : edges) content.edges.push_back({.source = s, .target = t, .length = 100});
    return content;
}

// The duration differs from run to run, so only its form, digits with one decimal, is matched.
const char* const kBuiltTime = "INFO Reverse adjacency built in [0-9]+\\.[0-9]ms";

}  // namespace

// --- Reverse adjacency ---------------------------------------------------------------------------

TEST(GraphReverseAdjacency, BuiltRowsListSourcesInOrder) {
    // Version 1 has no embedded reverse adjacency, so open builds it and logs the build.
    TempDir dir;
    LogCapture log;
    const auto graph = open_content(dir, triangle(1));
    ASSERT_TRUE(graph.has_value());
    EXPECT_FALSE(graph->reverse_is_mapped());
    // An InEdge is (source node, edge index): node 0 is entered only by edge 2, from node 2.
    EXPECT_THAT(in_edges_of(*graph, 0), ElementsAre(InEdge{2, 2}));
    EXPECT_THAT(in_edges_of(*graph, 1), IsEmpty());
    // A row lists its incoming edges in ascending edge order.
    EXPECT_THAT(in_edges_of(*graph, 2), ElementsAre(InEdge{0, 0}, InEdge{1, 1}));
    EXPECT_EQ(graph->in_degree(2), 2u);
    const auto lines = log.lines();
    // Five lines: the summary, the start of the build, its timing, then the two lines about the
    // main component.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "INFO Building reverse adjacency (3 edges)...");
    EXPECT_THAT(lines[2], MatchesRegex(kBuiltTime));
}

// A version 4 file carries a reverse adjacency section, which open maps in place unless one of its
// checks fails.
TEST(GraphReverseAdjacency, EmbeddedSectionUsedOnlyWhenValid) {
    TempDir dir;
    const GraphLayout layout = plan_graph_layout(triangle(4));
    const std::string building = "INFO Building reverse adjacency (3 edges)...";
    // Version 4 has no main-component section: that is computed after the reverse adjacency.
    const std::string computing = "INFO Computing main strongly connected component...";
    // Captures only the lines logged while this one graph opens.
    auto open_logged = [&](const GraphContent& content, std::vector<std::string>& lines) {
        LogCapture log;
        auto graph = open_content(dir, content);
        lines = log.lines();
        return graph;
    };
    std::vector<std::string> lines;

    const auto mapped = open_logged(triangle(4), lines);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_TRUE(mapped->reverse_is_mapped());
    EXPECT_THAT(in_edges_of(*mapped, 2), ElementsAre(InEdge{0, 0}, InEdge{1, 1}));
    // A valid section replaces the two build lines with one line, so four lines remain.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1],
              "INFO Reverse CSR: mmap-backed at offset " + std::to_string(layout.rcsr) + " (zero-copy, 3 edges)");
    EXPECT_EQ(lines[2], computing);

    GraphContent without = triangle(4);
    // The same version without the section makes open build the rows, with no warning because
    // nothing is damaged.
    without.with_rcsr = false;
    const auto built = open_logged(without, lines);
    ASSERT_TRUE(built.has_value());
    EXPECT_FALSE(built->reverse_is_mapped());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], building);
    EXPECT_THAT(lines[2], MatchesRegex(kBuiltTime));
    EXPECT_EQ(lines[3], computing);

    // Each damage makes open reject the embedded section, warn once and build the rows instead,
    // and the rows read the same as from the valid section.
    struct Damage {
        std::string name;
        std::vector<Patch> patches;
        std::optional<uint64_t> truncate_to;
        uint64_t shown_offset;
    } damages[] = {
        {"last row offset not E", {Patch::u32(layout.rcsr_row_offset(3), 2)}, {}, layout.rcsr},
        {"wrong tag", {Patch::text(layout.rcsr, "RCSX")}, {}, layout.rcsr},
        {"wrong node count", {Patch::u32(layout.rcsr + 4, 4)}, {}, layout.rcsr},
        {"wrong edge count", {Patch::u32(layout.rcsr + 8, 2)}, {}, layout.rcsr},
        {"cut by the file end", {}, layout.written_size - 1, layout.rcsr},
        {"offset beyond the file", {Patch::u64(header_field::rcsr_offset, ~0ull)}, {}, ~0ull},
    };
    for (const auto& d : damages) {
        GraphContent content = triangle(4);
        content.patches = d.patches;
        content.truncate_to = d.truncate_to;
        const auto graph = open_logged(content, lines);
        ASSERT_TRUE(graph.has_value()) << d.name;
        EXPECT_FALSE(graph->reverse_is_mapped()) << d.name;
        EXPECT_THAT(in_edges_of(*graph, 2), ElementsAre(InEdge{0, 0}, InEdge{1, 1})) << d.name;
        // Six lines: the summary, the warning, the start of the build, its timing, the start of
        // the component computation and its result.
        ASSERT_EQ(lines.size(), 6u) << d.name;
        EXPECT_EQ(lines[1], "WARN V4+ graph: embedded reverse CSR at offset " + std::to_string(d.shown_offset) +
                                " invalid; rebuilding from forward CSR")
            << d.name;
        EXPECT_EQ(lines[2], building) << d.name;
        EXPECT_THAT(lines[3], MatchesRegex(kBuiltTime)) << d.name;
        EXPECT_EQ(lines[4], computing) << d.name;
    }
}

TEST(GraphReverseAdjacency, MappedAndBuiltAgree) {
    // The fixed seed gives the same graph on every run. Endpoints are drawn freely, so self-loops,
    // parallel edges and nodes without edges may occur.
    std::mt19937 rng(7);
    GraphContent content;
    for (uint32_t n = 0; n < 60; ++n)
        content.nodes.push_back(
            {47.0f + 0.0003f * static_cast<float>(n % 8), 8.0f + 0.0003f * static_cast<float>(n / 8), n});
    for (int k = 0; k < 240; ++k)
        content.edges.push_back(
            {.source = static_cast<uint32_t>(rng() % 60), .target = static_cast<uint32_t>(rng() % 60)});

    TempDir dir;
    content.version = 5;
    // The same content written as version 5 carries both sections and as version 1 neither. One
    // graph therefore reads them from the file and the other computes them.
    const auto mapped = open_content(dir, content, "mapped.bin");
    content.version = 1;
    const auto built = open_content(dir, content, "built.bin");
    ASSERT_TRUE(mapped.has_value() && built.has_value());
    ASSERT_TRUE(mapped->reverse_is_mapped() && mapped->main_component_is_mapped());
    ASSERT_FALSE(built->reverse_is_mapped() || built->main_component_is_mapped());
    // The rows and the component membership must agree node by node.
    for (uint32_t n = 0; n < 60; ++n) {
        EXPECT_EQ(in_edges_of(*mapped, n), in_edges_of(*built, n)) << n;
        EXPECT_EQ(mapped->in_main_component(n), built->in_main_component(n)) << n;
    }
}

TEST(GraphReverseAdjacency, BuiltSectionsSurviveMovesOfTheGraph) {
    // The rows and the component bits that open() built are read through pointers into them; a
    // moved or move-assigned graph must still read its own (the sanitizer build checks the reads).
    const GraphContent content = chain_nodes(1, 4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 2}});
    TempDir dir;
    auto opened = open_content(dir, content, "a.bin");
    auto other = open_content(dir, chain_nodes(1, 2, {{0, 1}, {1, 0}}), "b.bin");
    ASSERT_TRUE(opened.has_value() && other.has_value());
    ASSERT_FALSE(opened->reverse_is_mapped() || opened->main_component_is_mapped());

    // Move construction followed by move assignment over a graph that already holds b.bin's built
    // data, so both special members are exercised on built sections.
    MappedGraph moved(std::move(*opened));
    *other = std::move(moved);
    const MappedGraph& graph = *other;
    // The expected rows are a.bin's: node 0 is entered by edge 2 from node 2, and node 2 by edge 1
    // from node 1 and edge 4 from node 3.
    EXPECT_EQ(in_edges_of(graph, 0), (std::vector<InEdge>{{2, 2}}));
    EXPECT_EQ(in_edges_of(graph, 2), (std::vector<InEdge>{{1, 1}, {3, 4}}));
    // All four nodes of a.bin form one component, through 0→1→2→0 and 2⇄3.
    EXPECT_EQ(main_component_of(graph), (std::vector<uint32_t>{0, 1, 2, 3}));
}

// --- Main component ------------------------------------------------------------------------------

TEST(GraphMainComponent, ComputedFromTheSeedOfHighestDegree) {
    // In the second case node 1 has the most out-edges and seeds the search. It reaches 0, 1 and 2
    // (fwd-reach=3), but only 0 and 1 reach it (bwd-reach=2), so the component is the overlap {0,
    // 1}: 2 of 3 nodes, or 66.7%.
    TempDir dir;
    struct Case {
        std::string name;
        GraphContent content;
        std::vector<uint32_t> members;
        std::string message;
    } cases[] = {
        // Out-degrees [3, 1, 3]: the later node 2 is the seed, a component of its own.
        {"seed tie",
         chain_nodes(1, 3, {{0, 1}, {0, 1}, {0, 1}, {1, 0}, {2, 2}, {2, 2}, {2, 2}}),
         {2},
         "INFO Main SCC: 1 nodes \\(33\\.3%\\), fwd-reach=1, bwd-reach=1, computed in [0-9]+\\.[0-9]ms"},
        {"reaches more than reaches it",
         chain_nodes(1, 3, {{0, 1}, {1, 0}, {1, 2}}),
         {0, 1},
         "INFO Main SCC: 2 nodes \\(66\\.7%\\), fwd-reach=3, bwd-reach=2, computed in [0-9]+\\.[0-9]ms"},
        {"no node",
         chain_nodes(1, 0, {}),
         {},
         "INFO Main SCC: 0 nodes \\(0\\.0%\\), fwd-reach=0, bwd-reach=0, computed in [0-9]+\\.[0-9]ms"},
    };
    // Version 1 files carry no bitset, so each case computes the component at open. With no nodes
    // the percentage still prints as 0.0%.
    for (const auto& c : cases) {
        LogCapture log;
        const auto graph = open_content(dir, c.content);
        ASSERT_TRUE(graph.has_value()) << c.name;
        EXPECT_EQ(main_component_of(*graph), c.members) << c.name;
        const auto lines = log.lines();
        // The fourth and fifth log lines are the start of the component computation and its
        // result.
        ASSERT_EQ(lines.size(), 5u) << c.name;
        EXPECT_EQ(lines[3], "INFO Computing main strongly connected component...") << c.name;
        EXPECT_THAT(lines[4], MatchesRegex(c.message)) << c.name;
    }
}

TEST(GraphMainComponent, EmbeddedBitsetUsedOnlyWhenValid) {
    TempDir dir;
    // Computed, the component would be {0, 1, 2}, because nothing enters node 3. The file's bits
    // claim {0, 2, 3} instead, so each case shows which source open used.
    GraphContent base = chain_nodes(5, 4, {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {3, 0}});
    base.main_component = std::vector<bool>{true, false, true, true};  // the file's word, not recomputed
    const GraphLayout layout = plan_graph_layout(base);
    const std::string path = (dir.path() / "graph.bin").string();
    // The section starts with a tag, a node count and a byte count, 12 bytes in all, so the bits
    // begin at mccm + 12.
    const std::string m = std::to_string(layout.mccm);
    const std::string invalid =
        "WARN V5 graph " + path + ": embedded main SCC at offset " + m + " invalid; computing at open";
    // This is what open computes when it rejects the embedded bits.
    const std::vector<uint32_t> computed = {0, 1, 2};
    struct Case {
        std::string name;
        std::vector<Patch> patches;
        std::optional<uint64_t> truncate_to;
        bool with_rcsr;
        std::vector<uint32_t> members;
        std::string line;  // the first line on the main component
    } cases[] = {
        {"valid",
         {},
         {},
         true,
         {0, 2, 3},
         "INFO Main SCC: mmap-backed bitset at offset " + std::to_string(layout.mccm + 12) + " — 3 nodes (75.0%)"},
        {"wrong tag", {Patch::text(layout.mccm, "MCCX")}, {}, true, computed, invalid},
        {"wrong node count", {Patch::u32(layout.mccm + 4, 5)}, {}, true, computed, invalid},
        {"wrong byte count", {Patch::u32(layout.mccm + 8, 2)}, {}, true, computed, invalid},
        {"bitset cut by the file end", {}, layout.mccm + 12, true, computed, invalid},
        // Found after where a complete RCSR would end, whether the RCSR itself is valid or not.
        {"broken RCSR",
         {Patch::text(layout.rcsr, "XXXX")},
         {},
         true,
         {0, 2, 3},
         "INFO Main SCC: mmap-backed bitset at offset " + std::to_string(layout.mccm + 12) + " — 3 nodes (75.0%)"},
        {"no RCSR offset", {}, {}, false, computed, "INFO Computing main strongly connected component..."},
    };
    // Every case opens. Only the membership and the first line about the component differ.
    for (const auto& c : cases) {
        GraphContent content = base;
        content.patches = c.patches;
        content.truncate_to = c.truncate_to;
        content.with_rcsr = c.with_rcsr;
        LogCapture log;
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value()) << c.name;
        EXPECT_EQ(main_component_of(*graph), c.members) << c.name;
        const auto lines = log.lines();
        // Picks the first log line about the component, whether it reports mapped bits, a warning
        // or the start of a computation.
        const auto first_on_component = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("SCC") != std::string::npos || line.find("strongly connected") != std::string::npos;
        });
        ASSERT_NE(first_on_component, lines.end()) << c.name;
        EXPECT_EQ(*first_on_component, c.line) << c.name;
    }
}

TEST(GraphMainComponent, RoutableNeedsMembershipAndBothDirections) {
    TempDir dir;
    // 0 ⇄ 1 form the component; 2 is only entered, 3 only left, 4 is entered and left outside it.
    GraphContent content = chain_nodes(5, 6, {{0, 1}, {1, 0}, {1, 2}, {3, 0}, {1, 4}, {4, 5}, {5, 4}});
    // The bits claim 2 and 3 as members even though they are not strongly connected, so their
    // false results come from the direction check alone. Nodes 4 and 5 have both directions but no
    // membership.
    content.main_component = std::vector<bool>{true, true, true, true, false, false};
    const auto graph = open_content(dir, content);
    ASSERT_TRUE(graph.has_value());
    const bool expected[] = {true, true, false, false, false, false};
    for (uint32_t n = 0; n < 6; ++n) EXPECT_EQ(graph->is_routable(n), expected[n]) << n;
}

// Zero nodes must open in all seven versions. Asking about node 0 of the empty graph reads as out
// of range and gives false.
TEST(GraphMainComponent, EmptyGraphOpensInEveryVersion) {
    TempDir dir;
    for (uint32_t version = 1; version <= 7; ++version) {
        const auto graph = open_content(dir, chain_nodes(version, 0, {}));
        ASSERT_TRUE(graph.has_value()) << version;
        EXPECT_EQ(graph->node_count(), 0u);
        EXPECT_FALSE(graph->in_main_component(0));
        EXPECT_EQ(graph->find_nearest([](uint32_t) { return true; }, 0.0, 0.0, 5000), std::nullopt);
    }
}

// --- String pools --------------------------------------------------------------------------------

TEST(GraphStringPools, LocatedAlongTheChain) {
    TempDir dir;
    // Builds a pool with the given tag and entries named entry0, entry1 and so on.
    auto pool = [](std::string tag, size_t entries) {
        PoolContent content{std::move(tag), {}};
        for (size_t k = 0; k < entries; ++k) content.entries.push_back("entry" + std::to_string(k));
        return content;
    };
    // CutLastByte drops the file's final byte. WrongMccmByteCount changes the byte count in the
    // header of the main-component section.
    enum class Damage { None, CutLastByte, WrongMccmByteCount };
    struct Case {
        std::string name;
        uint32_t version;
        std::vector<PoolContent> pools;
        Damage damage;
        std::vector<std::string> found;  // tags expected present
    } cases[] = {
        {"all four",
         7,
         {pool("TREF", 2), pool("TNAM", 1), pool("TDST", 3), pool("TJXR", 0)},
         Damage::None,
         {"TREF", "TNAM", "TDST", "TJXR"}},
        {"TDST right after TREF", 7, {pool("TREF", 2), pool("TDST", 1)}, Damage::None, {"TREF", "TDST"}},
        {"TJXR right after TNAM",
         7,
         {pool("TREF", 1), pool("TNAM", 1), pool("TJXR", 2)},
         Damage::None,
         {"TREF", "TNAM", "TJXR"}},
        {"version 6 has only TREF", 6, {pool("TREF", 2), pool("TNAM", 1)}, Damage::None, {"TREF"}},
        {"no TREF, no others", 7, {pool("TNAM", 1), pool("TDST", 1)}, Damage::None, {}},
        {"blob cut by the file end", 7, {pool("TREF", 2), pool("TNAM", 2)}, Damage::CutLastByte, {"TREF"}},
        {"wrong MCCM byte count", 6, {pool("TREF", 2)}, Damage::WrongMccmByteCount, {}},
    };
    // The pools follow one another in a chain. The cases show that an absent optional pool does
    // not hide the later ones, that version 6 locates only TREF, and that without TREF no pool is
    // located.
    for (const auto& c : cases) {
        GraphContent content = triangle(c.version);
        content.pools = c.pools;
        const GraphLayout layout = plan_graph_layout(content);
        // Only the last pool's blob loses its byte, so the pools before it stay whole.
        if (c.damage == Damage::CutLastByte) content.truncate_to = layout.written_size - 1;
        // With the bitset's size wrong, open maps no component and finds no pool either, so
        // locating the chain depends on that section's extent.
        if (c.damage == Damage::WrongMccmByteCount) content.patches = {Patch::u32(layout.mccm + 8, 7)};
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value()) << c.name;
        const StringPools& pools = graph->string_pools();
        // Pairs each tag with its slot so one loop can check both presence and location.
        const std::pair<std::string, const std::optional<StringPool>*> slots[] = {
            {"TREF", &pools.tref}, {"TNAM", &pools.tnam}, {"TDST", &pools.tdst}, {"TJXR", &pools.tjxr}};
        for (const auto& [tag, slot] : slots) {
            const bool expected = std::find(c.found.begin(), c.found.end(), tag) != c.found.end();
            ASSERT_EQ(slot->has_value(), expected) << c.name << " " << tag;
            if (!expected) continue;
            const auto at = std::find_if(layout.pools.begin(), layout.pools.end(),
                                         [&](const PoolLayout& p) { return p.tag == tag; });
            // A located pool records the position 8 bytes past its start, its blob offset and its
            // entry count, all as the writer planned them.
            EXPECT_EQ(**slot, (StringPool{at->offset + 8, at->blob_offset, at->count})) << c.name << " " << tag;
        }
        if (c.damage == Damage::WrongMccmByteCount) {
            EXPECT_FALSE(graph->main_component_is_mapped());
        }
    }
}

// --- Edge decoding -------------------------------------------------------------------------------

TEST(GraphEdgeDecoding, FieldsLengthsAndCodes) {
    TempDir dir;
    // 12346 entries make index 12345 the last valid one.
    std::vector<float> big_table(12346, 1.0f);
    big_table[12345] = 9876.5f;
    struct Case {
        std::string name;
        uint32_t version;
        GraphEdge edge;
        std::vector<float> table;
        EdgeView expected;
    } cases[] = {
        {"decimetres", 2, {.length = 12345}, {}, {.target = 1, .length_m = 1234.5f}},
        {"table entry", 2, {.length = 12345, .flags = kEdgeLongLength}, big_table, {.target = 1, .length_m = 9876.5f}},
        {"table too short",
         2,
         {.length = 12345, .flags = kEdgeLongLength},
         {12000.0f, 7000.0f},
         {.target = 1, .length_m = 0.0f}},
        {"table index 1",
         2,
         {.length = 1, .flags = kEdgeLongLength},
         {12000.0f, 7000.0f},
         {.target = 1, .length_m = 7000.0f}},
        {"table index 2",
         2,
         {.length = 2, .flags = kEdgeLongLength},
         {12000.0f, 7000.0f},
         {.target = 1, .length_m = 0.0f}},
        {"flags 0xA9",
         2,
         {.length = 10, .flags = 0xA9, .elev_from_dm = 5, .elev_to_dm = 65535},
         {},
         {.target = 1,
          .length_m = 1.0f,
          .elev_from_m = 0.5f,
          .elev_to_m = 6553.5f,
          .access_code = 5,
          .toll = true,
          .has_elevation = true}},
        {"class and country",
         2,
         {.highway = 13, .maxspeed = 50, .country = 46},
         {},
         {.highway = "living_street",
          .country = "TR",
          .target = 1,
          .maxspeed = 50,
          .highway_code = 13,
          .country_code = 46}},
        {"no class, no country",
         2,
         {.highway = 14, .country = 47},
         {},
         {.target = 1, .highway_code = 14, .country_code = 47}},
        {"class 0, country 0",
         2,
         {.highway = 0, .country = 0},
         {},
         {.highway = "motorway", .target = 1, .highway_code = 0}},
        {"slope length in version 1",
         1,
         {.length = 300, .flags = kEdgeElevation, .elev_from_dm = 1000, .elev_to_dm = 1400},
         {},
         {.target = 1, .length_m = 50.0f, .elev_from_m = 100.0f, .elev_to_m = 140.0f, .has_elevation = true}},
        {"no slope length in version 2",
         2,
         {.length = 300, .flags = kEdgeElevation, .elev_from_dm = 1000, .elev_to_dm = 1400},
         {},
         {.target = 1, .length_m = 30.0f, .elev_from_m = 100.0f, .elev_to_m = 140.0f, .has_elevation = true}},
        {"slope of a table length",
         1,
         {.length = 1, .flags = kEdgeElevation | kEdgeLongLength, .elev_from_dm = 1400, .elev_to_dm = 1000},
         {12000.0f, 7000.0f},
         {.target = 1,
          .length_m = static_cast<float>(std::sqrt(7000.0 * 7000.0 + 40.0 * 40.0)),
          .elev_from_m = 140.0f,
          .elev_to_m = 100.0f,
          .has_elevation = true}},
        {"elevations without the flag",
         1,
         {.length = 300, .elev_from_dm = 1000, .elev_to_dm = 1400},
         {},
         {.target = 1, .length_m = 30.0f, .elev_from_m = 100.0f, .elev_to_m = 140.0f}},
        {"version 6 record",
         6,
         {.length = 77, .highway = 11, .maxspeed = 30, .flags = 0x41, .country = 5},
         {},
         {.highway = "residential",
          .country = "DE",
          .target = 1,
          .length_m = 7.7f,
          .maxspeed = 30,
          .access_code = 2,
          .toll = true,
          .highway_code = 11,
          .country_code = 5}},
        {"version 7 record",
         7,
         {.length = 77, .highway = 1, .maxspeed = 120, .flags = 0xE0, .country = 34},
         {},
         {.highway = "motorway_link",
          .country = "XK",
          .target = 1,
          .length_m = 7.7f,
          .maxspeed = 120,
          .access_code = 7,
          .highway_code = 1,
          .country_code = 34}},
    };
    for (const auto& c : cases) {
        GraphContent content = chain_nodes(c.version, 2, {});
        // Every case uses a single edge 0 → 1, so edge(0) is the record under test.
        GraphEdge edge = c.edge;
        edge.source = 0;
        edge.target = 1;
        content.edges = {edge};
        // An empty table leaves no long lengths to index.
        content.long_lengths = c.table;
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value()) << c.name;
        const EdgeView v = graph->edge(0);
        EXPECT_EQ(v.highway, c.expected.highway) << c.name;
        EXPECT_EQ(v.country, c.expected.country) << c.name;
        EXPECT_EQ(v.target, c.expected.target) << c.name;
        // Lengths are decimetres unless kEdgeLongLength turns the field into an index into the
        // long-length table. So 12345 reads as 1234.5 m or as table entry 12345, and an index past
        // the table (2 in a 2-entry table) gives 0.
        EXPECT_EQ(v.length_m, c.expected.length_m) << c.name;
        // Elevations are decimetres too, from 5 → 0.5 m up to 65535 → 6553.5 m, and they are
        // decoded even when the elevation flag is clear. In version 1 a flagged edge gets its
        // slope length: 30 m flat with a 40 m rise reads as √(30² + 40²) = 50 m. Version 2 keeps
        // 30 m.
        EXPECT_EQ(v.elev_from_m, c.expected.elev_from_m) << c.name;
        EXPECT_EQ(v.elev_to_m, c.expected.elev_to_m) << c.name;
        EXPECT_EQ(v.maxspeed, c.expected.maxspeed) << c.name;
        EXPECT_EQ(v.access_code, c.expected.access_code) << c.name;
        EXPECT_EQ(v.toll, c.expected.toll) << c.name;
        EXPECT_EQ(v.has_elevation, c.expected.has_elevation) << c.name;
        // Codes are kept as read even when they have no name (highway 14, country 47), and the
        // name then stays empty. Highway 0 has a name while country 0 gives none.
        EXPECT_EQ(v.highway_code, c.expected.highway_code) << c.name;
        EXPECT_EQ(v.country_code, c.expected.country_code) << c.name;
    }
}

// --- Accessors -----------------------------------------------------------------------------------

TEST(GraphAccessors, NodesRangesAndIncomingLookup) {
    TempDir dir;
    // Node 1 has no outgoing edge (its first_edge equals node 2's); the last node's range ends at E.
    GraphContent content = chain_nodes(4, 4, {{0, 3}, {0, 1}, {2, 3}, {3, 2}, {3, 0}, {3, 1}});
    // A negative position and a negative OSM id must read back unchanged.
    content.nodes[1] = {-33.5f, -70.25f, -42};
    content.cell_size_deg = 10.0f;
    // Version 1 builds the reverse rows while 4 and 7 map them, so the incoming lookup runs
    // against both.
    for (uint32_t version : {1u, 4u, 7u}) {
        content.version = version;
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value());
        EXPECT_EQ(graph->node_lat_lon(1).lat, -33.5f);
        EXPECT_EQ(graph->node_lat_lon(1).lon, -70.25f);
        EXPECT_EQ(graph->osm_id(1), -42);
        EXPECT_THAT(out_edges_of(*graph, 0), ElementsAre(0, 1));
        EXPECT_EQ(graph->out_degree(1), 0u);
        EXPECT_EQ(graph->first_edge(1), graph->first_edge(2));
        EXPECT_THAT(out_edges_of(*graph, 3), ElementsAre(3, 4, 5));
        EXPECT_EQ(graph->edge(4).target, 0u);
        // Node 3 is entered from node 0 (edge 0) and node 2 (edge 2).
        EXPECT_EQ(graph->incoming_edge_idx_from_source_osm(3, 1002), 2u);
        EXPECT_EQ(graph->incoming_edge_idx_from_source_osm(3, 1000), 0u);
        EXPECT_EQ(graph->incoming_edge_idx_from_source_osm(3, 1003), std::nullopt);
    }
}

TEST(GraphAccessors, IndexesBeyondTheGraphReadAsNothing) {
    TempDir dir;
    const auto graph = open_content(dir, triangle(5));
    ASSERT_TRUE(graph.has_value());
    // 3 is the node count itself, the first id past the graph.
    for (uint32_t n : {3u, 1000u, graph::kNoNode}) {
        EXPECT_TRUE(std::isnan(graph->node_lat_lon(n).lat));
        EXPECT_EQ(graph->osm_id(n), 0);
        EXPECT_TRUE(graph->out_edges(n).empty());
        EXPECT_TRUE(graph->in_edges(n).empty());
        EXPECT_FALSE(graph->in_main_component(n));
        EXPECT_FALSE(graph->is_routable(n));
        // first_edge of a node past the graph reads as the edge count, so any range built from it
        // is empty.
        EXPECT_EQ(graph->first_edge(n), 3u);
    }
    // Edge index 3 equals the edge count and reads as an edge to kNoNode.
    EXPECT_EQ(graph->edge(3).target, graph::kNoNode);
    EXPECT_EQ(graph->edge_target(3), graph::kNoNode);
}

// --- Structurally broken files -------------------------------------------------------------------

TEST(GraphGuards, BrokenIndexesGiveOrderlyResults) {
    TempDir dir;
    // Edges 0: 0→1, 1: 0→2, 2: 1→2, 3: 2→3, 4: 3→0.
    const GraphContent base = chain_nodes(1, 4, {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 0}});
    // Offset 8 within a version 1 node record is the node's first_edge, which the cases below
    // patch to bend the ranges.
    const GraphLayout v1 = plan_graph_layout(base);

    {
        // Node 0's range starts late: edge 0 has no source and enters no row.
        GraphContent content = base;
        // Node 0's range becomes [1, 2), so edge 0 belongs to no node and is left out of node 1's
        // incoming row.
        content.patches = {Patch::u32(v1.node_record(0) + 8, 1)};
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value());
        EXPECT_THAT(out_edges_of(*graph, 0), ElementsAre(1));
        EXPECT_THAT(in_edges_of(*graph, 1), IsEmpty());
    }
    {
        // Falling first_edge: node 2's range reaches back over node 0's and 1's edges.
        GraphContent content = base;
        // The ranges read [0, 2), an empty [2, 0), [0, 3) and [3, 5). They list 2 + 0 + 3 + 2 = 7
        // edges over 5 records, and open refuses to build reverse rows from them.
        content.patches = {Patch::u32(v1.node_record(2) + 8, 0)};
        const auto graph = open_content(dir, content);
        ASSERT_FALSE(graph.has_value());
        EXPECT_EQ(graph.error().message(),
                  "Graph file corrupt: outgoing edge ranges overlap (7 edges listed, 5 edge records)");
        // With the reverse adjacency in the file nothing is built, and the ranges read clamped.
        content.version = 5;
        // The same patch in version 5 builds nothing, so the file opens and the falling range
        // reads as empty.
        content.patches = {Patch::u32(plan_graph_layout(content).node_record(2) + 8, 0)};
        const auto mapped = open_content(dir, content);
        ASSERT_TRUE(mapped.has_value());
        EXPECT_THAT(out_edges_of(*mapped, 1), IsEmpty());
        EXPECT_THAT(out_edges_of(*mapped, 2), ElementsAre(0, 1, 2, 3));
    }
    {
        // first_edge above E: the node before reads up to E, the node itself has no edge.
        GraphContent content = base;
        // Node 2's range [3, 1000) is cut at the edge count 5 and takes edge 4 (3→0), while node
        // 3's [1000, 5) is empty. Node 0's incoming row then names node 2 as the source of edge 4.
        content.patches = {Patch::u32(v1.node_record(3) + 8, 1000)};
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value());
        EXPECT_THAT(out_edges_of(*graph, 2), ElementsAre(3, 4));
        EXPECT_THAT(out_edges_of(*graph, 3), IsEmpty());
        EXPECT_THAT(in_edges_of(*graph, 0), ElementsAre(InEdge{2, 4}));
    }
    {
        // A target beyond the graph enters no row and no search.
        GraphContent content = base;
        // The first field of an edge record is its target, so edge 3 (2→3) now points at 1000.
        content.patches = {Patch::u32(v1.edge_record(3), 1000)};
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value());
        EXPECT_EQ(graph->edge(3).target, 1000u);
        EXPECT_THAT(in_edges_of(*graph, 3), IsEmpty());
        // Node 0 has the most out-edges and seeds the search. It still reaches 1 and 2, but only
        // node 3 leads back to it and nothing reaches 3 any more, so the component is {0}.
        EXPECT_THAT(main_component_of(*graph), ElementsAre(0));
    }
    {
        // Mapped RCSR rows with falling or too large offsets and a source beyond the graph.
        GraphContent content = base;
        content.version = 5;
        const GraphLayout v5 = plan_graph_layout(content);
        // Row 1 now starts at 1000 and one stored source becomes 77. The mapped section is still
        // accepted, so the reads below must clamp.
        content.patches = {Patch::u32(v5.rcsr_row_offset(1), 1000), Patch::u32(v5.rcsr + 16 + 4 * 4, 77)};
        const auto graph = open_content(dir, content);
        ASSERT_TRUE(graph.has_value());
        ASSERT_TRUE(graph->reverse_is_mapped());
        // Row 0 runs from 0 up to the next offset, 1000, cut at the edge count 5, so it reads
        // every stored entry, including the one with source 77.
        EXPECT_THAT(in_edges_of(*graph, 0),
                    ElementsAre(InEdge{77, 4}, InEdge{0, 0}, InEdge{0, 1}, InEdge{1, 2}, InEdge{2, 3}));
        // Row 1 starts past the end and reads as empty.
        EXPECT_THAT(in_edges_of(*graph, 1), IsEmpty());
        // A source beyond the graph matches no OSM id, not even 0, although osm_id returns 0 for
        // such ids.
        EXPECT_EQ(graph->incoming_edge_idx_from_source_osm(0, 0), std::nullopt);
    }
}
