// The analyse command end to end: the network of the whole database or of the box around the
// configured route, its report, its document and its errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/config_dir.hpp"
#include "support/network_rows.hpp"
#include "support/process.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace test_support;
using testing::HasSubstr;
using testing::Not;

namespace {

// Streets east of (47.0, 8.5), 0.001 degrees apart:
//   way 100: 1 <-> 2 <-> 3      way 101: 3 -> 4      way 102: 5 -> 6 (shares no node)
//   way 103: 7 -> 9             way 104: 9 -> 8      (9 and 8 lie far to the north-east)
// The route runs from node 1 to node 6; a margin of 0.006 holds nodes 1 to 7 but not 8 and 9,
// so node 7 loses its only edge.
class Analyse : public DbConfigTest {
protected:
    // When the base setup skipped the test or failed fatally, no rows are written.
    void SetUp() override {
        DbConfigTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Points are listed as longitude then latitude, while node_sql takes latitude first.
        const std::vector<std::pair<int64_t, LonLat>> nodes = {
            {1, {8.500, 47.000}}, {2, {8.501, 47.000}}, {3, {8.502, 47.000}}, {4, {8.502, 47.001}},
            {5, {8.510, 47.010}}, {6, {8.511, 47.010}}, {7, {8.505, 47.005}}, {8, {9.001, 48.000}},
            {9, {9.000, 48.000}},
        };
        std::string sql;
        for (const auto& [id, p] : nodes) sql += node_sql(id, p.lat, p.lon);
        // Builds a way's line from its members' points in member order and appends the way row and
        // its node list; the routing edges are written separately below.
        auto way = [&](int64_t id, const std::vector<int64_t>& members) {
            std::vector<LonLat> line;
            for (const int64_t member : members)
                for (const auto& [node, point] : nodes)
                    if (node == member) line.push_back(point);
            sql += way_sql(id, line) + way_nodes_sql(id, members);
        };
        way(100, {1, 2, 3});
        way(101, {3, 4});
        way(102, {5, 6});
        way(103, {7, 9});
        way(104, {9, 8});
        // Eight edges: the four among nodes 1, 2 and 3 run both ways and the other four run one
        // way, which gives the 4 and 4 split in the one-way section. Counting both ends of every
        // edge gives degrees 2, 4, 3, 1, 1, 1, 1, 1 and 2 for nodes 1 to 9. That is 16 in all, so
        // the average is 16 / 9 = 1.78 and five nodes are dead ends.
        sql += edge_sql(1, 2) + edge_sql(2, 1) + edge_sql(2, 3) + edge_sql(3, 2) + edge_sql(3, 4) + edge_sql(5, 6) +
               edge_sql(7, 9) + edge_sql(9, 8);
        db().exec(sql);
        // Start at node 1 and end at node 6, latitude before longitude; --bbox-margin widens the
        // box around these two points.
        write_route(47.0, 8.5, 47.01, 8.511);
    }

    // Prepends the subcommand and the configuration directory to the options the test gives.
    RunResult analyse(std::vector<std::string> args, const std::optional<std::string>& log_filter = std::nullopt,
                      RunOptions options = {}) {
        args.insert(args.begin(), {"analyse", "--config-dir", config_dir()});
        return trassel(args, log_filter, std::move(options));
    }

    // The two lines logged before any analysis; the connecting line names the target as given,
    // even one that the command then rejects.
    std::string log_head(const std::string& target = "master") const {
        return " INFO trassel: Loading configuration from " + config_dir() + "\n" +
               " INFO trassel: Connecting to " + target + " database...\n";
    }
};

}  // namespace

// Without --bbox-margin every row is loaded. The components are {1, 2, 3, 4}, {5, 6} and {7, 8,
// 9}, the largest holding 4 of 9 nodes, 44.4%. The five ways hold 3 + 2 + 2 + 2 + 2 = 11 nodes,
// 2.2 each. Nodes 3 and 9 each lie on two ways and are the two intersections.
TEST_F(Analyse, WholeDatabase) {
    const std::string path = (dir().path() / "whole.json").string();
    const auto run = analyse({"-o", path}, "trassel=info");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(without_log_timestamps(run.out),
              log_head() +
                  " INFO trassel::analysis: Starting graph analysis...\n"
                  " INFO trassel::analysis: Loading nodes and edges from database...\n"
                  " INFO trassel::analysis: Loaded 9 nodes and 8 edges\n"
                  " INFO trassel::analysis: Building analysis graph...\n"
                  " INFO trassel::analysis: Calculating graph statistics...\n"
                  " INFO trassel::analysis: Finding connected components...\n"
                  " INFO trassel::analysis: Loading way statistics...\n"
                  " INFO trassel::analysis: Loading one-way road statistics...\n"
                  " INFO trassel::analysis: Loading intersection nodes...\n"
                  "\n=== Graph Analysis Results ===\n\n"
                  "Graph Statistics:\n"
                  "  Total nodes: 9\n"
                  "  Total edges: 8\n"
                  "  Average node degree: 1.78\n"
                  "  Isolated nodes (degree 0): 0 (0.0%)\n"
                  "  Dead ends (degree 1): 5 (55.6%)\n"
                  "  Highly connected nodes (degree > 4): 0 (0.0%)\n"
                  "\nConnected Components:\n"
                  "  Total components: 3\n"
                  "  Largest component: 4 nodes (44.4%)\n"
                  "  Isolated components (< 10 nodes): 3\n"
                  "\n  Top 5 largest components:\n"
                  "    Component 1: 4 nodes (44.4%)\n"
                  "    Component 2: 3 nodes (33.3%)\n"
                  "    Component 3: 2 nodes (22.2%)\n"
                  "\nWay Connectivity:\n"
                  "  Total ways/road segments: 5\n"
                  "  Average nodes per way: 2.2\n"
                  "  Ways with no connections: 1 (20.0%)\n"
                  "\nOne-way Roads:\n"
                  "  One-way edges: 4 (50.0%)\n"
                  "  Bidirectional edges: 4 (50.0%)\n"
                  "\nIntersections:\n"
                  "  Nodes shared by multiple ways: 2\n"
                  "\nIssues Found:\n"
                  "  Graph has 3 disconnected components\n"
                  "  1 ways are not connected to other ways (20.0%)\n"
                  "\nRecommendations:\n"
                  "  - Check for missing road segments that should connect components\n"
                  "  - Verify OSM data completeness in the area\n"
                  "  - Review ways with no connections - they may be isolated or need additional segments\n"
                  " INFO trassel: Detailed results saved to " + path + "\n");

    // Components of sizes 4, 2 and 3 found in that order come largest first; no route, no
    // coordinate analysis.
    const std::string document = read_file(path);
    EXPECT_THAT(document, HasSubstr(R"(
  "components": [
    {
      "id": 0,
      "size": 4,
      "node_ids": [
        1,
        2,
        3,
        4
      ]
    },
    {
      "id": 2,
      "size": 3,
      "node_ids": [
        7,
        9,
        8
      ]
    },
    {
      "id": 1,
      "size": 2,
      "node_ids": [
        5,
        6
      ]
    }
  ],
)"));
    // With no route box, the document ends with a null coordinate analysis.
    EXPECT_THAT(document, testing::EndsWith(R"(
  "intersection_count": 2,
  "coordinate_analysis": null
})"));
}

// Margin 0.006 widens the route's box (latitude 47.0 to 47.01, longitude 8.5 to 8.511) to the
// logged 46.994 to 47.016 and 8.494 to 8.517. Nodes 8 and 9 fall outside, and with them edges 7 ->
// 9 and 9 -> 8, leaving 7 nodes and 6 edges. The plain info filter also shows the database
// loader's lines, which the trassel=info runs hide.
TEST_F(Analyse, AroundTheRoute) {
    const std::string path = (dir().path() / "box.json").string();
    dir().write("box.json", std::string(10000, 'x'));  // replaced whole
    const auto run = analyse({"--bbox-margin", "0.006", "-o", path}, "info");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    // Degrees are now 2, 4, 3, 1, 1, 1 and 0 for nodes 1 to 7, 12 in all, giving an average of 12
    // / 7 = 1.71. Only 3 -> 4 and 5 -> 6 stay one-way, 2 of 6, and node 3 is the one intersection
    // left. The document's 2.25 nodes per way shows as 2.2 in the report.
    EXPECT_EQ(without_log_timestamps(run.out),
              log_head() +
                  " INFO trassel::analysis: Starting graph analysis...\n"
                  " INFO trassel::analysis: Loading nodes and edges from database...\n"
                  " INFO tarvel_routing::database: Loading nodes from database...\n"
                  " INFO tarvel_routing::database: Using bounding box: (8.494, 46.994) to (8.517, 47.016)\n"
                  " INFO tarvel_routing::database: Loaded 7 nodes\n"
                  " INFO tarvel_routing::database: Loading edges from routing_edges table...\n"
                  " INFO tarvel_routing::database: Loaded 6 edges\n"
                  " INFO trassel::analysis: Loaded 7 nodes and 6 edges\n"
                  " INFO trassel::analysis: Building analysis graph...\n"
                  " INFO trassel::analysis: Calculating graph statistics...\n"
                  " INFO trassel::analysis: Finding connected components...\n"
                  " INFO trassel::analysis: Loading way statistics...\n"
                  " INFO trassel::analysis: Loading one-way road statistics...\n"
                  " INFO trassel::analysis: Loading intersection nodes...\n"
                  " INFO trassel::analysis: Analyzing coordinates...\n"
                  "\n=== Graph Analysis Results ===\n\n"
                  "Graph Statistics:\n"
                  "  Total nodes: 7\n"
                  "  Total edges: 6\n"
                  "  Average node degree: 1.71\n"
                  "  Isolated nodes (degree 0): 1 (14.3%)\n"
                  "  Dead ends (degree 1): 3 (42.9%)\n"
                  "  Highly connected nodes (degree > 4): 0 (0.0%)\n"
                  "\nConnected Components:\n"
                  "  Total components: 3\n"
                  "  Largest component: 4 nodes (57.1%)\n"
                  "  Isolated components (< 10 nodes): 3\n"
                  "\n  Top 5 largest components:\n"
                  "    Component 1: 4 nodes (57.1%)\n"
                  "    Component 2: 2 nodes (28.6%)\n"
                  "    Component 3: 1 nodes (14.3%)\n"
                  "\nWay Connectivity:\n"
                  "  Total ways/road segments: 4\n"
                  "  Average nodes per way: 2.2\n"
                  "  Ways with no connections: 1 (25.0%)\n"
                  "\nOne-way Roads:\n"
                  "  One-way edges: 2 (33.3%)\n"
                  "  Bidirectional edges: 4 (66.7%)\n"
                  "\nIntersections:\n"
                  "  Nodes shared by multiple ways: 1\n"
                  "\nCoordinate Analysis:\n"
                  "  Start point nodes found: 1\n"
                  "  End point nodes found: 1\n"
                  "  Start point component: Component 0 (4 nodes)\n"
                  "  End point component: Component 1 (2 nodes)\n"
                  "  Start and end points are in DIFFERENT components (route NOT possible)\n"
                  "\nIssues Found:\n"
                  "  Graph has 3 disconnected components\n"
                  "  1 isolated nodes (degree 0)\n"
                  "  1 ways are not connected to other ways (25.0%)\n"
                  "  Start and end points are in different components - route calculation will fail\n"
                  "\nRecommendations:\n"
                  "  - Check for missing road segments that should connect components\n"
                  "  - Verify OSM data completeness in the area\n"
                  "  - Review ways with no connections - they may be isolated or need additional segments\n"
                  "  - Start and end points are disconnected - try different coordinates or check data coverage\n"
                  " INFO trassel: Detailed results saved to " + path + "\n");

    // Node 7 keeps no edge inside the box: degree 0, a component of its own. Way 103 crosses the
    // box and counts, connected through node 9 outside it; 4 ways of 2, 2, 2 and 3 nodes.
    EXPECT_EQ(read_file(path), R"({
  "graph_stats": {
    "total_nodes": 7,
    "total_edges": 6,
    "avg_node_degree": 1.7142857142857142,
    "isolated_nodes": 1,
    "dead_ends": 3,
    "highly_connected_nodes": 0,
    "degree_distribution": {
      "0": 1,
      "1": 3,
      "2": 1,
      "3": 1,
      "4": 1
    }
  },
  "components": [
    {
      "id": 0,
      "size": 4,
      "node_ids": [
        1,
        2,
        3,
        4
      ]
    },
    {
      "id": 1,
      "size": 2,
      "node_ids": [
        5,
        6
      ]
    },
    {
      "id": 2,
      "size": 1,
      "node_ids": [
        7
      ]
    }
  ],
  "way_stats": {
    "total_ways": 4,
    "total_road_segments": 4,
    "avg_nodes_per_way": 2.25,
    "ways_with_no_connections": 1
  },
  "oneway_stats": {
    "oneway_edges": 2,
    "bidirectional_edges": 4,
    "total_edges": 6
  },
  "intersection_count": 1,
  "coordinate_analysis": {
    "start_component_id": 0,
    "end_component_id": 1,
    "same_component": false,
    "start_node_count": 1,
    "end_node_count": 1
  }
})");
}

// Without a log filter standard output holds the report alone: the saved line is a log event.
TEST_F(Analyse, WhereTheRoutePointsLie) {
    // Each case moves only the end point; the start stays on node 1.
    struct Case {
        double end_lat, end_lon;
        std::string lines;
        std::string document_end;
    };
    // A margin of 0.012 holds nodes 1 to 7 but not 8 or 9. With the end on node 3, both points
    // share component 0 and the issues list gets no line about them. In the second case, a degree
    // of longitude at latitude 47 is about 75.9 km, so 0.0005 degrees puts each neighbour about 38
    // m away.
    const Case cases[] = {
        {47.0, 8.502,  // node 3, beside the start in the largest component
         "  Start point nodes found: 1\n"
         "  End point nodes found: 1\n"
         "  Start point component: Component 0 (4 nodes)\n"
         "  End point component: Component 0 (4 nodes)\n"
         "  Start and end points are in the same component (route should be possible)\n"
         "\nIssues Found:\n"
         "  Graph has 3 disconnected components\n"
         "  1 isolated nodes (degree 0)\n"
         "  1 ways are not connected to other ways (25.0%)\n"
         "\nRecommendations:\n"
         "  - Check for missing road segments that should connect components\n"
         "  - Verify OSM data completeness in the area\n"
         "  - Review ways with no connections - they may be isolated or need additional segments\n",
         R"("coordinate_analysis": {
    "start_component_id": 0,
    "end_component_id": 0,
    "same_component": true,
    "start_node_count": 1,
    "end_node_count": 1
  }
})"},
        {47.0, 8.5015,  // midway between nodes 2 and 3, farther than 30 m from both
         "  Start point nodes found: 1\n"
         "  End point nodes found: 0\n"
         "  Start point component: Component 0 (4 nodes)\n"
         "  End point component: Not found in any component\n"
         "  Start and end points are in DIFFERENT components (route NOT possible)\n",
         R"("coordinate_analysis": {
    "start_component_id": 0,
    "end_component_id": null,
    "same_component": false,
    "start_node_count": 1,
    "end_node_count": 0
  }
})"},
    };
    // One out.json serves every case, each run replacing the last, and write_route rewrites the
    // route before each run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        write_route(47.0, 8.5, c.end_lat, c.end_lon);
        const std::string path = (dir().path() / "out.json").string();
        const auto run = analyse({"--bbox-margin", "0.012", "-o", path});
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_THAT(run.out, testing::StartsWith("\n=== Graph Analysis Results ===\n"));
        EXPECT_THAT(run.out, HasSubstr("\nCoordinate Analysis:\n" + c.lines));
        EXPECT_THAT(run.out, Not(HasSubstr("INFO")));
        // Only the end of the document is checked, where the coordinate analysis sits; an end
        // point with no node near it gives a null component id.
        EXPECT_THAT(read_file(path), testing::EndsWith(c.document_end));
    }
}


// The parent directory does not exist, so creating the file fails, and this happens only after the
// whole report has been printed; the error shows the context and then the system's reason.
TEST_F(Analyse, UnwritableOutputFailsAfterTheReport) {
    const std::string path = (dir().path() / "missing" / "out.json").string();
    const auto run = analyse({"-o", path}, "trassel=info");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              "Error: Failed to create output file: " + path + "\n\nCaused by:\n    No such file or directory\n");
    EXPECT_THAT(run.out, testing::EndsWith("\nRecommendations:\n"
                                           "  - Check for missing road segments that should connect components\n"
                                           "  - Verify OSM data completeness in the area\n"
                                           "  - Review ways with no connections - they may be isolated or need "
                                           "additional segments\n"));
}

// As `trassel analyse -o /dev/stdout >> log.txt` has it: the log keeps its lines, and the document
// follows the report.
TEST_F(Analyse, DocumentToItsOwnStandardOutputFollowsTheReport) {
    // A first run to a plain file gives the report and the document that the second run must
    // reproduce.
    const std::filesystem::path file = dir().path() / "whole.json";
    const auto to_file = analyse({"-o", file.string()});
    ASSERT_EQ(to_file.exit_status, 0);

    // The expected file keeps the earlier line and puts the document after the report, so opening
    // /dev/stdout for the document must neither truncate the file nor write from its start.
    const std::filesystem::path log = dir().write("log.txt", "an earlier line\n");
    RunOptions options;
    options.stdout_file = log;
    const auto run = analyse({"-o", "/dev/stdout"}, std::nullopt, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(log), "an earlier line\n" + to_file.out + read_file(file));
}

// The write fails once the document passes 512 bytes. The earlier file keeps its content and is
// still the only entry in its directory, so no partial file is left beside it.
TEST_F(Analyse, DocumentBeyondTheFileSizeLimitFailsAndKeepsThePreviousFile) {
    const std::filesystem::path path = dir().write("out/whole.json", "previous document");
    RunOptions options;
    options.file_size_limit = 512;  // well below the document
    const auto run = analyse({"-o", path.string()}, std::nullopt, options);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "Error: Failed to write to file: " + path.string() + "\n\nCaused by:\n    File too large\n");
    EXPECT_THAT(run.out, testing::EndsWith("additional segments\n"));
    EXPECT_EQ(read_file(path), "previous document");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

// Both loads run before either is looked at; no report follows.
TEST_F(Analyse, AreaWithoutRows) {
    // Each case names the expected error and how many nodes the node load reports.
    struct Case {
        const char* what;
        double lat, lon, margin;
        const char* error;
        int nodes;
    };
    // At (10, 10) the box holds nothing. A margin of 0.0005 around node 7 holds it but not node 9,
    // so its only edge is gone. Both runs end their log with Loaded 0 edges, and when there are no
    // nodes as well, the node error is the one reported.
    const Case cases[] = {
        {"nothing", 10.0, 10.0, 0.01,
         "No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.", 0},
        {"node 7 alone, its edge leaves the box", 47.005, 8.505, 0.0005,
         "No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges table is "
         "populated (use vantrel).",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_route(c.lat, c.lon, c.lat, c.lon);
        const std::string path = (dir().path() / "never.json").string();
        // The margin is passed as text formatted with {}, as 0.01 and 0.0005.
        const auto run = analyse({"--bbox-margin", tarvel_routing::format("{}", c.margin), "-o", path}, "info");
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, std::string("Error: ") + c.error + "\n");
        EXPECT_THAT(run.out,
                    HasSubstr(tarvel_routing::format(" INFO tarvel_routing::database: Loaded {} nodes\n", c.nodes)));
        EXPECT_THAT(run.out, testing::EndsWith(" INFO tarvel_routing::database: Loaded 0 edges\n"));
        // A failing run creates no output file.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(Analyse, MarginBeyondTheNumberRangeFailsBeforeAnyQuery) {
    // 1e999 reads as infinity: the box would reach the statement as the bare word inf.
    const auto run = analyse({"--bbox-margin", "1e999"}, "info");
    EXPECT_EQ(run.exit_status, 1);
    // The nodes query refuses the infinite box and names the first bound that is not finite.
    EXPECT_EQ(run.err, "Error: Failed to query nodes\n\nCaused by:\n    bounding box min_lon is not a finite number: -inf\n");
    // Both loads run before either result is looked at.
    EXPECT_THAT(without_log_timestamps(run.out),
                testing::EndsWith(" INFO tarvel_routing::database: Using bounding box: (-inf, -inf) to (inf, inf)\n"
                                  " INFO tarvel_routing::database: Loading edges from routing_edges table...\n"));
}

// A target missing from the configuration and one that differs only in case both fail after the
// two head lines, with no analysis line logged.
TEST_F(Analyse, TargetErrors) {
    const std::pair<std::string, std::string> cases[] = {
        {"local", "'local' database not configured"},
        {"Master", "Invalid target 'Master'. Use 'master', 'production', or 'local'"},
    };
    for (const auto& [target, error] : cases) {
        const auto run = analyse({"-t", target}, "trassel=info");
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, "Error: " + error + "\n");
        EXPECT_EQ(without_log_timestamps(run.out), log_head(target));
    }
}
