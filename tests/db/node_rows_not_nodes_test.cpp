// Node rows whose latitude or longitude lies outside the earth, while their geometry still puts
// them in the data area: no command snaps to them, routes through them or measures with them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "primary_road_fixture.hpp"

using calculate_test::PrimaryRoadTest;
using testing::HasSubstr;
using testing::Not;

namespace {

// Each sets node 3's coordinates, leaving its geometry on the primary road.
constexpr const char* kNodeThreeOutsideTheEarth[] = {
    "lat = 'NaN', lon = 'NaN'",
    "lat = 'Infinity'",
    "lat = 95",
    "lon = '-Infinity'",
    "lon = 180.5",
};

}  // namespace

// Both profiles go round node 3 by the residential detour, and every figure stays a number.
TEST_F(PrimaryRoadTest, NodeRowOutsideTheEarthIsDrivenRound) {
    for (const char* coordinates : kNodeThreeOutsideTheEarth) {
        db().exec(std::string("UPDATE nodes SET lat = 47.0, lon = 8.02 WHERE id = 3; UPDATE nodes SET ") +
                  coordinates + " WHERE id = 3");
        for (const char* profile : {"car-fast", "ev-default"}) {
            SCOPED_TRACE(std::string(coordinates) + ", " + profile);
            const std::string document_path = path(std::string(profile) + ".geojson").string();
            const auto run = calculate({"--profile", profile, "-o", document_path}, "");
            ASSERT_EQ(run.exit_status, 0) << run.err;
            EXPECT_THAT(run.out, HasSubstr("Route node IDs: [1, 2, 5, 4, 6]\n"));
            // 759 m and 759 m on the road, 2 × 791 m on the detour.
            EXPECT_THAT(run.out, HasSubstr("Total distance: 3.10 km\n"));
            const std::string document = test_support::read_file(document_path);
            EXPECT_THAT(document, HasSubstr("\"distance_km\": 3.1,"));
            for (const std::string& text : {run.out, document}) {
                EXPECT_THAT(text, Not(HasSubstr("NaN")));
                EXPECT_THAT(text, Not(HasSubstr("null")));
            }
        }
    }
}

// analyse does not locate the end at node 3: no node lies within 30 m of it.
TEST_F(PrimaryRoadTest, NodeRowOutsideTheEarthIsNotFoundNearAPoint) {
    db().exec("UPDATE nodes SET lat = 'NaN' WHERE id = 3");
    write_route_block("start: {latitude: 47.0, longitude: 8.0}\n  end: {latitude: 47.0, longitude: 8.02}");
    const auto run = trassel({"analyse", "--config-dir", config_dir(), "--bbox-margin", "0.05"}, std::nullopt);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("  End point nodes found: 0\n"
                                   "  Start point component: Component 0 (6 nodes)\n"
                                   "  End point component: Not found in any component\n"));
}
