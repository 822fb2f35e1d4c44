#pragma once
// SQL for fixture rows of the road network tables.

#include <cstdint>
#include <string>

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

}  // namespace test_support
