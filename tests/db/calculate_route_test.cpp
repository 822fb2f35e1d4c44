// calculate with a car profile: the route over the rows of the data area, its report and
// document, the toll settings, and the ways the search can fail.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calculate_fixture.hpp"
#include "support/network_rows.hpp"

using namespace test_support;

using testing::HasSubstr;
using testing::Not;

namespace {

// From node 1 to node 9 either over the tolled motorway in AT (1 → 2 → 3 → 9, 3 × 1000 m, fast)
// or over the residential street through node 4 (2 × 800 m, short). Every edge runs both ways.
// Nodes 20 and 21 form a separate piece of road 1.1 km north of node 9; node 30's only edge
// leads far out of any small box.
constexpr const char* kMotorway = "NULL, 1000, 'motorway', NULL, true, NULL, 'AT', {}, {}";
// Unlike kMotorway, this row has NULL where the motorway has true, and its country is CH, so
// avoiding tolls in CH still leaves the street usable, as the last toll case shows.
constexpr const char* kStreet = "NULL, 800, 'residential', NULL, NULL, NULL, 'CH', {}, {}";
// From node 1 to node 9.
constexpr const char* kRoute = "start: {latitude: 47.0, longitude: 8.5}\n  end: {latitude: 47.0, longitude: 8.53}";

// Adds one row in each direction and swaps the two elevations for the reverse row; format fills
// the two {} of the columns in order. For example, both_ways(1, 2, kMotorway, 400.0, 410.5) climbs
// 10.5 m from 1 to 2 and descends 10.5 m back.
std::string both_ways(int64_t a, int64_t b, const char* columns, double elevation_a, double elevation_b) {
    return edge_sql(a, b, tarvel_routing::format(columns, elevation_a, elevation_b).c_str()) +
           edge_sql(b, a, tarvel_routing::format(columns, elevation_b, elevation_a).c_str());
}

class CalculateRoute : public calculate_test::CalculateTest {
protected:
    void SetUp() override {
        CalculateTest::SetUp();
        // Without this return, rows would be written even though the base fixture skipped the test
        // or failed fatally.
        if (IsSkipped() || HasFatalFailure()) return;
        // Node 4 lies 0.002° north of the motorway line. Nodes 30 and 31 lie far enough away to
        // fall outside every box the default route produces.
        db().exec(node_sql(1, 47.0, 8.5) + node_sql(2, 47.0, 8.51) + node_sql(3, 47.0, 8.52) +
                  node_sql(9, 47.0, 8.53) + node_sql(4, 47.002, 8.515) + node_sql(20, 47.01, 8.53) +
                  node_sql(21, 47.01, 8.531) + node_sql(30, 48.0, 9.0) + node_sql(31, 48.5, 9.5));
        // These are 13 rows in total; only the single row 30 → 31 runs one way.
        db().exec(both_ways(1, 2, kMotorway, 400.0, 410.5) + both_ways(2, 3, kMotorway, 410.5, 405.0) +
                  both_ways(3, 9, kMotorway, 405.0, 420.0) + both_ways(1, 4, kStreet, 400.0, 430.0) +
                  both_ways(4, 9, kStreet, 430.0, 420.0) + both_ways(20, 21, kStreet, 0.0, 0.0) +
                  edge_sql(30, 31));
        // The default route from node 1 to node 9; tests change it with options or rewrite the
        // block.
        write_route_block(kRoute);
    }
};

}  // namespace

TEST_F(CalculateRoute, FastestRouteWithEstimatedTimeElevationAndDocument) {
    const auto run = calculate({"-o", path("route.geojson").string()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string out = without_log_timestamps(run.out);
    // The box is the route's corners widened by 0.1° on each side: longitudes 8.5 − 0.1 = 8.4 and
    // 8.53 + 0.1, which prints as 8.629999999999999 in floating point, and latitudes 47 ± 0.1.
    EXPECT_THAT(out, HasSubstr(" INFO trassel: Route: (47, 8.5) -> (47, 8.53)\n"
                               " INFO trassel: Using routing profile: car-fast (cost unit: time (seconds))\n"
                               " INFO tarvel_routing::database: Loading nodes from database...\n"
                               " INFO tarvel_routing::database: Using bounding box: (8.4, 46.9) to "
                               "(8.629999999999999, 47.1)\n"));
    // Nodes 30 and 31 lie outside the box.
    EXPECT_THAT(out, HasSubstr(" INFO tarvel_routing::database: Loaded 7 nodes\n"
                               " INFO tarvel_routing::database: Loading edges from routing_edges table...\n"
                               " INFO tarvel_routing::database: Loaded 12 edges\n"
                               " INFO trassel: Building search graph from 7 nodes and 12 edges...\n"
                               " INFO trassel: Graph built with 7 nodes (0 edges skipped due to profile "
                               "restrictions)\n"
                               " INFO trassel: Building spatial grid index...\n"
                               " INFO trassel: Spatial grid built. 7 of 7 nodes are routable\n"
                               " INFO trassel: Found 1 routable nodes near start, 1 near end (within 500m)\n"
                               " INFO trassel: Trying to find route (testing up to 1 node pairs)...\n"
                               " INFO trassel:   Attempt 1: Node 1 -> Node 9\n"
                               " INFO trassel:   Route found on attempt 1: start node 1 (0.0m away), end node 9 "
                               "(0.0m away)\n"
                               " INFO trassel: Using start node: 1 at (47, 8.5)\n"
                               " INFO trassel: Using end node: 9 at (47, 8.53)\n"
                               " INFO trassel: Route found with 4 nodes\n"));
    // The default block sets no toll avoidance, so nothing is avoided and the tolled motorway wins
    // on time.
    EXPECT_THAT(out, Not(HasSubstr("Avoiding tolls")));
    // 3 km of motorway at 130 km/h: 83 s. Ascent 10.5 + 15 m.
    EXPECT_THAT(run.out, testing::EndsWith("\n=== Route Calculation Results ===\n"
                                   "Profile: car-fast (time (seconds))\n"
                                   "Start: (47, 8.5)\n"
                                   "End: (47, 8.53)\n"
                                   "Route nodes: 4\n"
                                   "Total distance: 2.28 km\n"
                                   "Estimated time: 1 min\n"
                                   "\n--- Elevation Profile ---\n"
                                   "Total ascent:    26 m\n"
                                   "Total descent:   6 m\n"
                                   "Min elevation:   400 m\n"
                                   "Max elevation:   420 m\n"
                                   "\nRoute node IDs: [1, 2, 3, 9]\n"
                                   "\nRoute saved to " +
                                   path("route.geojson").string() + "\n"));
    // The document keeps unrounded figures where the report rounds: 83 s shows as 1 min, and an
    // ascent of 25.5 m shows as 26 m.
    const std::string document = read_file(path("route.geojson"));
    EXPECT_THAT(document, HasSubstr("\"cost_unit\": \"time (seconds)\",\n"));
    EXPECT_THAT(document, HasSubstr("\"estimated_time_s\": 83.0,\n"));
    EXPECT_THAT(document, HasSubstr("\"total_ascent_m\": 25.5,\n"));
}

// car-short minimizes meters, so the 1600 m street (2 × 800 m) beats the 3000 m motorway.
TEST_F(CalculateRoute, ShortestRouteHasNoEstimatedTime) {
    const auto run = calculate({"--profile", "car-short", "-o", path("short.geojson").string()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Profile: car-short (distance (meters))\n"));
    EXPECT_THAT(run.out, HasSubstr("Route node IDs: [1, 4, 9]\n"));
    // Under a distance cost unit, no time estimate appears in either the report or the document.
    EXPECT_THAT(run.out, Not(HasSubstr("Estimated time")));
    EXPECT_THAT(read_file(path("short.geojson")), Not(HasSubstr("estimated_time_s")));
}

// The configured entry is upper-cased and comes first; the command-line options apply over it.
TEST_F(CalculateRoute, TollSettingsFromConfigurationAndCommandLine) {
    // Each case is one run: whether navigation.yaml avoids AT tolls, the extra options, the
    // expected node list, and whether an "Avoiding tolls" line is logged.
    struct Case {
        bool configured_avoid;
        std::vector<std::string> args;
        const char* route;
        bool logs_avoiding;
    };
    // The configured avoidance removes the motorway, and --allow-tolls at or --allow-all-tolls
    // puts it back. A lower-case --avoid-tolls list still forces the street.
    const std::vector<Case> cases = {
        {false, {}, "[1, 2, 3, 9]", false},
        {true, {}, "[1, 4, 9]", true},
        {true, {"--allow-tolls", "at"}, "[1, 2, 3, 9]", false},
        {true, {"--allow-all-tolls"}, "[1, 2, 3, 9]", false},
        {false, {"--avoid-tolls", "ch,at"}, "[1, 4, 9]", true},
    };
    for (const Case& c : cases) {
        // The route block is rewritten on every pass so that one case's avoid_tolls never carries
        // into the next.
        write_route_block(std::string(kRoute) + (c.configured_avoid ? "\n  avoid_tolls: {at: true}" : ""));
        // Only the trassel target's info lines are wanted, so the wording checks below are not
        // mixed with the database log.
        const auto run = calculate(c.args, "trassel=info");
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr(std::string("Route node IDs: ") + c.route + "\n")) << c.args.size();
        if (!c.logs_avoiding) {
            EXPECT_THAT(run.out, Not(HasSubstr("Avoiding tolls"))) << c.args.size();
        } else if (c.args.empty()) {
            EXPECT_THAT(run.out, HasSubstr(" INFO trassel: Avoiding tolls in: [\"AT\"]\n"));
            // The 6 skipped edges are the three motorway pairs in AT; the street pairs and the 20
            // ↔ 21 pair remain.
            EXPECT_THAT(run.out, HasSubstr(" INFO trassel: Graph built with 7 nodes (6 edges skipped due to "
                                           "profile restrictions)\n"));
            EXPECT_THAT(run.out, HasSubstr("Estimated time: 3 min\n"));  // 1.6 km at 30 km/h
        } else {
            EXPECT_THAT(run.out, HasSubstr(" INFO trassel: Avoiding tolls in: [\"AT\", \"CH\"]\n"));
        }
    }
}

// An address option replaces the point's coordinates, also a latitude given with it.
TEST_F(CalculateRoute, AddressesAreResolvedOnlyForPointsWithoutCoordinates) {
    // The two addresses sit exactly on node 9 (Rathaus) and node 1 (Kirche).
    db().exec("INSERT INTO addresses (lat, lon, name, city) VALUES (47.0, 8.53, 'Rathaus', 'Osterdorf'), "
              "(47.0, 8.5, 'Kirche', 'Westerdorf');");
    // The start has coordinates, so its address Nowhere is never looked up. The end's 0.0/0.0
    // counts as having no coordinates, so Rathaus is resolved.
    write_route_block("start: {latitude: 47.0, longitude: 8.5, address: Nowhere}\n"
                "  end: {latitude: 0.0, longitude: 0.0, address: Rathaus}");
    const auto configured = calculate({}, "trassel=info");
    ASSERT_EQ(configured.exit_status, 0) << configured.err;
    EXPECT_THAT(configured.out, Not(HasSubstr("Resolved start")));
    EXPECT_THAT(configured.out, HasSubstr(" INFO trassel: Resolved end: \"Rathaus\" -> (47, 8.53) 'Rathaus, "
                                          "Osterdorf'\n"));

    // The given latitude of 10 is replaced by Kirche's position, which brings the start back to
    // node 1.
    const auto given = calculate({"--start-lat=10", "--start-address", "Kirche"}, "trassel=info");
    ASSERT_EQ(given.exit_status, 0) << given.err;
    EXPECT_THAT(given.out, HasSubstr(" INFO trassel: Route: (47, 8.5) -> (47, 8.53)\n"));

    // An empty query ends the command with status 1 before any route is searched.
    const auto empty = calculate({"--start-address", ""});
    EXPECT_EQ(empty.exit_status, 1);
    EXPECT_EQ(empty.err, "Error: Empty address query\n");

    // One coordinate of 0.0 is still a coordinate: the point (47, 0) is used, not the address.
    write_route_block("start: {latitude: 47.0, longitude: 0.0, address: Nowhere}\n"
                      "  end: {latitude: 47.0, longitude: 8.53}");
    const auto half_zero = calculate({});
    EXPECT_EQ(half_zero.exit_status, 1);
    EXPECT_EQ(half_zero.err,
              "Error: No routable nodes found within 500m of start point (47, 0). Try increasing the search area.\n");
}

// The end point now lies on node 20, whose piece of road does not connect to node 1, so the only
// pair tried yields an empty result.
TEST_F(CalculateRoute, NoRouteBetweenSeparateRoads) {
    const auto run = calculate({"--end-lat=47.01", "--end-lon=8.53"}, "trassel=info");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              "Error: No route found after trying up to 500m radius. The start and end areas may be in disconnected "
              "components of the graph.\n");
    EXPECT_THAT(without_log_timestamps(run.out),
                HasSubstr(" INFO trassel: Trying to find route (testing up to 1 node pairs)...\n"
                          " INFO trassel:   Attempt 1: Node 1 -> Node 20\n"
                          " INFO trassel:     No route found (empty result)\n"));
    // A failed search prints no results section at all.
    EXPECT_THAT(run.out, Not(HasSubstr("===")));
}

TEST_F(CalculateRoute, NoRoutableNodeNearAPoint) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Longitude 8.45 is 0.05° west of node 1, about 3.8 km at 47° N. Latitude 46.99 is 0.01° south
    // of node 9, about 1.1 km. Both are beyond 500 m.
    const std::vector<Case> cases = {
        {{"--start-lon=8.45"},
         "Error: No routable nodes found within 500m of start point (47, 8.45). Try increasing the search area.\n"},
        {{"--end-lat=46.99"},
         "Error: No routable nodes found within 500m of end point (46.99, 8.53). Try increasing the search area.\n"},
        // Both points far: the start is reported.
        {{"--start-lon=8.45", "--end-lat=46.99"},
         "Error: No routable nodes found within 500m of start point (47, 8.45). Try increasing the search area.\n"},
    };
    // Each case sets only the shown coordinates; the rest come from the default route block.
    for (const Case& c : cases) {
        const auto run = calculate(c.args);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, c.error);
    }
}

// The 0.01° margin keeps this box far from every node.
TEST_F(CalculateRoute, EmptyAreas) {
    // Nothing at all in the box.
    const auto empty = calculate({"--start-lat=10", "--start-lon=10", "--end-lat=10.1", "--end-lon=10.1",
                                  "--bbox-margin=0.01"});
    EXPECT_EQ(empty.exit_status, 1);
    EXPECT_EQ(empty.err,
              "Error: No nodes found in the specified area. Try increasing --bbox-margin or check if data is "
              "imported.\n");
    // Edges are still queried after zero nodes load, so the "no nodes" error is raised only after
    // both loads.
    EXPECT_THAT(without_log_timestamps(empty.out),
                HasSubstr(" INFO tarvel_routing::database: Loaded 0 nodes\n"
                          " INFO tarvel_routing::database: Loading edges from routing_edges table...\n"
                          " INFO tarvel_routing::database: Loaded 0 edges\n"));

    // Node 30's only edge leaves the box.
    const auto rim = calculate({"--start-lat=48", "--start-lon=9", "--end-lat=48", "--end-lon=9",
                                "--bbox-margin=0.01"});
    EXPECT_EQ(rim.exit_status, 1);
    EXPECT_EQ(rim.err,
              "Error: No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges is "
              "populated (use vantrel).\n");
}

TEST_F(CalculateRoute, QueryErrorsEndTheCommand) {
    // CASCADE also drops whatever depends on the table.
    db().exec("DROP TABLE routing_edges CASCADE;");
    const auto run = calculate({});
    EXPECT_EQ(run.exit_status, 1);
    // Only the prefix is fixed here, because the cause text that follows comes from the database.
    EXPECT_THAT(run.err, testing::StartsWith("Error: Failed to query nodes\n\nCaused by:\n    "));
}
