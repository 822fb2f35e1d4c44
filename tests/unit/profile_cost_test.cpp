/*
 * Tests pin the travel-time cost of the car profiles and the routing cost and battery energy of
 * the EV profile. Each case is written once as an Edge and given to a profile in two forms: as a
 * database row through compute_cost or compute_energy, and as loose fields through the inline
 * entry points. Most checks require the two forms to agree bit for bit. The last tests check that
 * road_codes maps class and country codes to texts and back, and that an EdgeCostTable fed those
 * codes gives the same bits as the text form. They also cover toll avoidance by code and the
 * per-profile heuristic.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/road_codes.hpp"

using namespace tarvel_routing;
using database::EdgeData;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The default vehicle: 180 Wh/km, 2000 kg, motor 0.9, regeneration 0.65, aero 0.6, time weight 4.5.
EvProfile ev_default() { return EvProfile::from_config(EvConfig{}); }

// One edge described once and rendered both ways. A maxspeed of 0 stands for no posted limit:
// row() then leaves speed_limit_kmh as EdgeData has it, and the inline helpers pass has-limit
// false. Any other value, negative ones included, counts as a posted limit.
struct Edge {
    std::optional<std::string> highway;
    int16_t maxspeed;  // 0: none
    float length_m;
    std::optional<float> elev_from;
    std::optional<float> elev_to;
    bool toll;
    std::optional<std::string> country;

    // Optional arguments default to no elevations, an untolled edge and no country, so most cases
    // need only class, limit and length.
    Edge(std::optional<std::string> highway_, int16_t maxspeed_, float length, std::optional<float> from = std::nullopt,
         std::optional<float> to = std::nullopt, bool toll_ = false, std::optional<std::string> country_ = std::nullopt)
        : highway(std::move(highway_)), maxspeed(maxspeed_), length_m(length), elev_from(from), elev_to(to),
          toll(toll_), country(std::move(country_)) {}

    EdgeData row() const {
        EdgeData edge;
        edge.highway_type = highway;
        if (maxspeed != 0) edge.speed_limit_kmh = maxspeed;
        edge.distance_m = length_m;
        edge.from_elevation_m = elev_from;
        edge.to_elevation_m = elev_to;
        edge.is_toll = toll;
        edge.country_code = country;
        return edge;
    }
};

// The view borrows the Edge's own string, so it lives only as long as that Edge. The helpers below
// keep the Edge alive because they take it by reference for the whole call.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

float car_cost(const CarProfile& car, const Edge& e) {
    return car.compute_cost_inline(view(e.highway), e.maxspeed != 0, e.maxspeed, e.toll, view(e.country), e.length_m);
}

// A missing elevation is passed as 0 with its own validity flag false, so an edge with just one
// elevation can be expressed.
float ev_cost(const EvProfile& ev, const Edge& e) {
    return ev.compute_cost_inline(view(e.highway), e.maxspeed != 0, e.maxspeed, e.toll, view(e.country), e.length_m,
                                  e.elev_from.value_or(0.0f), e.elev_to.value_or(0.0f), e.elev_from.has_value(),
                                  e.elev_to.has_value());
}

// The energy entry point takes no toll or country arguments, so the battery model cannot be
// changed by toll avoidance.
float ev_energy(const EvProfile& ev, const Edge& e) {
    return ev.compute_energy_inline(view(e.highway), e.maxspeed != 0, e.maxspeed, e.length_m,
                                    e.elev_from.value_or(0.0f), e.elev_to.value_or(0.0f), e.elev_from.has_value(),
                                    e.elev_to.has_value());
}

// Compares the raw bits, so +0 and -0 differ and two NaNs match only with identical payloads.
// EXPECT_FLOAT_EQ would instead allow a few ULPs of slack.
bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

// Seconds come from length divided by speed in m/s. For example, primary 1000 m at 80 km/h gives
// 1000 / 22.22 = 45. A limit of 50 gives 72, but a limit of 100 still gives 45, so a posted limit
// can only slow the car below its class speed. Unclassified runs at 40 km/h (100 m in 9 s), the
// fallback is 30 km/h (12 s), and motorway 13 km at 130 km/h takes 360 s.
TEST(CarCost, TravelTimeByClassAndPostedLimit) {
    struct Case {
        const char* what;
        Edge edge;
        float seconds;
    } cases[] = {
        {"primary at 80", {"primary", 0, 1000}, 45},
        {"limit 50 is slower", {"primary", 50, 1000}, 72},
        {"limit 100 is faster than the table", {"primary", 100, 1000}, 45},
        {"no class counts as unclassified (40)", {std::nullopt, 0, 100}, 9},
        {"class outside the table drives at 30", {"track", 0, 100}, 12},
        {"motorway", {"motorway", 0, 13000}, 360},
    };
    const CarProfile car = CarProfile::car_fast();
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(car_cost(car, c.edge), c.seconds) << c.what;
        // The database-row form must give exactly the bits of the inline form for the same edge.
        EXPECT_TRUE(same_bits(car.compute_cost(c.edge.row()), car_cost(car, c.edge))) << c.what;
    }
}

// Multipliers scale the time: 45 × 1.5 = 67.5 and 9 × 2 = 18. Secondary, with no entry, keeps a
// factor of 1: 700 m at 70 km/h is 36 s.
TEST(CarCost, ClassMultiplierScalesTheTravelTime) {
    CarProfile car = CarProfile::car_fast();
    car.class_multipliers = {{"primary", 1.5f}, {"unclassified", 2.0f}};
    EXPECT_FLOAT_EQ(car_cost(car, {"primary", 0, 1000}), 67.5f);
    EXPECT_FLOAT_EQ(car_cost(car, {std::nullopt, 0, 100}), 18.0f);
    EXPECT_FLOAT_EQ(car_cost(car, {"secondary", 0, 700}), 36.0f);
}

// Car-short cost equals the length exactly whatever the class, limit or toll, including a length
// of 0.
TEST(CarCost, ShortestProfileCostsTheLength) {
    const CarProfile car = CarProfile::car_short();
    for (const Edge& e : {Edge{"motorway", 0, 1234.5f}, Edge{"service", 20, 10.0f}, Edge{std::nullopt, 0, 0.0f},
                          Edge{"residential", 30, 77.25f, std::nullopt, std::nullopt, true, "AT"}}) {
        EXPECT_EQ(car_cost(car, e), e.length_m);
        EXPECT_EQ(car.compute_cost(e.row()), e.length_m);
    }
}

// Only the row form can carry a limit of exactly 0, because the inline form reads 0 as no limit. A
// limit of 0 divides by zero, giving an impassable cost. A negative limit falls back to the class
// speed of 80 km/h, giving 45 s in both forms.
TEST(CarCost, ZeroAndNegativePostedLimits) {
    const CarProfile car = CarProfile::car_fast();
    Edge zero{"primary", 0, 1000};
    EdgeData row = zero.row();
    row.speed_limit_kmh = 0;
    EXPECT_TRUE(is_impassable(car.compute_cost(row))) << "a limit of 0 means an endless drive";
    row.speed_limit_kmh = -20;
    EXPECT_EQ(car.compute_cost(row), 45.0f) << "a negative limit is ignored instead of giving a negative cost";
    EXPECT_EQ(car_cost(car, {"primary", -20, 1000}), 45.0f);
}

// The search graph, the charge maps and the route figures all take an edge by this one rule. A
// row of 0 m posted at 0 km/h costs car-fast 0 / 0, a NaN: no cost an edge can be taken at.
TEST(CarCost, OnlyACostBelowTheImpassableMarkIsUsable) {
    EdgeData standing = Edge{"primary", 0, 0.0f}.row();
    standing.speed_limit_kmh = 0;
    const struct {
        float cost;
        bool usable;
    } cases[] = {
        {0.0f, true},
        {45.0f, true},
        {std::nextafter(kImpassableCost, 0.0f), true},
        {kImpassableCost, false},
        {kInf, false},
        {kNaN, false},
        {CarProfile::car_fast().compute_cost(standing), false},
    };
    // The list spans the whole boundary: 0, the largest float just below kImpassableCost, the mark
    // itself, infinity and NaN.
    for (const auto& c : cases) EXPECT_EQ(is_usable(c.cost), c.usable) << c.cost;
}

// A database row whose length no road can have is forbidden by every profile, before any floor or
// limit can turn it into a cheap edge; a length of 0, of either sign, is still a road (a connector).
TEST(DatabaseRowCost, LengthThatIsNotARoadsIsImpassable) {
    // The same three profiles are resolved by name, so the check covers the RoutingProfile
    // dispatch as well as each model.
    RoutingProfile profiles[] = {RoutingProfile::by_name_with_config("car-fast", EvConfig{}),
                                 RoutingProfile::by_name_with_config("car-short", EvConfig{}),
                                 RoutingProfile::by_name_with_config("ev-default", EvConfig{})};
    for (const RoutingProfile& profile : profiles) {
        // -kNaN is a NaN with its sign bit set. Both NaN signs, both infinities and any negative
        // length must be rejected.
        for (const float length : {kNaN, -kNaN, kInf, -kInf, -5000.0f, -0.001f}) {
            EXPECT_TRUE(is_impassable(profile.compute_cost(Edge{"primary", 0, length}.row())))
                << profile.name() << " " << length;
        }
        // Both signed zeros must give a cost that is neither impassable nor negative, so -0.0f is
        // not caught by the negative-length rule.
        for (const float zero_length : {0.0f, -0.0f}) {
            const float zero = profile.compute_cost(Edge{"primary", 0, zero_length}.row());
            EXPECT_FALSE(is_impassable(zero)) << profile.name() << " " << zero_length;
            EXPECT_GE(zero, 0.0f) << profile.name() << " " << zero_length;
        }
    }
}

// The expected top speeds are the fastest class speeds, 130 km/h and 30 km/h. With the slow table
// the expected 30 km/h lies above the motorway entry of 20, and the NaN primary entry does not
// poison the maximum.
TEST(CarCost, TopSpeedOfTheTable) {
    EXPECT_EQ(CarProfile::car_fast().max_speed_ms(), 130.0 / 3.6);
    EXPECT_EQ(CarProfile::car_short().max_speed_ms(), 30.0 / 3.6);
    CarProfile slow = CarProfile::car_fast();
    slow.speed_table = {{"motorway", 20.0f}, {"primary", kNaN}};
    EXPECT_EQ(slow.max_speed_ms(), 30.0 / 3.6);
}

// The toll map matches exact, case-sensitive codes. Only entries set to true avoid tolls, an entry
// set to false allows them, and a tolled edge without a country is never matched.
TEST(TollRule, AvoidedCountryMakesTolledEdgesImpassable) {
    struct Case {
        const char* what;
        bool toll;
        std::optional<std::string> country;
        bool impassable;
    } cases[] = {
        {"tolled in AT", true, "AT", true},
        {"tolled in DE", true, "DE", false},
        {"tolled without country", true, std::nullopt, false},
        {"not tolled in AT", false, "AT", false},
        {"lower-case code is another code", true, "at", false},
        {"allowed country", true, "CH", false},
    };
    CarProfile fast = CarProfile::car_fast();
    CarProfile shortest = CarProfile::car_short();
    EvProfile ev = ev_default();
    const TollMap tolls = {{"AT", true}, {"CH", false}};
    // All three profiles get the same map, so each case checks the fast car, the shortest car and
    // the EV, in both inline and row form.
    fast.toll_avoidance = shortest.toll_avoidance = ev.toll_avoidance = tolls;
    for (const auto& c : cases) {
        const Edge e{"motorway", 0, 1000, std::nullopt, std::nullopt, c.toll, c.country};
        EXPECT_EQ(is_impassable(car_cost(fast, e)), c.impassable) << c.what;
        EXPECT_EQ(is_impassable(car_cost(shortest, e)), c.impassable) << c.what;
        EXPECT_EQ(is_impassable(ev_cost(ev, e)), c.impassable) << c.what;
        EXPECT_EQ(is_impassable(RoutingProfile(ev).compute_cost(e.row())), c.impassable) << c.what;
        EXPECT_EQ(is_impassable(RoutingProfile(fast).compute_cost(e.row())), c.impassable) << c.what;
        if (c.impassable) {
            // For car-fast the impassable value is the largest finite float, not infinity.
            EXPECT_EQ(car_cost(fast, e), 3.4028235e38f);
        }
        // The flat 1000 m motorway needs 365.185 Wh whatever the toll rule, so the energy stays at
        // or above 365.
        EXPECT_GE(ev_energy(ev, e), 365.0f) << "the battery energy has no toll rule";
    }
}

// Energy = 180 Wh/km × km + climb + aero, where aero = L × v × 0.6v / 3600. On the flat motorway
// at 120 km/h (v = 33.33 m/s) that is 180 + 185.185. Cost adds 4.5 × L / v = 135 and multiplies by
// the class factor. A climb of 10 m adds 10 × 2000 × 9.81 / (0.9 × 3600) = 60.556. A 50 m descent
// at 30 km/h recovers 981000 × 0.65 / 3600 = 177.125, so energy is 14.449 and cost is (14.449 +
// 540) × 1.45 = 803.951. Falling 200 m drives the energy negative, where the floor of 0.1 takes
// over.
TEST(EvCost, WorkedNumbersOfTheDefaultVehicle) {
    struct Case {
        const char* what;
        Edge edge;
        float cost;
        float energy;
    } cases[] = {
        {"flat motorway", {"motorway", 0, 1000}, 500.185f, 365.185f},
        {"limit 130 is capped at the top speed 120", {"motorway", 130, 1000}, 500.185f, 365.185f},
        {"limit 80: routing keeps 120, the battery drives 80", {"motorway", 80, 1000}, 500.185f, 262.305f},
        {"climbing 10 m", {"motorway", 0, 1000, 100.0f, 110.0f}, 560.741f, 425.741f},
        {"residential descending 50 m", {"residential", 0, 1000, 250.0f, 200.0f}, 803.951f, 14.449f},
        {"descending 200 m hits the floor", {"residential", 0, 1000, 400.0f, 200.0f}, 33.457f, 0.1f},
        {"class outside the factor table", {"cycleway", 0, 1000}, 863.257f, 191.574f},
        {"no class counts as unclassified", {std::nullopt, 0, 1000}, 696.413f, 200.576f},
        {"one elevation missing counts as flat", {"motorway", 0, 1000, 100.0f, std::nullopt}, 500.185f, 365.185f},
    };
    const EvProfile ev = ev_default();
    for (const auto& c : cases) {
        EXPECT_NEAR(ev_cost(ev, c.edge), c.cost, 0.002f) << c.what;
        EXPECT_NEAR(ev_energy(ev, c.edge), c.energy, 0.002f) << c.what;
        // The row and inline costs are only held within a relative 1e-6 here, because the two
        // forms order the time term differently. The energies must match exactly.
        EXPECT_NEAR(ev.compute_cost(c.edge.row()), ev_cost(ev, c.edge), ev_cost(ev, c.edge) * 1e-6f) << c.what;
        EXPECT_TRUE(same_bits(ev.compute_energy(c.edge.row()), ev_energy(ev, c.edge))) << c.what;
    }
    // The floor is the exact float 0.1f, not a value near it.
    EXPECT_EQ(ev_energy(ev, {"residential", 0, 1000, 400.0f, 200.0f}), 0.1f);
}

// Every step rounds to 32 bits in the order the models are written, so the results are exact to
// the bit. Database rows weigh the duration, graph edges divide the weighted length by the speed:
// at 9.1 m on a motorway the two orders give different floats, and each entry point keeps its own.
TEST(EvCost, StepsRoundInTheirWrittenOrder) {
    const EvProfile ev = ev_default();
    const float mass = ev.vehicle_mass_kg, motor = ev.motor_efficiency, regen = ev.regen_efficiency;
    const float base_per_km = ev.base_consumption_wh_per_km, aero_factor = ev.aero_factor, weight = ev.time_weight;
    // The elevation term is 0 unless both elevations are present. A climb divides by the motor
    // efficiency, while a descent multiplies by the regeneration efficiency and comes out
    // negative.
    const auto elevation_term = [&](const Edge& e) {
        if (!e.elev_from || !e.elev_to) return 0.0f;
        const float dh = *e.elev_to - *e.elev_from;
        const float energy = dh * (mass * 9.81f);
        return dh > 0.0f ? energy / (motor * 3600.0f) : energy * regen / 3600.0f;
    };
    // For routing, a posted limit can only raise the class speed (fmax) before the cap at
    // max_speed_kmh. The time term is weight × (L / v) for rows and (L × weight) / v for graph
    // edges. The factor multiplies the whole sum before the 0.1 floor.
    const auto expected_cost = [&](const Edge& e, float class_speed, float factor, bool database_row) {
        const float base = base_per_km * (e.length_m / 1000.0f);
        float speed = e.maxspeed != 0 ? std::fmax(static_cast<float>(e.maxspeed), class_speed) : class_speed;
        speed = std::fmin(speed, ev.max_speed_kmh);
        const float v = speed / 3.6f;
        const float aero = e.length_m * (v * (aero_factor * v)) / 3600.0f;
        const float time = database_row ? weight * (e.length_m / v) : (e.length_m * weight) / v;
        const float sum = ((base + elevation_term(e)) + aero) + time;
        return std::fmax(sum * factor, 0.1f);
    };
    // For the battery, a posted limit can only lower the class speed (fmin). The model has no time
    // term and no class factor, and it applies the same 0.1 floor.
    const auto expected_energy = [&](const Edge& e, float class_speed) {
        const float speed = e.maxspeed != 0 ? std::fmin(static_cast<float>(e.maxspeed), class_speed) : class_speed;
        const float v = speed / 3.6f;
        const float aero = e.length_m * (v * (aero_factor * v)) / 3600.0f;
        return std::fmax(((e.length_m / 1000.0f) * base_per_km + elevation_term(e)) + aero, 0.1f);
    };
    struct Case {
        Edge edge;
        float class_speed;
        float factor;
    } cases[] = {
        {{"motorway", 0, 9.1f}, 120.0f, 1.0f},
        {{"motorway", 0, 1000.0f, 100.0f, 110.0f}, 120.0f, 1.0f},
        {{"secondary", 50, 333.3f, 210.0f, 187.25f}, 70.0f, 1.12f},
        {{"residential", 0, 777.7f, 12.5f, 13.75f}, 30.0f, 1.45f},
        {{"tertiary", 90, 1234.5f}, 60.0f, 1.22f},
    };
    for (const auto& c : cases) {
        const std::string what = c.edge.highway.value_or("-") + " " + std::to_string(c.edge.length_m);
        EXPECT_TRUE(same_bits(ev.compute_cost(c.edge.row()), expected_cost(c.edge, c.class_speed, c.factor, true)))
            << what;
        EXPECT_TRUE(same_bits(ev_cost(ev, c.edge), expected_cost(c.edge, c.class_speed, c.factor, false))) << what;
        EXPECT_TRUE(same_bits(ev_energy(ev, c.edge), expected_energy(c.edge, c.class_speed))) << what;
        EXPECT_TRUE(same_bits(ev.compute_energy(c.edge.row()), expected_energy(c.edge, c.class_speed))) << what;
    }
    const Edge short_motorway{"motorway", 0, 9.1f};
    // The 9.1 m motorway shows the two time-term orders giving different floats, so neither entry
    // point may be rewritten into the other's order.
    EXPECT_FALSE(same_bits(ev.compute_cost(short_motorway.row()), ev_cost(ev, short_motorway)));
}

TEST(EvCost, CostFloorAndTimeWeight) {
    // A weight of 0 or below drops the time term, so the cost equals the energy (factor 1 on
    // motorway). Negative weights do not subtract time.
    for (float weight : {0.0f, -3.0f}) {
        EvConfig cfg;
        cfg.time_weight = weight;
        const EvProfile ev = EvProfile::from_config(cfg);
        const Edge flat{"motorway", 0, 1000};
        EXPECT_EQ(ev_cost(ev, flat), ev_energy(ev, flat)) << "no time term with weight " << weight;
        EXPECT_EQ(ev.compute_cost(flat.row()), ev_energy(ev, flat));
        EXPECT_EQ(ev_cost(ev, {"residential", 0, 1000, 400.0f, 200.0f}), 0.1f) << "routing cost floor";
    }
}

TEST(EvCost, ClassFactors) {
    EvConfig cfg;
    // Factors from the config are taken as given. A factor below 1 written straight into the
    // profile still reads as 1.0, and lookups are case-sensitive, so "Motorway" gets the 1.18 of
    // an unknown class, like cycleway.
    cfg.road_class_factors = {{"path", 2.0f}};
    EvProfile ev = EvProfile::from_config(cfg);
    ev.road_class_factors["gravel"] = 0.5f;  // set on the profile directly, still read as at least 1.0
    struct Case {
        std::optional<std::string_view> road_class;
        float factor;
    } cases[] = {
        {"motorway", 1.0f}, {"residential", 1.45f}, {"cycleway", 1.18f}, {std::nullopt, 1.15f},
        {"path", 2.0f},     {"gravel", 1.0f},       {"Motorway", 1.18f},
    };
    for (const auto& c : cases) EXPECT_EQ(ev.road_class_factor(c.road_class), c.factor) << c.road_class.value_or("-");
}

// A NaN class speed is skipped by fmin and fmax. Without a limit, fmin(NaN, 120) gives the top
// speed. With a limit of 80, fmax and fmin both return 80. The 1.6 is track's class factor,
// removed by comparing against classes with factor 1.0.
TEST(EvCost, MinAndMaxPassOverNotANumber) {
    EvConfig cfg;
    cfg.speed_table = {{"track", kNaN}};
    const EvProfile ev = EvProfile::from_config(cfg);
    // Without a limit the class speed NaN gives way to the top speed (120), as on a motorway.
    EXPECT_EQ(ev_cost(ev, {"track", 0, 1000}), ev_cost(ev, {"motorway", 0, 1000}) * 1.6f);
    // With a limit the limit wins in both models (motorway_link: 80 km/h, factor 1.0).
    EXPECT_EQ(ev_cost(ev, {"track", 80, 1000}), ev_cost(ev, {"motorway_link", 0, 1000}) * 1.6f);
    EXPECT_EQ(ev_energy(ev, {"track", 80, 1000}), ev_energy(ev, {"motorway", 80, 1000}));

    CarProfile car = CarProfile::car_fast();
    car.speed_table["track"] = kNaN;
    // The car skips the NaN speed too, and uses the limit of 50 for 72 s.
    EXPECT_EQ(car_cost(car, {"track", 50, 1000}), 72.0f);
}

// The inline min and max return what the library's do, bit for bit, signed zeros and every kind
// of NaN included.
TEST(CostArithmetic, MinAndMaxEqualTheLibraryBitForBit) {
    // The grid includes signed zeros, the smallest subnormal, the largest float, both infinities,
    // quiet NaNs of both signs and a signaling NaN. Every ordered pair is compared.
    const float values[] = {0.0f,  -0.0f, 1.0f, -1.0f, 1e-45f, std::numeric_limits<float>::max(), kInf, -kInf,
                            kNaN, -kNaN, std::numeric_limits<float>::signaling_NaN()};
    for (const float a : values)
        for (const float b : values) {
            EXPECT_EQ(std::bit_cast<uint32_t>(profile_detail::fmin(a, b)), std::bit_cast<uint32_t>(std::fmin(a, b)))
                << a << " " << b;
            EXPECT_EQ(std::bit_cast<uint32_t>(profile_detail::fmax(a, b)), std::bit_cast<uint32_t>(std::fmax(a, b)))
                << a << " " << b;
        }
}

// A class speed of 0 makes L × weight / 0 infinite. The result is exactly infinity rather than the
// largest finite float, and it still counts as impassable.
TEST(EvCost, ZeroSpeedMakesTheTimeTermEndless) {
    EvConfig cfg;
    cfg.speed_table = {{"service", 0.0f}};
    const EvProfile ev = EvProfile::from_config(cfg);
    EXPECT_TRUE(is_impassable(ev_cost(ev, {"service", 0, 100})));
    EXPECT_EQ(ev_cost(ev, {"service", 0, 100}), kInf);
}

// The speed cap works like a posted limit in the battery model only, and a cap of 0 turns it off.
// The scales act only on energy. energy_scale 2 doubles 365.185 to 730.37. uphill_scale 2 doubles
// the 60.556 climb to give 486.296. downhill_scale 0.5 halves the 177.125 recovery, giving 180 −
// 88.56 + 11.57 = 103.012.
TEST(EvEnergy, SpeedCapAndScales) {
    EvProfile ev = ev_default();
    ev.speed_cap_kmh = 80.0f;
    EXPECT_EQ(ev_energy(ev, {"motorway", 0, 1000}), ev_energy(ev_default(), {"motorway", 80, 1000}));
    EXPECT_EQ(ev.compute_energy(Edge{"motorway", 0, 1000}.row()), ev_energy(ev, {"motorway", 0, 1000}));
    EXPECT_EQ(ev_cost(ev, {"motorway", 0, 1000}), ev_cost(ev_default(), {"motorway", 0, 1000}))
        << "the cap is the battery model's only";
    ev.speed_cap_kmh = 0.0f;
    EXPECT_EQ(ev_energy(ev, {"motorway", 0, 1000}), ev_energy(ev_default(), {"motorway", 0, 1000}));

    ev = ev_default();
    ev.energy_scale = 2.0;
    EXPECT_NEAR(ev_energy(ev, {"motorway", 0, 1000}), 730.37f, 0.01f);
    ev = ev_default();
    ev.uphill_scale = 2.0;
    ev.downhill_scale = 0.5;
    EXPECT_NEAR(ev_energy(ev, {"motorway", 0, 1000, 100.0f, 110.0f}), 486.296f, 0.002f);
    EXPECT_NEAR(ev_energy(ev, {"residential", 0, 1000, 250.0f, 200.0f}), 103.012f, 0.002f);
    EXPECT_EQ(ev.compute_energy(Edge{"residential", 0, 1000, 250.0f, 200.0f}.row()),
              ev_energy(ev, {"residential", 0, 1000, 250.0f, 200.0f}));
    EXPECT_EQ(ev_cost(ev, {"motorway", 0, 1000, 100.0f, 110.0f}),
              ev_cost(ev_default(), {"motorway", 0, 1000, 100.0f, 110.0f}))
        << "the routing cost ignores the scales";
}

// Class codes with a name run from 0 to 13 and country codes from 1 to 46. Code 0 is no country,
// and any code past the table decodes to nothing.
TEST(RoadCodes, FileCodesDecodeToTheirTexts) {
    EXPECT_EQ(road_codes::road_class_name(0), "motorway");
    EXPECT_EQ(road_codes::road_class_name(10), "unclassified");
    EXPECT_EQ(road_codes::road_class_name(13), "living_street");
    EXPECT_EQ(road_codes::road_class_name(14), std::nullopt);
    EXPECT_EQ(road_codes::road_class_name(255), std::nullopt);
    EXPECT_EQ(road_codes::country_name(0), std::nullopt);
    EXPECT_EQ(road_codes::country_name(1), "AT");
    EXPECT_EQ(road_codes::country_name(5), "DE");
    EXPECT_EQ(road_codes::country_name(34), "XK");
    EXPECT_EQ(road_codes::country_name(46), "TR");
    EXPECT_EQ(road_codes::country_name(47), std::nullopt);
    // Every one of the 256 byte values that decodes to a name must encode back to the same code.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<uint8_t>(code);
        if (const auto name = road_codes::road_class_name(c)) {
            EXPECT_EQ(road_codes::road_class_code(*name), c);
        }
        if (const auto name = road_codes::country_name(c)) {
            EXPECT_EQ(road_codes::country_code(*name), c);
        }
    }
    // Text lookups are exact: a class without a code, a lower-case country and the empty text all
    // give nothing.
    EXPECT_EQ(road_codes::road_class_code("track"), std::nullopt);
    EXPECT_EQ(road_codes::country_code("at"), std::nullopt);
    EXPECT_EQ(road_codes::country_code(""), std::nullopt);
}

TEST(EdgeCostTable, CodeFormEqualsTextFormBitForBit) {
    // The profiles include odd variants with NaN and zero class speeds, a factor below 1, a NaN
    // factor, a speed cap, energy scales and a changed time weight, so the table's handling of
    // edge values is compared too.
    std::vector<RoutingProfile> profiles = {CarProfile::car_fast(), CarProfile::car_short(), ev_default(),
                                            EvProfile::from_config_efficient(EvConfig{})};
    CarProfile odd_car = CarProfile::car_fast();
    odd_car.speed_table = {{"motorway", 100.0f}, {"service", kNaN}, {"residential", 0.0f}};
    odd_car.class_multipliers = {{"residential", 1.5f}, {"primary", 0.9f}, {"unclassified", 3.0f}};
    profiles.emplace_back(odd_car);
    EvConfig cfg;
    cfg.speed_table = {{"motorway", 140.0f}, {"residential", 0.0f}, {"service", kNaN}, {"track", 15.0f}};
    cfg.road_class_factors = {{"primary", 0.5f}, {"living_street", kNaN}, {"unclassified", 1.7f}};
    cfg.time_weight = 3.0f;
    EvProfile odd_ev = EvProfile::from_config(cfg);
    odd_ev.speed_cap_kmh = 60.0f;
    odd_ev.energy_scale = 1.3;
    odd_ev.uphill_scale = 0.7;
    odd_ev.downhill_scale = 1.1;
    profiles.emplace_back(odd_ev);
    for (RoutingProfile& profile : profiles)
        profile.toll_avoidance() = {{"AT", true}, {"DE", true}, {"CH", false}, {"at", true}, {"ZZ", true}};

    std::vector<int> class_codes, country_codes;
    // Class codes 14, 15 and 255, and country codes 47 and 255, have no name. They are compared
    // against text that is absent.
    for (int code = 0; code <= 15; ++code) class_codes.push_back(code);
    class_codes.push_back(255);
    for (int code = 0; code <= 47; ++code) country_codes.push_back(code);
    country_codes.push_back(255);
    const int16_t maxspeeds[] = {0, 30, 50, 80, 130, 255};
    const float lengths[] = {0.0f, 12.5f, 1000.0f, 6553.5f};
    struct Elevation {
        float from, to;
        bool valid;
    } elevations[] = {{0, 0, false}, {120.5f, 180.0f, true}, {300.0f, 100.0f, true}, {50.0f, 60.0f, false}};

    // Mismatches are collected and reported once, keeping a failure in this large cross product to
    // one message.
    std::vector<std::string> mismatches;
    for (const RoutingProfile& profile : profiles) {
        const EdgeCostTable table(profile);
        for (int class_code : class_codes) {
            const auto highway = road_codes::road_class_name(static_cast<uint8_t>(class_code));
            for (int country_code : country_codes) {
                const auto country = road_codes::country_name(static_cast<uint8_t>(country_code));
                for (bool toll : {false, true})
                    for (int16_t maxspeed : maxspeeds)
                        for (float length : lengths)
                            for (const Elevation& el : elevations) {
                                const bool has_max = maxspeed != 0;
                                const auto cc = static_cast<uint8_t>(class_code);
                                const auto kc = static_cast<uint8_t>(country_code);
                                const float by_code =
                                    table.cost(cc, has_max, maxspeed, toll, kc, length, el.from, el.to, el.valid,
                                               el.valid);
                                float by_text = 0.0f;
                                // A profile either has an EV model, whose cost and energy are both
                                // compared, or a car model, whose cost alone is compared.
                                if (const EvProfile* ev = profile.ev()) {
                                    by_text = ev->compute_cost_inline(highway, has_max, maxspeed, toll, country,
                                                                      length, el.from, el.to, el.valid, el.valid);
                                    const float energy_by_code =
                                        table.ev()->energy(cc, has_max, maxspeed, length, el.from, el.to, el.valid,
                                                           el.valid);
                                    const float energy_by_text = ev->compute_energy_inline(
                                        highway, has_max, maxspeed, length, el.from, el.to, el.valid, el.valid);
                                    if (!same_bits(energy_by_code, energy_by_text))
                                        mismatches.push_back(profile.name() + " energy class " +
                                                             std::to_string(class_code));
                                } else {
                                    by_text = profile.car()->compute_cost_inline(highway, has_max, maxspeed, toll,
                                                                                 country, length);
                                }
                                if (!same_bits(by_code, by_text)) {
                                    std::ostringstream what;
                                    what << profile.name() << " class " << class_code << " country " << country_code
                                         << " toll " << toll << " maxspeed " << maxspeed << " length " << length
                                         << ": " << by_code << " vs " << by_text;
                                    mismatches.push_back(what.str());
                                }
                            }
            }
        }
    }
    // gtest evaluates the streamed message, and so front(), only when the expectation fails, which
    // means the list is not empty.
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches, first: " << mismatches.front();
}

// Class code 4 drives 1000 m in 45 s, the 80 km/h case. Country codes 1 and 46 are avoided, code 3
// is not. Code 0 (no country) and code 200 (no name) never match, even on tolled edges.
TEST(EdgeCostTable, TollCountriesByCode) {
    RoutingProfile profile = CarProfile::car_fast();
    profile.toll_avoidance() = {{"AT", true}, {"TR", true}, {"CH", false}};
    const EdgeCostTable table(profile);
    const auto cost = [&](uint8_t country, bool toll) {
        return table.cost(4, false, 0, toll, country, 1000.0f, 0, 0, false, false);
    };
    EXPECT_TRUE(is_impassable(cost(1, true)));
    EXPECT_TRUE(is_impassable(cost(46, true)));
    EXPECT_EQ(cost(3, true), 45.0f);
    EXPECT_EQ(cost(1, false), 45.0f);
    EXPECT_EQ(cost(0, true), 45.0f);
    EXPECT_EQ(cost(200, true), 45.0f);
}

TEST(EdgeCostTable, HeuristicPerProfile) {
    // Car-short's heuristic is the distance itself, and car-fast's is distance divided by its 130
    // km/h top speed in m/s.
    EXPECT_EQ(EdgeCostTable(CarProfile::car_short()).heuristic(1234.5), 1234.5);
    EXPECT_EQ(EdgeCostTable(CarProfile::car_fast()).heuristic(1300.0), 1300.0 / (130.0 / 3.6));
    // (180 × 0.08) × 1000 ÷ 1000 + 1000 × 4.5 ÷ (120 ÷ 3.6) = 14.4 + 135
    EXPECT_NEAR(EdgeCostTable(ev_default()).heuristic(1000.0), 149.4, 1e-9);
    // A zero distance gives a zero heuristic, with no constant term.
    EXPECT_EQ(EdgeCostTable(ev_default()).heuristic(0.0), 0.0);
}
