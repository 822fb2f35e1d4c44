// One trip for the electric vehicle by both commands: calculate over the database rows and
// calculate-fast over the graph file of the same sample region must report what the battery
// spends alike.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "calculate_fixture.hpp"
#include "support/graph_writer.hpp"
#include "support/sample_network.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace test_support;
using tarvel_routing::format;

namespace {

// The lon/lat pairs of a document's first LineString.
std::vector<std::pair<std::string, std::string>> first_line_positions(const std::string& document) {
    const size_t begin = document.find("\"coordinates\": [");
    const size_t end = document.find("\"type\": \"LineString\"", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    const std::string coordinates = document.substr(begin, end - begin);
    static const std::regex kPosition(R"(\[\s*(-?[0-9][0-9.e+-]*),\s*(-?[0-9][0-9.e+-]*))");
    std::vector<std::pair<std::string, std::string>> positions;
    for (std::sregex_iterator it(coordinates.begin(), coordinates.end(), kPosition), last; it != last; ++it)
        positions.emplace_back((*it)[1], (*it)[2]);
    return positions;
}

// The value of a summary line of the EV report, such as "Total energy: 13.6 kWh".
std::string summary_value(const std::string& out, const std::string& label) {
    const size_t summary = out.find("\n--- Summary ---\n");
    if (summary == std::string::npos) return "";
    const std::regex line("\n" + label + ": ([^ \n]+)");
    std::smatch match;
    const std::string rest = out.substr(summary);
    return std::regex_search(rest, match, line) ? match[1].str() : "";
}

// Two towns of the sample region joined by a 40 km corridor, in the database and as a graph file.
// Without turn restrictions, which only the graph file carries, both commands search the same
// network; the trip needs no charge stop, where the two planners may choose differently.
class EvCommandsAgree : public calculate_test::CalculateTest {
protected:
    void SetUp() override {
        CalculateTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const sample::Network network =
            sample::build_network({.towns = 2, .town_blocks = 4, .corridor_km = 40.0, .turn_restrictions = false});
        std::ostringstream sql;
        sample::write_sql(network, sql);
        db().exec_script(sql.str());
        write_graph_file(path("graph.bin"), sample::graph_content(network));
        write_route_block(format("start: {{latitude: {}, longitude: {}}}\n  end: {{latitude: {}, longitude: {}}}\n"
                                 "  profile: ev-default",
                                 network.start.lat, network.start.lon, network.end.lat, network.end.lon));
    }
};

}  // namespace

TEST_F(EvCommandsAgree, SameRouteAndBatteryEnergyFromTheDatabaseAndTheGraphFile) {
    const auto database_run = calculate({"-o", path("calculate.geojson").string()}, "error");
    ASSERT_EQ(database_run.exit_status, 0) << database_run.err;
    const auto graph_run = trassel({"calculate-fast", "-g", path("graph.bin").string(), "--config-dir", config_dir(),
                                    "--profile", "ev-default", "-o", path("calculate-fast.geojson").string()},
                                   "error");
    ASSERT_EQ(graph_run.exit_status, 0) << graph_run.err;

    const auto route = first_line_positions(read_file(path("calculate.geojson")));
    EXPECT_GT(route.size(), 20u);
    EXPECT_EQ(route, first_line_positions(read_file(path("calculate-fast.geojson"))));
    EXPECT_EQ(summary_value(database_run.out, "Total distance"), summary_value(graph_run.out, "Total distance"));
    EXPECT_EQ(summary_value(database_run.out, "Charge stops"), "0");
    EXPECT_EQ(summary_value(graph_run.out, "Charge stops"), "0");

    const std::string database_energy = summary_value(database_run.out, "Total energy");
    const std::string graph_energy = summary_value(graph_run.out, "Total energy");
    ASSERT_FALSE(database_energy.empty()) << database_run.out;
    ASSERT_FALSE(graph_energy.empty()) << graph_run.out;
    const double database_kwh = std::stod(database_energy);
    const double graph_kwh = std::stod(graph_energy);
    EXPECT_GT(graph_kwh, 5.0);
    EXPECT_NEAR(database_kwh, graph_kwh, 0.005 * graph_kwh);
}
