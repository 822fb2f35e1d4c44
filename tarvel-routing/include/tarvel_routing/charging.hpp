#pragma once
// Charging stations: the station record, its loading from the database, the names it shows under,
// and the plug filter that drops the stations a vehicle cannot plug into.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/support/error.hpp"

namespace tarvel_routing::database {
class Client;
}

namespace tarvel_routing::charging {

inline constexpr std::string_view kLogTarget = "tarvel_routing::charging";

// One charging_stations row. A plain value: planners copy the stations they place.
struct ChargingStation {
    int64_t id = 0;
    std::string source;  // carried, never read by the calculations
    double lat = 0.0;
    double lon = 0.0;
    std::optional<float> power_kw;
    std::optional<std::string> operator_;  // the table's `operator` column (a C++ keyword)
    std::optional<std::string> network;
    std::optional<std::string> plug_types;  // plug names separated by commas
    bool is_fast_ac = false;
    bool is_fast_dc = false;
};

// The stations of `charging_stations`, all or those inside `bbox` (its rim included) and with a
// known power of at least `min_power_kw`, by ascending id. A stored power that is not a number,
// infinite, 0 or negative is not known: it reads as absent. Logs how many were loaded and, when
// any, how many are fast chargers. Failure: "Failed to query charging stations".
Result<std::vector<ChargingStation>> load_charging_stations(const database::Client& client,
                                                           const std::optional<database::BoundingBox>& bbox,
                                                           std::optional<float> min_power_kw);

// Name of a station in log lines: its operator, else its network, else "?".
std::string_view station_label(const ChargingStation& station);

// Name of a planned charge stop: its operator, else its network, else "Station #<id>".
std::string stop_station_name(const ChargingStation& station);

// True when the station offers at least one of the vehicle's plugs. Names compare after trimming
// Unicode white space and lower-casing ASCII letters; a piece must match whole.
bool station_has_compatible_plug(const ChargingStation& station, const std::vector<std::string>& vehicle_plugs);

// Keeps the compatible stations in their order. An empty vehicle list keeps every station.
std::vector<ChargingStation> filter_by_plug_types(std::vector<ChargingStation> stations,
                                                  const std::vector<std::string>& vehicle_plugs);

}  // namespace tarvel_routing::charging
