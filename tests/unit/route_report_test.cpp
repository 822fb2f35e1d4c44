// Console reports and GeoJSON documents of the route commands.

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "route_document.hpp"
#include "route_report.hpp"
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/json.hpp"

using namespace trassel;
using namespace tarvel_routing;

namespace {

// Every summary starts at (47.3769, 8.5417) and ends at (46.948, 7.4474), given latitude first, as
// the "Start:" and "End:" lines print them; only the profile, its unit and the node count change
// between tests.
RouteSummary summary(std::string profile, std::string unit, uint64_t nodes) {
    return {std::move(profile), std::move(unit), 47.3769, 8.5417, 46.948, 7.4474, nodes};
}

// Node ids 1 through count, so ids(11) holds one id more than a report lists and ids(0) is empty.
std::vector<int64_t> ids(int count) {
    std::vector<int64_t> result(static_cast<size_t>(count));
    std::iota(result.begin(), result.end(), 1);
    return result;
}

}  // namespace

// The unit follows the cost kind of the profile, so both EV profiles share "energy (Wh)".
TEST(RouteReport, CostUnitFollowsTheProfile) {
    const EvConfig ev;
    EXPECT_EQ(cost_unit(RoutingProfile::by_name_with_config("car-fast", ev)), "time (seconds)");
    EXPECT_EQ(cost_unit(RoutingProfile::by_name_with_config("car-short", ev)), "distance (meters)");
    EXPECT_EQ(cost_unit(RoutingProfile::by_name_with_config("ev-default", ev)), "energy (Wh)");
    EXPECT_EQ(cost_unit(RoutingProfile::by_name_with_config("ev-efficient", ev)), "energy (Wh)");
}

// Seconds round to the nearest minute, a half minute going up: 29 s gives 0 min and 30 s gives 1
// min. 3599 s is 59.98 min, which rounds to 60 and so switches to the "1h 00min" form; 5430 s is
// 90.5 min, giving 1h 31min; 108540 s is 1809 min, so hours run past a day.
TEST(RouteReport, EstimatedTimeRoundsToWholeMinutes) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "Estimated time: 0 min\n"},       {29.0, "Estimated time: 0 min\n"},
        {30.0, "Estimated time: 1 min\n"},      {59.5, "Estimated time: 1 min\n"},
        {3569.0, "Estimated time: 59 min\n"},   {3599.0, "Estimated time: 1h 00min\n"},
        {5430.0, "Estimated time: 1h 31min\n"}, {36000.0 * 3 + 540.0, "Estimated time: 30h 09min\n"},
    };
    for (const auto& [seconds, line] : cases) EXPECT_EQ(estimated_time_line(seconds), line) << seconds;
}

// Eleven ids are one more than the ten printed, so the list header adds "(first 10)". 123456 m
// prints as 123.46 km; the time and elevation blocks appear because both figures are set. The
// range prints 402.5 as 402 and 1210.7 as 1211.
TEST(RouteReport, CalculateReportWithTimeElevationAndFirstTenIds) {
    RouteFigures figures;
    figures.total_distance_m = 123456.0;
    figures.estimated_time_s = 5430.0;
    figures.total_ascent_m = 812.5;  // {:.0} rounds ties to even
    figures.total_descent_m = 13.5;
    figures.elevation = ElevationRange{402.5f, 1210.7f};
    EXPECT_EQ(calculate_report(summary("car-fast", "time (seconds)", 11), figures, ids(11)),
              "\n=== Route Calculation Results ===\n"
              "Profile: car-fast (time (seconds))\n"
              "Start: (47.3769, 8.5417)\n"
              "End: (46.948, 7.4474)\n"
              "Route nodes: 11\n"
              "Total distance: 123.46 km\n"
              "Estimated time: 1h 31min\n"
              "\n--- Elevation Profile ---\n"
              "Total ascent:    812 m\n"
              "Total descent:   14 m\n"
              "Min elevation:   402 m\n"
              "Max elevation:   1211 m\n"
              "\nRoute node IDs (first 10): [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n");
}

// With exactly ten ids the "(first 10)" note is left out, and with no estimated time or elevation
// both blocks are missing. 5 m is 0.005 km, stored just above the tie, so it prints as 0.01.
TEST(RouteReport, CalculateReportListsUpToTenIds) {
    RouteFigures figures;
    figures.total_distance_m = 5.0;
    EXPECT_EQ(calculate_report(summary("car-short", "distance (meters)", 10), figures, ids(10)),
              "\n=== Route Calculation Results ===\n"
              "Profile: car-short (distance (meters))\n"
              "Start: (47.3769, 8.5417)\n"
              "End: (46.948, 7.4474)\n"
              "Route nodes: 10\n"
              "Total distance: 0.01 km\n"
              "\nRoute node IDs: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n");
    const std::vector<int64_t> one{-42};
    RouteFigures standing;
    // A time of zero still prints its line: the line depends on the time being present, not on its
    // value. The default distance prints as 0.00 km, and a negative id prints unchanged.
    standing.estimated_time_s = 0.0;
    EXPECT_EQ(calculate_report(summary("car-fast", "time (seconds)", 1), standing, one),
              "\n=== Route Calculation Results ===\n"
              "Profile: car-fast (time (seconds))\n"
              "Start: (47.3769, 8.5417)\n"
              "End: (46.948, 7.4474)\n"
              "Route nodes: 1\n"
              "Total distance: 0.00 km\n"
              "Estimated time: 0 min\n"
              "\nRoute node IDs: [-42]\n");
}

TEST(RouteReport, FastReportHasCostNodesAndTimes) {
    RouteFigures figures;
    figures.total_distance_m = 2345.0;
    const FastSearchFigures search{.total_cost = 1234.56, .nodes_explored = 42, .route_time_ms = 3.25};
    // Cost and timing print with one decimal: 1234.56 gives 1234.6, 3.25 (exact in binary) ties to
    // even as 3.2, and 10.05 (stored just above) gives 10.1.
    const std::string head =
        "\n=== Route Calculation Results (Fast) ===\n"
        "Profile: car-short (distance (meters))\n"
        "Start: (47.3769, 8.5417)\n"
        "End: (46.948, 7.4474)\n"
        "Route nodes: 7\n"
        "Total distance: 2.35 km\n"  // 2.345 is stored just above the tie
        "Total cost: 1234.6 distance (meters)\n"
        "Nodes explored: 42\n"
        "Route time: 3.2 ms\n"
        "Total time: 10.1 ms\n";
    // The last argument is the total time in milliseconds, and it feeds only the "Total time"
    // line.
    EXPECT_EQ(fast_report(summary("car-short", "distance (meters)", 7), figures, search, 10.05), head);

    // Setting an elevation range appends the profile after the timing lines; 0.4 m rounds to 0,
    // 0.6 m to 1, and both ends of 432.1 give 432.
    figures.total_ascent_m = 0.4;
    figures.total_descent_m = 0.6;
    figures.elevation = ElevationRange{432.1f, 432.1f};
    EXPECT_EQ(fast_report(summary("car-short", "distance (meters)", 7), figures, search, 10.05),
              head +
                  "\n--- Elevation Profile ---\n"
                  "Total ascent:    0 m\n"
                  "Total descent:   1 m\n"
                  "Min elevation:   432 m\n"
                  "Max elevation:   432 m\n");
}

// Positions are 32-bit floats widened to double, so 8.5417f is written as 8.54170036315918, and a
// position without elevation has only two entries. Start and end come from the request's doubles
// and stay 8.5417, longitude first. Figures are rounded as written: distance_km to 1.23, ascent
// 0.04 to 0.0, descent to 12.3, cost to 95.6 and route time 0.26 to 0.3. Keys come out in
// alphabetical order.
TEST(RouteDocument, FastDocumentKeysAndNumbers) {
    RouteFigures figures;
    figures.total_distance_m = 1234.5678;
    figures.total_ascent_m = 0.04;
    figures.total_descent_m = 12.345;
    figures.elevation = ElevationRange{432.1f, 432.1f};
    figures.positions = {{8.5417f, 47.0f, std::nullopt}, {8.6f, 47.5f, json::round_to(432.1f, 1)}};
    RouteSummary request{"car-fast", "time (seconds)", 47.0, 8.5417, 47.5, 8.6, 2};
    const FastSearchFigures search{.total_cost = 95.56, .nodes_explored = 17, .route_time_ms = 0.26};
    EXPECT_EQ(json::to_string_pretty(fast_route_document(request, figures, search)),
              R"json({
  "features": [
    {
      "geometry": {
        "coordinates": [
          [
            8.54170036315918,
            47.0
          ],
          [
            8.600000381469727,
            47.5,
            432.1000061035156
          ]
        ],
        "type": "LineString"
      },
      "properties": {
        "cost_unit": "time (seconds)",
        "distance_km": 1.23,
        "end": [
          8.6,
          47.5
        ],
        "max_elevation_m": 432.1000061035156,
        "min_elevation_m": 432.1000061035156,
        "nodes_explored": 17,
        "profile": "car-fast",
        "route_nodes": 2,
        "route_time_ms": 0.3,
        "start": [
          8.5417,
          47.0
        ],
        "total_ascent_m": 0.0,
        "total_cost": 95.6,
        "total_descent_m": 12.3
      },
      "type": "Feature"
    }
  ],
  "type": "FeatureCollection"
})json");
}

// estimated_time_s 3599.6 is written as 3600.0. Because an elevation range is set, the ascent and
// descent keys appear even at 0.0. The single position is written twice.
TEST(RouteDocument, CalculateDocumentWithEstimatedTimeAndHalfwayElevation) {
    RouteFigures figures;
    figures.total_distance_m = 0.0;
    figures.estimated_time_s = 3599.6;
    figures.elevation = ElevationRange{432.15f, 432.15f};  // ×10 in 32 bits lands on 4321.5
    figures.positions = {{7.5f, -33.25f, json::round_to(432.15f, 1)}};
    RouteSummary request{"car-fast", "time (seconds)", -33.25, 7.5, -33.25, 7.5, 1};
    EXPECT_EQ(json::to_string(calculate_route_document(request, figures)),
              R"json({"features":[{"geometry":{"coordinates":[[7.5,-33.25,432.20001220703125],)json"
              R"json([7.5,-33.25,432.20001220703125]],"type":"LineString"},)json"
              R"json("properties":{"cost_unit":"time (seconds)","distance_km":0.0,"end":[7.5,-33.25],)json"
              R"json("estimated_time_s":3600.0,"max_elevation_m":432.20001220703125,)json"
              R"json("min_elevation_m":432.20001220703125,"profile":"car-fast","route_nodes":1,"start":[7.5,-33.25],)json"
              R"json("total_ascent_m":0.0,"total_descent_m":0.0},"type":"Feature"}],"type":"FeatureCollection"})json");

    // Without time and elevation the properties hold only the request.
    RouteSummary shortest{"car-short", "distance (meters)", 1.0, 2.0, 3.0, 4.0, 0};
    // Default figures give an empty coordinate list (nothing to repeat) and no time, elevation,
    // ascent or descent keys; start and end are written longitude first, [2.0, 1.0].
    EXPECT_EQ(json::to_string(calculate_route_document(shortest, RouteFigures{})),
              R"json({"features":[{"geometry":{"coordinates":[],"type":"LineString"},)json"
              R"json("properties":{"cost_unit":"distance (meters)","distance_km":0.0,"end":[4.0,3.0],)json"
              R"json("profile":"car-short","route_nodes":0,"start":[2.0,1.0]},"type":"Feature"}],)json"
              R"json("type":"FeatureCollection"})json");
}

// GeoJSON wants two or more positions in a LineString: a line of one position repeats it, and the
// properties still count the route's nodes.
TEST(RouteDocument, ALineOfOnePositionHoldsItTwice) {
    // Only one position, while the summaries count 1 and 3 route nodes: route_nodes must follow
    // the summary, not the geometry.
    RouteFigures figures;
    figures.positions = {{8.5417f, 47.0f, std::nullopt}};
    const json::Value fast =
        fast_route_document(summary("car-fast", "time (seconds)", 1), figures, FastSearchFigures{});
    // calculate: two of the three route nodes were not in the search graph.
    const json::Value calculate = calculate_route_document(summary("car-short", "distance (meters)", 3), figures);
    for (const json::Value* document : {&fast, &calculate}) {
        // Walks FeatureCollection → features[0] → Feature object, the shape both builders produce.
        const json::Object& feature =
            *document->get_if<json::Object>()->at("features").get_if<json::Array>()->at(0).get_if<json::Object>();
        EXPECT_EQ(json::to_string(feature.at("geometry")),
                  R"json({"coordinates":[[8.54170036315918,47.0],[8.54170036315918,47.0]],"type":"LineString"})json");
        const json::Object& properties = *feature.at("properties").get_if<json::Object>();
        EXPECT_EQ(json::to_string(properties.at("route_nodes")), document == &fast ? "1" : "3");
    }
}
