/*
 * Gives the power a charge runs at (the station's rating or the default, capped by the vehicle
 * limit) and the minutes needed to add energy at that power.
 */
#include "tarvel_routing/ev_routing.hpp"

#include <cmath>

namespace tarvel_routing::ev_routing {

double charging_power_kw(const charging::ChargingStation& station, double default_kw,
                         std::optional<double> vehicle_max_kw) {
    const double power = station.power_kw ? static_cast<double>(*station.power_kw) : default_kw;
    return vehicle_max_kw ? std::fmin(power, *vehicle_max_kw) : power;
}

double charging_minutes(double energy_kwh, double power_kw) {
    return energy_kwh > 0.0 ? energy_kwh / power_kw * 60.0 : 0.0;
}

}  // namespace tarvel_routing::ev_routing
