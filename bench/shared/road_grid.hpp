#pragma once
// The road-like synthetic network of the benchmarks: a street grid with faster arterials every
// tenth row and column, a motorway every 200th, one-way residential streets and varied lengths.
// Node (row, col) lies at about (47 + 0.001 row, 8 + 0.0013 col), so neighbours are about 100 m
// apart. The same side always gives the same graph.

#include <cstdint>

#include "support/graph_writer.hpp"

namespace road_grid {

// The grid side from TRASSEL_BENCH_GRID (clamped to 10..4000), else `default_side`: 1000 gives
// one million nodes, 1415 two million, 3163 ten million.
uint32_t grid_side(uint32_t default_side);

struct Network {
    test_support::GraphContent spec;
    uint32_t side = 0;
    uint32_t id(uint32_t row, uint32_t col) const { return row * side + col; }
};

// Nodes in row-major order; edges grouped by source so that their index is their position.
Network build_network(uint32_t side);

// Forbids the left turn from northbound onto westbound at arterial crossings: as an edge pair at
// crossings of tenth lines, as an OSM triple at crossings of the lines in between.
void add_turn_restrictions(Network& net);

}  // namespace road_grid
