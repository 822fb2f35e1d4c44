#pragma once
// SQL for fixture rows of the road network tables.

#include <cstdint>
#include <string>
#include <vector>

#include "tarvel_routing/support/format.hpp"

namespace test_support {

// A `nodes` row with its point geometry.
inline std::string node_sql(int64_t id, double lat, double lon) {
    return tarvel_routing::format(
        "INSERT INTO nodes (id, lat, lon, geometry) VALUES ({}, {}, {}, ST_SetSRID(ST_MakePoint({}, {}), 4326));\n", id,
        lat, lon, lon, lat);
}

// A `routing_edges` row; `rest` holds the columns after the two node ids, in table order.
inline std::string edge_sql(int64_t from, int64_t to,
                            const char* rest = "NULL, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL") {
    return tarvel_routing::format("INSERT INTO routing_edges VALUES ({}, {}, {});\n", from, to, rest);
}

struct LonLat {
    double lon;
    double lat;
};

// A `road_segments` row whose line runs through the points.
inline std::string way_sql(int64_t id, const std::vector<LonLat>& line) {
    std::string points;
    for (const LonLat& p : line) points += tarvel_routing::format("{}{} {}", points.empty() ? "" : ", ", p.lon, p.lat);
    return tarvel_routing::format(
        "INSERT INTO road_segments (id, geometry) VALUES ({}, ST_GeomFromText('LINESTRING({})', 4326));\n", id, points);
}

// The `way_nodes` rows of a way, in sequence.
inline std::string way_nodes_sql(int64_t way_id, const std::vector<int64_t>& node_ids) {
    std::string sql;
    int sequence = 0;
    for (const int64_t node : node_ids)
        sql += tarvel_routing::format("INSERT INTO way_nodes (way_id, node_id, sequence_id) VALUES ({}, {}, {});\n",
                                      way_id, node, sequence++);
    return sql;
}

}  // namespace test_support
