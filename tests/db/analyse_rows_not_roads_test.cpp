// analyse over routing_edges rows that describe no road: they are no edges, as they are none for
// calculate; only the load's log line counts them among the rows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "primary_road_fixture.hpp"
#include "support/config_dir.hpp"
#include "support/network_rows.hpp"

using calculate_test::PrimaryRoadTest;
using test_support::DbConfigTest;
using testing::HasSubstr;

// Node 7, 759 m east of node 6, is joined to it only by two rows of length NaN; the route ends
// at node 7.
TEST_F(PrimaryRoadTest, AnalyseAgreesWithCalculateOverRowsThatAreNoRoads) {
    using test_support::edge_sql;
    db().exec(test_support::node_sql(7, 47.0, 8.05) +
              edge_sql(6, 7, "NULL, 'NaN', 'primary', 80, NULL, NULL, 'CH', 440, 450") +
              edge_sql(7, 6, "NULL, 'NaN', 'primary', 80, NULL, NULL, 'CH', 450, 440"));
    write_route_block("start: {latitude: 47.0, longitude: 8.0}\n  end: {latitude: 47.0, longitude: 8.05}");

    const auto route = calculate({"--profile", "car-fast"}, "");
    EXPECT_EQ(route.exit_status, 1);
    EXPECT_THAT(route.err, HasSubstr("No routable nodes found within 500m of end point (47, 8.05)."));

    const auto run = trassel({"analyse", "--config-dir", config_dir(), "--bbox-margin", "0.05"}, std::nullopt);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // 12 edges of the 14 rows; node 7 stands alone.
    EXPECT_THAT(run.out, HasSubstr("  Total nodes: 7\n"
                                   "  Total edges: 12\n"
                                   "  Average node degree: 3.43\n"
                                   "  Isolated nodes (degree 0): 1 (14.3%)\n"
                                   "  Dead ends (degree 1): 0 (0.0%)\n"));
    EXPECT_THAT(run.out, HasSubstr("  Total components: 2\n  Largest component: 6 nodes (85.7%)\n"));
    EXPECT_THAT(run.out, HasSubstr("  End point component: Component 1 (1 nodes)\n"
                                   "  Start and end points are in DIFFERENT components (route NOT possible)\n"));
}

// Every row of the table is loaded and none is a road: the network is two lone nodes, not an area
// without edges.
TEST_F(DbConfigTest, AnalyseOverRowsThatAreAllNoRoads) {
    using test_support::edge_sql;
    db().exec(test_support::node_sql(1, 47.0, 8.0) + test_support::node_sql(2, 47.0, 8.01) +
              edge_sql(1, 2, "NULL, 'NaN', 'primary', NULL, NULL, NULL, 'CH', NULL, NULL") +
              edge_sql(2, 1, "NULL, -5, 'primary', NULL, NULL, NULL, 'CH', NULL, NULL"));
    const auto run = trassel({"analyse", "--config-dir", config_dir()}, std::nullopt);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  Total nodes: 2\n"
                                   "  Total edges: 0\n"
                                   "  Average node degree: 0.00\n"
                                   "  Isolated nodes (degree 0): 2 (100.0%)\n"));
    EXPECT_THAT(run.out, HasSubstr("  Total components: 2\n"));
}
