/*
 * Tests the text report and the JSON document made from an AnalysisResult. The report helper
 * captures display_results into a string, so tests compare the whole output or check substrings.
 * healthy and small_result build baseline results that each test then changes. The report tests
 * cover number grouping, percentages, the component listing, coordinate-analysis lines, and the
 * issue and recommendation sections. The document tests check that save_results_to_file writes
 * keys in field order, replaces an existing file and logs the saved path, and that on failure it
 * returns an error chain naming the path.
 */
#include "analysis_report.hpp"

#include "tarvel_routing/support/format.hpp"

#include "support/file_size_limit.hpp"
#include "support/captured_output.hpp"
#include "support/process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace trassel::analysis;
using tarvel_routing::format;
using test_support::FileSizeLimit;
using test_support::CapturedLog;
using test_support::read_file;
using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Renders into a string stream so each test sees exactly what display_results would print.
std::string report(const AnalysisResult& result) {
    std::ostringstream out;
    display_results(result, out);
    return out.str();
}

// Each id is taken from the vector's size before the push, so ids run 0, 1, 2, ... in the order
// given and match each component's position. Node lists stay empty.
std::vector<Component> components_of_sizes(std::initializer_list<uint64_t> sizes) {
    std::vector<Component> components;
    for (const uint64_t size : sizes) components.push_back({.id = components.size(), .size = size, .node_ids = {}});
    return components;
}

// A connected network with no issue and no one-way figures.
AnalysisResult healthy() {
    AnalysisResult result;
    // isolated_nodes and highly_connected_nodes keep their defaults and print as 0. oneway_stats
    // is left empty, so the one-way section prints only its heading.
    result.graph_stats = {.total_nodes = 4, .total_edges = 6, .avg_node_degree = 3.0, .dead_ends = 2, .degree_distribution = {}};
    result.components = {{.id = 0, .size = 4, .node_ids = {1, 2, 3, 4}}};
    result.way_stats = {.total_ways = 2, .total_road_segments = 2, .avg_nodes_per_way = 2.5};
    result.intersection_count = 1;
    return result;
}

}  // namespace

// The last case is the largest uint64_t, so grouping must work across the full 20-digit range.
TEST(AnalysisReport, FormatNumberGroupsThousands) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},          {999, "999"},           {1000, "1,000"},
        {12345, "12,345"}, {1234567, "1,234,567"}, {18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(format_number(value), want) << value;
}

TEST(AnalysisReport, ManyComponentsWithEveryIssue) {
    AnalysisResult result;
    result.graph_stats = {.total_nodes = 1234567,
                          .total_edges = 2469134,
                          .avg_node_degree = 4.0,
                          .isolated_nodes = 1000,
                          .dead_ends = 123456,
                          .highly_connected_nodes = 5,
                          .degree_distribution = {}};
    // The sizes sum to total_nodes. The two components under 10 nodes (6 and 1) make the
    // isolated-components count 2, and only the first five appear in the top list.
    result.components = components_of_sizes({1200000, 30000, 4000, 500, 60, 6, 1});
    result.way_stats = {.total_ways = 5000, .total_road_segments = 5000, .avg_nodes_per_way = 7.25, .ways_with_no_connections = 12};
    // The one-way shares divide by the classified edges, whatever total_edges says.
    result.oneway_stats = {.oneway_edges = 3, .bidirectional_edges = 4, .total_edges = 10};
    result.intersection_count = 4321;
    // The start is component id 0, and the end has no component. With same_component false, the
    // report adds both the DIFFERENT-components line and its issue and recommendation.
    result.coordinate_analysis = CoordinateAnalysis{0, std::nullopt, false, 3, 0};

    // Worked shares: 1,200,000 / 1,234,567 = 97.2%, 123,456 / 1,234,567 = 10.0%, 1,000 / 1,234,567
    // = 0.08% shown as 0.1%, 12 / 5,000 = 0.24% shown as 0.2%, and 3 / (3 + 4) = 42.9%. The
    // average of 7.25 ways is printed with one decimal as 7.2.
    EXPECT_EQ(report(result), R"(
=== Graph Analysis Results ===

Graph Statistics:
  Total nodes: 1,234,567
  Total edges: 2,469,134
  Average node degree: 4.00
  Isolated nodes (degree 0): 1,000 (0.1%)
  Dead ends (degree 1): 123,456 (10.0%)
  Highly connected nodes (degree > 4): 5 (0.0%)

Connected Components:
  Total components: 7
  Largest component: 1,200,000 nodes (97.2%)
  Isolated components (< 10 nodes): 2

  Top 5 largest components:
    Component 1: 1,200,000 nodes (97.2%)
    Component 2: 30,000 nodes (2.4%)
    Component 3: 4,000 nodes (0.3%)
    Component 4: 500 nodes (0.0%)
    Component 5: 60 nodes (0.0%)

Way Connectivity:
  Total ways/road segments: 5,000
  Average nodes per way: 7.2
  Ways with no connections: 12 (0.2%)

One-way Roads:
  One-way edges: 3 (42.9%)
  Bidirectional edges: 4 (57.1%)

Intersections:
  Nodes shared by multiple ways: 4,321

Coordinate Analysis:
  Start point nodes found: 3
  End point nodes found: 0
  Start point component: Component 0 (1,200,000 nodes)
  End point component: Not found in any component
  Start and end points are in DIFFERENT components (route NOT possible)

Issues Found:
  Graph has 7 disconnected components
  1,000 isolated nodes (degree 0)
  12 ways are not connected to other ways (0.2%)
  Start and end points are in different components - route calculation will fail

Recommendations:
  - Check for missing road segments that should connect components
  - Verify OSM data completeness in the area
  - Review ways with no connections - they may be isolated or need additional segments
  - Start and end points are disconnected - try different coordinates or check data coverage
)");
}

// A single 4-node component still counts as one isolated component (< 10 nodes) without raising an
// issue. Dead ends are 2 / 4 = 50.0%. The recommendations heading is printed even when empty.
TEST(AnalysisReport, OneComponentWithoutIssues) {
    EXPECT_EQ(report(healthy()), R"(
=== Graph Analysis Results ===

Graph Statistics:
  Total nodes: 4
  Total edges: 6
  Average node degree: 3.00
  Isolated nodes (degree 0): 0 (0.0%)
  Dead ends (degree 1): 2 (50.0%)
  Highly connected nodes (degree > 4): 0 (0.0%)

Connected Components:
  Total components: 1
  Largest component: 4 nodes (100.0%)
  Isolated components (< 10 nodes): 1

Way Connectivity:
  Total ways/road segments: 2
  Average nodes per way: 2.5
  Ways with no connections: 0 (0.0%)

One-way Roads:

Intersections:
  Nodes shared by multiple ways: 1

Issues Found:
  No major issues detected

Recommendations:
)");
}

TEST(AnalysisReport, ZeroTotalsGiveZeroPercentages) {
    AnalysisResult result;
    result.graph_stats.isolated_nodes = 3;  // nothing to divide by: 0.0, not a division by zero
    result.way_stats.ways_with_no_connections = 2;
    const std::string text = report(result);
    // With no components, both the largest-component line and the top-5 list are left out, and the
    // counts print as 0.
    EXPECT_THAT(text, HasSubstr("\nConnected Components:\n  Total components: 0\n  Isolated components (< 10 nodes): 0\n\n"));
    EXPECT_THAT(text, HasSubstr("  Isolated nodes (degree 0): 3 (0.0%)\n"));
    EXPECT_THAT(text, HasSubstr("  Ways with no connections: 2 (0.0%)\n"));
    EXPECT_THAT(text, HasSubstr("  2 ways are not connected to other ways (0.0%)\n"));
    // With no classified one-way or bidirectional edges, the section keeps its heading and prints
    // no lines.
    EXPECT_THAT(text, HasSubstr("\nOne-way Roads:\n\nIntersections:\n"));
}

TEST(AnalysisReport, ComponentListings) {
    struct Case {
        std::vector<Component> components;
        std::string want;  // from the largest component to the way figures
    };
    // healthy() sets total_nodes to 4, so the first case gives 3 / 4 = 75.0% and 1 / 4 = 25.0%.
    // The second case shows that shares divide by the graph's node total, not by the sum of the
    // components: 10 / 4 = 250.0%. A size of exactly 10 does not count as isolated, and the
    // listing stops at five entries.
    const Case cases[] = {
        {components_of_sizes({3, 1}), "  Largest component: 3 nodes (75.0%)\n"
                                      "  Isolated components (< 10 nodes): 2\n\n"
                                      "  Top 5 largest components:\n"
                                      "    Component 1: 3 nodes (75.0%)\n"
                                      "    Component 2: 1 nodes (25.0%)\n\n"
                                      "Way Connectivity:\n"},
        // Counts are grouped, except in the issue line.
        {std::vector<Component>(1234, Component{.id = 0, .size = 10, .node_ids = {}}),
         "  Largest component: 10 nodes (250.0%)\n"
         "  Isolated components (< 10 nodes): 0\n\n"
         "  Top 5 largest components:\n"
         "    Component 1: 10 nodes (250.0%)\n"
         "    Component 2: 10 nodes (250.0%)\n"
         "    Component 3: 10 nodes (250.0%)\n"
         "    Component 4: 10 nodes (250.0%)\n"
         "    Component 5: 10 nodes (250.0%)\n\n"
         "Way Connectivity:\n"},
    };
    for (const Case& c : cases) {
        AnalysisResult result = healthy();
        result.components = c.components;
        const std::string text = report(result);
        EXPECT_THAT(text, HasSubstr(c.want));
        EXPECT_THAT(text, HasSubstr(format("  Total components: {}\n", format_number(c.components.size()))));
        // The blank line right after the component issue shows that healthy() adds no other issue.
        EXPECT_THAT(text, HasSubstr(format("\nIssues Found:\n  Graph has {} disconnected components\n\n", c.components.size())));
        // Any result with more than one component gets these two recommendations, in this order.
        EXPECT_THAT(text, HasSubstr("\nRecommendations:\n"
                                    "  - Check for missing road segments that should connect components\n"
                                    "  - Verify OSM data completeness in the area\n"));
    }
}

TEST(AnalysisReport, CoordinateAnalysisLines) {
    struct Case {
        CoordinateAnalysis analysis;
        std::string want;
    };
    // The components are 2,000 nodes at id 0 and 1,000 nodes at id 1. An absent id prints "Not
    // found in any component", and a present id prints that component's grouped size.
    const Case cases[] = {
        {{1, 1, true, 20, 2},
         "\nCoordinate Analysis:\n"
         "  Start point nodes found: 20\n"
         "  End point nodes found: 2\n"
         "  Start point component: Component 1 (1,000 nodes)\n"
         "  End point component: Component 1 (1,000 nodes)\n"
         "  Start and end points are in the same component (route should be possible)\n"
         "\nIssues Found:\n  Graph has 2 disconnected components\n\n"},
        {{std::nullopt, 0, false, 0, 1},
         "\nCoordinate Analysis:\n"
         "  Start point nodes found: 0\n"
         "  End point nodes found: 1\n"
         "  Start point component: Not found in any component\n"
         "  End point component: Component 0 (2,000 nodes)\n"
         "  Start and end points are in DIFFERENT components (route NOT possible)\n"
         "\nIssues Found:\n  Graph has 2 disconnected components\n"
         "  Start and end points are in different components - route calculation will fail\n"},
        // A position beyond the list names no component rather than reading past it.
        {{2, std::nullopt, true, 0, 0},
         "  Start point component: Not found in any component\n"
         "  End point component: Not found in any component\n"},
    };
    for (const Case& c : cases) {
        AnalysisResult result = healthy();
        result.components = components_of_sizes({2000, 1000});
        result.coordinate_analysis = c.analysis;
        const std::string text = report(result);
        EXPECT_THAT(text, HasSubstr(c.want));
        const std::string disconnected =
            "  - Start and end points are disconnected - try different coordinates or check data coverage\n";
        // A different-components result makes the disconnection advice the report's final line. A
        // same-component result leaves it out, even when neither point was found in a component.
        if (c.analysis.same_component)
            EXPECT_THAT(text, Not(HasSubstr(disconnected)));
        else
            EXPECT_THAT(text, ::testing::EndsWith(disconnected));
    }
}

namespace {

// The values test JSON encoding: 4/3 has no short decimal form, the degree distribution has
// numeric keys, and the node ids include a negative value and one beyond 32 bits.
AnalysisResult small_result() {
    AnalysisResult result;
    result.graph_stats = {.total_nodes = 3,
                          .total_edges = 2,
                          .avg_node_degree = 4.0 / 3.0,
                          .isolated_nodes = 1,
                          .dead_ends = 0,
                          .highly_connected_nodes = 0,
                          .degree_distribution = {{0, 1}, {2, 2}, {10, 1}}};
    result.components = {{.id = 0, .size = 2, .node_ids = {-7, 9000000000}}, {.id = 1, .size = 1, .node_ids = {3}}};
    result.way_stats = {.total_ways = 4, .total_road_segments = 4, .avg_nodes_per_way = 3.0, .ways_with_no_connections = 1};
    result.oneway_stats = {.oneway_edges = 0, .bidirectional_edges = 2, .total_edges = 2};
    result.intersection_count = 0;
    return result;
}

// The expected document up to the coordinate_analysis value, indented by two spaces. The double
// 4/3 keeps 17 significant digits, 3.0 keeps its ".0", and the degree keys become strings.
constexpr const char* kSmallDocumentHead = R"({
  "graph_stats": {
    "total_nodes": 3,
    "total_edges": 2,
    "avg_node_degree": 1.3333333333333333,
    "isolated_nodes": 1,
    "dead_ends": 0,
    "highly_connected_nodes": 0,
    "degree_distribution": {
      "0": 1,
      "2": 2,
      "10": 1
    }
  },
  "components": [
    {
      "id": 0,
      "size": 2,
      "node_ids": [
        -7,
        9000000000
      ]
    },
    {
      "id": 1,
      "size": 1,
      "node_ids": [
        3
      ]
    }
  ],
  "way_stats": {
    "total_ways": 4,
    "total_road_segments": 4,
    "avg_nodes_per_way": 3.0,
    "ways_with_no_connections": 1
  },
  "oneway_stats": {
    "oneway_edges": 0,
    "bidirectional_edges": 2,
    "total_edges": 2
  },
  "intersection_count": 0,
  "coordinate_analysis": )";

}  // namespace

TEST(AnalysisDocument, KeysInFieldOrderReplacingTheFile) {
    TempDir dir;
    // The existing 5000-byte file is far longer than the document. The exact match below shows the
    // file is replaced, not just overwritten from its start.
    const fs::path path = dir.write("analysis.json", std::string(5000, 'x'));
    AnalysisResult result = small_result();
    CapturedLog log("info");

    ASSERT_TRUE(save_results_to_file(result, path));
    // An absent coordinate analysis is written as null. The document ends at its closing brace
    // with no trailing newline.
    EXPECT_EQ(read_file(path), std::string(kSmallDocumentHead) + "null\n}");
    EXPECT_THAT(log.lines(), ElementsAre(" INFO trassel: Detailed results saved to " + path.string()));

    // The absent start id becomes null, and the five fields follow their declaration order.
    result.coordinate_analysis = CoordinateAnalysis{std::nullopt, 1, false, 0, 20};
    ASSERT_TRUE(save_results_to_file(result, path));
    EXPECT_EQ(read_file(path), std::string(kSmallDocumentHead) + R"({
    "start_component_id": null,
    "end_component_id": 1,
    "same_component": false,
    "start_node_count": 0,
    "end_node_count": 20
  }
})");
}

TEST(AnalysisDocument, WriteErrorsNameThePath) {
    TempDir dir;
    // The parent directory does not exist, so the file can't be created. The error chain holds the
    // message with the path, then the system's error text.
    const fs::path missing = dir.path() / "missing" / "out.json";
    CapturedLog log("info");
    const auto not_created = save_results_to_file(small_result(), missing);
    ASSERT_FALSE(not_created);
    EXPECT_THAT(not_created.error().chain(),
                ElementsAre("Failed to create output file: " + missing.string(), "No such file or directory"));

    const fs::path full = dir.path() / "full.json";
    tarvel_routing::Result<void> not_written;
    {
        // The limit applies only inside this block. The document is longer than 100 bytes, so the
        // write fails with "File too large".
        FileSizeLimit limit(100);
        not_written = save_results_to_file(small_result(), full);
    }
    ASSERT_FALSE(not_written);
    EXPECT_THAT(not_written.error().chain(), ElementsAre("Failed to write to file: " + full.string(), "File too large"));
    // A failed write leaves no file at the path, and neither failure logs the success line.
    EXPECT_FALSE(fs::exists(full));
    EXPECT_TRUE(log.lines().empty());
}
