// The four named profiles, selection by name and the toll overrides.

#include <algorithm>
#include <cmath>

#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing {

namespace {

// Builds the four routing profiles from default speed and road-class tables, selects one by name,
// and applies toll overrides to whichever profile a RoutingProfile variant holds. The EV profiles
// start from ev_speeds and ev_class_factors, take EvConfig overrides on top, and only then derive
// their top speed from the merged table. The efficient variant reuses from_config and adjusts two
// energy fields afterwards. RoutingProfile's cost and name accessors dispatch with std::visit to
// the held profile, and with_toll_overrides edits the same toll map that EvProfile::compute_cost
// checks through avoids_toll.
constexpr std::string_view kLogTarget = "tarvel_routing::profile";
constexpr std::string_view kEvDefault = "ev-default";
constexpr std::string_view kEvEfficient = "ev-efficient";

// ev_speeds copies this table as its base, so editing a value here also changes the EV defaults
// for every class except motorway and trunk.
ClassTable car_fast_speeds() {
    return {
        {"motorway", 130.0f},     {"motorway_link", 80.0f},   {"trunk", 110.0f},        {"trunk_link", 60.0f},
        {"primary", 80.0f},       {"primary_link", 50.0f},    {"secondary", 70.0f},     {"secondary_link", 40.0f},
        {"tertiary", 60.0f},      {"tertiary_link", 30.0f},   {"unclassified", 40.0f},  {"residential", 30.0f},
        {"service", 20.0f},       {"living_street", 10.0f},
    };
}

// Same classes and speeds as car-fast, except motorway drops from 130 to 120 km/h and trunk from
// 110 to 100 km/h.
ClassTable ev_speeds() {
    ClassTable speeds = car_fast_speeds();
    speeds["motorway"] = 120.0f;
    speeds["trunk"] = 100.0f;
    return speeds;
}

// Every default factor is at least 1.0, the same floor from_config applies to configured factors;
// the motorway and trunk classes sit at exactly 1.0.
ClassTable ev_class_factors() {
    return {
        {"motorway", 1.0f},      {"motorway_link", 1.0f},   {"trunk", 1.0f},         {"trunk_link", 1.0f},
        {"primary", 1.05f},      {"primary_link", 1.06f},   {"secondary", 1.12f},    {"secondary_link", 1.14f},
        {"tertiary", 1.22f},     {"tertiary_link", 1.24f},  {"unclassified", 1.15f}, {"road", 1.15f},
        {"residential", 1.45f},  {"living_street", 1.55f},  {"service", 1.5f},       {"track", 1.6f},
    };
}

// The largest speed of the table and 30 km/h; speeds that are not numbers are passed over.
float top_speed_kmh(const ClassTable& speeds) {
    // Starting from the fallback also makes it a floor: a table whose speeds are all below it,
    // such as {service: 20}, still yields the fallback.
    float top = profile_detail::kFallbackSpeedKmh;
    for (const auto& [road_class, speed] : speeds) top = std::fmax(top, speed);
    return top;
}

// A NaN value fails both comparisons and is returned as is; (1.4, 0.3, 1.0) gives 1.0 and (0.1,
// 0.3, 1.0) gives 0.3.
float clamp_keeping_nan(float value, float low, float high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

}  // namespace

CarProfile CarProfile::car_fast() {
    CarProfile profile;
    profile.name = "car-fast";
    profile.speed_table = car_fast_speeds();
    return profile;
}

// Unlike car_fast, speed_table is not filled here; minimize_distance is the only field changed
// from its default.
CarProfile CarProfile::car_short() {
    CarProfile profile;
    profile.name = "car-short";
    profile.minimize_distance = true;
    return profile;
}

float CarProfile::compute_cost(const database::EdgeData& edge) const {
    // Non-road edges are priced impassable before any lookup. A missing speed limit reaches
    // compute_cost_inline as has-limit false with a value of 0, so the 0 is not read as a real
    // limit.
    if (!database::is_road(edge)) return kImpassableCost;
    return compute_cost_inline(edge.highway_type, edge.speed_limit_kmh.has_value(), edge.speed_limit_kmh.value_or(0),
                               edge.is_toll, edge.country_code, edge.distance_m);
}

// Converts km/h to m/s: a 130 km/h top speed gives about 36.1 m/s.
double CarProfile::max_speed_ms() const { return static_cast<double>(top_speed_kmh(speed_table)) / 3.6; }

EvProfile EvProfile::from_config(const EvConfig& cfg) {
    EvProfile profile;
    profile.name = kEvDefault;
    profile.speed_table = ev_speeds();
    // Config speeds overwrite defaults class by class and may add classes absent from ev_speeds;
    // they are copied without bounds.
    for (const auto& [road_class, speed] : cfg.speed_table) profile.speed_table[road_class] = speed;
    profile.road_class_factors = ev_class_factors();
    for (const auto& [road_class, factor] : cfg.road_class_factors)
        profile.road_class_factors[road_class] = std::fmax(factor, 1.0f);
    // Derived after the config merge, so a configured speed above the defaults counts: motorway
    // 140 raises max_speed_kmh to 140.
    profile.max_speed_kmh = top_speed_kmh(profile.speed_table);
    profile.forecast_drive_speed_factor =
        cfg.forecast_drive_speed_factor ? clamp_keeping_nan(*cfg.forecast_drive_speed_factor, 0.3f, 1.0f) : 0.88f;
    // Unlike the neighbouring settings, a configured time_weight is taken without bounds.
    profile.time_weight = cfg.time_weight.value_or(4.5f);
    profile.forecast_intersection_delay_s =
        cfg.forecast_intersection_delay_s ? std::fmax(*cfg.forecast_intersection_delay_s, 0.0f) : 3.0f;
    profile.forecast_intersection_min_out_degree =
        cfg.forecast_intersection_min_out_degree ? std::max(*cfg.forecast_intersection_min_out_degree, 2u) : 3u;
    // The energy parameters are copied unchanged; from_config_efficient adjusts two of them
    // afterwards.
    profile.vehicle_mass_kg = cfg.vehicle_mass_kg;
    profile.battery_capacity_kwh = cfg.battery_capacity_kwh;
    profile.base_consumption_wh_per_km = cfg.base_consumption_wh_per_km;
    profile.regen_efficiency = cfg.regen_efficiency;
    profile.motor_efficiency = cfg.motor_efficiency;
    profile.aero_factor = cfg.aero_factor;
    return profile;
}

EvProfile EvProfile::from_config_efficient(const EvConfig& cfg) {
    EvProfile profile = from_config(cfg);
    profile.name = kEvEfficient;
    // Cuts base consumption to 83.3% with a 100 Wh/km floor: 180 gives 149.94, while 110 gives
    // 91.63 and is raised to 100. Reading cfg instead of profile gives the same input, because
    // from_config copied the value unchanged.
    profile.base_consumption_wh_per_km = std::fmax(cfg.base_consumption_wh_per_km * 0.833f, 100.0f);
    // Adds 0.05 to regen efficiency, capped at 1.0: 0.7 becomes 0.75, and 0.98 becomes 1.0.
    profile.regen_efficiency = std::fmin(cfg.regen_efficiency + 0.05f, 1.0f);
    return profile;
}

float EvProfile::compute_cost(const database::EdgeData& edge) const {
    // Its 0.1 floor would otherwise swallow a length that is not a number.
    if (!database::is_road(edge)) return kImpassableCost;
    // The toll map read here is the one with_toll_overrides edits, so overrides take effect on the
    // next cost computed.
    if (profile_detail::avoids_toll(toll_avoidance, edge.is_toll, edge.country_code)) return kImpassableCost;
    // Edges without a highway type are priced as kDefaultClass, and classes absent from
    // speed_table fall back to kFallbackSpeedKmh.
    const std::string_view road_class = edge.highway_type ? std::string_view(*edge.highway_type)
                                                          : profile_detail::kDefaultClass;
    // Elevation counts only when both ends carry a value; otherwise zeros are passed with the flag
    // false.
    const bool elevation = edge.from_elevation_m && edge.to_elevation_m;
    return routing_cost(profile_detail::lookup_or(speed_table, road_class, profile_detail::kFallbackSpeedKmh),
                        class_factor(road_class), edge.speed_limit_kmh.has_value(), edge.speed_limit_kmh.value_or(0),
                        edge.distance_m, elevation, edge.from_elevation_m.value_or(0.0f),
                        edge.to_elevation_m.value_or(0.0f), TimeTerm::WeightTimesDuration);
}

float EvProfile::compute_energy(const database::EdgeData& edge) const {
    // The presence flags travel separately from the values, so a real 0 m elevation is told apart
    // from a missing one filled with 0.
    return compute_energy_inline(edge.highway_type, edge.speed_limit_kmh.has_value(), edge.speed_limit_kmh.value_or(0),
                                 edge.distance_m, edge.from_elevation_m.value_or(0.0f),
                                 edge.to_elevation_m.value_or(0.0f), edge.from_elevation_m.has_value(),
                                 edge.to_elevation_m.has_value());
}

// Names match exactly and case-sensitively. cfg is used only by the two EV names, and any other
// name logs a warning and yields car-fast rather than failing.
RoutingProfile RoutingProfile::by_name_with_config(std::string_view name, const EvConfig& cfg) {
    if (name == "car-fast") return CarProfile::car_fast();
    if (name == "car-short") return CarProfile::car_short();
    if (name == kEvDefault) return EvProfile::from_config(cfg);
    if (name == kEvEfficient) return EvProfile::from_config_efficient(cfg);
    log::warn(kLogTarget, format("Unknown profile '{}', falling back to car-fast", name));
    return CarProfile::car_fast();
}

// Exact match against the two EV names only, the same strings by_name_with_config sends to the EV
// builders.
bool RoutingProfile::names_ev_profile(std::string_view name) { return name == kEvDefault || name == kEvEfficient; }

// Callable only on an rvalue: it edits this profile's toll map in place and moves the profile into
// the result. Keys are upper-cased with to_unicode_upper, so "de" and "DE" share one entry.
RoutingProfile RoutingProfile::with_toll_overrides(const std::optional<std::vector<std::string>>& avoid,
                                                   const std::optional<std::vector<std::string>>& allow,
                                                   bool allow_all) && {
    TollMap& tolls = toll_avoidance();
    // allow_all empties the map and ignores both lists, so no country is avoided.
    if (allow_all) {
        tolls.clear();
        return std::move(*this);
    }
    if (avoid)
        for (const auto& code : *avoid) tolls[to_unicode_upper(code)] = true;
    // The allow list runs after the avoid list, so a code in both ends up false: avoid {"at"} with
    // allow {"AT"} leaves AT allowed.
    if (allow)
        for (const auto& code : *allow) tolls[to_unicode_upper(code)] = false;
    return std::move(*this);
}

float RoutingProfile::compute_cost(const database::EdgeData& edge) const {
    // Dispatches to whichever of CarProfile or EvProfile value_ holds; each type supplies its own
    // compute_cost.
    return std::visit([&](const auto& profile) { return profile.compute_cost(edge); }, value_);
}

const std::string& RoutingProfile::name() const {
    return std::visit([](const auto& profile) -> const std::string& { return profile.name; }, value_);
}

// Returns a mutable reference into the held profile, which lets with_toll_overrides change the map
// without knowing the profile type.
TollMap& RoutingProfile::toll_avoidance() {
    return std::visit([](auto& profile) -> TollMap& { return profile.toll_avoidance; }, value_);
}

const TollMap& RoutingProfile::toll_avoidance() const {
    return std::visit([](const auto& profile) -> const TollMap& { return profile.toll_avoidance; }, value_);
}

}  // namespace tarvel_routing
