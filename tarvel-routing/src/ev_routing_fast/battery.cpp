// Driving a node path with the battery energy model.

#include "planning.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::ev_routing_fast {

namespace detail {

std::optional<EdgeEnergy> EnergyModel::first_edge(const MappedGraph& graph, uint32_t from, uint32_t to) const {
    for (const uint32_t e : graph.out_edges(from)) {
        if (graph.edge_target(e) != to) continue;
        const EdgeView edge = graph.edge(e);
        const float energy = table_.energy(edge.highway_code, edge.maxspeed != 0, edge.maxspeed, edge.length_m,
                                           edge.elev_from_m, edge.elev_to_m, edge.has_elevation, edge.has_elevation);
        return EdgeEnergy{energy, edge.length_m};
    }
    return std::nullopt;
}

BatterySim simulate(const MappedGraph& graph, std::span<const uint32_t> path, const EnergyModel& energy,
                    double start_kwh, double reserve_kwh) {
    BatterySim sim;
    const size_t pairs = path.empty() ? 0 : path.size() - 1;
    sim.battery_kwh.reserve(pairs + 1);
    sim.edge_energy_wh.reserve(pairs);
    sim.edge_length_m.reserve(pairs);
    sim.battery_kwh.push_back(start_kwh);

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
        sim.edge_energy_wh.push_back(energy_wh);
        sim.edge_length_m.push_back(length_m);
        battery -= energy_wh / 1000.0;
        sim.battery_kwh.push_back(battery);
        sim.total_energy_wh += energy_wh;
        sim.total_distance_m += length_m;
        if (!sim.first_below_min && battery < reserve_kwh) sim.first_below_min = i;
    }
    sim.feasible = !sim.first_below_min;
    return sim;
}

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
    return detail::simulate(graph, path, detail::EnergyModel(ev), start_kwh, reserve_kwh);
}

}  // namespace tarvel_routing::ev_routing_fast
