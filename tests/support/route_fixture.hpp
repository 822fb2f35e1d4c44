#pragma once
// A five-node road graph for the route commands' end-to-end tests.
//
//        D ======= E          motorway (130 km/h), with elevations: A 440.0, D 432.1, E 450.0, C 447.5
//      ==           ==
//     A ---- B ----- C        residential (30 km/h), no elevations
//
// Every road runs both ways. A is OSM node 1001 at (47.0, 8.5417), B 1002, C 1003 at
// (47.0, 8.5617), D 1004, E 1005. The residential way A-B-C (1.6 km) is the shortest, the motorway
// A-D-E-C (2.3 km) the fastest. Nothing else lies within 5 km.

#include <filesystem>

#include "support/graph_writer.hpp"

namespace test_support {

GraphContent route_fixture_graph();
void write_route_fixture(const std::filesystem::path& path);

}  // namespace test_support
