// calculate-fast resolving its start and end addresses through the database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/config_dir.hpp"
#include "support/process.hpp"
#include "support/route_fixture.hpp"

using namespace test_support;
using testing::HasSubstr;
using testing::Not;

namespace {

// Fixture with three address rows in the database and a small route graph written into the fixture
// directory. Each run points calculate-fast at both.
class CalculateFastAddresses : public DbConfigTest {
protected:
    void SetUp() override {
        DbConfigTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The first row carries a brand and a house number and the second only a name. The third
        // shares the street name but has house number 99, another city and lies far away.
        db().exec(
            "INSERT INTO addresses (lat, lon, name, street, housenumber, city, postcode, brand) VALUES "
            "(47.0, 8.5417, NULL, 'Bahnhofstrasse', '12', 'Zürich', '8001', 'Coop'),"
            "(47.0002, 8.5617, 'Hauptbahnhof', NULL, NULL, 'Zürich', '8001', NULL),"
            "(10.0, 10.0, 'Far Away', 'Bahnhofstrasse', '99', 'Elsewhere', NULL, NULL);");
        write_route_fixture(dir().path() / "graph.bin");
    }

    // Puts the subcommand, the graph file and the config directory before the test's own
    // arguments.
    RunResult calculate_fast(std::vector<std::string> args) {
        std::vector<std::string> full{"calculate-fast", "-g", (dir().path() / "graph.bin").string(), "--config-dir",
                                      config_dir()};
        full.insert(full.end(), args.begin(), args.end());
        return trassel(full);
    }
};

}  // namespace

// Start coordinates 1, 1 are passed as well, yet the route starts at the resolved address. The
// lowercase query still matches the row stored as Bahnhofstrasse, Zürich.
TEST_F(CalculateFastAddresses, ResolvedAddressesReplaceEveryOtherPoint) {
    const auto run = calculate_fast({"--start-address", "bahnhofstrasse 12 zürich", "--start-lat=1", "--start-lon=1",
                                     "--end-address", "Hauptbahnhof"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    // The label joins brand, street with house number, and postcode with city. The Hauptbahnhof
    // row has no street, so it gives name and then postcode with city.
    EXPECT_THAT(run.out, HasSubstr(" INFO trassel: Resolved start: \"bahnhofstrasse 12 zürich\" -> (47, 8.5417) "
                                   "'Coop, Bahnhofstrasse 12, 8001 Zürich'\n"));
    EXPECT_THAT(run.out, HasSubstr(" INFO trassel: Resolved end: \"Hauptbahnhof\" -> (47.0002, 8.5617) "
                                   "'Hauptbahnhof, 8001 Zürich'\n"));
    EXPECT_THAT(run.out, HasSubstr(" INFO trassel: Route: (47, 8.5417) -> (47.0002, 8.5617)\n"));
    EXPECT_THAT(run.out, HasSubstr("\nStart: (47, 8.5417)\nEnd: (47.0002, 8.5617)\nRoute nodes: 4\n"));
}

TEST_F(CalculateFastAddresses, OneAddressLeavesTheOtherPointAlone) {
    // Only the end is an address. The start coordinates equal the first row's, so the route line
    // matches the one in the test above.
    const auto run = calculate_fast({"--end-address", "Hauptbahnhof", "--start-lat=47.0", "--start-lon=8.5417"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_THAT(run.out, Not(HasSubstr("Resolved start")));
    EXPECT_THAT(run.out, HasSubstr(" INFO trassel: Route: (47, 8.5417) -> (47.0002, 8.5617)\n"));
}

TEST_F(CalculateFastAddresses, ResolutionErrorsEndTheRun) {
    // No row holds house number 77. The run stops with no Resolved line at all, so the valid end
    // address is not reported either.
    const auto missing = calculate_fast({"--start-address", "Bahnhofstrasse 77", "--end-address", "Hauptbahnhof"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err, "Error: No match found for address: 'Bahnhofstrasse 77'\n");
    EXPECT_THAT(missing.out, Not(HasSubstr("Resolved")));

    // A query of only spaces and a tab counts as empty.
    const auto empty = calculate_fast({"--end-address", " \t"});
    EXPECT_EQ(empty.exit_status, 1);
    EXPECT_EQ(empty.err, "Error: Empty address query\n");

    // Asking for the 'local' target, which the config does not define, fails even though the
    // address itself would match.
    const auto target = calculate_fast({"--end-address", "Hauptbahnhof", "-t", "local"});
    EXPECT_EQ(target.exit_status, 1);
    EXPECT_EQ(target.err, "Error: 'local' database not configured\n");
}
