/*
 * Checks the GeoJSON document that build_ev_geojson builds from a routed EV result over a
 * four-node mapped graph. Each test fills an EvRouteFastResult by hand with legs, per-leg node
 * paths and totals, so no search runs. The fixture writes the graph to a temporary file, maps it,
 * and passes fixed start and end coordinates and a 12.345 ms route time. The expected output pins
 * the whole layout: one LineString feature per leg, a Point feature after each leg that has a
 * charge stop, and collection properties with the battery parameters and totals.
 */
#include "ev_route_document.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ev_fixture.hpp"
#include "tarvel_routing/support/json.hpp"

using namespace tarvel_routing;
using ev_routing_fast::EvRouteFastResult;
using trassel::build_ev_geojson;

namespace {

// Four nodes; the edges into nodes 1 and 3 carry valid elevations (432.1 -> 433.0 -> 432.1 m).
test_support::GraphContent small_graph() {
    test_support::GraphContent content;
    content.nodes = {{47.0f, 8.5417f, 11}, {47.001f, 8.5417f, 12}, {47.002f, 8.5427f, 13}, {47.003f, 8.5427f, 14}};
    // The middle edge holds elevations but lacks kEdgeElevation, so node 2 never gets a height in
    // the coordinates below, while nodes 1 and 3 do.
    content.edges = {
        {.source = 0, .target = 1, .length = 1000, .flags = test_support::kEdgeElevation, .elev_from_dm = 4321,
         .elev_to_dm = 4330},
        {.source = 1, .target = 2, .length = 1000, .elev_from_dm = 4330, .elev_to_dm = 5000},
        {.source = 2, .target = 3, .length = 1000, .flags = test_support::kEdgeElevation, .elev_from_dm = 4330,
         .elev_to_dm = 4321},
    };
    return content;
}

// Sets only distance, energy and the two battery levels; every other RouteLeg field keeps its
// default, so the leg has no charge stop unless a test adds one.
ev_routing::RouteLeg leg(double distance_m, double energy_wh, double start, double end) {
    ev_routing::RouteLeg leg;
    leg.distance_m = distance_m;
    leg.energy_wh = energy_wh;
    leg.battery_start_kwh = start;
    leg.battery_end_kwh = end;
    return leg;
}

class EvDocument : public ::testing::Test {
protected:
    EvDocument() {
        // The file must exist before it is mapped, so graph_ is an optional filled in the
        // constructor body; member initialisers run before this body.
        test_support::write_graph_file(dir_.path() / "g.bin", small_graph());
        graph_.emplace(std::move(*MappedGraph::open(dir_.path() / "g.bin")));
    }

    json::Value document(const EvRouteFastResult& result, const EvParams& params) const {
        // Start and end go in as latitude then longitude and come out as [lon, lat] pairs under
        // "start" and "end"; 12.345 shows as route_time_ms 12.3.
        return build_ev_geojson(*graph_, result, profile_, params, 47.0, 8.5417, 47.003, 8.5427, 12.345);
    }

    test_support::TempDir dir_;
    std::optional<MappedGraph> graph_;
    RoutingProfile profile_{EvProfile::from_config(EvConfig{})};
};

// Precondition: value holds a JSON object, because the result of get_if is dereferenced directly.
const json::Object& object(const json::Value& value) { return *value.get_if<json::Object>(); }
const json::Value& member(const json::Value& value, const char* key) { return object(value).at(key); }

}  // namespace

TEST_F(EvDocument, WritesLegsStopsAndTotals) {
    EvRouteFastResult result;
    result.legs.push_back(leg(12345.0, 1005.0, 75.0, 54.44));
    // power_kw is a float and is written unrounded, as 11.100000381469727, while the other stop
    // values show one decimal (7.26 as 7.3, 60.49 as 60.5); the stop appears both inside the leg
    // and as its own Point with battery_before_kwh taken from the leg end.
    result.legs[0].charge_stop = ev_routing::ChargeStop{
        .station_name = "Ionity", .station_id = 42, .energy_added_kwh = 6.05, .charge_time_min = 7.26,
        .battery_after_kwh = 60.49, .power_kw = 11.1f};
    result.legs.push_back(leg(12344.9, 2345.0, 60.49, 58.0));
    // Leg 0 ends and leg 1 starts at node 2, where the stop's Point sits; leg 0's three nodes give
    // samples 75.0, (75 + 54.44) / 2 = 64.72 shown as 64.7, and 54.4.
    result.leg_paths = {{0, 1, 2}, {2, 3}};
    result.total_distance_m = 24689.9;
    result.total_energy_wh = 3350.0;
    result.total_charge_time_min = 7.26;
    result.charge_stops = 1;
    result.final_charge_kwh = 58.0;

    // battery(75, 75, 7.5, 60) gives capacity, initial charge and minimum charge as the collection
    // shows them; percentages divide by the capacity, so 54.44 kWh is 72.6 % and 60.49 kWh is 80.7
    // %.
    const std::string text = json::to_string_pretty(document(result, ev_fixture::battery(75, 75, 7.5, 60)));
    EXPECT_EQ(text, R"json({
  "features": [
    {
      "geometry": {
        "coordinates": [
          [
            8.54170036315918,
            47.0
          ],
          [
            8.54170036315918,
            47.000999450683594,
            433.0
          ],
          [
            8.542699813842773,
            47.00199890136719
          ]
        ],
        "type": "LineString"
      },
      "properties": {
        "ascent_m": 0.9,
        "battery_end_kwh": 54.4,
        "battery_end_pct": 72.6,
        "battery_samples_kwh": [
          75.0,
          64.7,
          54.4
        ],
        "battery_start_kwh": 75.0,
        "battery_start_pct": 100.0,
        "charge_stop": {
          "battery_after_kwh": 60.5,
          "charge_time_min": 7.3,
          "energy_added_kwh": 6.1,
          "power_kw": 11.100000381469727,
          "station_id": 42,
          "station_name": "Ionity"
        },
        "descent_m": 0.0,
        "distance_km": 12.35,
        "energy_kwh": 1.0,
        "leg_index": 0,
        "leg_total": 2,
        "route_nodes": 3,
        "type": "route_leg"
      },
      "type": "Feature"
    },
    {
      "geometry": {
        "coordinates": [
          8.542699813842773,
          47.00199890136719
        ],
        "type": "Point"
      },
      "properties": {
        "battery_after_kwh": 60.5,
        "battery_before_kwh": 54.4,
        "charge_time_min": 7.3,
        "energy_added_kwh": 6.1,
        "leg_index": 0,
        "marker-color": "#00aa00",
        "marker-symbol": "fuel",
        "power_kw": 11.100000381469727,
        "station_id": 42,
        "station_name": "Ionity",
        "type": "charge_stop"
      },
      "type": "Feature"
    },
    {
      "geometry": {
        "coordinates": [
          [
            8.542699813842773,
            47.00199890136719
          ],
          [
            8.542699813842773,
            47.00299835205078,
            432.1000061035156
          ]
        ],
        "type": "LineString"
      },
      "properties": {
        "ascent_m": 0.0,
        "battery_end_kwh": 58.0,
        "battery_end_pct": 77.3,
        "battery_samples_kwh": [
          60.5,
          58.0
        ],
        "battery_start_kwh": 60.5,
        "battery_start_pct": 80.7,
        "descent_m": 0.9,
        "distance_km": 12.34,
        "energy_kwh": 2.35,
        "leg_index": 1,
        "leg_total": 2,
        "route_nodes": 2,
        "type": "route_leg"
      },
      "type": "Feature"
    }
  ],
  "properties": {
    "battery_capacity_kwh": 75.0,
    "charge_stops": 1,
    "cost_unit": "energy (Wh)",
    "end": [
      8.5427,
      47.003
    ],
    "final_charge_kwh": 58.0,
    "initial_charge_kwh": 75.0,
    "legs": 2,
    "min_charge_kwh": 7.5,
    "profile": "ev-default",
    "route_time_ms": 12.3,
    "start": [
      8.5417,
      47.0
    ],
    "total_ascent_m": 0.9,
    "total_charge_time_min": 7.3,
    "total_descent_m": 0.9,
    "total_distance_km": 24.69,
    "total_energy_kwh": 3.35
  },
  "type": "FeatureCollection"
})json");
}

// With no legs the features array is empty but every collection property is still written;
// total_charge_time_min comes from the result (3.25 shows as 3.3) and final_charge_kwh is the
// result's default 0.0, not the initial 50 kWh.
TEST_F(EvDocument, AResultWithoutLegs) {
    EvRouteFastResult result;
    result.total_charge_time_min = 3.25;
    const json::Value doc = document(result, ev_fixture::battery(60, 50, 6, 48));
    EXPECT_EQ(json::to_string(member(doc, "features")), "[]");
    const json::Value& properties = member(doc, "properties");
    EXPECT_EQ(json::to_string(properties),
              R"json({"battery_capacity_kwh":60.0,"charge_stops":0,"cost_unit":"energy (Wh)","end":[8.5427,47.003],)json"
              R"json("final_charge_kwh":0.0,"initial_charge_kwh":50.0,"legs":0,"min_charge_kwh":6.0,)json"
              R"json("profile":"ev-default","route_time_ms":12.3,"start":[8.5417,47.0],"total_ascent_m":0.0,)json"
              R"json("total_charge_time_min":3.3,"total_descent_m":0.0,"total_distance_km":0.0,"total_energy_kwh":0.0})json");
}

// Each case routes one leg over a hand-made node path and compares one compact line: coordinates,
// route_nodes, then the samples and both percentages, or "no samples".
TEST_F(EvDocument, LegEdgeCases) {
    struct Case {
        const char* what;
        std::vector<uint32_t> path;
        ev_routing::RouteLeg leg;
        double capacity;
        std::string expected;  // coordinates, route_nodes and selected properties, compact
    } cases[] = {
        // GeoJSON wants two or more positions in a LineString.
        {"one node: its position twice, no samples", {2}, leg(0, 0, 10, 10), 60,
         R"([[8.542699813842773,47.00199890136719],[8.542699813842773,47.00199890136719]] 1 no samples)"},
        {"a zero capacity makes the percentages null", {0, 1}, leg(1000, 1000, 10, 9), 0,
         R"([[8.54170036315918,47.0],[8.54170036315918,47.000999450683594,433.0]] 2 [10.0,9.0] null null)"},
        {"a pair without an edge has no elevation", {1, 0}, leg(0, 0, 10, 10), 60,
         R"([[8.54170036315918,47.000999450683594],[8.54170036315918,47.0]] 2 [10.0,10.0] 16.7 16.7)"},
        // A charge level given on the command line may be any finite number.
        {"levels too large to scale stay finite", {0, 1}, leg(1000, 1000, 1e308, 1e308), 75,
         R"([[8.54170036315918,47.0],[8.54170036315918,47.000999450683594,433.0]] 2 [1e+308,1e+308] )"
         R"(1.3333333333333333e+308 1.3333333333333333e+308)"},
    };
    for (const auto& c : cases) {
        EvRouteFastResult result;
        result.legs = {c.leg};
        result.leg_paths = {c.path};
        // Only the capacity varies: 10 kWh of 60 is 16.7 %, a zero capacity gives null
        // percentages, and 1e308 / 75 × 100 ≈ 1.33e308 stays finite.
        const json::Value doc = document(result, ev_fixture::battery(c.capacity, 10, 1, 10));
        const auto& features = *member(doc, "features").get_if<json::Array>();
        ASSERT_EQ(features.size(), 1u) << c.what;
        const json::Value& properties = member(features[0], "properties");
        std::string got = json::to_string(member(member(features[0], "geometry"), "coordinates")) + " " +
                          json::to_string(member(properties, "route_nodes"));
        // A one-node leg has no battery_samples_kwh key, so the percentages are read only when
        // samples exist.
        if (object(properties).contains("battery_samples_kwh")) {
            for (const char* key : {"battery_samples_kwh", "battery_start_pct", "battery_end_pct"})
                got.append(" ").append(json::to_string(member(properties, key)));
        } else {
            got.append(" no samples");
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(EvDocument, SamplesTenLevelsEquallySpacedFromTheStart) {
    // Each leg runs from n - 1 kWh down to 0, so raw level j is n - 1 - j.
    struct Case {
        size_t nodes;
        std::vector<double> samples;
    } cases[] = {
        {25, {24, 22, 20, 18, 16, 14, 12, 10, 8, 6}},  // stride 2: the end level is not sampled
        {28, {27, 24, 21, 18, 15, 12, 9, 6, 3, 0}},    // stride 3: the last sample is the end level
        {10, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {2, {1, 0}},
    };
    for (const auto& c : cases) {
        EvRouteFastResult result;
        result.legs = {leg(0, 0, static_cast<double>(c.nodes - 1), 0.0)};
        // Every position is node 2, so only the number of positions shapes the samples.
        result.leg_paths = {std::vector<uint32_t>(c.nodes, 2)};
        const json::Value doc = document(result, ev_fixture::battery(60, 10, 1, 10));
        const json::Value& properties = member(member(doc, "features").get_if<json::Array>()->at(0), "properties");
        std::vector<double> got;
        for (const auto& sample : *member(properties, "battery_samples_kwh").get_if<json::Array>())
            got.push_back(*sample.get_if<double>());
        // With 25 nodes and stride 2 the tenth sample is raw index 18, level 24 − 18 = 6; with 28
        // nodes stride 3 reaches index 27, level 0.
        EXPECT_EQ(got, c.samples) << c.nodes;
    }
}
