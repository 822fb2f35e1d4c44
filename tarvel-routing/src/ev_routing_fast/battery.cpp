// Driving a node path with the battery energy model.

#include "planning.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::ev_routing_fast {

namespace detail {

// Looks through the out-edges of `from` for one that ends at `to` and prices the first match with
// the energy table. When there are several parallel edges only the first one found counts; no
// match gives nullopt.
std::optional<EdgeEnergy> EnergyModel::first_edge(const MappedGraph& graph, uint32_t from, uint32_t to) const {
    for (const uint32_t e : graph.out_edges(from)) {
        if (graph.edge_target(e) != to) continue;
        const CodedEdge edge = graph.coded_edge(e);
        return EdgeEnergy{table_.energy(edge), edge.length_m};
    }
    return std::nullopt;
}

namespace {

// Drives the path pair by pair, handing each pair's energy and length (0 for a pair without an
// edge, which is logged) and the battery level after it to `on_pair`. Returns the position of the
// first node reached below the reserve.
template <typename OnPair>
std::optional<size_t> drive(const MappedGraph& graph, std::span<const uint32_t> path, const EnergyModel& energy,
                            double start_kwh, double reserve_kwh, OnPair&& on_pair) {
    // Position 0 is never reported, even when start_kwh is already below the reserve.
    std::optional<size_t> first_below_min;
    double battery = start_kwh;
    for (size_t i = 1; i < path.size(); ++i) {
        double energy_wh = 0.0;
        double length_m = 0.0;
        if (const auto edge = energy.first_edge(graph, path[i - 1], path[i])) {
            energy_wh = static_cast<double>(edge->energy_wh);
            length_m = static_cast<double>(edge->length_m);
        } else {
            log::warn(kLogTarget, format("Edge not found in graph: node {} -> node {}", path[i - 1], path[i]));
        }
        // Energy is in Wh and the battery in kWh. The level is not clamped, so it can go negative.
        battery -= energy_wh / 1000.0;
        on_pair(energy_wh, length_m, battery);
        if (!first_below_min && battery < reserve_kwh) first_below_min = i;
    }
    return first_below_min;
}

}  // namespace

// Records the battery at each node, with [0] as the start, so battery_kwh holds one entry more
// than the edge vectors. Feasible means no node after the start fell below the reserve.
BatterySim simulate(const MappedGraph& graph, std::span<const uint32_t> path, const EnergyModel& energy,
                    double start_kwh, double reserve_kwh) {
    BatterySim sim;
    // An empty path has no pairs; this avoids subtracting 1 from a zero size.
    const size_t pairs = path.empty() ? 0 : path.size() - 1;
    sim.battery_kwh.reserve(pairs + 1);
    sim.edge_energy_wh.reserve(pairs);
    sim.edge_length_m.reserve(pairs);
    sim.battery_kwh.push_back(start_kwh);
    sim.first_below_min =
        drive(graph, path, energy, start_kwh, reserve_kwh, [&](double energy_wh, double length_m, double battery) {
            sim.edge_energy_wh.push_back(energy_wh);
            sim.edge_length_m.push_back(length_m);
            sim.battery_kwh.push_back(battery);
            sim.total_energy_wh += energy_wh;
            sim.total_distance_m += length_m;
        });
    sim.feasible = !sim.first_below_min;
    return sim;
}

bool stays_above_reserve(const MappedGraph& graph, std::span<const uint32_t> path, const EnergyModel& energy,
                         double start_kwh, double reserve_kwh) {
    // Runs the same drive with a callback that stores nothing, for callers that only need the yes
    // or no answer.
    return !drive(graph, path, energy, start_kwh, reserve_kwh, [](double, double, double) {});
}

// Sums energy only. Pairs without an edge add nothing and, unlike in drive, are not logged.
double path_energy_wh(const MappedGraph& graph, std::span<const uint32_t> path, const EnergyModel& energy) {
    double total = 0.0;
    for (size_t i = 1; i < path.size(); ++i)
        if (const auto edge = energy.first_edge(graph, path[i - 1], path[i]))
            total += static_cast<double>(edge->energy_wh);
    return total;
}

}  // namespace detail

BatterySim simulate_battery(const MappedGraph& graph, std::span<const uint32_t> path, const EvProfile& ev,
                            double start_kwh, double reserve_kwh) {
    // A fresh energy model is built from the profile on each call.
    return detail::simulate(graph, path, detail::EnergyModel(ev), start_kwh, reserve_kwh);
}

}  // namespace tarvel_routing::ev_routing_fast
