// Results large enough to arrive over many network reads: a row that fails to map, or a
// connection that breaks, in the middle of the stream ends the load with the error a whole result
// gives, and nothing loaded before it is used.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/config_dir.hpp"
#include "support/error_chain.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace test_support;
using tarvel_routing::format;
namespace database = tarvel_routing::database;

namespace {

// Node ids 1 to kNodes on a line eastwards from (47.0, 8.0), an edge from each node to the next.
constexpr int kNodes = 60000;
constexpr int kMiddle = kNodes / 2;

constexpr const char* kLastLoadLine = " INFO tarvel_routing::database: Loading edges from routing_edges table...\n";

class StreamedRows : public DbConfigTest {
protected:
    void SetUp() override {
        DbConfigTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db().exec(format(
            "INSERT INTO nodes (id, lat, lon, geometry) "
            "SELECT g, 47.0, 8.0 + g * 0.00001, ST_SetSRID(ST_MakePoint(8.0 + g * 0.00001, 47.0), 4326) "
            "FROM generate_series(1, {}) g;"
            "INSERT INTO routing_edges (from_node, to_node, distance_m, highway_type, country_code) "
            "SELECT g, g + 1, 1, 'residential', 'CH' FROM generate_series(1, {}) g;"
            "ANALYZE",
            kNodes, kNodes - 1));
        write_route(47.0, 8.0, 47.0, 8.6);
    }

    // The server ends the session while it produces the edge row of the middle node. The function
    // claims to be stable so that the view is inlined and statements that read no distance, such as
    // the node statements, never call it.
    void break_connection_at_middle_edge() {
        db().exec(format(
            "CREATE FUNCTION distance_ending_session(from_node bigint, distance real) RETURNS real "
            "LANGUAGE plpgsql STABLE AS $$ BEGIN "
            "IF from_node = {} THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF; "
            "RETURN distance; END $$;"
            "ALTER TABLE routing_edges RENAME TO stored_edges;"
            "CREATE VIEW routing_edges AS SELECT from_node, to_node, way_id, "
            "distance_ending_session(from_node, distance_m) AS distance_m, highway_type, speed_limit_kmh, is_toll, "
            "surface, country_code, from_elevation_m, to_elevation_m FROM stored_edges;",
            kMiddle));
    }

    // The statement itself fails at the edge row of node `at`.
    void fail_statement_at_edge(int at) {
        db().exec(format(
            "CREATE FUNCTION distance_failing_late(from_node bigint, distance real) RETURNS real "
            "LANGUAGE plpgsql STABLE AS $$ BEGIN "
            "IF from_node = {} THEN RAISE EXCEPTION 'late failure'; END IF; "
            "RETURN distance; END $$;"
            "ALTER TABLE routing_edges RENAME TO stored_edges;"
            "CREATE VIEW routing_edges AS SELECT from_node, to_node, way_id, "
            "distance_failing_late(from_node, distance_m) AS distance_m, highway_type, speed_limit_kmh, is_toll, "
            "surface, country_code, from_elevation_m, to_elevation_m FROM stored_edges;",
            at));
    }

    void break_middle_edge() {
        db().exec(format("UPDATE routing_edges SET distance_m = NULL WHERE from_node = {}", kMiddle));
    }

    // calculate and analyse each end with `error` after the edge load began, with no document and
    // no "Loaded ... edges" line: nothing of the failed load went further.
    void expect_each_command_fails_with(const std::string& error) {
        const std::filesystem::path document = dir().path() / "never.json";
        for (const char* command : {"calculate", "analyse"}) {
            SCOPED_TRACE(command);
            const RunResult run = trassel({command, "--config-dir", config_dir(), "-o", document.string()},
                                          "tarvel_routing::database=info");
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.err, error);
            EXPECT_THAT(run.out, testing::EndsWith(kLastLoadLine));
            EXPECT_FALSE(std::filesystem::exists(document));
        }
    }
};

}  // namespace

TEST_F(StreamedRows, BadRowInTheMiddleEndsEachCommandWithItsColumnError) {
    break_middle_edge();
    expect_each_command_fails_with("Error: error retrieving column 3: unexpected NULL value\n");
}

TEST_F(StreamedRows, BadRowLeavesTheConnectionReadyForTheNextStatement) {
    break_middle_edge();
    auto client = database::connect(db().connection());
    ASSERT_TRUE(client);
    EXPECT_EQ(chain_of(database::load_edges(*client, std::nullopt)),
              Chain{"error retrieving column 3: unexpected NULL value"});
    const auto nodes = database::load_nodes(*client, std::nullopt);
    ASSERT_TRUE(nodes) << nodes.error().message();
    EXPECT_EQ(nodes->size(), static_cast<size_t>(kNodes));
}

// As with a whole result, a statement that fails after a bad row reports its own error.
TEST_F(StreamedRows, StatementFailingAfterABadRowReportsTheStatementError) {
    break_middle_edge();
    fail_statement_at_edge(kNodes - 10);
    auto client = database::connect(db().connection());
    ASSERT_TRUE(client);
    EXPECT_EQ(chain_of(database::load_edges(*client, std::nullopt)),
              (Chain{"Failed to query routing edges", "ERROR: late failure"}));
}

TEST_F(StreamedRows, ConnectionBreakingInTheMiddleEndsEachCommandWithTheQueryError) {
    break_connection_at_middle_edge();
    expect_each_command_fails_with(
        "Database connection error: FATAL:  terminating connection due to administrator command\n"
        "Error: Failed to query routing edges\n\n"
        "Caused by:\n"
        "    server closed the connection unexpectedly\n"
        "    \tThis probably means the server terminated abnormally\n"
        "    \tbefore or while processing the request.\n");
}
