#pragma once
// Figures of the stored road network that the network analysis reports.

#include <cstdint>

namespace tarvel_routing::database {

// Way figures of the network or of an area; the fields follow the columns of the way query.
struct WayStatistics {
    int64_t total_ways = 0;
    int64_t total_road_segments = 0;  // counts the same ways as total_ways
    double avg_nodes_per_way = 0.0;
    int64_t ways_with_no_connections = 0;

    bool operator==(const WayStatistics&) const = default;
};

// Routing edges with and without a reverse edge.
struct OneWayStatistics {
    int64_t oneway_edges = 0;
    int64_t bidirectional_edges = 0;
    int64_t total_edges = 0;

    bool operator==(const OneWayStatistics&) const = default;
};

// A node that belongs to more than one way.
struct IntersectionNode {
    int64_t id = 0;
    int64_t way_count = 0;
    double lat = 0.0;
    double lon = 0.0;

    bool operator==(const IntersectionNode&) const = default;
};

}  // namespace tarvel_routing::database
