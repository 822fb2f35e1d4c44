/*
 * Works out how long a charge takes and how much a stop at a planned charger adds.
 * charging_power_kw takes the station's rated power, or the given default when the station has
 * none, and caps it at the vehicle's maximum when one is set. charging_minutes converts energy at
 * that power into minutes and gives 0 for zero or negative energy.
 * smart_charge_stop_for_charger_waypoint chains both to size one stop, and it can decline a stop
 * as cosmetic.
 */
#include "tarvel_routing/ev_routing.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

#include <cmath>

namespace tarvel_routing {

namespace ev_routing {

double charging_power_kw(const charging::ChargingStation& station, double default_kw,
                         std::optional<double> vehicle_max_kw) {
    const double power = station.power_kw ? static_cast<double>(*station.power_kw) : default_kw;
    return vehicle_max_kw ? std::fmin(power, *vehicle_max_kw) : power;
}

double charging_minutes(double energy_kwh, double power_kw) {
    return energy_kwh > 0.0 ? energy_kwh / power_kw * 60.0 : 0.0;
}

}  // namespace ev_routing

namespace ev_routing_fast {

namespace {

constexpr std::string_view kLogTarget = "tarvel_routing::ev_routing_fast";
constexpr double kMarginAboveReserveKwh = 1.0;
constexpr double kCosmeticEnergyKwh = 1.5;
constexpr double kCosmeticArrivalShare = 0.9;
constexpr double kCosmeticMinutes = 20.0;

}  // namespace

ChargeDecision smart_charge_stop_for_charger_waypoint(const EvParams& params,
                                                      const charging::ChargingStation& station, double need_kwh,
                                                      double arrival_kwh) {
    // Target level: the next stretch's need plus the reserve plus 1 kWh, capped at capacity and
    // never below arrival. With need 20, reserve 5 and capacity 60 the target is 26 kWh; arriving
    // with 10 adds 16 kWh, which takes 19.2 min at 50 kW.
    const double level = std::fmax(
        std::fmin(need_kwh + params.min_charge_kwh + kMarginAboveReserveKwh, params.battery_capacity_kwh),
        arrival_kwh);
    const double added = std::fmax(level - arrival_kwh, 0.0);
    const double power = ev_routing::charging_power_kw(station, ev_routing::kDefaultChargingPowerKw,
                                                       params.max_charge_power_kw);
    const double minutes = ev_routing::charging_minutes(added, power);

    // A small top-up (under 1.5 kWh and under 20 min) is dropped when the battery already holds at
    // least 90% of the charge target. The level then stays at arrival and no stop is returned.
    if (added < kCosmeticEnergyKwh && arrival_kwh >= kCosmeticArrivalShare * params.charge_target_kwh &&
        minutes < kCosmeticMinutes) {
        log::warn(kLogTarget, format("EV: skip cosmetic charge at {} (arrival {:.1} kWh, +{:.2} kWh, {:.0} min)",
                                     charging::station_label(station), arrival_kwh, added, minutes));
        return {arrival_kwh, std::nullopt};
    }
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

}  // namespace ev_routing_fast

}  // namespace tarvel_routing
