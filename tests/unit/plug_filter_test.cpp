/*
 * Tests plug matching for charging stations. station_has_compatible_plug splits a station's
 * comma-separated plug_types, trims each piece and folds ASCII case, then compares whole pieces
 * with the vehicle's names. filter_by_plug_types keeps matching stations in their given order and
 * logs one info line with the counts and the configured names.
 */
#include <gtest/gtest.h>

#include "support/captured_output.hpp"
#include "tarvel_routing/charging.hpp"

using namespace tarvel_routing;
using charging::ChargingStation;

namespace {

// Sets only the id and plug list; every other field keeps its default.
ChargingStation with_plugs(int64_t id, std::optional<std::string> plug_types) {
    ChargingStation station;
    station.id = id;
    station.plug_types = std::move(plug_types);
    return station;
}

std::vector<int64_t> ids_of(const std::vector<ChargingStation>& stations) {
    std::vector<int64_t> ids;
    for (const auto& s : stations) ids.push_back(s.id);
    return ids;
}

}  // namespace

// A vehicle name matches only when it equals a whole trimmed, case-folded piece, so CCS misses
// CCS2 and Type 2 misses Type  2. No plug list, an empty one, one with only blank pieces, or an
// empty vehicle list gives false. Trimming covers Unicode white space but not the zero-width
// space, and folding keeps Ä and ä apart.
TEST(PlugCompatibility, TrimsUnicodeSpaceFoldsAsciiCaseAndMatchesWholePieces) {
    struct Case {
        std::vector<std::string> vehicle;
        std::optional<std::string> station;
        bool compatible;
    } cases[] = {
        {{"CCS"}, " ccs , Type 2", true},
        {{"Type 2"}, " ccs , Type 2", true},
        {{"CCS"}, "CCS2", false},
        {{"CCS2"}, "CCS", false},
        {{"CCS"}, std::nullopt, false},
        {{"CCS"}, "", false},
        {{"CCS"}, " , ,\t, ", false},
        {{}, "CCS", false},
        {{"Chademo", "ccs"}, "Type 2,CCS", true},
        // Vehicle names are normalised too.
        {{"  TYPE 2\n"}, "type 2", true},
        // Inner white space is kept.
        {{"Type 2"}, "Type  2", false},
        // Unicode white space at the ends: no-break space, ideographic space, next line, em space.
        {{"CCS"}, "\u00A0CCS\u3000", true},
        {{"CCS"}, "\u0085ccs\u2003,x", true},
        // A zero-width space is not white space.
        {{"CCS"}, "\u200BCCS", false},
        // Case folding is ASCII only.
        {{"TYP"}, "typ", true},
        {{"\u00C4"}, "\u00E4", false},
        {{"\u00C4X"}, "\u00C4x", true},
        // Bytes that are not UTF-8 are compared as they are.
        {{"a\xFF"}, " A\xFF ", true},
    };
    for (const auto& c : cases) {
        const ChargingStation station = with_plugs(1, c.station);
        EXPECT_EQ(charging::station_has_compatible_plug(station, c.vehicle), c.compatible)
            << (c.station ? "'" + *c.station + "'" : "absent") << " vs " << (c.vehicle.empty() ? "" : c.vehicle[0]);
    }
}

// Stations 2, 6 and 10 drop out for a missing list, only blank pieces, and Type2 without a space;
// 3, 5 and 8 name other plugs.
TEST(PlugFilter, KeepsCompatibleStationsInOrderAndLogsTheCounts) {
    std::vector<ChargingStation> stations = {
        with_plugs(1, "CCS"),          with_plugs(2, std::nullopt), with_plugs(3, "Schuko"),
        with_plugs(4, " type 2 "),     with_plugs(5, "CCS2"),       with_plugs(6, ",,"),
        with_plugs(7, "Chademo, ccs"), with_plugs(8, "Tesla"),      with_plugs(9, "Type 2,CCS"),
        with_plugs(10, "Type2"),
    };
    test_support::CapturedLog log("info");
    const auto kept = charging::filter_by_plug_types(std::move(stations), {"CCS", "Type 2"});
    EXPECT_EQ(ids_of(kept), (std::vector<int64_t>{1, 4, 7, 9}));
    // The captured line starts at the level and joins the plug names with a comma and a space.
    EXPECT_EQ(log.lines(), std::vector<std::string>{" INFO tarvel_routing::charging: Plug filter: 10 -> 4 stations "
                                                    "(vehicle supports: CCS, Type 2)"});
}

TEST(PlugFilter, NamesThePlugsAsConfigured) {
    test_support::CapturedLog log("info");
    // Names are trimmed for matching but logged as configured, and an empty station list still
    // logs 0 -> 0.
    const auto kept = charging::filter_by_plug_types({with_plugs(1, "ccs")}, {" ccs "});
    EXPECT_EQ(ids_of(kept), std::vector<int64_t>{1});
    const auto none = charging::filter_by_plug_types({}, {"CCS"});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  " INFO tarvel_routing::charging: Plug filter: 1 -> 1 stations (vehicle supports:  ccs )",
                  " INFO tarvel_routing::charging: Plug filter: 0 -> 0 stations (vehicle supports: CCS)"}));
}

// With no vehicle names every station is kept, including ones with no usable plugs, and nothing is
// logged.
TEST(PlugFilter, EmptyVehicleListKeepsEveryStationSilently) {
    test_support::CapturedLog log("info");
    const auto kept =
        charging::filter_by_plug_types({with_plugs(3, std::nullopt), with_plugs(1, "CCS"), with_plugs(2, ",")}, {});
    EXPECT_EQ(ids_of(kept), (std::vector<int64_t>{3, 1, 2}));
    EXPECT_TRUE(log.lines().empty());
}
