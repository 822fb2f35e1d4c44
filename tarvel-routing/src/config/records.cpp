/*
 * Describes how each configuration record maps onto YAML keys. The three parse_* functions hand
 * the text to yaml::read_document, which reaches these read_value overloads for the record and for
 * any nested records. Keys read with required_field are the ones reported when missing; field keys
 * may be left out, and the record's value then stays as constructed. Each record is read under the
 * label passed as the second argument.
 */
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/support/yaml_reader.hpp"

namespace tarvel_routing {

// Record readers, found by argument-dependent lookup from the generic YAML readers; the fields are
// listed in declaration order, which is the order in which missing keys are reported.

static Result<void> read_value(const yaml::Value& v, DatabaseConnection& r) {
    // All five connection keys are required; the port is read according to the field's own type.
    return yaml::read_record(v, "struct DatabaseConnection",
                             {
                                 yaml::required_field("host", r.host),
                                 yaml::required_field("port", r.port),
                                 yaml::required_field("user", r.user),
                                 yaml::required_field("password", r.password),
                                 yaml::required_field("database", r.database),
                             });
}

// Each of master, production and local is a nested DatabaseConnection, read with the overload
// above, and any of them may be omitted.
static Result<void> read_value(const yaml::Value& v, DatabaseConfig& r) {
    return yaml::read_record(v, "struct DatabaseConfig",
                             {
                                 yaml::field("master", r.master),
                                 yaml::field("production", r.production),
                                 yaml::field("local", r.local),
                             });
}

// Every coordinate key is optional, so this reader accepts a point given by latitude and
// longitude, by address, or by both.
static Result<void> read_value(const yaml::Value& v, Coordinate& r) {
    return yaml::read_record(v, "struct Coordinate",
                             {
                                 yaml::field("latitude", r.latitude),
                                 yaml::field("longitude", r.longitude),
                                 yaml::field("address", r.address),
                             });
}

// start and end are required nested Coordinates; profile and avoid_tolls may be omitted.
static Result<void> read_value(const yaml::Value& v, RouteConfig& r) {
    return yaml::read_record(v, "struct RouteConfig",
                             {
                                 yaml::required_field("start", r.start),
                                 yaml::required_field("end", r.end),
                                 yaml::field("profile", r.profile),
                                 yaml::field("avoid_tolls", r.avoid_tolls),
                             });
}

// vehicle may be omitted; load_from_dir builds the vehicle file name from whatever value the field
// then holds.
static Result<void> read_value(const yaml::Value& v, NavigationConfig& r) {
    return yaml::read_record(v, "struct NavigationConfig",
                             {
                                 yaml::field("vehicle", r.vehicle),
                                 yaml::required_field("route", r.route),
                             });
}

// Every vehicle key is optional, and no range is checked here; check_ev_config holds the numbers
// to their rules. road_class_factors and speed_table are maps from entry name to number.
static Result<void> read_value(const yaml::Value& v, EvConfig& r) {
    return yaml::read_record(v, "struct EvConfig",
                             {
                                 yaml::field("name", r.name),
                                 yaml::field("vehicle_mass_kg", r.vehicle_mass_kg),
                                 yaml::field("battery_capacity_kwh", r.battery_capacity_kwh),
                                 yaml::field("base_consumption_wh_per_km", r.base_consumption_wh_per_km),
                                 yaml::field("regen_efficiency", r.regen_efficiency),
                                 yaml::field("motor_efficiency", r.motor_efficiency),
                                 yaml::field("aero_factor", r.aero_factor),
                                 yaml::field("time_weight", r.time_weight),
                                 yaml::field("road_class_factors", r.road_class_factors),
                                 yaml::field("speed_table", r.speed_table),
                                 yaml::field("initial_charge_kwh", r.initial_charge_kwh),
                                 yaml::field("min_charge_kwh", r.min_charge_kwh),
                                 yaml::field("charge_target_pct", r.charge_target_pct),
                                 yaml::field("max_charge_power_kw", r.max_charge_power_kw),
                                 yaml::field("plug_types", r.plug_types),
                                 yaml::field("forecast_drive_speed_factor", r.forecast_drive_speed_factor),
                                 yaml::field("forecast_intersection_delay_s", r.forecast_intersection_delay_s),
                                 yaml::field("forecast_intersection_min_out_degree",
                                             r.forecast_intersection_min_out_degree),
                             });
}

// The error comes back without a file name; load_file adds that context.
Result<DatabaseConfig> parse_database_config(std::string_view text) {
    return yaml::read_document<DatabaseConfig>(text);
}

Result<NavigationConfig> parse_navigation_config(std::string_view text) {
    return yaml::read_document<NavigationConfig>(text);
}

// load_from_dir wraps this error with the vehicle file's path.
Result<EvConfig> parse_ev_config(std::string_view text) { return yaml::read_document<EvConfig>(text); }

}  // namespace tarvel_routing
