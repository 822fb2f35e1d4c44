/*
 * Picks a station's display name: the operator, then the network, then a fallback, which is "?"
 * for labels and "Station #id" for stops.
 */
#include "tarvel_routing/charging.hpp"
#include "tarvel_routing/support/format.hpp"

namespace tarvel_routing::charging {

// The returned view points into the station's own string, so it lives only as long as the station.
std::string_view station_label(const ChargingStation& station) {
    if (station.operator_) return *station.operator_;
    if (station.network) return *station.network;
    return "?";
}

std::string stop_station_name(const ChargingStation& station) {
    if (station.operator_) return *station.operator_;
    if (station.network) return *station.network;
    return format("Station #{}", station.id);
}

}  // namespace tarvel_routing::charging
