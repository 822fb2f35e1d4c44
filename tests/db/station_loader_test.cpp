/*
 * Tests of charging::load_charging_stations against a live database: that it maps each column as
 * stored, filters by box and minimum power, reads impossible powers as absent, logs counts, sends
 * the exact SQL text, and reports failures as error chains. Most tests first fill the table
 * through the fixture's insert_stations. They then call the fixture's load, which turns an error
 * into an exception. Tests that inspect errors call the loader directly and compare chain_of its
 * result. The parameterised suite at the end breaks one column after the insert and expects that
 * column's error alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/captured_output.hpp"
#include "support/db_harness.hpp"
#include "support/error_chain.hpp"
#include "support/sent_statements.hpp"
#include "tarvel_routing/charging.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;
using charging::ChargingStation;
using database::BoundingBox;
using test_support::Chain;
using test_support::chain_of;

namespace {

// Station 2 sits exactly on the (8.5, 47.3) corner and must still count as inside; station 6 at
// latitude 47.4001 lies just past max_lat 47.4 and must not.
constexpr BoundingBox kBox{.min_lon = 8.5, .min_lat = 47.3, .max_lon = 8.6, .max_lat = 47.4};

// Renders an absent value as "-", so a compared string tells an absent value from one that is
// present.
template <typename T>
std::string text(const std::optional<T>& value) {
    return value ? format("{}", *value) : "-";
}

// Every field, so that a mapping from the wrong column shows.
std::string describe(const ChargingStation& s) {
    return format("{} {} {},{} power={} operator={} network={} plugs={} ac={} dc={}", s.id, s.source, s.lat, s.lon,
                  text(s.power_kw), text(s.operator_), text(s.network), text(s.plug_types), s.is_fast_ac,
                  s.is_fast_dc);
}

// Keeps the returned order, so a comparison checks the ORDER BY as well as which stations came
// back.
std::vector<int64_t> ids(const std::vector<ChargingStation>& stations) {
    std::vector<int64_t> out;
    for (const ChargingStation& s : stations) out.push_back(s.id);
    return out;
}

// Each test gets the fixture's database and a client for it; rows inserted here are visible to the
// loader through client().
class StationLoading : public test_support::DbClientTest {
protected:
    // Inside kBox: 2 on its south-west corner, 3, 4, 5 and 9. Outside: 6 just north, 7 north-east.
    // Stored out of id order.
    void insert_stations() {
        // Each geometry repeats that row's lon and lat, so the box filter on geometry agrees with
        // the lat and lon columns the expectations are written in.
        db().exec(R"(
            INSERT INTO charging_stations
                (id, source, lat, lon, power_kw, operator, network, plug_types, is_fast_ac, is_fast_dc, geometry)
            VALUES
                (5, 'osm', 47.35, 8.55, 150, 'Ionity', 'Ionity', 'CCS', false, true, ST_SetSRID(ST_MakePoint(8.55, 47.35), 4326)),
                (2, 'ocm', 47.3, 8.5, 22, NULL, 'Swisscharge', 'Type 2,CCS', true, false, ST_SetSRID(ST_MakePoint(8.5, 47.3), 4326)),
                (9, 'osm', 47.36, 8.56, NULL, NULL, NULL, NULL, NULL, NULL, ST_SetSRID(ST_MakePoint(8.56, 47.36), 4326)),
                (7, 'osm', 47.5, 8.7, 50, 'Tesla', NULL, 'Tesla', NULL, true, ST_SetSRID(ST_MakePoint(8.7, 47.5), 4326)),
                (3, 'ocm', 47.31, 8.51, 11, 'EWZ', NULL, 'Type 2', true, NULL, ST_SetSRID(ST_MakePoint(8.51, 47.31), 4326)),
                (4, 'osm', 47.32, 8.52, 21.9, 'Move', 'Move', 'CCS', false, false, ST_SetSRID(ST_MakePoint(8.52, 47.32), 4326)),
                (6, 'osm', 47.4001, 8.55, 300, NULL, 'Fastned', 'CCS', NULL, NULL, ST_SetSRID(ST_MakePoint(8.55, 47.4001), 4326))
        )");
    }

    // Unwraps the result and throws its message on failure, so an unexpected load error fails the
    // test with the database's text instead of an empty comparison.
    std::vector<ChargingStation> load(const std::optional<BoundingBox>& area, std::optional<float> min_power_kw) {
        auto loaded = charging::load_charging_stations(client(), area, min_power_kw);
        if (!loaded) throw std::runtime_error(loaded.error().message());
        return std::move(*loaded);
    }
};

}  // namespace

// The expected lines are in id order although the rows were inserted as 5, 2, 9, 7, 3, 4, 6.
TEST_F(StationLoading, EveryStationByIdWithItsFieldsAsStored) {
    insert_stations();
    std::vector<std::string> described;
    for (const ChargingStation& s : load(std::nullopt, std::nullopt)) described.push_back(describe(s));
    // NULL texts and power are absent, NULL flags false; the flags are not derived from the power.
    EXPECT_EQ(described, (std::vector<std::string>{
                             "2 ocm 47.3,8.5 power=22 operator=- network=Swisscharge plugs=Type 2,CCS ac=true dc=false",
                             "3 ocm 47.31,8.51 power=11 operator=EWZ network=- plugs=Type 2 ac=true dc=false",
                             "4 osm 47.32,8.52 power=21.9 operator=Move network=Move plugs=CCS ac=false dc=false",
                             "5 osm 47.35,8.55 power=150 operator=Ionity network=Ionity plugs=CCS ac=false dc=true",
                             "6 osm 47.4001,8.55 power=300 operator=- network=Fastned plugs=CCS ac=false dc=false",
                             "7 osm 47.5,8.7 power=50 operator=Tesla network=- plugs=Tesla ac=false dc=true",
                             "9 osm 47.36,8.56 power=- operator=- network=- plugs=- ac=false dc=false",
                         }));
}

// The minimum is inclusive: in kBox with 22 kW, station 2 (22) and 5 (150) pass while 3 (11), 4
// (21.9) and 9 (NULL) fail. Without a box, 6 (300) and 7 (50) join them, and 300.5 passes nothing.
TEST_F(StationLoading, BoxAndMinimumPowerFilters) {
    insert_stations();
    struct Case {
        std::optional<BoundingBox> area;
        std::optional<float> min_power_kw;
        std::vector<int64_t> want;
    };
    // The mirror image of kBox at negative longitudes, where no station lies.
    const BoundingBox elsewhere{.min_lon = -8.5, .min_lat = 47.0, .max_lon = -8.4, .max_lat = 47.1};
    const Case cases[] = {
        {kBox, std::nullopt, {2, 3, 4, 5, 9}},  // the corner station is inside
        {kBox, 22.0f, {2, 5}},
        {std::nullopt, 22.0f, {2, 5, 6, 7}},  // no station without a known power
        {std::nullopt, 300.5f, {}},
        {elsewhere, std::nullopt, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(load(c.area, c.min_power_kw)), c.want)
            << (c.area ? "box" : "no box") << " minimum " << text(c.min_power_kw);
}

// A power that cannot describe a charger reads as absent, as NULL does, and so never passes a
// minimum, although PostgreSQL orders NaN and Infinity above every number.
TEST_F(StationLoading, PowerThatDescribesNoChargerReadsAsAbsent) {
    struct Case {
        const char* stored;
        const char* read;
        bool passes_minimum;  // of 22 kW
    };
    const Case cases[] = {
        {"NULL", "-", false},
        {"'NaN'", "-", false},
        {"0", "-", false},
        {"-50", "-", false},
        {"'Infinity'", "-", false},
        {"'-Infinity'", "-", false},
        {"0.2", "0.2", false},
        {"22", "22", true},
        {"150", "150", true},
    };
    // Each row's id is its index in cases, which lets the lambda below map a loaded station back
    // to its stored literal; the first row gets no leading comma.
    std::string rows;
    for (size_t i = 0; i < std::size(cases); ++i)
        rows += format("{}({}, 'osm', 47.35, 8.55, {}, NULL, NULL, NULL, NULL, NULL, "
                       "ST_SetSRID(ST_MakePoint(8.55, 47.35), 4326))",
                       i == 0 ? "" : ",", i, cases[i].stored);
    // The VALUES take the table's column order, the same order as the explicit list in
    // insert_stations.
    db().exec("INSERT INTO charging_stations VALUES " + rows);

    // All rows share one point inside kBox, so only the minimum filters them.
    auto powers_by_stored = [&](std::optional<float> min_power_kw) {
        std::vector<std::string> out;
        for (const ChargingStation& s : load(kBox, min_power_kw))
            out.push_back(format("{} -> {}", cases[s.id].stored, text(s.power_kw)));
        return out;
    };
    std::vector<std::string> want;
    std::vector<std::string> want_with_minimum;
    // want follows the case order, which is also the id order the loader returns.
    for (const Case& c : cases) {
        want.push_back(format("{} -> {}", c.stored, c.read));
        if (c.passes_minimum) want_with_minimum.push_back(want.back());
    }
    test_support::CapturedLog log("tarvel_routing::charging=info");
    EXPECT_EQ(powers_by_stored(std::nullopt), want);
    // Only 0.2, 22 and 150 count as known power; the fast counts stay 0 because every flag is
    // NULL, even though 150 kW is above both thresholds.
    EXPECT_EQ(log.lines().back(),
              " INFO tarvel_routing::charging:   0 fast_dc (>=50kW), 0 fast_ac (>=19kW), 3 with known power output");
    EXPECT_EQ(powers_by_stored(22.0f), want_with_minimum);
}

// For kBox the counts follow the stored flags: fast_dc only station 5, fast_ac stations 2 and 3,
// and known power 2, 3, 4 and 5. The 1000 kW load finds nothing and logs no breakdown line.
TEST_F(StationLoading, LogsTheCountsOfWhatItLoaded) {
    insert_stations();
    test_support::CapturedLog log("tarvel_routing::charging=info");
    load(kBox, std::nullopt);
    load(std::nullopt, 1000.0f);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               " INFO tarvel_routing::charging: Loading charging stations...",
                               " INFO tarvel_routing::charging: Loaded 5 charging stations",
                               " INFO tarvel_routing::charging:   1 fast_dc (>=50kW), 2 fast_ac (>=19kW), 4 with known "
                               "power output",
                               " INFO tarvel_routing::charging: Loading charging stations...",
                               " INFO tarvel_routing::charging: Loaded 0 charging stations",
                           }));
}

TEST_F(StationLoading, StatementsAreSentAsWritten) {
    insert_stations();
    // Records the statements that name charging_stations, so each call to sent below sees only
    // what the loader sent.
    test_support::SentStatements recorder(db(), {"charging_stations"});
    // Yields the one statement sent, or a count when the loader sent zero or several, so either
    // case shows as a mismatch.
    auto sent = [&](const std::optional<BoundingBox>& area, std::optional<float> min_power_kw) {
        load(area, min_power_kw);
        const std::vector<std::string> texts = recorder.take();
        return texts.size() == 1 ? texts[0] : format("{} statements", texts.size());
    };
    // Rebuilds the exact text, whitespace included, that the loader is expected to send.
    auto statement = [](const std::string& filter) {
        return "\n        SELECT id, source, lat, lon, power_kw, operator, network, plug_types, is_fast_ac, is_fast_dc\n"
               "        FROM charging_stations\n        " +
               filter + "\n        ORDER BY id\n        ";
    };
    const BoundingBox box{.min_lon = -8.5, .min_lat = 47.0, .max_lon = 8.6, .max_lat = 47.4};
    // The minimum latitude 47.0 appears as 47, in shortest form.
    const std::string envelope = "ST_Intersects(geometry, ST_MakeEnvelope(-8.5, 47, 8.6, 47.4, 4326))";
    EXPECT_EQ(sent(std::nullopt, std::nullopt), statement(""));
    EXPECT_EQ(sent(box, std::nullopt), statement("WHERE " + envelope));
    EXPECT_EQ(sent(box, 22.0f), statement("WHERE " + envelope + " AND power_kw >= 22"));
    // The minimum is written from its 32-bit value.
    EXPECT_EQ(sent(std::nullopt, 0.1f), statement("WHERE power_kw >= 0.1"));
}

// Only the head of the chain is checked here: whatever fails below, the loader adds its own
// context first.
TEST_F(StationLoading, FailedStatementCarriesTheLoaderContext) {
    insert_stations();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(chain_of(charging::load_charging_stations(client(), std::nullopt, nan)).at(0),
              "Failed to query charging stations");

    // With the table gone the statement fails; the log then holds the opening line and no "Loaded"
    // line.
    db().exec("DROP TABLE charging_stations");
    test_support::CapturedLog log("tarvel_routing::charging=info");
    EXPECT_EQ(chain_of(charging::load_charging_stations(client(), kBox, 22.0f)),
              (Chain{"Failed to query charging stations", "ERROR: relation \"charging_stations\" does not exist"}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{" INFO tarvel_routing::charging: Loading charging stations..."});
}

namespace {

// A change to the stored stations and the error that the loader then reports alone.
struct RowFault {
    const char* name;
    const char* sql;
    const char* error;
};

// Reuses the station fixture and takes one RowFault per instance.
class StationRowFaults : public StationLoading, public ::testing::WithParamInterface<RowFault> {};

}  // namespace

// Unlike a failed statement, a row that cannot be mapped yields a one-link chain. Columns count
// from 0 in select order: id 0, source 1, lat 2, lon 3, power_kw 4, is_fast_dc 9.
TEST_P(StationRowFaults, EndTheLoadWithTheColumnError) {
    insert_stations();
    db().exec(GetParam().sql);
    EXPECT_EQ(chain_of(charging::load_charging_stations(client(), std::nullopt, std::nullopt)),
              Chain{GetParam().error});
}

// Each instance is named after its RowFault's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationRowFaults,
    ::testing::Values(
        RowFault{"NullSource", "UPDATE charging_stations SET source = NULL WHERE id = 7",
                 "error retrieving column 1: unexpected NULL value"},
        RowFault{"NullLat", "UPDATE charging_stations SET lat = NULL WHERE id = 9",
                 "error retrieving column 2: unexpected NULL value"},
        RowFault{"NullLon", "UPDATE charging_stations SET lon = NULL WHERE id = 2",
                 "error retrieving column 3: unexpected NULL value"},
        RowFault{"IdAsInteger", "ALTER TABLE charging_stations ALTER COLUMN id TYPE integer",
                 "error retrieving column 0: a column of type integer cannot be read as bigint"},
        RowFault{"PowerAsDouble", "ALTER TABLE charging_stations ALTER COLUMN power_kw TYPE double precision",
                 "error retrieving column 4: a column of type double precision cannot be read as real"},
        RowFault{"FastDcAsText", "ALTER TABLE charging_stations ALTER COLUMN is_fast_dc TYPE text",
                 "error retrieving column 9: a column of type text cannot be read as boolean"}),
    [](const ::testing::TestParamInfo<RowFault>& info) { return std::string(info.param.name); });
