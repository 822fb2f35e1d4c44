/*
 * Test helpers for the EV planner. Road builds graph content in memory, and open writes it to a
 * temporary graph file and maps it as a MappedGraph; the free functions give a consumption
 * profile, battery parameters, node ranges, a log reader and a checker of planner results. A test
 * typically builds a Road, adds nodes, edges and stations, calls open once the content is
 * complete, and passes the graph with one_kwh_per_km and battery to the planner while a PlannerLog
 * is alive.
 */
#pragma once
// Small graphs for the charge planner: a straight two-way road of 1 km edges along the equator,
// about 990 m apart as the crow flies, priced at exactly 1 kWh per edge (1000 Wh/km, no air drag,
// flat), with charging stations placed on its nodes.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/captured_output.hpp"
#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/ev_routing_fast.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/profile.hpp"

namespace ev_fixture {

using tarvel_routing::charging::ChargingStation;

// Spacing of the line nodes in degrees of longitude; extra nodes placed at lon = n * kStepDeg
// stand level with line node n.
inline constexpr float kStepDeg = 0.0089f;
// Edge lengths are stored in decimetres, so 10000 is 1 km; a uint16_t caps one edge at 6553.5 m.
inline constexpr uint16_t kOneKmDm = 10000;
// Step limit passed to every planner and route search call.
inline constexpr size_t kMaxSteps = 1000000;
// OSM ids are kOsmBase plus the node index, so they differ from the indices.
inline constexpr int64_t kOsmBase = 5000;

// A road of `line_nodes` nodes 0 .. line_nodes - 1 plus any extra nodes and edges.
class Road {
public:
    // Line node i lies on the equator at longitude i * kStepDeg, and each neighbouring pair gets a
    // two-way 1 km edge.
    explicit Road(uint32_t line_nodes) {
        for (uint32_t i = 0; i < line_nodes; ++i) add_node(0.0f, static_cast<float>(i) * kStepDeg);
        for (uint32_t i = 0; i + 1 < line_nodes; ++i) two_way(i, i + 1);
    }

    uint32_t add_node(float lat, float lon) {
        // Returns the new node's index, which equals the number of nodes added before it.
        content.nodes.push_back({lat, lon, kOsmBase + static_cast<int64_t>(content.nodes.size())});
        return static_cast<uint32_t>(content.nodes.size() - 1);
    }
    // flags is passed to the edge as given; a highway of kHighwayClassCount marks an edge without
    // class.
    void one_way(uint32_t from, uint32_t to, uint8_t flags = 0, uint16_t length_dm = kOneKmDm,
                 uint8_t highway = tarvel_routing::graph::kHighwayClassCount) {
        content.edges.push_back({.source = from, .target = to, .length = length_dm, .highway = highway, .flags = flags});
    }
    // Both directions get flags 0 and no highway class.
    void two_way(uint32_t a, uint32_t b, uint16_t length_dm = kOneKmDm) {
        one_way(a, b, 0, length_dm);
        one_way(b, a, 0, length_dm);
    }

    // A station standing exactly on a node.
    ChargingStation station_at(uint32_t node, int64_t id, std::optional<float> power_kw = 50.0f,
                               std::optional<std::string> operator_name = std::nullopt) const {
        // Uses .at, so a node index that was never added throws std::out_of_range.
        ChargingStation station;
        station.id = id;
        station.lat = content.nodes.at(node).lat;
        station.lon = content.nodes.at(node).lon;
        station.power_kw = power_kw;
        station.operator_ = std::move(operator_name);
        return station;
    }

    // Writes the content as it stands to road.bin in this road's temporary directory and maps that
    // file; changes made to content afterwards reach a graph only through another open.
    tarvel_routing::MappedGraph open() {
        const auto path = dir_.path() / "road.bin";
        test_support::write_graph_file(path, content);
        auto graph = tarvel_routing::MappedGraph::open(path);
        EXPECT_TRUE(graph.has_value());
        return std::move(*graph);
    }

    // Public so that tests can set fields the builders don't cover, such as main_component.
    test_support::GraphContent content;

private:
    test_support::TempDir dir_;
};

// 1000 Wh per km with no aerodynamic term, so every 1 km edge costs 1 kWh.
inline tarvel_routing::EvProfile one_kwh_per_km() {
    tarvel_routing::EvConfig cfg;
    cfg.base_consumption_wh_per_km = 1000.0f;
    cfg.aero_factor = 0.0f;
    return tarvel_routing::EvProfile::from_config(cfg);
}

// The arguments are capacity, initial charge, reserve and charge target, all in kWh;
// max_charge_power_kw is left as nullopt, so no vehicle power cap applies.
inline tarvel_routing::EvParams battery(double capacity, double initial, double reserve, double target,
                                        size_t max_stops = 20) {
    return {.max_charge_power_kw = std::nullopt,
            .battery_capacity_kwh = capacity,
            .initial_charge_kwh = initial,
            .min_charge_kwh = reserve,
            .charge_target_kwh = target,
            .max_charge_stops = max_stops};
}

// Inclusive range first..last; empty when first > last.
inline std::vector<uint32_t> nodes(uint32_t first, uint32_t last) {
    std::vector<uint32_t> path;
    for (uint32_t n = first; n <= last; ++n) path.push_back(n);
    return path;
}

// The planner's log lines as "LEVEL message" (the level without padding, the target dropped).
class PlannerLog {
public:
    // Captures the ev_routing_fast target only, from info level up.
    PlannerLog() : log_("tarvel_routing::ev_routing_fast=info") {}
    // Each captured line is taken to contain the target text. What comes before it, trimmed of
    // leading spaces, is the level, and what comes after is the message, kept with its own leading
    // spaces, so an indented message becomes "INFO   Place stop ...".
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        const std::string target = " tarvel_routing::ev_routing_fast: ";
        for (const std::string& line : log_.lines()) {
            const size_t at = line.find(target);
            std::string level = line.substr(0, at);
            level.erase(0, level.find_first_not_of(' '));
            result.push_back(level + " " + line.substr(at + target.size()));
        }
        return result;
    }

private:
    test_support::CapturedLog log_;
};

// What every planner result must satisfy, whatever the scenario.
inline void expect_consistent(const tarvel_routing::MappedGraph& graph,
                              const tarvel_routing::ev_routing_fast::EvRouteFastResult& result) {
    // Checks leg by leg: the OSM id of every path node, non-negative energy and distance, legs
    // joined end to start, and each leg starting with what the previous one left after any charge.
    // It also checks end = start - Wh / 1000, and that charge stops add a non-negative amount and
    // never repeat a station. Totals must equal the leg sums exactly, summed in leg order, and the
    // final charge is the last leg's end, or 0 with no legs.
    ASSERT_EQ(result.legs.size(), result.leg_paths.size());
    double distance = 0.0, energy = 0.0, charge_time = 0.0;
    size_t stops = 0;
    std::set<int64_t> stations;
    for (size_t k = 0; k < result.legs.size(); ++k) {
        const auto& leg = result.legs[k];
        const auto& path = result.leg_paths[k];
        SCOPED_TRACE("leg " + std::to_string(k));
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(leg.osm_node_ids.size(), path.size());
        for (size_t i = 0; i < path.size(); ++i) EXPECT_EQ(leg.osm_node_ids[i], graph.osm_id(path[i]));
        EXPECT_GE(leg.energy_wh, 0.0);
        EXPECT_GE(leg.distance_m, 0.0);
        if (k > 0) {
            const auto& before = result.legs[k - 1];
            EXPECT_EQ(path.front(), result.leg_paths[k - 1].back());
            const double left_with = before.charge_stop ? before.charge_stop->battery_after_kwh : before.battery_end_kwh;
            EXPECT_EQ(leg.battery_start_kwh, left_with);
        }
        EXPECT_NEAR(leg.battery_end_kwh, leg.battery_start_kwh - leg.energy_wh / 1000.0, 1e-9);
        if (const auto& stop = leg.charge_stop) {
            EXPECT_GE(stop->energy_added_kwh, 0.0);
            EXPECT_NEAR(stop->battery_after_kwh, leg.battery_end_kwh + stop->energy_added_kwh, 1e-9);
            EXPECT_TRUE(stations.insert(stop->station_id).second) << "station " << stop->station_id << " repeated";
            charge_time += stop->charge_time_min;
            ++stops;
        }
        distance += leg.distance_m;
        energy += leg.energy_wh;
    }
    EXPECT_EQ(result.total_distance_m, distance);
    EXPECT_EQ(result.total_energy_wh, energy);
    EXPECT_EQ(result.total_charge_time_min, charge_time);
    EXPECT_EQ(result.charge_stops, stops);
    EXPECT_EQ(result.final_charge_kwh, result.legs.empty() ? 0.0 : result.legs.back().battery_end_kwh);
}

}  // namespace ev_fixture
