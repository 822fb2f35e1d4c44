#pragma once
// A short primary road for runs over rows whose values cannot describe a node, a road or a
// station: nodes 1, 2, 3, 4 and 6 along 47° N, 0.01° (759 m) apart, primary at 80 km/h both ways,
// climbing 10 m a node from 400 m at node 1 to 440 m at node 6; a residential detour 2 → 5 → 4
// around node 3 (791 m an edge); a 150 kW CCS station "Op" at node 4. The route runs from node 1
// to node 6; each test damages the rows it is about.

#include <cstdint>
#include <string>

#include "calculate_fixture.hpp"
#include "support/network_rows.hpp"

namespace calculate_test {

class PrimaryRoadTest : public CalculateTest {
protected:
    void SetUp() override {
        CalculateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        using test_support::node_sql;
        db().exec(node_sql(1, 47.0, 8.0) + node_sql(2, 47.0, 8.01) + node_sql(3, 47.0, 8.02) +
                  node_sql(4, 47.0, 8.03) + node_sql(6, 47.0, 8.04) + node_sql(5, 47.002, 8.02));
        db().exec(primary(1, 2, 400, 410) + primary(2, 3, 410, 420) + primary(3, 4, 420, 430) +
                  primary(4, 6, 430, 440) + residential(2, 5, 410, 415) + residential(5, 4, 415, 430));
        add_station(1, 47.0, 8.03, "150");
        write_route_block("start: {latitude: 47.0, longitude: 8.0}\n  end: {latitude: 47.0, longitude: 8.04}");
    }

    // A CCS station of operator "Op"; `power_kw` is the column's SQL text ("150", "'NaN'", "NULL").
    void add_station(int64_t id, double lat, double lon, const std::string& power_kw) {
        db().exec(tarvel_routing::format(
            "INSERT INTO charging_stations VALUES ({}, 'osm', {}, {}, {}, 'Op', NULL, 'CCS', false, true, "
            "ST_SetSRID(ST_MakePoint({}, {}), 4326));\n",
            id, lat, lon, power_kw, lon, lat));
    }

private:
    // `columns` takes the elevations at the edge's start and end.
    static std::string both_ways(int64_t a, int64_t b, const char* columns, int elevation_a, int elevation_b) {
        using test_support::edge_sql;
        return edge_sql(a, b, tarvel_routing::format(columns, elevation_a, elevation_b).c_str()) +
               edge_sql(b, a, tarvel_routing::format(columns, elevation_b, elevation_a).c_str());
    }
    static std::string primary(int64_t a, int64_t b, int elevation_a, int elevation_b) {
        return both_ways(a, b, "NULL, 759, 'primary', 80, NULL, NULL, 'CH', {}, {}", elevation_a, elevation_b);
    }
    static std::string residential(int64_t a, int64_t b, int elevation_a, int elevation_b) {
        return both_ways(a, b, "NULL, 791, 'residential', NULL, NULL, NULL, 'CH', {}, {}", elevation_a, elevation_b);
    }
};

}  // namespace calculate_test
