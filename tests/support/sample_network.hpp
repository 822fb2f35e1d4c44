#pragma once
// A synthetic region for the demo and the benchmarks: towns of residential streets joined by
// primary roads, and a motorway corridor with junctions, rest areas and a tunnel. The western half
// lies in CH, the eastern half in AT, where the motorway is tolled. The terrain rises to a pass in
// the middle. The same network is written as a graph file and as rows for the database, with
// addresses, points of interest and charging stations, plus a configuration directory.
//
// Everything is derived from the options alone, so equal options give equal files.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "support/graph_writer.hpp"
#include "tarvel_routing/config.hpp"

namespace test_support::sample {

struct Options {
    uint32_t towns = 6;          // at least 2
    uint32_t town_blocks = 16;   // at least 4; a town is a grid of (blocks + 1)² street corners
    double corridor_km = 300.0;  // motorway length; the towns along it must not overlap
    bool turn_restrictions = true;
};

struct Node {
    int64_t id = 0;
    float lat = 0.0f;
    float lon = 0.0f;
    uint16_t elevation_dm = 0;
};

struct Edge {
    uint32_t from = 0;
    uint32_t to = 0;
    int64_t way_id = 0;
    float length_m = 0.0f;
    uint8_t highway = 0;  // road class code of the graph file
    uint8_t maxspeed = 0;
    uint8_t country = 0;  // country code of the graph file
    uint8_t access = 0;
    bool toll = false;
};

struct Way {
    int64_t id = 0;
    std::vector<uint32_t> nodes;
};

struct Address {
    double lat = 0.0;
    double lon = 0.0;
    std::optional<std::string> name = std::nullopt;
    std::optional<std::string> street = std::nullopt;
    std::optional<std::string> housenumber = std::nullopt;
    std::optional<std::string> city = std::nullopt;
    std::optional<std::string> postcode = std::nullopt;
    std::optional<std::string> country = std::nullopt;
    std::optional<std::string> category = std::nullopt;
    std::optional<std::string> brand = std::nullopt;
    std::optional<std::string> operator_name = std::nullopt;
};

struct Station {
    int64_t id = 0;
    double lat = 0.0;
    double lon = 0.0;
    std::optional<float> power_kw;
    std::string operator_name;
    std::string network;
    std::string plug_types;
    bool fast_ac = false;
    bool fast_dc = false;
};

struct Place {
    std::string label;  // an address query that finds it
    double lat = 0.0;
    double lon = 0.0;
};

struct Network {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<Way> ways;
    std::vector<tarvel_routing::OsmTriple> no_turns;
    std::vector<Address> addresses;
    std::vector<Station> stations;
    Place start;  // in the first town
    Place end;    // in the last town
};

Network build_network(const Options& options);

// The graph file of the network (version 7, every section).
GraphContent graph_content(const Network& network);

// COPY statements for nodes, routing_edges, road_segments, way_nodes, addresses and
// charging_stations, in the layout of scripts/lib/pg-schema.sql.
void write_sql(const Network& network, std::ostream& out);

// database.yaml (its "master" entry; mode 0600, as it holds the password), navigation.yaml from
// the start to the end, and vehicles/tarvel.yaml.
void write_config(const std::filesystem::path& dir, const Network& network,
                  const tarvel_routing::DatabaseConnection& database);

}  // namespace test_support::sample
