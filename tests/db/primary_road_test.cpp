// The undamaged primary road that the tests of damaged rows start from: what each of them must
// still print when the damage is ignored or refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "primary_road_fixture.hpp"

using calculate_test::PrimaryRoadTest;
using testing::HasSubstr;

// 3036 m of primary road at 80 km/h: 34.155 s an edge.
TEST_F(PrimaryRoadTest, CarDrivesThePrimaryRoad) {
    const std::string document_path = path("route.geojson").string();
    const auto run = calculate({"--profile", "car-fast", "-o", document_path}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Route node IDs: [1, 2, 3, 4, 6]\n"));
    EXPECT_THAT(run.out, HasSubstr("Total distance: 3.03 km\n"));
    EXPECT_THAT(run.out, HasSubstr("Total ascent:    40 m\nTotal descent:   0 m\n"));
    const std::string document = test_support::read_file(document_path);
    EXPECT_THAT(document, HasSubstr("\"estimated_time_s\": 137.0,"));
    EXPECT_THAT(document, HasSubstr("\"max_elevation_m\": 440.0"));
}

// With 2 kWh of 75 and a reserve of 1.1 the battery falls below the reserve on the last edge;
// only the second pass, without the margin, finds the station at node 4.
TEST_F(PrimaryRoadTest, ElectricVehicleChargesAtNodeFour) {
    const auto run = calculate({"--profile", "ev-default", "--initial-charge", "2", "--min-charge", "1.1"}, "");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Charge at Op"));
    EXPECT_THAT(run.out, HasSubstr("at 150 kW"));
}
