// calculate over a driven row whose elevations lie near the 32-bit limit: the report and the
// document still show finite numbers, the very values the row holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primary_road_fixture.hpp"

using calculate_test::PrimaryRoadTest;
using testing::HasSubstr;
using testing::Not;

namespace {

// The 32-bit values nearest 1e38 and 3e38, and twice the latter, as {:.0} and the document write them.
const std::string kNear1e38Whole = "99999996802856924650656260769173209088";
const std::string kNear1e38 = "9.999999680285692e+37";
const std::string kNear3e38Whole = "300000000549775575777803994281145270272";
const std::string kNear3e38 = "3.0000000054977558e+38";
const std::string kTwice3e38Whole = "600000001099551151555607988562290540544";
const std::string kTwice3e38 = "6.0000000109955115e+38";

struct FarElevationCase {
    const char* name;
    std::string elevations;  // of the row 2 → 3, as SET assignments
    std::string elevation_block;
    std::vector<std::string> document_parts;
};

// The third position of the line is node 3, the end of the damaged row.
std::string node_three_position(const std::string& elevation) {
    return "[\n            8.020000457763672,\n            47.0,\n            " + elevation + "\n          ]";
}

}  // namespace

// The other edges climb 10 m each, which a sum this large cannot hold; the range
// holds the row's end elevation beside the road's 400 m and 440 m.
TEST_F(PrimaryRoadTest, ElevationsNearTheFloatLimitStayFinite) {
    const FarElevationCase cases[] = {
        {"end at 1e38", "from_elevation_m = 410, to_elevation_m = 1e38",
         "Total ascent:    " + kNear1e38Whole + " m\nTotal descent:   0 m\nMin elevation:   400 m\nMax elevation:   " +
             kNear1e38Whole + " m\n",
         {node_three_position(kNear1e38), "\"max_elevation_m\": " + kNear1e38 + ",",
          "\"total_ascent_m\": " + kNear1e38 + ","}},
        {"climb from -3e38 to 3e38", "from_elevation_m = -3e38, to_elevation_m = 3e38",
         "Total ascent:    " + kTwice3e38Whole + " m\nTotal descent:   0 m\nMin elevation:   400 m\nMax elevation:   " +
             kNear3e38Whole + " m\n",
         {node_three_position(kNear3e38), "\"max_elevation_m\": " + kNear3e38 + ",",
          "\"total_ascent_m\": " + kTwice3e38 + ","}},
        {"fall from 3e38 to -3e38", "from_elevation_m = 3e38, to_elevation_m = -3e38",
         "Total ascent:    30 m\nTotal descent:   " + kTwice3e38Whole + " m\nMin elevation:   -" + kNear3e38Whole +
             " m\nMax elevation:   440 m\n",
         {node_three_position("-" + kNear3e38), "\"min_elevation_m\": -" + kNear3e38 + ",",
          "\"total_descent_m\": " + kTwice3e38 + "\n"}},
    };
    for (const FarElevationCase& c : cases) {
        SCOPED_TRACE(c.name);
        db().exec("UPDATE routing_edges SET " + c.elevations + " WHERE from_node = 2 AND to_node = 3;\n");
        const std::string document_path = path("route.geojson").string();
        const auto run = calculate({"--profile", "car-fast", "-o", document_path}, "");
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("Route node IDs: [1, 2, 3, 4, 6]\n"));
        EXPECT_THAT(run.out, HasSubstr("\n--- Elevation Profile ---\n" + c.elevation_block));
        const std::string document = test_support::read_file(document_path);
        for (const std::string& part : c.document_parts) EXPECT_THAT(document, HasSubstr(part));
        for (const std::string& output : {run.out, document}) {
            EXPECT_THAT(output, Not(HasSubstr("inf")));
            EXPECT_THAT(output, Not(HasSubstr("null")));
        }
    }
}
