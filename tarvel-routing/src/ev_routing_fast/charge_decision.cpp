// The charge at a planned charger: the energy the next stretch really needs and how much to add.

#include <cmath>

#include "planning.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::ev_routing_fast {

namespace {

constexpr double kMarginAboveReserveKwh = 1.0;
constexpr double kCosmeticEnergyKwh = 1.5;
constexpr double kCosmeticArrivalShare = 0.9;
constexpr double kCosmeticMinutes = 20.0;

}  // namespace

namespace detail {

// Routes from the charger to the waypoint after it, plan_from_charger[1], and returns the energy
// of that routed path in kWh. A plan with fewer than two waypoints, or no route, gives nullopt.
std::optional<double> routed_energy_kwh_to_plan_next(Planning& planning, uint32_t charger_node,
                                                     std::span<const Waypoint> plan_from_charger) {
    if (plan_from_charger.size() < 2) return std::nullopt;
    const uint32_t next = plan_from_charger[1].node;
    auto route = planning.route(charger_node, next);
    if (!route) return std::nullopt;
    const double energy_kwh = path_energy_wh(planning.graph, route->nodes, planning.energy) / 1000.0;
    // The route is handed to planning only after its energy has been summed, because it is moved.
    planning.keep_route(charger_node, next, std::move(*route));
    return energy_kwh;
}

}  // namespace detail

std::optional<double> routed_energy_kwh_to_plan_next(const MappedGraph& graph, const EvProfile& ev,
                                                     const RoutingProfile& profile, size_t max_steps,
                                                     uint32_t charger_node,
                                                     std::span<const Waypoint> plan_from_charger) {
    // The planning gets default parameters and no stations; only its route, graph and energy
    // members are used below.
    const EvParams unused_params;
    detail::Planning planning(graph, ev, profile, unused_params, {}, max_steps);
    return detail::routed_energy_kwh_to_plan_next(planning, charger_node, plan_from_charger);
}

ChargeDecision smart_charge_stop_for_charger_waypoint(const EvParams& params,
                                                      const charging::ChargingStation& station, double need_kwh,
                                                      double arrival_kwh) {
    // Target level: the need plus the reserve plus a 1 kWh margin, capped at capacity and never
    // under arrival. With need 12, reserve 6 and capacity 50 the target is 19 kWh; arriving at 25
    // keeps the level at 25 and adds nothing.
    const double level = std::fmax(
        std::fmin(need_kwh + params.min_charge_kwh + kMarginAboveReserveKwh, params.battery_capacity_kwh),
        arrival_kwh);
    const double added = std::fmax(level - arrival_kwh, 0.0);
    const double power = ev_routing::charging_power_kw(station, ev_routing::kDefaultChargingPowerKw,
                                                       params.max_charge_power_kw);
    const double minutes = ev_routing::charging_minutes(added, power);

    // The stop is dropped when it adds under 1.5 kWh, takes under 20 min and the car arrives with
    // at least 90% of the charge target; the level then stays at arrival. Arriving at 25 with a
    // target of 25 passes all three tests: 0 kWh added, 0 min, and an arrival of at least 22.5.
    if (added < kCosmeticEnergyKwh && arrival_kwh >= kCosmeticArrivalShare * params.charge_target_kwh &&
        minutes < kCosmeticMinutes) {
        log::warn(detail::kLogTarget,
                  format("EV: skip cosmetic charge at {} (arrival {:.1} kWh, +{:.2} kWh, {:.0} min)",
                         charging::station_label(station), arrival_kwh, added, minutes));
        return {arrival_kwh, std::nullopt};
    }
    // Otherwise the stop records the energy added, the time taken and the level reached. That
    // level is also returned as the battery after the stop.
    ev_routing::ChargeStop stop{
        .station_name = charging::stop_station_name(station),
        .station_id = station.id,
        .energy_added_kwh = added,
        .charge_time_min = minutes,
        .battery_after_kwh = level,
        .power_kw = static_cast<float>(power),
    };
    return {level, std::move(stop)};
}

}  // namespace tarvel_routing::ev_routing_fast
