// Results large enough to arrive over many network reads: rows are mapped as they arrive, never
// held as a whole result; a row that fails to map, or a connection that breaks, in the middle of
// the stream ends the load with the error a whole result gives, and nothing loaded before it is
// used.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

    // A NULL distance (column 3) in the edge row of node `distance_at`, and a NULL target (column 1)
    // in that of the later node `target_at`. The rows come in the order of their start nodes.
    void break_two_edges(int distance_at, int target_at) {
        db().exec(format(
            "ALTER TABLE routing_edges RENAME TO stored_edges;"
            "CREATE VIEW routing_edges AS SELECT from_node, "
            "CASE WHEN from_node = {} THEN NULL ELSE to_node END AS to_node, way_id, "
            "CASE WHEN from_node = {} THEN NULL ELSE distance_m END AS distance_m, highway_type, speed_limit_kmh, "
            "is_toll, surface, country_code, from_elevation_m, to_elevation_m FROM stored_edges ORDER BY from_node;",
            target_at, distance_at));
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

// Heap in use, in chunks of the main heap and in chunks mapped on their own. (The database tests
// are not built under the sanitizers, whose allocator these figures would not see.)
size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace

// The edges of the whole network stream past with the heap never holding more than a small part of
// what the same rows take as one whole result.
TEST_F(StreamedRows, EdgeRowsAreMappedAsTheyArriveNeverHeldWhole) {
    auto client = database::connect(db().connection());
    ASSERT_TRUE(client);
    const size_t before_whole = heap_in_use();
    size_t whole = 0;
    {
        const auto rows = client->query(
            "SELECT from_node, to_node, way_id, distance_m, highway_type, speed_limit_kmh, is_toll, surface, "
            "country_code, from_elevation_m, to_elevation_m FROM routing_edges");
        ASSERT_TRUE(rows) << rows.error().message();
        ASSERT_EQ(rows->size(), static_cast<size_t>(kNodes - 1));
        whole = heap_in_use() - before_whole;
    }

    const size_t before = heap_in_use();
    size_t peak = 0;
    size_t taken = 0;
    const auto streamed = database::stream_edges(*client, std::nullopt, [&](const database::EdgeData&) {
        const size_t now = heap_in_use();
        peak = std::max(peak, now > before ? now - before : 0);
        ++taken;
    });
    ASSERT_TRUE(streamed) << streamed.error().message();
    EXPECT_EQ(taken, static_cast<size_t>(kNodes - 1));
    EXPECT_LT(peak, whole / 20) << "heap grew by " << peak << " bytes while streaming; the whole result takes "
                                << whole;
}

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

// The first bad row ends the load with its own error; no row after it is mapped, so a later bad row
// cannot take its place.
TEST_F(StreamedRows, FirstOfTwoBadRowsEndsTheLoad) {
    break_two_edges(kMiddle, kMiddle + 100);
    auto client = database::connect(db().connection());
    ASSERT_TRUE(client);
    size_t taken = 0;
    int64_t last_taken = 0;
    EXPECT_EQ(chain_of(database::stream_edges(*client, std::nullopt,
                                              [&](const database::EdgeData& edge) {
                                                  ++taken;
                                                  last_taken = edge.from_node;
                                              })),
              Chain{"error retrieving column 3: unexpected NULL value"});
    EXPECT_EQ(taken, static_cast<size_t>(kMiddle - 1));
    EXPECT_EQ(last_taken, kMiddle - 1);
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
