// The synthetic demo region: one strongly connected network, written the same way every time.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/process.hpp"
#include "support/sample_network.hpp"
#include "tarvel_routing/graph.hpp"

using namespace test_support;
using namespace test_support::sample;

TEST(SampleNetwork, GraphFileHoldsTheWholeNetworkAsOneComponent) {
    // Built with default options.
    const Network network = build_network({});
    TempDir dir;
    write_graph_file(dir.path() / "g.bin", graph_content(network));
    const auto graph = tarvel_routing::MappedGraph::open(dir.path() / "g.bin");
    ASSERT_TRUE(graph.has_value()) << graph.error().message();
    ASSERT_EQ(graph->node_count(), network.nodes.size());
    ASSERT_EQ(graph->edge_count(), network.edges.size());
    // Every node of the written network must come back routable from the opened file.
    for (uint32_t n = 0; n < graph->node_count(); ++n) ASSERT_TRUE(graph->is_routable(n)) << n;

    bool tunnel = false;
    std::set<std::string> tolled_countries;
    for (uint32_t e = 0; e < graph->edge_count(); ++e) {
        const tarvel_routing::EdgeView edge = graph->edge(e);
        // 6553.5 m is 65535 tenths of a metre, the most a 16-bit length holds, so a longer edge
        // stands for the tunnel and needs the long-length form.
        tunnel = tunnel || edge.length_m > 6553.5f;
        // A tolled edge without a country counts as "?", which would fail the expected set.
        if (edge.toll) tolled_countries.insert(std::string(edge.country.value_or("?")));
        EXPECT_TRUE(edge.has_elevation);
    }
    EXPECT_TRUE(tunnel);
    EXPECT_EQ(tolled_countries, std::set<std::string>{"AT"});
    EXPECT_FALSE(graph->osm_triples().empty());
}

TEST(SampleNetwork, SameOptionsSameFiles) {
    const Options small{.towns = 3, .town_blocks = 4, .corridor_km = 60.0, .turn_restrictions = false};
    std::ostringstream first_sql, second_sql;
    write_sql(build_network(small), first_sql);
    write_sql(build_network(small), second_sql);
    EXPECT_EQ(first_sql.str(), second_sql.str());
    // The graph file bytes must match exactly between two builds, not just the decoded content.
    EXPECT_EQ(graph_file_bytes(graph_content(build_network(small))), graph_file_bytes(graph_content(build_network(small))));
    // Turn restrictions are off in these options, so the network holds no forbidden turns.
    EXPECT_TRUE(build_network(small).no_turns.empty());

    // Twenty towns of 100 blocks each are rejected with std::invalid_argument rather than built.
    EXPECT_THROW(build_network({.towns = 20, .town_blocks = 100}), std::invalid_argument);
}
