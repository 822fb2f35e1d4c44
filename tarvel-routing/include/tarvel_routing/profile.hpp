#pragma once
// Routing profiles: what driving one edge costs a car or an electric vehicle, what it takes from
// the battery, and which edges a profile may not use.
//
// All cost and energy arithmetic is 32-bit float in a fixed order (the build disables contraction
// into fused multiply-adds); the text and code entry points share their arithmetic, so they agree
// bit for bit. min and max ignore a NaN operand, as std::fmin / std::fmax do.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/road_codes.hpp"

namespace tarvel_routing {

// A cost at or above this marks an edge that the profile forbids; callers skip such edges.
inline constexpr float kImpassableCost = std::numeric_limits<float>::max();

inline bool is_impassable(float cost) { return cost >= kImpassableCost; }

// Whether an edge of this cost may be taken: below the forbidden mark, and a number.
inline bool is_usable(float cost) { return cost < kImpassableCost; }

// Keys compare byte for byte; lookups take borrowed texts and allocate nothing.
using ClassTable = std::map<std::string, float, std::less<>>;
using TollMap = std::map<std::string, bool, std::less<>>;

// Full Unicode upper case of a text (ß → SS, ǆ → Ǆ), without locale rules; bytes that are not
// UTF-8 are kept as they are. Country codes of the toll maps are stored in this form.
std::string to_unicode_upper(std::string_view text);

namespace profile_detail {

// std::fmin and std::fmax with their library calls kept off the common path, where they cost more
// than the rest of an edge's arithmetic. Of two equal operands (+0 and -0) the second is returned,
// as the C library does on x86-64; NaN operands go to the library.
inline float fmin(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) [[unlikely]]
        return std::fmin(a, b);
    return a < b ? a : b;
}
inline float fmax(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) [[unlikely]]
        return std::fmax(a, b);
    return a > b ? a : b;
}

inline constexpr std::string_view kDefaultClass = "unclassified";
inline constexpr float kFallbackSpeedKmh = 30.0f;
inline constexpr float kFallbackClassFactor = 1.18f;

inline float lookup_or(const ClassTable& table, std::string_view key, float fallback) {
    const auto it = table.find(key);
    return it == table.end() ? fallback : it->second;
}

inline bool avoids_toll(const TollMap& tolls, bool toll, std::optional<std::string_view> country) {
    if (!toll || !country || tolls.empty()) return false;
    const auto it = tolls.find(*country);
    return it != tolls.end() && it->second;
}

// A posted limit below zero cannot be a speed; it is ignored so that no cost turns negative.
inline bool limit_applies(bool has_maxspeed, int16_t maxspeed) { return has_maxspeed && maxspeed >= 0; }

// Seconds to drive an edge at the slower of the class speed and the posted limit, times the class
// multiplier.
inline float car_travel_cost(float class_speed, float class_multiplier, bool has_maxspeed, int16_t maxspeed,
                             float length_m) {
    float speed = class_speed;
    if (limit_applies(has_maxspeed, maxspeed)) speed = profile_detail::fmin(static_cast<float>(maxspeed), speed);
    const float seconds = length_m / 1000.0f / speed * 3600.0f;
    return seconds * class_multiplier;
}

}  // namespace profile_detail

struct CarProfile {
    std::string name;
    ClassTable speed_table;        // km/h; a missing class drives at 30
    ClassTable class_multipliers;  // factor on the travel time; a missing class has 1.0
    TollMap toll_avoidance;        // country code → tolled edges there are impassable
    bool minimize_distance = false;

    static CarProfile car_fast();
    static CarProfile car_short();

    // Seconds, or metres when minimising distance; kImpassableCost for an avoided toll road.
    float compute_cost(const database::EdgeData& edge) const;
    float compute_cost_inline(std::optional<std::string_view> highway, bool has_maxspeed, int16_t maxspeed, bool toll,
                              std::optional<std::string_view> country, float length_m) const {
        if (profile_detail::avoids_toll(toll_avoidance, toll, country)) return kImpassableCost;
        if (minimize_distance) return length_m;
        const std::string_view road_class = highway.value_or(profile_detail::kDefaultClass);
        return profile_detail::car_travel_cost(
            profile_detail::lookup_or(speed_table, road_class, profile_detail::kFallbackSpeedKmh),
            profile_detail::lookup_or(class_multipliers, road_class, 1.0f), has_maxspeed, maxspeed, length_m);
    }

    // The top speed of the table (at least 30 km/h) in m/s; scans the table.
    double max_speed_ms() const;

    bool operator==(const CarProfile&) const = default;
};

struct EvProfile {
    std::string name;
    std::optional<float> speed_cap_kmh;  // caps the speed of the battery energy model
    ClassTable speed_table;              // km/h
    TollMap toll_avoidance;
    ClassTable road_class_factors;  // factor (at least 1.0) on the routing cost
    double energy_scale = 1.0;
    double uphill_scale = 1.0;
    double downhill_scale = 1.0;
    float vehicle_mass_kg = 0.0f;
    float battery_capacity_kwh = 0.0f;
    float base_consumption_wh_per_km = 0.0f;
    float regen_efficiency = 0.0f;
    float motor_efficiency = 0.0f;
    float aero_factor = 0.0f;
    float time_weight = 0.0f;    // Wh-equivalent per second of driving
    float max_speed_kmh = 0.0f;  // top speed of the table, at least 30
    // Carried from the vehicle file; no calculation reads them.
    float forecast_drive_speed_factor = 0.0f;
    float forecast_intersection_delay_s = 0.0f;
    uint32_t forecast_intersection_min_out_degree = 0;

    static EvProfile from_config(const EvConfig& cfg);
    static EvProfile from_config_efficient(const EvConfig& cfg);
    EvProfile clone() const { return *this; }

    // Routing cost: energy plus weighted driving time, scaled by the class factor, at least 0.1;
    // kImpassableCost for an avoided toll road.
    float compute_cost(const database::EdgeData& edge) const;
    float compute_cost_inline(std::optional<std::string_view> highway, bool has_maxspeed, int16_t maxspeed, bool toll,
                              std::optional<std::string_view> country, float length_m, float elev_from_m,
                              float elev_to_m, bool elev_from_valid, bool elev_to_valid) const {
        if (profile_detail::avoids_toll(toll_avoidance, toll, country)) return kImpassableCost;
        const std::string_view road_class = highway.value_or(profile_detail::kDefaultClass);
        return routing_cost(profile_detail::lookup_or(speed_table, road_class, profile_detail::kFallbackSpeedKmh),
                            class_factor(road_class), has_maxspeed, maxspeed, length_m,
                            elevation_known(elev_from_valid, elev_to_valid), elev_from_m, elev_to_m,
                            TimeTerm::WeightedLengthOverSpeed);
    }

    // What the battery spends on the edge, in Wh, at least 0.1: no time term, no class factor and
    // no toll rule. Elevation counts only when both ends have one.
    float compute_energy(const database::EdgeData& edge) const;
    float compute_energy_inline(std::optional<std::string_view> highway, bool has_maxspeed, int16_t maxspeed,
                                float length_m, float elev_from_m, float elev_to_m, bool elev_from_valid,
                                bool elev_to_valid) const {
        const std::string_view road_class = highway.value_or(profile_detail::kDefaultClass);
        return battery_energy(profile_detail::lookup_or(speed_table, road_class, profile_detail::kFallbackSpeedKmh),
                              has_maxspeed, maxspeed, length_m, elevation_known(elev_from_valid, elev_to_valid),
                              elev_from_m, elev_to_m);
    }

    float road_class_factor(std::optional<std::string_view> highway) const {
        return class_factor(highway.value_or(profile_detail::kDefaultClass));
    }

    bool operator==(const EvProfile&) const = default;

private:
    friend class EvCostTable;

    // Database edges weigh the duration, graph edges divide the weighted length by the speed;
    // the two orders round differently and both are kept.
    enum class TimeTerm { WeightTimesDuration, WeightedLengthOverSpeed };

    static bool elevation_known(bool from_valid, bool to_valid) { return from_valid && to_valid; }

    float class_factor(std::string_view road_class) const {
        const auto it = road_class_factors.find(road_class);
        return it == road_class_factors.end() ? profile_detail::kFallbackClassFactor
                                              : profile_detail::fmax(it->second, 1.0f);
    }

    // Climbing energy drawn through the motor, or descending energy partly returned (≤ 0).
    float elevation_energy(float elev_from_m, float elev_to_m, float up_scale, float down_scale) const {
        const float dh = elev_to_m - elev_from_m;
        const float e = dh * (vehicle_mass_kg * 9.81f);
        if (dh > 0.0f) return e / (motor_efficiency * 3600.0f) * up_scale;
        return e * regen_efficiency / 3600.0f * down_scale;
    }

    float aero_energy(float length_m, float v) const { return length_m * (v * (aero_factor * v)) / 3600.0f; }

    // Drives at the faster of class speed and posted limit, capped by the profile's top speed.
    float routing_cost(float class_speed, float class_factor, bool has_maxspeed, int16_t maxspeed, float length_m,
                       bool elevation, float elev_from_m, float elev_to_m, TimeTerm order) const {
        const float base = base_consumption_wh_per_km * (length_m / 1000.0f);
        const float elev = elevation ? elevation_energy(elev_from_m, elev_to_m, 1.0f, 1.0f) : 0.0f;
        float speed = class_speed;
        if (profile_detail::limit_applies(has_maxspeed, maxspeed))
            speed = profile_detail::fmax(static_cast<float>(maxspeed), speed);
        speed = profile_detail::fmin(speed, max_speed_kmh);
        const float v = speed / 3.6f;
        const float aero = aero_energy(length_m, v);
        float time = 0.0f;
        if (time_weight > 0.0f)
            time = order == TimeTerm::WeightTimesDuration ? time_weight * (length_m / v) : (length_m * time_weight) / v;
        const float sum = ((base + elev) + aero) + time;
        return profile_detail::fmax(sum * class_factor, 0.1f);
    }

    // Drives at the slower of class speed and posted limit, capped only by speed_cap_kmh.
    float battery_energy(float class_speed, bool has_maxspeed, int16_t maxspeed, float length_m, bool elevation,
                         float elev_from_m, float elev_to_m) const {
        const float elev = elevation ? elevation_energy(elev_from_m, elev_to_m, static_cast<float>(uphill_scale),
                                                        static_cast<float>(downhill_scale))
                                     : 0.0f;
        float speed = class_speed;
        if (profile_detail::limit_applies(has_maxspeed, maxspeed))
            speed = profile_detail::fmin(static_cast<float>(maxspeed), speed);
        if (speed_cap_kmh && *speed_cap_kmh > 0.0f) speed = profile_detail::fmin(speed, *speed_cap_kmh);
        const float v = speed / 3.6f;
        const float aero = aero_energy(length_m, v);
        const float e1 = profile_detail::fmax(((length_m / 1000.0f) * base_consumption_wh_per_km + elev) + aero, 0.1f);
        return profile_detail::fmax(e1 * static_cast<float>(energy_scale), 0.1f);
    }
};

// Either kind of profile, as the command flows build and hand it on.
class RoutingProfile {
public:
    using Car = CarProfile;
    using Ev = EvProfile;

    RoutingProfile(CarProfile car) : value_(std::move(car)) {}
    RoutingProfile(EvProfile ev) : value_(std::move(ev)) {}

    // "car-fast", "car-short", "ev-default" or "ev-efficient"; any other name warns and gives car-fast.
    static RoutingProfile by_name_with_config(std::string_view name, const EvConfig& cfg);
    // Whether by_name_with_config gives an electric profile for this name.
    static bool names_ev_profile(std::string_view name);

    // Allow-all empties the toll map; otherwise the avoid codes are set to true, then the allow
    // codes to false, each upper-cased.
    RoutingProfile with_toll_overrides(const std::optional<std::vector<std::string>>& avoid,
                                       const std::optional<std::vector<std::string>>& allow, bool allow_all) &&;

    float compute_cost(const database::EdgeData& edge) const;

    bool is_ev() const { return std::holds_alternative<EvProfile>(value_); }
    const CarProfile* car() const { return std::get_if<CarProfile>(&value_); }
    const EvProfile* ev() const { return std::get_if<EvProfile>(&value_); }
    CarProfile* car() { return std::get_if<CarProfile>(&value_); }
    EvProfile* ev() { return std::get_if<EvProfile>(&value_); }
    const std::variant<CarProfile, EvProfile>& variant() const { return value_; }

    const std::string& name() const;
    TollMap& toll_avoidance();
    const TollMap& toll_avoidance() const;

    bool operator==(const RoutingProfile&) const = default;

private:
    std::variant<CarProfile, EvProfile> value_;
};

// The car cost by the graph file's class and country codes (see road_codes.hpp), looked up in
// arrays built once from the profile. Equal, bit for bit, to CarProfile::compute_cost_inline with
// the decoded texts.
class CarCostTable {
public:
    explicit CarCostTable(const CarProfile& profile);

    float cost(uint8_t class_code, bool has_maxspeed, int16_t maxspeed, bool toll, uint8_t country_code,
               float length_m) const {
        if (toll && avoid_toll_[country_code]) return kImpassableCost;
        if (minimize_distance_) return length_m;
        const ClassEntry& entry = classes_[class_code];
        return profile_detail::car_travel_cost(entry.speed_kmh, entry.multiplier, has_maxspeed, maxspeed, length_m);
    }

    bool minimize_distance() const { return minimize_distance_; }
    double max_speed_ms() const { return max_speed_ms_; }

private:
    struct ClassEntry {
        float speed_kmh;
        float multiplier;
    };
    std::array<ClassEntry, 256> classes_{};  // indexed by any code byte; no-class codes hold "unclassified"
    std::array<bool, 256> avoid_toll_{};
    bool minimize_distance_ = false;
    double max_speed_ms_ = 0.0;
};

// The electric routing cost and battery energy by codes; equal, bit for bit, to the inline
// entry points of EvProfile with the decoded texts.
class EvCostTable {
public:
    explicit EvCostTable(const EvProfile& profile);

    float cost(uint8_t class_code, bool has_maxspeed, int16_t maxspeed, bool toll, uint8_t country_code,
               float length_m, float elev_from_m, float elev_to_m, bool elev_from_valid, bool elev_to_valid) const {
        if (toll && avoid_toll_[country_code]) return kImpassableCost;
        const ClassEntry& entry = classes_[class_code];
        return profile_.routing_cost(entry.speed_kmh, entry.factor, has_maxspeed, maxspeed, length_m,
                                     EvProfile::elevation_known(elev_from_valid, elev_to_valid), elev_from_m,
                                     elev_to_m, EvProfile::TimeTerm::WeightedLengthOverSpeed);
    }

    float energy(uint8_t class_code, bool has_maxspeed, int16_t maxspeed, float length_m, float elev_from_m,
                 float elev_to_m, bool elev_from_valid, bool elev_to_valid) const {
        return profile_.battery_energy(classes_[class_code].speed_kmh, has_maxspeed, maxspeed, length_m,
                                       EvProfile::elevation_known(elev_from_valid, elev_to_valid), elev_from_m,
                                       elev_to_m);
    }

    // The battery energy of a graph-file edge.
    float energy(const CodedEdge& edge) const {
        return energy(edge.highway_code, edge.maxspeed != 0, edge.maxspeed, edge.length_m, edge.elev_from_m,
                      edge.elev_to_m, edge.has_elevation, edge.has_elevation);
    }

    const EvProfile& profile() const { return profile_; }

private:
    struct ClassEntry {
        float speed_kmh;
        float factor;
    };
    EvProfile profile_;
    std::array<ClassEntry, 256> classes_{};
    std::array<bool, 256> avoid_toll_{};
};

// The search's view of a routing profile: edge costs by codes and the straight-line lower bound
// of the cost to the goal.
class EdgeCostTable {
public:
    explicit EdgeCostTable(const RoutingProfile& profile);

    float cost(uint8_t class_code, bool has_maxspeed, int16_t maxspeed, bool toll, uint8_t country_code,
               float length_m, float elev_from_m, float elev_to_m, bool elev_from_valid, bool elev_to_valid) const {
        if (const auto* ev = std::get_if<EvCostTable>(&table_))
            return ev->cost(class_code, has_maxspeed, maxspeed, toll, country_code, length_m, elev_from_m, elev_to_m,
                            elev_from_valid, elev_to_valid);
        return std::get<CarCostTable>(table_).cost(class_code, has_maxspeed, maxspeed, toll, country_code, length_m);
    }

    // The cost of a graph-file edge, its elevations valid when it has elevation.
    float cost(const CodedEdge& edge) const {
        return cost(edge.highway_code, edge.maxspeed != 0, edge.maxspeed, edge.toll, edge.country_code,
                    edge.length_m, edge.elev_from_m, edge.elev_to_m, edge.has_elevation, edge.has_elevation);
    }

    // The heuristic for a great-circle distance in metres: the distance itself (shortest car),
    // seconds at the table's top speed (fastest car), or for an electric vehicle
    // ((base × 0.08) × d) ÷ 1000 + (d × time weight) ÷ (top speed ÷ 3.6), all in 64-bit.
    double heuristic(double distance_m) const {
        switch (kind_) {
            case Kind::Distance: return distance_m;
            case Kind::Time: return distance_m / car_max_speed_ms_;
            case Kind::Energy:
                return (ev_base_share_ * distance_m) / 1000.0 + (distance_m * ev_time_weight_) / ev_top_speed_ms_;
        }
        return distance_m;
    }

    const EvCostTable* ev() const { return std::get_if<EvCostTable>(&table_); }

private:
    enum class Kind { Distance, Time, Energy };
    std::variant<CarCostTable, EvCostTable> table_;
    Kind kind_ = Kind::Time;
    double car_max_speed_ms_ = 1.0;
    double ev_base_share_ = 0.0;
    double ev_time_weight_ = 0.0;
    double ev_top_speed_ms_ = 1.0;
};

}  // namespace tarvel_routing
