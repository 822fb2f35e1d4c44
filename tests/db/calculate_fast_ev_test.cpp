// calculate-fast with an electric-vehicle profile: stations from the database, the plan with its
// charge stop, the EV report, the progress lines and the EV document.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/config_dir.hpp"
#include "support/db_harness.hpp"
#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace test_support;
using tarvel_routing::format;
using testing::HasSubstr;
using testing::Not;

namespace {

// A straight two-way road of 20 edges of 1 km along latitude 1, nodes about 990 m apart; the
// vehicle spends exactly 1 kWh per edge (1000 Wh/km, no air drag, flat).
constexpr uint32_t kNodes = 21;
// The whole road lies on this latitude. Station rows and the start and end points use it too, so
// each station placed by station_row sits exactly on a node.
constexpr float kLat = 1.0f;
// At latitude 1, 0.0089 degrees of longitude is about 990 m. The float result, widened to double,
// is what the report and document print: node 1, for example, appears as 10.008899688720703.
float node_lon(uint32_t i) { return 10.0f + static_cast<float>(i) * 0.0089f; }

// Builds 21 nodes with OSM ids 7000 to 7020 and one edge each way between neighbours, 40 edges in
// all, as the graph log line expects.
GraphContent road() {
    GraphContent content;
    for (uint32_t i = 0; i < kNodes; ++i) content.nodes.push_back({kLat, node_lon(i), 7000 + static_cast<int64_t>(i)});
    for (uint32_t i = 0; i + 1 < kNodes; ++i) {
        // A length of 10000 gives 1 km per edge here: ten edges make the 10.0 km legs of the
        // report.
        content.edges.push_back({.source = i, .target = i + 1, .length = 10000});
        content.edges.push_back({.source = i + 1, .target = i, .length = 10000});
    }
    return content;
}

// A station row standing exactly on a node of the road.
std::string station_row(int64_t id, uint32_t node, const std::string& power, const std::string& operator_name,
                        const std::string& plugs, const std::string& fast_dc) {
    // The coordinates come from the same float values as the nodes, which is why the stop is
    // placed with a snap of 0 m.
    const double lat = kLat;
    const double lon = node_lon(node);
    // Power, operator, plug types and fast_dc are spliced in as raw SQL, so callers pass quoted
    // text literals and may pass NULL or a quoted 'NaN'. ST_MakePoint takes longitude first.
    return format("({}, 'osm', {}, {}, {}, {}, NULL, {}, false, {}, ST_SetSRID(ST_MakePoint({}, {}), 4326))", id, lat,
                  lon, power, operator_name, plugs, fast_dc, lon, lat);
}

// Fixture with four stations, the road graph and a 20 kWh vehicle using 1000 Wh/km. Starting full
// with a 5 kWh reserve, the 20 km trip would end at 0 kWh, so the plan needs a stop.
class CalculateFastEv : public DbConfigTest {
protected:
    void SetUp() override {
        DbConfigTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The CHAdeMO station on node 12 would be the better stop but does not fit the vehicle; the
        // 11 kW one on node 11 is below the 22 kW minimum; the one on node 19 lies 1.2 degrees north.
        db().exec("INSERT INTO charging_stations (id, source, lat, lon, power_kw, operator, network, plug_types, "
                  "is_fast_ac, is_fast_dc, geometry) VALUES " +
                  station_row(4, 10, "50", "'Ionity'", "'CCS, Type 2'", "true") + "," +
                  station_row(2, 12, "150", "'Nissan'", "'CHAdeMO'", "true") + "," +
                  station_row(3, 11, "11", "'Slow'", "'CCS'", "NULL") + ";" +
                  "INSERT INTO charging_stations (id, source, lat, lon, power_kw, operator, network, plug_types, "
                  "is_fast_ac, is_fast_dc, geometry) VALUES (9, 'osm', 2.2, 10.1691, 300, 'Far', NULL, 'CCS', NULL, "
                  "true, ST_SetSRID(ST_MakePoint(10.1691, 2.2), 4326));");
        write_graph_file(dir().path() / "graph.bin", road());
        // charge_target_pct 0.8 of 20 kWh gives the 16 kWh charge target shown in the EV params
        // log line.
        dir().write("config/vehicles/tarvel.yaml",
                    "battery_capacity_kwh: 20\nbase_consumption_wh_per_km: 1000\naero_factor: 0\n"
                    "initial_charge_kwh: 20\nmin_charge_kwh: 5\ncharge_target_pct: 0.8\nplug_types: [CCS]\n");
    }

    // Runs calculate-fast with the ev-default profile from the coordinates of node 0 to those of
    // node 20, followed by the test's own arguments. The coordinates go through the float
    // node_lon, so the nearest-node lookup finds nodes 0 and 20 at 0.0 m.
    RunResult run(std::vector<std::string> args) const {
        std::vector<std::string> full{"calculate-fast",
                                      "-g",
                                      (dir().path() / "graph.bin").string(),
                                      "--config-dir",
                                      config_dir(),
                                      "--profile",
                                      "ev-default",
                                      format("--start-lat={}", static_cast<double>(kLat)),
                                      format("--start-lon={}", static_cast<double>(node_lon(0))),
                                      format("--end-lat={}", static_cast<double>(kLat)),
                                      format("--end-lon={}", static_cast<double>(node_lon(20)))};
        full.insert(full.end(), args.begin(), args.end());
        // Runs with the "info" setting, under which the INFO lines of kProgressAndReport are
        // expected.
        return trassel(full, "info");
    }

    // Each test's files live in the fixture's directory.
    std::filesystem::path path(const std::string& name) const { return dir().path() / name; }
};

// Timestamps and timings differ from run to run.
std::string masked(std::string text) {
    // Log timestamps go first, then durations. These are 'Route time' and 'Total time' with a
    // space before ms, and the document's route_time_ms value in any number form including
    // exponents. Last comes every remaining figure written directly against ms, such as the
    // nearest-node lookup.
    text = without_log_timestamps(text);
    text = std::regex_replace(text, std::regex("(Route time|Total time): [0-9]+\\.[0-9] ms"), "$1: # ms");
    text = std::regex_replace(text, std::regex("\"route_time_ms\": [0-9.e+-]+"), "\"route_time_ms\": #");
    return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]ms"), "#ms");
}

// Expected standard output up to the report, in order. Station 9 lies too far from the road and
// station 3 is below the minimum power, so 2 stations load, and the plug filter then drops the
// CHAdeMO one, leaving Ionity. The full route uses all 20 kWh and ends at 0, below the 5 kWh
// reserve, hence feasible=false and one placed stop.
const std::string kProgressAndReport =
    " INFO trassel: Opening graph file: #graph.bin\n"
    " INFO tarvel_routing::graph: Opened graph: 21 nodes, 40 edges, 1x18 grid, 0 restriction pairs, 0 OSM triples, "
    "0.0 MB\n"
    " INFO tarvel_routing::graph: Reverse CSR: mmap-backed at offset 2100 (zero-copy, 40 edges)\n"
    " INFO tarvel_routing::graph: Main SCC: mmap-backed bitset at offset 2532 \u2014 21 nodes (100.0%)\n"
    " INFO trassel: Route: (1, 10) -> (1, 10.178000450134277)\n"
    " INFO trassel: Using profile: ev-default (energy (Wh))\n"
    " INFO trassel: Finding nearest nodes...\n"
    " INFO trassel:   Start node: idx=0 (OSM 7000), 0.0m away, degree=1\n"
    " INFO trassel:   End node: idx=20 (OSM 7020), 0.0m away, degree=1\n"
    " INFO trassel:   Nearest-node lookup: #ms\n"
    " INFO trassel: EV params: battery=20 kWh, initial=20 kWh, min=5.0 kWh, charge_target=16 kWh\n"
    " INFO trassel: Loading charging stations from database for EV routing...\n"
    " INFO tarvel_routing::charging: Loading charging stations...\n"
    " INFO tarvel_routing::charging: Loaded 2 charging stations\n"
    " INFO tarvel_routing::charging:   2 fast_dc (>=50kW), 0 fast_ac (>=19kW), 2 with known power output\n"
    " INFO tarvel_routing::charging: Plug filter: 2 -> 1 stations (vehicle supports: CCS)\n"
    " INFO trassel: Computing EV route (bidirectional A* + battery sim)...\n"
    " INFO tarvel_routing::ev_routing_fast: EV routing: start=0, end=20, battery=20.0/20.0 kWh, min=5.0 kWh\n"
    " INFO tarvel_routing::ev_routing_fast:   Full route: 21 nodes, cost=32315.0, explored=40\n"
    " INFO tarvel_routing::ev_routing_fast:   Battery: 20.0 km, 20.0 kWh used, final=0.0 kWh, feasible=false\n"
    " INFO tarvel_routing::ev_routing_fast:   Place stop #1: Ionity (#4) near path[12], snap 0m\n"
    " INFO tarvel_routing::ev_routing_fast:   Plan: 2 waypoints (including destination)\n"
    " INFO tarvel_routing::ev_routing_fast:   Leg: 10.0 km, 10.0 kWh, battery 20.0 -> 10.0, charge to 16.0 (+6.0, 7 "
    "min) at Ionity\n"
    " INFO tarvel_routing::ev_routing_fast:   Leg (final): 10.0 km, 10.0 kWh, battery 16.0 -> 6.0\n"
    " INFO trassel: EV route computed in #ms\n";

// Charging from 10 to 16 kWh adds 6 kWh. At 50 kW that takes 0.12 h, which is 7.2 min, printed as
// 7 min. Leg 2 arrives with 6 kWh, above the reserve.
const std::string kReport =
    "\n=== EV Route Result ===\n"
    "\nLeg 1: 11 nodes, 10.0 km, 10.0 kWh consumed\n"
    "  Battery: 20.0 kWh -> 10.0 kWh\n"
    "  Charge at Ionity: +6.0 kWh (7 min at 50 kW) -> 16.0 kWh\n"
    "\nLeg 2: 11 nodes, 10.0 km, 10.0 kWh consumed\n"
    "  Battery: 16.0 kWh -> 6.0 kWh\n"
    "\n--- Summary ---\n"
    "Total distance: 20.0 km\n"
    "Total energy: 20.0 kWh\n"
    "Charge stops: 1\n"
    "Total charging time: 7 min\n"
    "Arriving with: 6.0 kWh\n"
    "\nRoute time: # ms\n"
    "Total time: # ms\n";

// Expected document after masking: two route_leg lines with a charge_stop point between them at
// node 10, the end of leg 1, and keys in alphabetical order. Battery samples fall by 1 kWh per
// edge, one per node except the last. Percentages are of 20 kWh, so 16 kWh is 80.
const std::string kDocument = R"json({
  "features": [
    {
      "geometry": {
        "coordinates": [
          [
            10.0,
            1.0
          ],
          [
            10.008899688720703,
            1.0
          ],
          [
            10.017800331115723,
            1.0
          ],
          [
            10.026700019836426,
            1.0
          ],
          [
            10.035599708557129,
            1.0
          ],
          [
            10.044500350952148,
            1.0
          ],
          [
            10.053400039672852,
            1.0
          ],
          [
            10.062299728393555,
            1.0
          ],
          [
            10.071200370788574,
            1.0
          ],
          [
            10.080100059509277,
            1.0
          ],
          [
            10.08899974822998,
            1.0
          ]
        ],
        "type": "LineString"
      },
      "properties": {
        "ascent_m": 0.0,
        "battery_end_kwh": 10.0,
        "battery_end_pct": 50.0,
        "battery_samples_kwh": [
          20.0,
          19.0,
          18.0,
          17.0,
          16.0,
          15.0,
          14.0,
          13.0,
          12.0,
          11.0
        ],
        "battery_start_kwh": 20.0,
        "battery_start_pct": 100.0,
        "charge_stop": {
          "battery_after_kwh": 16.0,
          "charge_time_min": 7.2,
          "energy_added_kwh": 6.0,
          "power_kw": 50.0,
          "station_id": 4,
          "station_name": "Ionity"
        },
        "descent_m": 0.0,
        "distance_km": 10.0,
        "energy_kwh": 10.0,
        "leg_index": 0,
        "leg_total": 2,
        "route_nodes": 11,
        "type": "route_leg"
      },
      "type": "Feature"
    },
    {
      "geometry": {
        "coordinates": [
          10.08899974822998,
          1.0
        ],
        "type": "Point"
      },
      "properties": {
        "battery_after_kwh": 16.0,
        "battery_before_kwh": 10.0,
        "charge_time_min": 7.2,
        "energy_added_kwh": 6.0,
        "leg_index": 0,
        "marker-color": "#00aa00",
        "marker-symbol": "fuel",
        "power_kw": 50.0,
        "station_id": 4,
        "station_name": "Ionity",
        "type": "charge_stop"
      },
      "type": "Feature"
    },
    {
      "geometry": {
        "coordinates": [
          [
            10.08899974822998,
            1.0
          ],
          [
            10.097900390625,
            1.0
          ],
          [
            10.106800079345703,
            1.0
          ],
          [
            10.115699768066406,
            1.0
          ],
          [
            10.124600410461426,
            1.0
          ],
          [
            10.133500099182129,
            1.0
          ],
          [
            10.142399787902832,
            1.0
          ],
          [
            10.151300430297852,
            1.0
          ],
          [
            10.160200119018555,
            1.0
          ],
          [
            10.169099807739258,
            1.0
          ],
          [
            10.178000450134277,
            1.0
          ]
        ],
        "type": "LineString"
      },
      "properties": {
        "ascent_m": 0.0,
        "battery_end_kwh": 6.0,
        "battery_end_pct": 30.0,
        "battery_samples_kwh": [
          16.0,
          15.0,
          14.0,
          13.0,
          12.0,
          11.0,
          10.0,
          9.0,
          8.0,
          7.0
        ],
        "battery_start_kwh": 16.0,
        "battery_start_pct": 80.0,
        "descent_m": 0.0,
        "distance_km": 10.0,
        "energy_kwh": 10.0,
        "leg_index": 1,
        "leg_total": 2,
        "route_nodes": 11,
        "type": "route_leg"
      },
      "type": "Feature"
    }
  ],
  "properties": {
    "battery_capacity_kwh": 20.0,
    "charge_stops": 1,
    "cost_unit": "energy (Wh)",
    "end": [
      10.178000450134277,
      1.0
    ],
    "final_charge_kwh": 6.0,
    "initial_charge_kwh": 20.0,
    "legs": 2,
    "min_charge_kwh": 5.0,
    "profile": "ev-default",
    "route_time_ms": #,
    "start": [
      10.0,
      1.0
    ],
    "total_ascent_m": 0.0,
    "total_charge_time_min": 7.2,
    "total_descent_m": 0.0,
    "total_distance_km": 20.0,
    "total_energy_kwh": 20.0
  },
  "type": "FeatureCollection"
})json";

}  // namespace

// The whole output must match exactly, so any new or reordered log line fails here.
TEST_F(CalculateFastEv, PlansAStopAtAStationFromTheDatabase) {
    const std::string output = path("ev.geojson").string();
    const auto run = this->run({"-o", output});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    std::string out = masked(run.out);
    // The graph path lies in the per-test directory, which differs between runs.
    out = std::regex_replace(out, std::regex("Opening graph file: .*graph\\.bin"), "Opening graph file: #graph.bin");
    EXPECT_EQ(out, kProgressAndReport + kReport + "\nRoute saved to " + output + "\n");
    // The document is compared after the same masking, which replaces route_time_ms with #.
    EXPECT_EQ(masked(read_file(output)), kDocument);
}

// The directory missing does not exist, so writing the document fails after the report is printed.
// The run exits 1 without a Route saved line and creates no directory.
TEST_F(CalculateFastEv, AFailedDocumentWriteKeepsTheReport) {
    const std::string output = path("missing/ev.geojson").string();
    const auto run = this->run({"-o", output});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(masked(run.out), testing::EndsWith(kReport));
    EXPECT_EQ(run.err, "Error: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

// One search step cannot find the first route, so no stop is planned. The error names the OSM ids
// of the end nodes, and no document is written.
TEST_F(CalculateFastEv, APlanWithoutFirstRouteEndsTheRun) {
    const auto run = this->run({"--max-steps=1", "-o", path("ev.geojson").string()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              "Error: No EV route between OSM nodes 7000 and 7020: Route search hit the step budget (1). The trip may "
              "be too long for this limit\u2014try increasing MaxSteps or splitting into shorter legs.\n");
    EXPECT_THAT(run.out, Not(HasSubstr("EV route computed")));
    EXPECT_FALSE(std::filesystem::exists(path("ev.geojson")));
}

// PostgreSQL orders NaN and Infinity above every number, so its minimum passes them; such a power
// describes no charger and is no station of at least 22 kW. The same station with a real power is
// used.
TEST_F(CalculateFastEv, OnlyAStationOfAKnownPowerPassesTheMinimum) {
    // power_sql is spliced into the UPDATE as it stands, so text values need their quotes. loaded
    // tells whether station 4 should survive the loading.
    struct Case {
        const char* power_sql;
        bool loaded;
    };
    // Each case sets station 4's power outright, so no case depends on the one before it.
    for (const Case& c : {Case{"150", true}, Case{"'NaN'", false}, Case{"'Infinity'", false}}) {
        SCOPED_TRACE(c.power_sql);
        db().exec(format("UPDATE charging_stations SET power_kw = {} WHERE id = 4", c.power_sql));
        const std::string output = path("ev.geojson").string();
        const auto run = this->run({"-o", output});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::string document = read_file(output);
        // A non-finite power must not show up in the document as null.
        EXPECT_THAT(document, Not(HasSubstr("null")));
        if (c.loaded) {
            EXPECT_THAT(run.out, HasSubstr("Loaded 2 charging stations\n"));
            // At 150 kW the same 6 kWh take 0.04 h, which is 2.4 min, printed as 2 min.
            EXPECT_THAT(run.out, HasSubstr("  Charge at Ionity: +6.0 kWh (2 min at 150 kW) -> 16.0 kWh\n"));
            EXPECT_THAT(document, HasSubstr("\"power_kw\": 150.0,"));
        } else {
            // Only one station loads now, and with station 4 excluded it can only be the CHAdeMO
            // one. Neither report nor document names Ionity.
            EXPECT_THAT(run.out, HasSubstr("Loaded 1 charging stations\n"));
            EXPECT_THAT(run.out, Not(HasSubstr("Ionity")));
            EXPECT_THAT(document, Not(HasSubstr("Ionity")));
        }
    }
}
