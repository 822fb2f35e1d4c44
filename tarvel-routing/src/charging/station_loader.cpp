// Loading the charging stations that a route may use, optionally limited to an area and to a
// minimum charging power.

#include <cmath>
#include <string>
#include <vector>

#include "tarvel_routing/charging.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::charging {

namespace {

// Placeholder: the filter ("WHERE ..." or nothing).
constexpr const char* kStations = R"(
        SELECT id, source, lat, lon, power_kw, operator, network, plug_types, is_fast_ac, is_fast_dc
        FROM charging_stations
        {}
        ORDER BY id
        )";

// A NULL power never passes the minimum: the comparison with NULL is not true.
std::string station_filter(const std::optional<database::BoundingBox>& bbox, std::optional<float> min_power_kw) {
    std::vector<std::string> conditions;
    if (bbox)
        conditions.push_back(format("ST_Intersects(geometry, ST_MakeEnvelope({}, {}, {}, {}, 4326))", bbox->min_lon,
                                    bbox->min_lat, bbox->max_lon, bbox->max_lat));
    if (min_power_kw) conditions.push_back(format("power_kw >= {}", *min_power_kw));
    std::string filter;
    for (const std::string& condition : conditions) filter += (filter.empty() ? "WHERE " : " AND ") + condition;
    return filter;
}

// A power that cannot describe a charger (not a number, infinite, 0 or below) reads as absent, as
// NULL does, so that charging times, the ranking and a minimum all take it as unknown.
std::optional<float> known_power(std::optional<float> kw) {
    return kw && std::isfinite(*kw) && *kw > 0.0f ? kw : std::nullopt;
}

Result<ChargingStation> read_station(const database::Row& row) {
    ChargingStation station;
    station.id = TRASSEL_TRY(row.get<int64_t>(0));
    station.source = TRASSEL_TRY(row.get<std::string>(1));
    station.lat = TRASSEL_TRY(row.get<double>(2));
    station.lon = TRASSEL_TRY(row.get<double>(3));
    station.power_kw = known_power(TRASSEL_TRY(row.get<std::optional<float>>(4)));
    station.operator_ = TRASSEL_TRY(row.get<std::optional<std::string>>(5));
    station.network = TRASSEL_TRY(row.get<std::optional<std::string>>(6));
    station.plug_types = TRASSEL_TRY(row.get<std::optional<std::string>>(7));
    station.is_fast_ac = TRASSEL_TRY(row.get<std::optional<bool>>(8)).value_or(false);
    station.is_fast_dc = TRASSEL_TRY(row.get<std::optional<bool>>(9)).value_or(false);
    return station;
}

void log_loaded(const std::vector<ChargingStation>& stations) {
    log::info(kLogTarget, format("Loaded {} charging stations", stations.size()));
    if (stations.empty()) return;
    size_t fast_dc = 0;
    size_t fast_ac = 0;
    size_t known_power = 0;
    for (const ChargingStation& station : stations) {
        fast_dc += station.is_fast_dc ? 1 : 0;
        fast_ac += station.is_fast_ac ? 1 : 0;
        known_power += station.power_kw ? 1 : 0;
    }
    log::info(kLogTarget, format("  {} fast_dc (>=50kW), {} fast_ac (>=19kW), {} with known power output", fast_dc,
                                 fast_ac, known_power));
}

}  // namespace

Result<std::vector<ChargingStation>> load_charging_stations(const database::Client& client,
                                                           const std::optional<database::BoundingBox>& bbox,
                                                           std::optional<float> min_power_kw) {
    log::info(kLogTarget, "Loading charging stations...");
    constexpr const char* context = "Failed to query charging stations";
    if (bbox) TRASSEL_TRY_CONTEXT(context, database::require_finite(*bbox));
    if (min_power_kw) TRASSEL_TRY_CONTEXT(context, database::require_finite("minimum power", *min_power_kw));
    const std::string statement = format(kStations, station_filter(bbox, min_power_kw));
    // PostgreSQL orders NaN and Infinity above every number, so the minimum's comparison passes
    // them; their power reads as absent, and an absent power never passes a minimum.
    std::vector<ChargingStation> stations;
    TRASSEL_TRY(database::stream_records(client, statement, context, read_station, [&](ChargingStation&& station) {
        if (!min_power_kw || station.power_kw) stations.push_back(std::move(station));
    }));
    log_loaded(stations);
    return stations;
}

}  // namespace tarvel_routing::charging
