// calculate with an electric-vehicle profile: the route report and document first, then the
// charge stops planned along the route with the stations of the data area.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calculate_fixture.hpp"
#include "support/network_rows.hpp"

using namespace test_support;

using testing::HasSubstr;
using testing::Not;

namespace {

std::string station_sql(int64_t id, double lat, double lon, const char* operator_name, const char* plugs) {
    return tarvel_routing::format(
        "INSERT INTO charging_stations VALUES ({}, 'osm', {}, {}, 50, '{}', NULL, '{}', false, true, "
        "ST_SetSRID(ST_MakePoint({}, {}), 4326));\n",
        id, lat, lon, operator_name, plugs, lon, lat);
}

// A straight road of 20 residential edges of 1000 m each way from node 100 (47.1, 8.5) east to node 120
// (47.1, 8.7). Stations: a CCS charger beside node 110, a CHAdeMO-only one beside node 111 (the
// vehicle cannot use it), and a CCS charger outside the data area.
class CalculateEv : public calculate_test::CalculateTest {
protected:
    void SetUp() override {
        CalculateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string sql;
        for (int k = 0; k <= 20; ++k) {
            sql += node_sql(100 + k, 47.1, 8.5 + 0.01 * k);
            if (k == 0) continue;
            const char* columns = "NULL, 1000, 'residential', NULL, NULL, NULL, 'CH', NULL, NULL";
            sql += edge_sql(100 + k - 1, 100 + k, columns) + edge_sql(100 + k, 100 + k - 1, columns);
        }
        sql += station_sql(1, 47.1005, 8.6, "Ladepunkt", "Type 2, CCS");
        sql += station_sql(2, 47.1005, 8.61, "Nur Chademo", "CHAdeMO");
        sql += station_sql(3, 47.5, 8.6, "Weit weg", "CCS");
        db().exec(sql);
        write_route_block("start: {latitude: 47.1, longitude: 8.5}\n  end: {latitude: 47.1, longitude: 8.7}\n"
                    "  profile: ev-default");
        write_vehicle("battery_capacity_kwh: 60\nbase_consumption_wh_per_km: 1050\naero_factor: 0\n"
                      "plug_types: [CCS]\n");
    }
};

}  // namespace

// Battery 16 kWh, reserve 3, 1.05 kWh per edge (1050 Wh/km, no air drag, flat): below the reserve
// at node 113. The first pass finds the charger beside node 110 from node 102; the refinement
// moves the stop up to node 110 itself (node 111 lies next to the CHAdeMO charger, which the
// vehicle cannot use).
TEST_F(CalculateEv, ReportAndDocumentComeBeforeTheChargePlan) {
    const std::string document_path = path("ev.geojson").string();
    const auto run = calculate({"--initial-charge", "16", "--min-charge", "3", "-o", document_path},
                               "trassel=info,tarvel_routing::charging=info,tarvel_routing::ev_routing=info");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(without_log_timestamps(run.out),
                testing::EndsWith(
                    "Route node IDs (first 10): [100, 101, 102, 103, 104, 105, 106, 107, 108, 109]\n"
                    "\nRoute saved to " + document_path + "\n"
                    " INFO trassel: EV mode: battery 60 kWh, initial 16.0 kWh, reserve 3.0 kWh\n"
                    " INFO tarvel_routing::charging: Loading charging stations...\n"
                    " INFO tarvel_routing::charging: Loaded 2 charging stations\n"
                    " INFO tarvel_routing::charging:   2 fast_dc (>=50kW), 0 fast_ac (>=19kW), 2 with known power "
                    "output\n"
                    " INFO tarvel_routing::charging: Plug filter: 2 -> 1 stations (vehicle supports: CCS)\n"
                    " INFO tarvel_routing::ev_routing:   Charge stop 1: near node 110 (route index 10), station #1 "
                    "(56m from route), battery at split: 5.5 kWh\n"
                    "\n=== EV Route Result ===\n"
                    "\nLeg 1: 11 nodes, 10.0 km, 10.5 kWh consumed\n"
                    "  Battery: 16.0 kWh -> 5.5 kWh\n"
                    "  Charge at Ladepunkt: +42.5 kWh (51 min at 50 kW) -> 48.0 kWh\n"
                    "\nLeg 2: 11 nodes, 10.0 km, 10.5 kWh consumed\n"
                    "  Battery: 48.0 kWh -> 37.5 kWh\n"
                    "\n--- Summary ---\n"
                    "Total distance: 20.0 km\n"
                    "Total energy: 21.0 kWh\n"
                    "Charge stops: 1\n"
                    "Total charging time: 51 min\n"
                    "Arriving with: 37.5 kWh\n"));
    // The document holds the plain route.
    const std::string document = read_file(document_path);
    EXPECT_THAT(document, HasSubstr("\"cost_unit\": \"energy (Wh)\""));
    EXPECT_THAT(document, HasSubstr("\"route_nodes\": 21,"));
    EXPECT_THAT(document, Not(HasSubstr("battery")));
}

TEST_F(CalculateEv, FailingStationQueryLeavesTheRouteDocument) {
    db().exec("DROP TABLE charging_stations;");
    const std::string document_path = path("ev.geojson").string();
    const auto run = calculate({"-o", document_path}, "trassel=info");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(run.err, testing::StartsWith("Error: Failed to query charging stations\n\nCaused by:\n    "));
    EXPECT_THAT(run.out, HasSubstr("\nRoute saved to " + document_path + "\n"));
    EXPECT_THAT(run.out, HasSubstr(" INFO trassel: EV mode: battery 60 kWh, initial 60.0 kWh, reserve 6.0 kWh\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("EV Route Result")));
    EXPECT_THAT(read_file(document_path), HasSubstr("\"type\": \"FeatureCollection\""));
}
