#pragma once
// Small road networks for the route search tests, written with the graph writer and opened.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/router.hpp"

namespace tarvel_routing {
inline void PrintTo(const RouteFindError& error, std::ostream* out) { *out << error.message(); }
inline void PrintTo(const RouteSearchResult& r, std::ostream* out) {
    *out << "nodes [";
    for (size_t i = 0; i < r.nodes.size(); ++i) *out << (i ? " " : "") << r.nodes[i];
    *out << "] cost " << r.total_cost << " explored " << r.nodes_explored;
}
}  // namespace tarvel_routing

namespace router_test {

using tarvel_routing::MappedGraph;
using tarvel_routing::RouteFindError;
using tarvel_routing::RouteOutcome;
using tarvel_routing::RoutingProfile;

inline RoutingProfile car_short() { return tarvel_routing::CarProfile::car_short(); }
inline RoutingProfile car_fast() { return tarvel_routing::CarProfile::car_fast(); }
inline RoutingProfile ev_default() { return tarvel_routing::EvProfile::from_config(tarvel_routing::EvConfig{}); }

inline const RouteFindError kNoRoute = RouteFindError::NoRoute{};
inline constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

// The three searches under one signature, for tests that hold each of them to the same rule.
using SearchFn = RouteOutcome (*)(const MappedGraph&, uint32_t, uint32_t, const RoutingProfile&, size_t);

inline RouteOutcome bidirectional(const MappedGraph& g, uint32_t s, uint32_t t, const RoutingProfile& p, size_t steps) {
    return tarvel_routing::router::find_route_bidirectional(g, s, t, p, steps);
}
inline RouteOutcome edge_based(const MappedGraph& g, uint32_t s, uint32_t t, const RoutingProfile& p, size_t steps) {
    return tarvel_routing::router::find_route_edge_based(g, s, t, p, steps);
}
inline RouteOutcome triple_based(const MappedGraph& g, uint32_t s, uint32_t t, const RoutingProfile& p, size_t steps) {
    return tarvel_routing::router::find_route_triple_based(g, s, t, p, steps);
}

struct Strategy {
    const char* name;
    SearchFn search;
};
inline constexpr Strategy kStrategies[] = {
    {"bidirectional", bidirectional}, {"edge-based", edge_based}, {"triple-based", triple_based}};

// The route's nodes; none when there is no route.
inline std::vector<uint32_t> route_nodes(const RouteOutcome& outcome) {
    return outcome ? outcome->nodes : std::vector<uint32_t>{};
}

struct EdgeOptions {
    uint8_t access = 0;
    uint8_t highway = tarvel_routing::graph::kHighwayClassCount;
    uint8_t maxspeed = 0;
    bool toll = false;
    uint8_t country = 0;
};

// A network under construction: nodes get OSM ids 1000 + index unless given.
class Net {
public:
    uint32_t node(float lat, float lon, std::optional<int64_t> osm = std::nullopt) {
        const auto index = static_cast<uint32_t>(spec.nodes.size());
        spec.nodes.push_back({lat, lon, osm.value_or(1000 + index)});
        return index;
    }

    // Edges are numbered in the order added when they are added grouped by source.
    void edge(uint32_t from, uint32_t to, double length_m, EdgeOptions options = {}) {
        test_support::GraphEdge e;
        e.source = from;
        e.target = to;
        e.length = static_cast<uint16_t>(std::lround(length_m * 10.0));
        e.highway = options.highway;
        e.maxspeed = options.maxspeed;
        e.flags = static_cast<uint8_t>(test_support::edge_access(options.access) |
                                       (options.toll ? test_support::kEdgeToll : 0));
        e.country = options.country;
        spec.edges.push_back(e);
    }

    // An edge whose length comes from the long-edge table (any float, also negative or NaN).
    void long_edge(uint32_t from, uint32_t to, float length_m) {
        test_support::GraphEdge e;
        e.source = from;
        e.target = to;
        e.length = static_cast<uint16_t>(spec.long_lengths.size());
        e.flags = test_support::kEdgeLongLength;
        spec.long_lengths.push_back(length_m);
        spec.edges.push_back(e);
    }

    void both_ways(uint32_t a, uint32_t b, double length_m, EdgeOptions options = {}) {
        edge(a, b, length_m, options);
        edge(b, a, length_m, options);
    }

    // The index the writer gives the first edge from → to: edges are grouped by source, stable.
    uint32_t planned_edge(uint32_t from, uint32_t to) const {
        uint32_t index = 0;
        for (const auto& e : spec.edges)
            if (e.source < from) ++index;
        for (const auto& e : spec.edges) {
            if (e.source != from) continue;
            if (e.target == to) return index;
            ++index;
        }
        ADD_FAILURE() << "no edge " << from << " -> " << to;
        return 0;
    }

    int64_t osm(uint32_t node) const { return spec.nodes.at(node).osm_id; }

    MappedGraph open() {
        const auto path = dir.path() / ("graph" + std::to_string(files++) + ".bin");
        test_support::write_graph_file(path, spec);
        auto graph = MappedGraph::open(path);
        if (!graph) ADD_FAILURE() << graph.error().message();
        return std::move(*graph);
    }

    test_support::GraphContent spec;
    test_support::TempDir dir;

private:
    int files = 0;
};

// The edge index of from → to in a written graph (edges are grouped by source, stable).
inline uint32_t edge_index(const MappedGraph& graph, uint32_t from, uint32_t to) {
    for (const uint32_t e : graph.out_edges(from))
        if (graph.edge(e).target == to) return e;
    ADD_FAILURE() << "no edge " << from << " -> " << to;
    return 0;
}

// About 111 m per 0.001 degree of latitude.
inline constexpr float kStep = 0.001f;

}  // namespace router_test
