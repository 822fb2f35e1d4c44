// A later row of a node pair that the profile forbids: the search keeps the earlier row's cost,
// and the route's figures must come from that row too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primary_road_fixture.hpp"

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
