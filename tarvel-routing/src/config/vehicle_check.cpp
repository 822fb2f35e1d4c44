// Whether the vehicle file's numbers can describe a vehicle for the electric profiles and the
// charge planners.

#include <cmath>
#include <limits>

#include "tarvel_routing/config.hpp"
#include "tarvel_routing/support/format.hpp"

namespace tarvel_routing {

namespace {

std::string as_written(std::string_view text) { return std::string(text); }

std::unexpected<Error> refuse(std::string_view key, float value, std::string_view rule) {
    return fail(format("Invalid vehicle setting {}: {} (must be {})", key, value, rule));
}

Result<void> check_number(std::string_view key, float value, NumberRule rule) {
    if (meets(rule, value)) return {};
    return refuse(key, value, rule_text(rule));
}

Result<void> check_number(std::string_view key, std::optional<float> value, NumberRule rule) {
    if (!value) return {};  // left out: the default stands in
    return check_number(key, *value, rule);
}

Result<void> check_charge_level(std::string_view key, std::optional<float> level, float capacity_kwh) {
    if (!level) return {};
    if (const auto rule = unmet_charge_level_rule(*level, capacity_kwh)) return refuse(key, *level, *rule);
    return {};
}

// Entries are named "map.entry"; an entry name comes from the file and may be of any length.
Result<void> check_entries(std::string_view map_key, const std::map<std::string, float>& entries, NumberRule rule) {
    for (const auto& [entry, value] : entries)
        TRASSEL_TRY(check_number(format("{}.{}", map_key, quote_at_most(entry, as_written)), value, rule));
    return {};
}

}  // namespace

bool meets(NumberRule rule, double value) {
    switch (rule) {
        case NumberRule::FiniteAboveZero: return std::isfinite(value) && value > 0.0;
        case NumberRule::FiniteNotNegative: return std::isfinite(value) && value >= 0.0;
        case NumberRule::FiniteFraction: return value >= 0.0 && value <= 1.0;
        case NumberRule::CapacityShare: return value > 0.0 && value <= 1.0;
        case NumberRule::NotNegative: return value >= 0.0;
    }
    return false;
}

std::string_view rule_text(NumberRule rule) {
    switch (rule) {
        case NumberRule::FiniteAboveZero: return "a finite number above 0";
        case NumberRule::FiniteNotNegative: return "a finite number, 0 or more";
        case NumberRule::FiniteFraction: return "a finite number from 0 to 1";
        case NumberRule::CapacityShare: return "above 0 and at most 1";
        case NumberRule::NotNegative: return "0 or more";
    }
    return "";
}

std::optional<std::string> unmet_charge_level_rule(double level_kwh, float capacity_kwh) {
    constexpr NumberRule rule = NumberRule::FiniteNotNegative;
    if (!meets(rule, level_kwh)) return std::string(rule_text(rule));
    // A level beyond the largest float lies above every capacity, and narrowing it is not defined.
    if (level_kwh > std::numeric_limits<float>::max() || static_cast<float>(level_kwh) > capacity_kwh)
        return format("at most the battery capacity, {} kWh", capacity_kwh);
    return std::nullopt;
}

// Key by key in the record's order, so the capacity is sound before the levels are held to it;
// the forecast keys are read by no calculation and pass as read.
Result<void> check_ev_config(const EvConfig& vehicle) {
    TRASSEL_TRY(check_number("vehicle_mass_kg", vehicle.vehicle_mass_kg, NumberRule::FiniteAboveZero));
    TRASSEL_TRY(check_number("battery_capacity_kwh", vehicle.battery_capacity_kwh, NumberRule::FiniteAboveZero));
    TRASSEL_TRY(check_number("base_consumption_wh_per_km", vehicle.base_consumption_wh_per_km,
                             NumberRule::FiniteNotNegative));
    TRASSEL_TRY(check_number("regen_efficiency", vehicle.regen_efficiency, NumberRule::FiniteFraction));
    TRASSEL_TRY(check_number("motor_efficiency", vehicle.motor_efficiency, NumberRule::FiniteAboveZero));
    TRASSEL_TRY(check_number("aero_factor", vehicle.aero_factor, NumberRule::FiniteNotNegative));
    TRASSEL_TRY(check_number("time_weight", vehicle.time_weight, NumberRule::FiniteNotNegative));
    TRASSEL_TRY(check_entries("road_class_factors", vehicle.road_class_factors, NumberRule::NotNegative));
    TRASSEL_TRY(check_entries("speed_table", vehicle.speed_table, NumberRule::FiniteAboveZero));
    TRASSEL_TRY(check_charge_level("initial_charge_kwh", vehicle.initial_charge_kwh, vehicle.battery_capacity_kwh));
    TRASSEL_TRY(check_charge_level("min_charge_kwh", vehicle.min_charge_kwh, vehicle.battery_capacity_kwh));
    TRASSEL_TRY(check_number("charge_target_pct", vehicle.charge_target_pct, NumberRule::CapacityShare));
    TRASSEL_TRY(check_number("max_charge_power_kw", vehicle.max_charge_power_kw, NumberRule::FiniteAboveZero));
    return {};
}

}  // namespace tarvel_routing
