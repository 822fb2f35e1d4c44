// calculate with a station whose stored power cannot describe a charger: it charges there as at a
// station without a power.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primary_road_fixture.hpp"
#include "tarvel_routing/support/format.hpp"

using calculate_test::PrimaryRoadTest;
using tarvel_routing::format;
using testing::HasSubstr;

// Checks that a stored charging power of 0, a negative value, NaN or infinity leaves the whole
// calculate report identical to the one for a NULL power, where the stop charges at 50 kW.
TEST_F(PrimaryRoadTest, StationPowerThatDescribesNoChargerChargesAtTheDefault) {
    auto report_with_power = [&](const std::string& power_sql) {
        // The value is spliced into the statement as SQL text, so the float specials must be
        // quoted for the server to parse them.
        db().exec(format("UPDATE charging_stations SET power_kw = {} WHERE id = 1", power_sql));
        const auto run =
            calculate({"--profile", "ev-default", "--initial-charge", "2", "--min-charge", "1.1"}, "error");
        EXPECT_EQ(run.exit_status, 0) << power_sql << ": " << run.err;
        return run.out;
    };
    const std::string without_power = report_with_power("NULL");
    EXPECT_THAT(without_power, testing::ContainsRegex("Charge at Op: \\+[0-9.]+ kWh \\([0-9]+ min at 50 kW\\)"));
    EXPECT_THAT(without_power, testing::ContainsRegex("Total charging time: [0-9]+ min"));
    // Each report must equal the baseline in full, not only in its charge line.
    for (const std::string power_sql : {"0", "-50", "'NaN'", "'Infinity'"})
        EXPECT_EQ(report_with_power(power_sql), without_power) << "power_kw " << power_sql;
}
