// calculate over routing_edges rows that cannot describe a road: a length that is not a number or
// negative, an elevation that is not a number, a negative speed limit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calculate_fixture.hpp"
#include "support/network_rows.hpp"

using namespace test_support;

using testing::HasSubstr;
using testing::Not;

namespace {

// A primary road along 47° N from node 1 to node 4, 759 m between neighbours, both ways, climbing
// 10 m per edge. Beside it: 1 → 4 of length NaN and 1 → 3 of length -5000, each a shortcut a
// search would take; 2 → 3 ends at an elevation NaN; 3 ↔ 4 is posted at -50 km/h; a later row
// 1 → 2 of infinite length and without elevations would replace the real one.
class CalculateRowsNotRoads : public calculate_test::CalculateTest {
protected:
    void SetUp() override {
        CalculateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db().exec(node_sql(1, 47.0, 8.0) + node_sql(2, 47.0, 8.01) + node_sql(3, 47.0, 8.02) +
                  node_sql(4, 47.0, 8.03));
        db().exec(edge_sql(1, 2, "NULL, 759, 'primary', NULL, NULL, NULL, 'CH', 400, 410") +
                  edge_sql(2, 1, "NULL, 759, 'primary', NULL, NULL, NULL, 'CH', 410, 400") +
                  edge_sql(2, 3, "NULL, 759, 'primary', NULL, NULL, NULL, 'CH', 410, 'NaN'") +
                  edge_sql(3, 2, "NULL, 759, 'primary', NULL, NULL, NULL, 'CH', 420, 410") +
                  edge_sql(3, 4, "NULL, 759, 'primary', -50, NULL, NULL, 'CH', 420, 430") +
                  edge_sql(4, 3, "NULL, 759, 'primary', -50, NULL, NULL, 'CH', 430, 420") +
                  edge_sql(1, 4, "NULL, 'NaN', 'primary', NULL, NULL, NULL, 'CH', NULL, NULL") +
                  edge_sql(1, 3, "NULL, -5000, 'primary', NULL, NULL, NULL, 'CH', NULL, NULL") +
                  edge_sql(1, 2, "NULL, 'Infinity', 'primary', NULL, NULL, NULL, 'CH', NULL, NULL"));
        write_route_block("start: {latitude: 47.0, longitude: 8.0}\n  end: {latitude: 47.0, longitude: 8.03}");
    }
};

}  // namespace

// Every profile drives the whole road: the three rows without a length are left out and counted
// with the rows the profile forbids, and no figure, position or property is NaN or null.
TEST_F(CalculateRowsNotRoads, AreNeverShortcutsAndLeaveNoFigureUndefined) {
    for (const char* profile : {"car-fast", "car-short", "ev-default"}) {
        SCOPED_TRACE(profile);
        const std::string document_path = path(std::string(profile) + ".geojson").string();
        const auto run = calculate({"--profile", profile, "-o", document_path}, "trassel=info");
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr(" INFO trassel: Building search graph from 4 nodes and 9 edges...\n"));
        EXPECT_THAT(run.out, HasSubstr(" INFO trassel: Graph built with 4 nodes (3 edges skipped due to profile "
                                       "restrictions)\n"));
        EXPECT_THAT(run.out, HasSubstr("\nRoute node IDs: [1, 2, 3, 4]\n"));
        // 10 m up to node 2, then node 3 without an elevation, then 10 m up to node 4.
        EXPECT_THAT(run.out, HasSubstr("Total ascent:    20 m\nTotal descent:   0 m\n"));
        const std::string document = read_file(document_path);
        EXPECT_THAT(document, HasSubstr("\"total_descent_m\": 0.0\n"));
        EXPECT_THAT(document, HasSubstr("[\n            8.020000457763672,\n            47.0\n          ]"));
        for (const std::string& text : {run.out, document}) {
            EXPECT_THAT(text, Not(HasSubstr("NaN")));
            EXPECT_THAT(text, Not(HasSubstr("null")));
        }
    }
}

// The posted -50 km/h reads as no posted limit: the table's 80 km/h for primary roads, 34.155 s an
// edge.
TEST_F(CalculateRowsNotRoads, NegativeSpeedLimitIsNoLimit) {
    const std::string document_path = path("fast.geojson").string();
    const auto run = calculate({"--profile", "car-fast", "-o", document_path});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(read_file(document_path), HasSubstr("\"estimated_time_s\": 102.0,"));
}

// The battery spends what the road takes: the edge that ends at an elevation NaN costs its length
// and air drag, 199.1 Wh as a flat edge does (136.6 + 62.5 at 80 km/h), not the 0.1 Wh floor;
// each of the other two adds 60.6 Wh for its 10 m climb.
TEST_F(CalculateRowsNotRoads, ElectricPlanSpendsTheEnergyOfTheWholeRoad) {
    const auto run = calculate({"--profile", "ev-default"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\nLeg 1: 4 nodes, 2.3 km, 0.7 kWh consumed\n"));
    EXPECT_THAT(run.out, HasSubstr("Total distance: 2.3 km\nTotal energy: 0.7 kWh\n"));
}
