/*
 * Tests the JSON writer's text for numbers, strings and containers, the `round_to` helper, and
 * reading typed kinds back from a `Value`. Most tests run a table of inputs against expected text.
 * `Object` output is checked to come out sorted by key bytes, while `Record` keeps insertion
 * order. `round_to` is checked for ties going away from zero in the argument's own width, for
 * limits and non-finite values passing through, and for throwing `out_of_range` on bad decimal
 * counts.
 */
#include "tarvel_routing/support/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace json = tarvel_routing::json;

namespace {

// Shared non-finite inputs; the writer tables expect each of them, in either sign, to print as
// null.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

}  // namespace

// A scalar has no layout, so compact and pretty text must match. Whole doubles gain ".0" and plain
// decimals run down to 1e-5. Exponent form begins at 1e-6 and at 1e16, so 9999999999999998.0 stays
// plain. Floats print the digits of their widened double, so 0.1f gives 0.10000000149011612.
// Integers of any width print without ".0".
TEST(JsonNumbers, DocumentLayout) {
    struct Case {
        json::Value value;
        std::string want;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {3600.0, "3600.0"},
        {47.3769, "47.3769"},
        {-12.5, "-12.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {-1.5e-5, "-0.000015"},
        {1e-6, "1e-6"},
        {2.5e-7, "2.5e-7"},
        {-2.5e-7, "-2.5e-7"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.2345e20, "1.2345e+20"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {0.1f, "0.10000000149011612"},
        {432.1f, "432.1000061035156"},
        {8.5417f, "8.54170036315918"},
        {11.1f, "11.100000381469727"},
        {not_a_number, "null"},
        {inf, "null"},
        {-inf, "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {0, "0"},
        {-1, "-1"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
        {uint32_t{4000000000u}, "4000000000"},
        {int16_t{-5}, "-5"},
        {true, "true"},
        {false, "false"},
        {nullptr, "null"},
        {json::Value(), "null"},
    };
    // Both writers are checked for every case.
    for (const auto& c : cases) {
        EXPECT_EQ(json::to_string(c.value), c.want);
        EXPECT_EQ(json::to_string_pretty(c.value), c.want);
    }
}

TEST(JsonStrings, EscapesOnlyQuotesBackslashAndControls) {
    struct Case {
        std::string text;
        std::string want;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
        {std::string("\x00\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
        {"a/b \x7f", "\"a/b \x7f\""},
        {"Z\xc3\xbcrich \xe2\x86\x92 \xf0\x9f\x9a\x97", "\"Z\xc3\xbcrich \xe2\x86\x92 \xf0\x9f\x9a\x97\""},
        {"bad \xff byte", "\"bad \xEF\xBF\xBD byte\""},
    };
    // Streaming the input text names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(json::to_string(json::Value(c.text)), c.want) << c.text;
    // Object keys go through the same escaping as string values.
    EXPECT_EQ(json::to_string(json::Object{{"k\"\n", 1}}), R"({"k\"\n":1})");
}

TEST(JsonObjects, GenericObjectSortsKeysByByte) {
    // The collection properties of the EV route document, inserted in their table order.
    json::Object props;
    // Keys are inserted out of order, so the iteration below can only match if the object orders
    // them itself.
    for (const char* key : {"profile", "cost_unit", "total_distance_km", "total_energy_kwh", "charge_stops",
                            "total_charge_time_min", "final_charge_kwh", "battery_capacity_kwh",
                            "initial_charge_kwh", "min_charge_kwh", "legs", "total_ascent_m", "total_descent_m",
                            "route_time_ms", "start", "end"})
        props[key] = 0;
    std::string keys;
    for (const auto& [key, value] : props) keys += key + " ";
    EXPECT_EQ(keys,
              "battery_capacity_kwh charge_stops cost_unit end final_charge_kwh initial_charge_kwh legs "
              "min_charge_kwh profile route_time_ms start total_ascent_m total_charge_time_min total_descent_m "
              "total_distance_km total_energy_kwh ");

    // Upper case, punctuation and non-ASCII sort by their bytes; a repeated key replaces.
    json::Object mixed{{"z", 1}, {"\xc3\xa9", 2}, {"b", 3}, {"B", 4}, {"_", 5}, {"marker-symbol", 6}, {"marker-color", 7}};
    // Assigning to an existing key replaces its value and keeps its sorted place. 'B' (0x42) and
    // '_' (0x5F) sort before 'b' (0x62). The two-byte key follows 'z' because its lead byte 0xC3
    // is above 0x7A.
    mixed["b"] = "again";
    EXPECT_EQ(json::to_string(mixed),
              "{\"B\":4,\"_\":5,\"b\":\"again\",\"marker-color\":7,\"marker-symbol\":6,\"z\":1,\"\xc3\xa9\":2}");
}

TEST(JsonObjects, RecordKeepsInsertionOrder) {
    json::Record record{{"total_nodes", 3}, {"total_edges", 2}};
    // `add` returns the record, so calls chain. The nested record keeps "2" ahead of "1", which
    // byte order would swap.
    record.add("avg_node_degree", 1.3333333333333333).add("degree_distribution", json::Record{{"2", 1}, {"1", 2}});
    EXPECT_EQ(json::to_string(record),
              R"({"total_nodes":3,"total_edges":2,"avg_node_degree":1.3333333333333333,"degree_distribution":{"2":1,"1":2}})");
}

TEST(JsonPretty, TwoSpaceLayoutWithEmptyContainers) {
    const json::Value doc = json::Object{
        {"type", "FeatureCollection"},
        {"features", json::Array{json::Object{
                         {"geometry", json::Object{{"type", "LineString"},
                                                   {"coordinates", json::Array{json::Array{8.5417, 47.3769},
                                                                               json::Array{8.5f, 47.0f, 432.1f}}}}},
                         {"properties", json::Object{}},
                     }}},
        {"empty", json::Array{}},
        {"record", json::Record{{"z", json::Array{json::Array{}, json::Record{}}}, {"a", nullptr}}},
    };
    // Indentation is two spaces per level with ": " after each key. Empty containers stay as [] or
    // {} on one line. Sorting and insertion order hold independently at each nesting level. The
    // float 432.1f prints its widened digits.
    EXPECT_EQ(json::to_string_pretty(doc),
              "{\n"
              "  \"empty\": [],\n"
              "  \"features\": [\n"
              "    {\n"
              "      \"geometry\": {\n"
              "        \"coordinates\": [\n"
              "          [\n"
              "            8.5417,\n"
              "            47.3769\n"
              "          ],\n"
              "          [\n"
              "            8.5,\n"
              "            47.0,\n"
              "            432.1000061035156\n"
              "          ]\n"
              "        ],\n"
              "        \"type\": \"LineString\"\n"
              "      },\n"
              "      \"properties\": {}\n"
              "    }\n"
              "  ],\n"
              "  \"record\": {\n"
              "    \"z\": [\n"
              "      [],\n"
              "      {}\n"
              "    ],\n"
              "    \"a\": null\n"
              "  },\n"
              "  \"type\": \"FeatureCollection\"\n"
              "}");
    // The compact form has no whitespace but the same element order.
    EXPECT_EQ(json::to_string(doc),
              R"({"empty":[],"features":[{"geometry":{"coordinates":[[8.5417,47.3769],[8.5,47.0,432.1000061035156]],)"
              R"("type":"LineString"},"properties":{}}],"record":{"z":[[],{}],"a":null},"type":"FeatureCollection"})");
    // Empty containers at the top level also stay on one line.
    EXPECT_EQ(json::to_string_pretty(json::Array{}), "[]");
    EXPECT_EQ(json::to_string_pretty(json::Object{}), "{}");
}

// Decimals select a power of ten. 1005.0 / 1000 is just below 1.005, so scaling yields
// 100.49999999999999, which rounds down to 1.0 rather than 1.01.
TEST(JsonRounding, HalfAwayFromZeroInOwnWidth) {
    struct Case {
        double value;
        int decimals;
        double want;
    } cases[] = {
        {12345.0 / 1000, 2, 12.35},  // 1234.5 goes away from zero
        {12344.9 / 1000, 2, 12.34},
        {1005.0 / 1000, 2, 1.0},  // 100.49999999999999 after scaling
        {2345.0 / 1000, 2, 2.35},
        {54.44, 1, 54.4},
        {60.0, 1, 60.0},
        {2.5, 0, 3.0},
        {-2.5, 0, -3.0},
        {0.5, 0, 1.0},
        {-0.04, 1, -0.0},
        {3599.5, 0, 3600.0},
    };
    for (const auto& c : cases) EXPECT_EQ(json::round_to(c.value, c.decimals), c.want) << c.value;
    // A negative value that rounds to zero keeps its sign in the text.
    EXPECT_EQ(json::to_string(json::round_to(-0.04, 1)), "-0.0");
    // NaN passes through rather than raising.
    EXPECT_TRUE(std::isnan(json::round_to(not_a_number, 1)));

    // 432.15f times 10 in 32 bits lands exactly on 4321.5 and goes up; in 64 bits it would stay below.
    EXPECT_EQ(json::round_to(432.15f, 1), 432.2f);
    EXPECT_EQ(json::to_string(json::round_to(432.15f, 1)), "432.20001220703125");
    // Widening first changes the result, as the float-width tie above shows.
    EXPECT_EQ(json::round_to(static_cast<double>(432.15f), 1), 432.1);
    // The tie rule is symmetric in sign.
    EXPECT_EQ(json::round_to(-432.15f, 1), -432.2f);

    // A negative count is rejected. For floats 10 decimals throws, while 9 is accepted in the
    // limit checks below.
    EXPECT_THROW(json::round_to(1.0, -1), std::out_of_range);
    EXPECT_THROW(json::round_to(1.0f, 10), std::out_of_range);
}

namespace {

// The smallest value whose product with `scale` leaves the width's range.
template <typename Float>
Float first_overflowing_product(Float scale) {
    // The search starts near the boundary and steps up one unit in the last place until the
    // product becomes infinite. Division rounds, so the starting point may sit a few steps below
    // the boundary.
    Float value = std::numeric_limits<Float>::max() / scale;
    while (std::isfinite(value * scale)) value = std::nextafter(value, std::numeric_limits<Float>::infinity());
    return value;
}

// Values whose scaled form overflows, or just does not, have no fraction: each is its own
// rounding, in either sign. Infinity and NaN pass through as before.
template <typename Float>
void expect_limits_round_to_themselves() {
    using Limits = std::numeric_limits<Float>;
    for (const int decimals : {0, 1, 2, 9}) {
        SCOPED_TRACE(decimals);
        std::vector<Float> values{Limits::max()};
        if (decimals > 0) {
            // The scale is computed in double and then narrowed to the tested width.
            const Float first = first_overflowing_product(static_cast<Float>(std::pow(10.0, decimals)));
            values.push_back(first);
            // The neighbour just below still scales to a finite value. At that size it has no
            // fraction, so either path must return the input.
            values.push_back(std::nextafter(first, Float{0}));
        }
        for (const Float value : values) {
            EXPECT_EQ(json::round_to(value, decimals), value) << value;
            EXPECT_EQ(json::round_to(-value, decimals), -value) << -value;
        }
        // Infinities and NaN come back unchanged at every decimal count.
        EXPECT_EQ(json::round_to(Limits::infinity(), decimals), Limits::infinity());
        EXPECT_EQ(json::round_to(-Limits::infinity(), decimals), -Limits::infinity());
        EXPECT_TRUE(std::isnan(json::round_to(Limits::quiet_NaN(), decimals)));
    }
}

}  // namespace

TEST(JsonRounding, FiniteValuesAtTheLimitsStayFinite) {
    {
        SCOPED_TRACE("64 bits");
        // The same limit checks run once per width, labelled so a failure names its width.
        expect_limits_round_to_themselves<double>();
    }
    {
        SCOPED_TRACE("32 bits");
        expect_limits_round_to_themselves<float>();
    }
    // Elevations of a damaged row, to 0.1 m in 32 bits, and their document text.
    struct Case {
        float value;
        const char* want;
    } cases[] = {
        {1e38f, "9.999999680285692e+37"},
        {-3e38f, "-3.0000000054977558e+38"},
    };
    // Large floats come back unchanged, and their text is the widened double's digits.
    for (const auto& c : cases) EXPECT_EQ(json::to_string(json::round_to(c.value, 1)), c.want) << c.value;

    // Ties and tiny values in 32 bits keep their rounding.
    EXPECT_EQ(json::round_to(2.5f, 0), 3.0f);
    EXPECT_EQ(json::round_to(-2.5f, 0), -3.0f);
    // 0.25f times 10 is exactly 2.5 in 32 bits, so the tie goes up to 0.3f.
    EXPECT_EQ(json::round_to(0.25f, 1), 0.3f);
    // The smallest negative subnormal rounds to zero and keeps its sign.
    EXPECT_EQ(json::to_string(json::round_to(-std::numeric_limits<float>::denorm_min(), 1)), "-0.0");
}

TEST(JsonValue, KindsAreReadBack) {
    json::Value v = json::Object{{"n", uint64_t{7}}, {"list", json::Array{1, "x"}}};
    // `get_if` yields a pointer to the held kind, or nullptr when the kind differs.
    ASSERT_NE(v.get_if<json::Object>(), nullptr);
    auto& object = *v.get_if<json::Object>();
    EXPECT_EQ(*object.at("n").get_if<uint64_t>(), 7u);
    EXPECT_EQ(object.at("list").get_if<json::Array>()->size(), 2u);
    // An unsigned value is not readable as signed, even when it would fit.
    EXPECT_EQ(object.at("n").get_if<int64_t>(), nullptr);
    // Access through `operator[]` and `get_if` edits the document in place, as the next check
    // shows.
    object["list"].get_if<json::Array>()->push_back(nullptr);
    EXPECT_EQ(json::to_string(v), R"({"list":[1,"x",null],"n":7})");
    EXPECT_TRUE(json::Value().is_null());
    // A float is stored as a double, so it is read back as one.
    EXPECT_EQ(*json::Value(0.25f).get_if<double>(), 0.25);
}
