#pragma once
// The configuration directory: database servers, the default route and the vehicle model.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel_routing/support/error.hpp"

namespace tarvel_routing {

struct DatabaseConnection {
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    std::string database;

    // key=value string for the PostgreSQL client; carries the password, so it is never logged.
    std::string connection_string() const;
};

struct DatabaseConfig {
    std::optional<DatabaseConnection> master;
    std::optional<DatabaseConnection> production;
    std::optional<DatabaseConnection> local;
};

struct Coordinate {
    double latitude = 0.0;
    double longitude = 0.0;
    std::optional<std::string> address;
};

struct RouteConfig {
    Coordinate start;
    Coordinate end;
    std::string profile = "car-fast";
    std::map<std::string, bool> avoid_tolls;
};

struct NavigationConfig {
    std::string vehicle = "tarvel";
    RouteConfig route;
};

struct EvConfig {
    std::optional<std::string> name;
    float vehicle_mass_kg = 2000.0f;
    float battery_capacity_kwh = 75.0f;
    float base_consumption_wh_per_km = 180.0f;
    float regen_efficiency = 0.65f;
    float motor_efficiency = 0.9f;
    float aero_factor = 0.6f;
    std::optional<float> time_weight;
    std::map<std::string, float> road_class_factors;
    std::map<std::string, float> speed_table;
    std::optional<float> initial_charge_kwh;
    std::optional<float> min_charge_kwh;
    float charge_target_pct = 0.8f;
    std::optional<float> max_charge_power_kw;
    std::vector<std::string> plug_types;
    std::optional<float> forecast_drive_speed_factor;
    std::optional<float> forecast_intersection_delay_s;
    std::optional<uint32_t> forecast_intersection_min_out_degree;
};

struct Config {
    RouteConfig route;
    EvConfig ev_config;
    DatabaseConfig database;

    // Finds the directory (as given, else under "../..") and reads the three files.
    static Result<Config> load_from_dir(const std::string& dir);
};

// What a number of the vehicle, or a charge level given for it, must be to describe a vehicle.
// A NaN meets none of them.
enum class NumberRule {
    FiniteAboveZero,    // a capacity, a mass, a speed
    FiniteNotNegative,  // a consumption, a charge level
    FiniteFraction,     // an efficiency share, 0 to 1
    CapacityShare,      // a charge target: above 0, at most the whole battery
    NotNegative,        // a class factor, infinite where it forbids the class
};

bool meets(NumberRule rule, double value);
// The rule as the messages state it, after "must be ".
std::string_view rule_text(NumberRule rule);

// What a charge level given for a battery of `capacity_kwh` must be, after "must be ", when the
// battery cannot hold it: a finite number, 0 or more, and at most the capacity. The comparison is
// in the capacity's 32-bit width, so a level written as the capacity is the capacity.
std::optional<std::string> unmet_charge_level_rule(double level_kwh, float capacity_kwh);

// An electric profile or charge plan reads these numbers: each one the vehicle file gives must
// meet its rule, and a charge level must fit the file's capacity. The error names the first that
// does not, by its key in the file ("map.entry" inside a map), with its value and its rule. The
// reader accepts all of them; a car route never reads them.
Result<void> check_ev_config(const EvConfig& vehicle);

// Reading one file's text into its root record; the error is the YAML reader's message.
Result<DatabaseConfig> parse_database_config(std::string_view yaml);
Result<NavigationConfig> parse_navigation_config(std::string_view yaml);
Result<EvConfig> parse_ev_config(std::string_view yaml);

}  // namespace tarvel_routing
