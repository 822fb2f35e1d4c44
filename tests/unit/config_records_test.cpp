/*
 * Runs the three YAML parsers on strings alone, with no files involved. parse_database_config,
 * parse_navigation_config and parse_ev_config each return a Result, which error_of reduces to "ok"
 * or the error message. The reading tests fix which scalar forms are accepted, what each becomes,
 * and which defaults fill omitted or empty keys. The error tests fix the exact message: a dotted
 * field path, the complaint and, where the parser gives one, a line and column.
 */
#include <gtest/gtest.h>

#include "tarvel_routing/config.hpp"

using namespace tarvel_routing;

namespace {

// The "ok" marker lets a case that wrongly succeeds show as a plain mismatch rather than calling
// error() on a value.
template <typename T>
std::string error_of(const Result<T>& result) {
    return result ? "ok" : result.error().message();
}

// An indented server body with all five fields, meant to follow a key such as "master:".
const char* const server = "  host: db1\n  port: 5432\n  user: router\n  password: pw\n  database: roads\n";

}  // namespace

TEST(DatabaseConfigFile, ReadsServers) {
    // Lenient scalars are accepted here. The hex 0x1538 becomes port 5432 (4096 + 5·256 + 3·16 +
    // 8). The unquoted 5 becomes the user "5", `~` the literal password "~" rather than null, and
    // '' an empty database name.
    const auto config = parse_database_config(std::string("master:\n") + server +
                                              "local:\n  host: 10.0.0.7\n  port: 0x1538\n  user: 5\n"
                                              "  password: ~\n  database: ''\n");
    ASSERT_TRUE(config) << config.error().message();
    ASSERT_TRUE(config->master);
    // No value holds a space or quote, so every field is written bare, in the order host, port,
    // user, password, dbname.
    EXPECT_EQ(config->master->connection_string(), "host=db1 port=5432 user=router password=pw dbname=roads");
    EXPECT_FALSE(config->production);
    ASSERT_TRUE(config->local);
    EXPECT_EQ(config->local->host, "10.0.0.7");
    EXPECT_EQ(config->local->port, 5432);
    EXPECT_EQ(config->local->user, "5");
    EXPECT_EQ(config->local->password, "~");
    EXPECT_EQ(config->local->database, "");

    // An empty document is a config with no servers, not an error.
    const auto empty = parse_database_config("");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->master || empty->production || empty->local);
}

TEST(DatabaseConfigFile, Errors) {
    const struct {
        std::string text;
        const char* want;
    } cases[] = {
        {"master:\n  host: h\n  port: 1\n  database: d\n", "master: missing field `user` at line 2 column 3"},
        {"master:\n  host: h\n  port: 1\n  user: u\n  password: p\n", "master: missing field `database` at line 2 column 3"},
        {"master:\n  Host: h\n  port: 1\n", "master: missing field `host` at line 2 column 3"},
        {"production:\n  host: h\n  port: 70000\n", "production.port: invalid value: integer `70000`, expected u16 at line 3 column 9"},
        {"master:\n  host: h\n  port: \"5432\"\n", "master.port: invalid type: string \"5432\", expected u16 at line 3 column 9"},
        {"master:\n  host: h\n  port: 05432\n", "master.port: invalid type: string \"05432\", expected u16 at line 3 column 9"},
        {"master:\nmaster:\n" + std::string(server), "duplicate field `master`"},
        {"master: []\n", "master: invalid type: sequence, expected struct DatabaseConnection at line 1 column 9"},
        // A merge key is an unknown key like any other.
        {"base: &b\n" + std::string(server) + "master:\n  <<: *b\n  host: other\n",
         "master: missing field `port` at line 8 column 3"},
        {"[]", "invalid type: sequence, expected struct DatabaseConfig"},
    };
    // Each failing case prints its input text.
    for (const auto& c : cases) EXPECT_EQ(error_of(parse_database_config(c.text)), c.want) << c.text;
}

// Integer and exponent forms (47, -3.5e0) are read as doubles, an unquoted address may hold
// spaces, and an `end:` left empty comes back as 0, 0 with no address. DE appears twice in
// avoid_tolls, and the expected map holds the later false.
TEST(NavigationConfigFile, ReadsRoute) {
    const auto nav = parse_navigation_config(
        "vehicle: 5\n"
        "route:\n"
        "  start: {latitude: 47, longitude: -3.5e0, address: Main Street 1}\n"
        "  end:\n"
        "  profile: ev-default\n"
        "  avoid_tolls: {DE: true, AT: false, DE: false}\n");
    ASSERT_TRUE(nav) << nav.error().message();
    EXPECT_EQ(nav->vehicle, "5");
    EXPECT_EQ(nav->route.start.latitude, 47.0);
    EXPECT_EQ(nav->route.start.longitude, -3.5);
    EXPECT_EQ(nav->route.start.address, "Main Street 1");
    EXPECT_EQ(nav->route.end.latitude, 0.0);
    EXPECT_EQ(nav->route.end.longitude, 0.0);
    EXPECT_FALSE(nav->route.end.address);
    EXPECT_EQ(nav->route.profile, "ev-default");
    EXPECT_EQ(nav->route.avoid_tolls, (std::map<std::string, bool>{{"AT", false}, {"DE", false}}));

    // An empty `vehicle:` gives the empty name, not the default; the last line shows that only an
    // absent key gives "tarvel".
    const auto defaults = parse_navigation_config("vehicle:\nroute: {start: {}, end: {}}\n");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->vehicle, "");
    EXPECT_EQ(defaults->route.profile, "car-fast");
    EXPECT_TRUE(defaults->route.avoid_tolls.empty());
    EXPECT_EQ(parse_navigation_config("route: {start: {}, end: {}}\n")->vehicle, "tarvel");
}

// An empty text fails on `route` with no position, and `yes` is not read as a boolean. An explicit
// `~` for start is rejected as a unit value, although ReadsRoute accepts an empty `end:`. A
// top-level sequence fails without a position.
TEST(NavigationConfigFile, Errors) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"", "missing field `route`"},
        {"route:\n", "route: missing field `start` at line 1 column 7"},
        {"route:\n  start: {}\n", "route: missing field `end` at line 2 column 3"},
        {"route:\n  start: {latitude: \"47\"}\n  end: {}\n",
         "route.start.latitude: invalid type: string \"47\", expected f64 at line 2 column 21"},
        {"route:\n  start: {}\n  end: {}\n  avoid_tolls:\n    DE: yes\n",
         "route.avoid_tolls.DE: invalid type: string \"yes\", expected a boolean at line 5 column 9"},
        {"route:\n  start: ~\n  end: {}\n", "route.start: invalid type: unit value, expected struct Coordinate at line 2 column 10"},
        {"route: 5\n", "route: invalid type: integer `5`, expected struct RouteConfig at line 1 column 8"},
        {"- route\n", "invalid type: sequence, expected struct NavigationConfig"},
        {"vehicle: [a]\nroute: {start: {}, end: {}}\n", "vehicle: invalid type: sequence, expected a string at line 1 column 10"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(parse_navigation_config(c.text)), c.want) << c.text;
}

// Empty text, comments alone and a lone document marker all parse to the same record. Optional
// fields are unset, maps and lists are empty, and defaulted numbers hold values such as 2000 kg
// and a charge target of 0.8.
TEST(EvConfigFile, EmptyFileGivesEveryDefault) {
    for (const char* text : {"", "# only comments\n# here\n", "---\n"}) {
        const auto ev = parse_ev_config(text);
        ASSERT_TRUE(ev) << ev.error().message();
        EXPECT_FALSE(ev->name);
        EXPECT_EQ(ev->vehicle_mass_kg, 2000.0f);
        EXPECT_EQ(ev->battery_capacity_kwh, 75.0f);
        EXPECT_EQ(ev->base_consumption_wh_per_km, 180.0f);
        EXPECT_EQ(ev->regen_efficiency, 0.65f);
        EXPECT_EQ(ev->motor_efficiency, 0.9f);
        EXPECT_EQ(ev->aero_factor, 0.6f);
        EXPECT_FALSE(ev->time_weight);
        EXPECT_TRUE(ev->road_class_factors.empty());
        EXPECT_TRUE(ev->speed_table.empty());
        EXPECT_FALSE(ev->initial_charge_kwh);
        EXPECT_FALSE(ev->min_charge_kwh);
        EXPECT_EQ(ev->charge_target_pct, 0.8f);
        EXPECT_FALSE(ev->max_charge_power_kw);
        EXPECT_TRUE(ev->plug_types.empty());
        EXPECT_FALSE(ev->forecast_drive_speed_factor);
        EXPECT_FALSE(ev->forecast_intersection_delay_s);
        EXPECT_FALSE(ev->forecast_intersection_min_out_degree);
    }
}

// The unquoted plug type 2 is kept as the string "2", and charge_target_pct 80 is stored as 80
// exactly as written.
TEST(EvConfigFile, ReadsEveryKey) {
    const auto ev = parse_ev_config(
        "name: Test Car\n"
        "vehicle_mass_kg: 1850.5\n"
        "battery_capacity_kwh: 77\n"
        "base_consumption_wh_per_km: 150\n"
        "regen_efficiency: 0.7\n"
        "motor_efficiency: 0.95\n"
        "aero_factor: 0.5\n"
        "time_weight: 0.25\n"
        "road_class_factors: {motorway: 1.2, residential: 0.9}\n"
        "speed_table:\n  motorway: 120\n  primary: 80\n"
        "initial_charge_kwh: 60\n"
        "min_charge_kwh: 8\n"
        "charge_target_pct: 80\n"
        "max_charge_power_kw: 150\n"
        "plug_types: [CCS, Type 2, 2]\n"
        "forecast_drive_speed_factor: 1.1\n"
        "forecast_intersection_delay_s: 2.5\n"
        "forecast_intersection_min_out_degree: 3\n");
    ASSERT_TRUE(ev) << ev.error().message();
    EXPECT_EQ(ev->name, "Test Car");
    EXPECT_EQ(ev->vehicle_mass_kg, 1850.5f);
    EXPECT_EQ(ev->battery_capacity_kwh, 77.0f);
    EXPECT_EQ(ev->base_consumption_wh_per_km, 150.0f);
    EXPECT_EQ(ev->regen_efficiency, 0.7f);
    EXPECT_EQ(ev->motor_efficiency, 0.95f);
    EXPECT_EQ(ev->aero_factor, 0.5f);
    EXPECT_EQ(ev->time_weight, 0.25f);
    EXPECT_EQ(ev->road_class_factors, (std::map<std::string, float>{{"motorway", 1.2f}, {"residential", 0.9f}}));
    EXPECT_EQ(ev->speed_table, (std::map<std::string, float>{{"motorway", 120.0f}, {"primary", 80.0f}}));
    EXPECT_EQ(ev->initial_charge_kwh, 60.0f);
    EXPECT_EQ(ev->min_charge_kwh, 8.0f);
    EXPECT_EQ(ev->charge_target_pct, 80.0f);
    EXPECT_EQ(ev->max_charge_power_kw, 150.0f);
    EXPECT_EQ(ev->plug_types, (std::vector<std::string>{"CCS", "Type 2", "2"}));
    EXPECT_EQ(ev->forecast_drive_speed_factor, 1.1f);
    EXPECT_EQ(ev->forecast_intersection_delay_s, 2.5f);
    EXPECT_EQ(ev->forecast_intersection_min_out_degree, 3u);

    // An empty value or `~` leaves an optional field unset, and an empty `plug_types:` gives an
    // empty list. The Errors test shows that an empty vehicle_mass_kg, a field with a default, is
    // rejected instead.
    const auto optionals = parse_ev_config("time_weight:\nname: ~\nplug_types:\n");
    ASSERT_TRUE(optionals);
    EXPECT_FALSE(optionals->time_weight);
    EXPECT_FALSE(optionals->name);
    EXPECT_TRUE(optionals->plug_types.empty());
}

// A list element error names its index, plug_types[1]. 4294967296 is 2^32, one past the u32
// maximum, and a quoted 'x' is a string where an f32 is expected. A duplicate key and a wrong
// top-level type carry no position.
TEST(EvConfigFile, Errors) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"vehicle_mass_kg:\n", "vehicle_mass_kg: invalid type: unit value, expected f32 at line 1 column 17"},
        {"plug_types: CCS\n", "plug_types: invalid type: string \"CCS\", expected a sequence at line 1 column 13"},
        {"plug_types: [CCS, [a]]\n", "plug_types[1]: invalid type: sequence, expected a string at line 1 column 19"},
        {"speed_table: {motorway: fast}\n",
         "speed_table.motorway: invalid type: string \"fast\", expected f32 at line 1 column 25"},
        {"speed_table: [1]\n", "speed_table: invalid type: sequence, expected a map at line 1 column 14"},
        {"forecast_intersection_min_out_degree: 4294967296\n",
         "forecast_intersection_min_out_degree: invalid value: integer `4294967296`, expected u32 at line 1 column 39"},
        {"time_weight: 'x'\n", "time_weight: invalid type: string \"x\", expected f32 at line 1 column 14"},
        {"name: a\nname: b\n", "duplicate field `name`"},
        {"true", "invalid type: boolean `true`, expected struct EvConfig"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(parse_ev_config(c.text)), c.want) << c.text;
}
