// A later row of a node pair that the profile forbids: the search keeps the earlier row's cost,
// and the route's figures must come from that row too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calculate_fixture.hpp"
#include "primary_road_fixture.hpp"
#include "support/network_rows.hpp"

using calculate_test::CalculateTest;
using calculate_test::PrimaryRoadTest;
using testing::HasSubstr;

// A later 3 → 4 of 2000 m without elevations; read in place of the road, it would drop the
// segment's 34 s and its 10 m climb.
TEST_F(PrimaryRoadTest, FiguresComeFromTheRowTheSearchPriced) {
    struct LaterRow {
        const char* columns;
        std::vector<std::string> options;
        std::vector<std::string> forbidding_profiles;
    };
    const LaterRow rows[] = {
        {"NULL, 2000, 'primary', 0, NULL, NULL, 'CH', NULL, NULL", {}, {"car-fast"}},
        {"NULL, 2000, 'primary', NULL, true, NULL, 'CH', NULL, NULL",
         {"--avoid-tolls", "CH"},
         {"car-fast", "ev-default"}},
    };
    for (const LaterRow& row : rows) {
        db().exec("DELETE FROM routing_edges WHERE distance_m = 2000;" + test_support::edge_sql(3, 4, row.columns));
        for (const std::string& profile : row.forbidding_profiles) {
            SCOPED_TRACE(std::string(row.columns) + ", " + profile);
            const std::string document_path = path(profile + ".geojson").string();
            std::vector<std::string> args = {"--profile", profile, "-o", document_path};
            args.insert(args.end(), row.options.begin(), row.options.end());
            const auto run = calculate(args, "");
            ASSERT_EQ(run.exit_status, 0) << run.err;
            EXPECT_THAT(run.out, HasSubstr("Route node IDs: [1, 2, 3, 4, 6]\n"));
            EXPECT_THAT(run.out, HasSubstr("Total ascent:    40 m\n"));
            const std::string document = test_support::read_file(document_path);
            EXPECT_THAT(document, HasSubstr("\"total_ascent_m\": 40.0,"));
            if (profile == "car-fast") {
                EXPECT_THAT(document, HasSubstr("\"estimated_time_s\": 137.0,"));
            } else {  // the charge plan reads the same rows: 3.0 km, not 4.3
                EXPECT_THAT(run.out, HasSubstr("\nLeg 1: 5 nodes, 3.0 km,"));
            }
        }
    }
}

// A later 1 → 2 of 0 m posted at 0 km/h costs car-fast 0 / 0, which is no cost: the search keeps
// the primary road and leaves the row out, rather than pricing the pair at NaN and driving the
// residential detour over node 3.
TEST_F(CalculateTest, LaterRowWithoutACostIsLeftOut) {
    using test_support::edge_sql;
    db().exec(test_support::node_sql(1, 47.0, 8.0) + test_support::node_sql(2, 47.0, 8.01) +
              test_support::node_sql(3, 47.001, 8.005));
    const char* primary = "NULL, 759, 'primary', NULL, NULL, NULL, 'CH', NULL, NULL";
    const char* residential = "NULL, 420, 'residential', NULL, NULL, NULL, 'CH', NULL, NULL";
    db().exec(edge_sql(1, 2, primary) + edge_sql(2, 1, primary) + edge_sql(1, 3, residential) +
              edge_sql(3, 1, residential) + edge_sql(3, 2, residential) + edge_sql(2, 3, residential) +
              edge_sql(1, 2, "NULL, 0, 'primary', 0, NULL, NULL, 'CH', NULL, NULL"));
    write_route_block("start: {latitude: 47.0, longitude: 8.0}\n  end: {latitude: 47.0, longitude: 8.01}");
    const auto run = calculate({"--profile", "car-fast"}, "trassel=info");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(" (1 edges skipped due to profile restrictions)\n"));
    EXPECT_THAT(run.out, HasSubstr("\nRoute node IDs: [1, 2]\n"));
    EXPECT_THAT(run.out, HasSubstr("\nTotal distance: 0.76 km\n"));
}
