/*
 * Pins down how routing profiles are built. It covers the fixed car profiles and EV profiles made
 * by laying an EvConfig's optional values over built-in tables, with clamping. It also covers the
 * efficient EV variant, selection by name with a logged fallback, toll-avoidance overrides, and
 * Unicode upper-casing. Several checks compare whole profiles with ==, so they also catch changes
 * to fields they do not name.
 */
#include <gtest/gtest.h>

#include "support/captured_output.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/support/log.hpp"

using namespace tarvel_routing;

using test_support::CapturedLog;

namespace {

// Stands for configured values that are not numbers: speeds store it, the top speed skips it, and
// class factors replace it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The speeds car_fast must hold, in km/h; the EV built-in speeds are this table with motorway at
// 120 and trunk at 100.
const ClassTable kCarFastSpeeds = {
    {"motorway", 130}, {"motorway_link", 80}, {"trunk", 110},       {"trunk_link", 60},
    {"primary", 80},   {"primary_link", 50},  {"secondary", 70},    {"secondary_link", 40},
    {"tertiary", 60},  {"tertiary_link", 30}, {"unclassified", 40}, {"residential", 30},
    {"service", 20},   {"living_street", 10},
};

}  // namespace

// car_fast carries only its speed table and car_short only the minimize_distance flag; neither has
// multipliers or toll entries.
TEST(NamedProfiles, CarProfilesHoldTheirTables) {
    const CarProfile fast = CarProfile::car_fast();
    EXPECT_EQ(fast.name, "car-fast");
    EXPECT_EQ(fast.speed_table, kCarFastSpeeds);
    EXPECT_TRUE(fast.class_multipliers.empty());
    EXPECT_TRUE(fast.toll_avoidance.empty());
    EXPECT_FALSE(fast.minimize_distance);

    const CarProfile shortest = CarProfile::car_short();
    EXPECT_EQ(shortest.name, "car-short");
    EXPECT_TRUE(shortest.minimize_distance);
    EXPECT_TRUE(shortest.speed_table.empty());
    EXPECT_TRUE(shortest.class_multipliers.empty());
    EXPECT_TRUE(shortest.toll_avoidance.empty());
}

// With only vehicle values set, from_config fills in built-in speeds and factors, a 4.5 time
// weight, no speed cap, unit energy scales and the three forecast defaults, and copies the vehicle
// values as given.
TEST(NamedProfiles, ElectricProfileFromPlainVehicleUsesBuiltInTables) {
    EvConfig cfg;
    cfg.vehicle_mass_kg = 1750.0f;
    cfg.battery_capacity_kwh = 64.0f;
    cfg.base_consumption_wh_per_km = 165.0f;
    cfg.regen_efficiency = 0.7f;
    cfg.motor_efficiency = 0.92f;
    cfg.aero_factor = 0.55f;
    const EvProfile ev = EvProfile::from_config(cfg);

    ClassTable speeds = kCarFastSpeeds;
    speeds["motorway"] = 120;
    speeds["trunk"] = 100;
    // Road and track have factors but no speed, and factors rise from 1.0 on fast roads to 1.6 on
    // track.
    const ClassTable factors = {
        {"motorway", 1.0f},     {"motorway_link", 1.0f},  {"trunk", 1.0f},         {"trunk_link", 1.0f},
        {"primary", 1.05f},     {"primary_link", 1.06f},  {"secondary", 1.12f},    {"secondary_link", 1.14f},
        {"tertiary", 1.22f},    {"tertiary_link", 1.24f}, {"unclassified", 1.15f}, {"road", 1.15f},
        {"residential", 1.45f}, {"living_street", 1.55f}, {"service", 1.5f},       {"track", 1.6f},
    };
    EXPECT_EQ(ev.name, "ev-default");
    EXPECT_EQ(ev.speed_table, speeds);
    EXPECT_EQ(ev.road_class_factors, factors);
    // The top speed follows the highest speed in the table, here motorway at 120.
    EXPECT_EQ(ev.max_speed_kmh, 120.0f);
    EXPECT_EQ(ev.time_weight, 4.5f);
    EXPECT_FALSE(ev.speed_cap_kmh.has_value());
    EXPECT_TRUE(ev.toll_avoidance.empty());
    EXPECT_EQ(ev.energy_scale, 1.0);
    EXPECT_EQ(ev.uphill_scale, 1.0);
    EXPECT_EQ(ev.downhill_scale, 1.0);
    EXPECT_EQ(ev.forecast_drive_speed_factor, 0.88f);
    EXPECT_EQ(ev.forecast_intersection_delay_s, 3.0f);
    EXPECT_EQ(ev.forecast_intersection_min_out_degree, 3u);
    EXPECT_EQ(ev.vehicle_mass_kg, 1750.0f);
    EXPECT_EQ(ev.battery_capacity_kwh, 64.0f);
    EXPECT_EQ(ev.base_consumption_wh_per_km, 165.0f);
    EXPECT_EQ(ev.regen_efficiency, 0.7f);
    EXPECT_EQ(ev.motor_efficiency, 0.92f);
    EXPECT_EQ(ev.aero_factor, 0.55f);
    // clone must give a profile equal to the original field by field.
    EXPECT_EQ(ev.clone(), ev);
}

// Traced: motorway at 140 raises the top speed to 140, and a new class at 15 leaves it at 120. A
// NaN motorway is stored but skipped, so trunk's 100 becomes the top. With every built-in class at
// 20 the top speed is still 30, a floor it does not fall below.
TEST(NamedProfiles, ConfiguredSpeedsOverlayTheTableAndSetTheTopSpeed) {
    struct Case {
        const char* what;
        std::map<std::string, float> speeds;
        float top_speed;
    } cases[] = {
        {"faster motorway", {{"motorway", 140}}, 140},
        {"new slow class", {{"track", 15}}, 120},
        {"a speed that is not a number is passed over", {{"motorway", kNaN}}, 100},
        {"everything slow",
         {{"motorway", 20}, {"motorway_link", 20}, {"trunk", 20}, {"trunk_link", 20}, {"primary", 20},
          {"primary_link", 20}, {"secondary", 20}, {"secondary_link", 20}, {"tertiary", 20}, {"tertiary_link", 20},
          {"unclassified", 20}, {"residential", 20}, {"service", 20}, {"living_street", 20}},
         30},
    };
    for (const auto& c : cases) {
        EvConfig cfg;
        cfg.speed_table = c.speeds;
        const EvProfile ev = EvProfile::from_config(cfg);
        EXPECT_EQ(ev.max_speed_kmh, c.top_speed) << c.what;
        for (const auto& [road_class, speed] : c.speeds) {
            ASSERT_TRUE(ev.speed_table.contains(road_class)) << c.what;
            const float stored = ev.speed_table.at(road_class);
            // NaN never equals itself, so a stored NaN is accepted only when the configured speed
            // was NaN.
            EXPECT_TRUE(stored == speed || (std::isnan(stored) && std::isnan(speed))) << c.what << " " << road_class;
        }
    }
}

// Configured factors below one, and NaN, become 1.0, while larger ones stay. Unlisted classes keep
// their built-in factor, and the new class path takes the 16 built-in entries to 17.
TEST(NamedProfiles, ConfiguredClassFactorsAreRaisedToOne) {
    EvConfig cfg;
    cfg.road_class_factors = {{"primary", 0.8f}, {"path", 2.0f}, {"service", kNaN}, {"residential", 1.3f}};
    const EvProfile ev = EvProfile::from_config(cfg);
    EXPECT_EQ(ev.road_class_factors.at("primary"), 1.0f);
    EXPECT_EQ(ev.road_class_factors.at("path"), 2.0f);
    EXPECT_EQ(ev.road_class_factors.at("service"), 1.0f);
    EXPECT_EQ(ev.road_class_factors.at("residential"), 1.3f);
    EXPECT_EQ(ev.road_class_factors.at("secondary"), 1.12f);
    EXPECT_EQ(ev.road_class_factors.size(), 17u);
}

// Per case: the drive speed factor is held within 0.3..1.0, the delay is raised to at least zero,
// and the out-degree to at least 2. The time weight is taken as given, even zero or negative.
// Absent values give 0.88, 3 s, 3 and 4.5.
TEST(NamedProfiles, ForecastValuesAreClampedAndTimeWeightIsNot) {
    struct Case {
        std::optional<float> speed_factor;
        std::optional<float> delay;
        std::optional<uint32_t> out_degree;
        std::optional<float> time_weight;
        float want_speed_factor;
        float want_delay;
        uint32_t want_out_degree;
        float want_time_weight;
    } cases[] = {
        {0.1f, -2.0f, 1u, 0.0f, 0.3f, 0.0f, 2u, 0.0f},
        {1.5f, 4.0f, 5u, -1.0f, 1.0f, 4.0f, 5u, -1.0f},
        {0.5f, 0.0f, 2u, 12.0f, 0.5f, 0.0f, 2u, 12.0f},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.88f, 3.0f, 3u, 4.5f},
    };
    for (const auto& c : cases) {
        EvConfig cfg;
        cfg.forecast_drive_speed_factor = c.speed_factor;
        cfg.forecast_intersection_delay_s = c.delay;
        cfg.forecast_intersection_min_out_degree = c.out_degree;
        cfg.time_weight = c.time_weight;
        const EvProfile ev = EvProfile::from_config(cfg);
        EXPECT_EQ(ev.forecast_drive_speed_factor, c.want_speed_factor);
        EXPECT_EQ(ev.forecast_intersection_delay_s, c.want_delay);
        EXPECT_EQ(ev.forecast_intersection_min_out_degree, c.want_out_degree);
        EXPECT_EQ(ev.time_weight, c.want_time_weight);
    }
}

// Traced: 180 Wh/km becomes 149.94, which is 180 × 0.833, while 100 is left as it is. Regeneration
// gains 0.05 up to a ceiling of 1.0, so 0.98 gives 1.0. The top speed comes from the configured
// table as in from_config.
TEST(NamedProfiles, EfficientProfileLowersConsumptionAndRaisesRegeneration) {
    struct Case {
        float base;
        float regen;
        float want_base;
        float want_regen;
    } cases[] = {
        {180.0f, 0.65f, 149.94f, 0.7f},
        {100.0f, 0.65f, 100.0f, 0.7f},
        {180.0f, 0.98f, 149.94f, 1.0f},
    };
    for (const auto& c : cases) {
        EvConfig cfg;
        cfg.base_consumption_wh_per_km = c.base;
        cfg.regen_efficiency = c.regen;
        cfg.speed_table = {{"motorway", 135}};
        EvProfile efficient = EvProfile::from_config_efficient(cfg);
        EXPECT_EQ(efficient.name, "ev-efficient");
        EXPECT_EQ(efficient.base_consumption_wh_per_km, c.want_base) << c.base;
        EXPECT_EQ(efficient.regen_efficiency, c.want_regen) << c.regen;
        EXPECT_EQ(efficient.max_speed_kmh, 135.0f);

        // Undoing the three known differences must leave exactly from_config's profile, so any
        // other divergence fails here.
        efficient.name = "ev-default";
        efficient.base_consumption_wh_per_km = c.base;
        efficient.regen_efficiency = c.regen;
        EXPECT_EQ(efficient, EvProfile::from_config(cfg)) << "no other field differs";
    }
}

// The config reaches only the EV names, as the base consumption of 150 shows, and known names
// leave the warn-level capture empty.
TEST(ProfileByName, KnownNamesSelectTheirProfileSilently) {
    EvConfig cfg;
    cfg.base_consumption_wh_per_km = 150.0f;
    CapturedLog log("warn");
    EXPECT_EQ(RoutingProfile::by_name_with_config("car-fast", cfg), RoutingProfile(CarProfile::car_fast()));
    EXPECT_EQ(RoutingProfile::by_name_with_config("car-short", cfg), RoutingProfile(CarProfile::car_short()));
    EXPECT_EQ(RoutingProfile::by_name_with_config("ev-default", cfg), RoutingProfile(EvProfile::from_config(cfg)));
    EXPECT_EQ(RoutingProfile::by_name_with_config("ev-efficient", cfg),
              RoutingProfile(EvProfile::from_config_efficient(cfg)));
    EXPECT_EQ(RoutingProfile::by_name_with_config("ev-default", cfg).ev()->base_consumption_wh_per_km, 150.0f);
    EXPECT_EQ(log.text(), "");
}

// Names match exactly: changed case, an underscore, an inner or trailing space and the empty name
// all miss. Each one gives car_fast and a single warning quoting the name as given.
TEST(ProfileByName, UnknownNameWarnsOnceAndFallsBackToCarFast) {
    for (const char* name : {"Car-Fast", "car_fast", "", "ev default", "car-fast "}) {
        CapturedLog log("warn");
        const RoutingProfile profile = RoutingProfile::by_name_with_config(name, EvConfig{});
        EXPECT_EQ(profile, RoutingProfile(CarProfile::car_fast())) << name;
        EXPECT_EQ(log.text(),
                  std::string(" WARN tarvel_routing::profile: Unknown profile '") + name + "', falling back to car-fast\n")
            << name;
    }
}

// Avoid entries are upper-cased and set to true, then allow entries are set to false, so allow
// wins. allow_all clears the map whatever the lists hold. Absent lists leave the map untouched,
// lower-case keys included, and an empty allow list changes nothing; car and EV profiles behave
// alike.
TEST(TollOverrides, AvoidThenAllowUpperCased) {
    struct Case {
        const char* what;
        TollMap before;
        std::optional<std::vector<std::string>> avoid;
        std::optional<std::vector<std::string>> allow;
        bool allow_all;
        TollMap after;
    } cases[] = {
        {"allow wins over avoid", {}, std::vector<std::string>{"at", "ch"}, std::vector<std::string>{"CH"}, false,
         {{"AT", true}, {"CH", false}}},
        {"allow-all empties everything", {{"DE", true}}, std::vector<std::string>{"at"},
         std::vector<std::string>{"ch"}, true, {}},
        {"no lists keep the map", {{"DE", true}, {"it", false}}, std::nullopt, std::nullopt, false,
         {{"DE", true}, {"it", false}}},
        {"later entries replace earlier ones", {{"AT", false}}, std::vector<std::string>{"At", "fr"},
         std::vector<std::string>{}, false, {{"AT", true}, {"FR", true}}},
        {"full upper-casing", {}, std::vector<std::string>{"straße"}, std::nullopt, false, {{"STRASSE", true}}},
    };
    for (const auto& c : cases) {
        CarProfile car = CarProfile::car_fast();
        car.toll_avoidance = c.before;
        const RoutingProfile changed = RoutingProfile(car).with_toll_overrides(c.avoid, c.allow, c.allow_all);
        EXPECT_EQ(changed.toll_avoidance(), c.after) << c.what;
        // Putting the expected map into the copy and comparing whole profiles shows that no other
        // field changed.
        car.toll_avoidance = c.after;
        EXPECT_EQ(changed, RoutingProfile(car)) << c.what << ": other fields unchanged";

        EvProfile ev = EvProfile::from_config(EvConfig{});
        ev.toll_avoidance = c.before;
        const RoutingProfile changed_ev = RoutingProfile(ev).with_toll_overrides(c.avoid, c.allow, c.allow_all);
        ASSERT_TRUE(changed_ev.is_ev());
        EXPECT_EQ(changed_ev.ev()->toll_avoidance, c.after) << c.what;
    }
}

// Upper-casing uses the full Unicode mappings, so one letter may become two or three, and it
// applies no Turkish rules. Bytes that are not valid UTF-8, cut sequences and encoded surrogates
// pass through unchanged.
TEST(UnicodeUpperCase, FullMappingsWithoutLocaleRules) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"at", "AT"},
        {"De-1 x_y", "DE-1 X_Y"},
        {"ß", "SS"},                        // one letter becomes two
        {"ǆ", "Ǆ"},                         // digraph
        {"ǅ", "Ǆ"},                         // title case digraph
        {"ﬁ", "FI"},                        // ligature
        {"ŉ", "ʼN"},                        // letter with a preceding apostrophe
        {"ΐ", "\u0399\u0308\u0301"},        // one letter becomes three
        {"ᾳ", "ΑΙ"},                        // iota subscript becomes a capital iota
        {"i", "I"},                         // no Turkish dotted capital
        {"ı", "I"},                         // dotless i
        {"ÿ", "Ÿ"},                         // a capital outside its block
        {"ა", "Ა"},                         // Georgian
        {"\U00010428", "\U00010400"},       // four-byte Deseret letter
        {"ÀÉ", "ÀÉ"},                       // already upper case
        {"a\xFF" "b", "A\xFF" "B"},         // a byte that is not UTF-8 stays
        {"\xC3", "\xC3"},                   // a cut sequence stays
        {"\xED\xA0\x80x", "\xED\xA0\x80X"}, // an encoded surrogate stays
    };
    for (const auto& c : cases) EXPECT_EQ(to_unicode_upper(c.in), c.out) << c.in;
}
