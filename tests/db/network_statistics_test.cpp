/*
 * Tests the three network-statistics loaders (way figures, one-way edge figures and intersection
 * nodes) against a small seeded database, each with no area, a box around the data and a box with
 * nothing in it. The fixture's helpers call a loader through client(), unwrap its Result with
 * value_of and render the value as text, so each expectation compares plain strings. insert_ways
 * seeds nodes, road_segments and way_nodes rows, and insert_edges adds routing_edges on top of
 * them. Further tests pin the exact SQL text each loader sends, and check the error chains left by
 * dropped tables, a NaN box corner and unreadable node columns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/db_harness.hpp"
#include "support/error_chain.hpp"
#include "support/network_rows.hpp"
#include "support/sent_statements.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;
using database::BoundingBox;
using database::IntersectionNode;
using database::OneWayStatistics;
using database::WayStatistics;
using test_support::Chain;
using test_support::chain_of;
using test_support::edge_sql;
using test_support::node_sql;
using test_support::way_nodes_sql;
using test_support::way_sql;

namespace {

// Node 3 at 8.56,47.36 lies inside this box and node 7 at 8.65 lies east of it; in the sent SQL
// the box appears as ST_MakeEnvelope(8.5, 47.3, 8.6, 47.4, 4326), in the order min_lon, min_lat,
// max_lon, max_lat.
constexpr BoundingBox kBox{.min_lon = 8.5, .min_lat = 47.3, .max_lon = 8.6, .max_lat = 47.4};
// Lies at negative longitude, west of every seeded node and line, so every loader must return
// zeros or an empty list for it.
constexpr BoundingBox kEmptyArea{.min_lon = -8.5, .min_lat = 47.0, .max_lon = -8.4, .max_lat = 47.1};

using Point = test_support::LonLat;

// The average is printed in format's shortest form, so 2.125 stays 2.125 and 2.0 prints as
// "avg=2".
std::string describe(const WayStatistics& s) {
    return format("ways={} segments={} avg={} unconnected={}", s.total_ways, s.total_road_segments,
                  s.avg_nodes_per_way, s.ways_with_no_connections);
}

std::string describe(const OneWayStatistics& s) {
    return format("oneway={} both={} total={}", s.oneway_edges, s.bidirectional_edges, s.total_edges);
}

// One string per node, in the order the loader returns them, so comparing vectors also checks the
// sort order; latitude is printed before longitude.
std::vector<std::string> describe(const std::vector<IntersectionNode>& nodes) {
    std::vector<std::string> out;
    for (const IntersectionNode& n : nodes) out.push_back(format("{} ways={} at {},{}", n.id, n.way_count, n.lat, n.lon));
    return out;
}

// Turns a failed Result into an exception that carries the error message, so a failing loader
// stops the test with that text. The Result is taken by value so its value can be moved out.
template <typename T>
T value_of(Result<T> result) {
    if (!result) throw std::runtime_error(result.error().message());
    return std::move(*result);
}

class NetworkStatistics : public test_support::DbClientTest {
protected:
    std::string ways(const std::optional<BoundingBox>& area) {
        return describe(value_of(database::load_way_statistics(client(), area)));
    }
    std::string oneway(const std::optional<BoundingBox>& area) {
        return describe(value_of(database::load_oneway_statistics(client(), area)));
    }
    std::vector<std::string> intersections(const std::optional<BoundingBox>& area) {
        return describe(value_of(database::load_intersection_nodes(client(), area)));
    }

    // Nodes 1 to 6 and 12 lie inside kBox, 7 to 11, 14 and 15 east of it.
    //   way 10: 1 2 3 1 (a loop: 3 distinct nodes)   way 20: 3 4
    //   way 30: 5 6 (nothing shared)                 way 40: 3 7 8 (leaves the box)
    //   way 50: 8 9 11 (outside)                     way 60: no nodes (inside)
    //   way 70: 12 9 (leaves the box; shares only with way 50, outside)
    //   way 80: 14 15 (passes the box's north-east corner: bounding boxes overlap, lines do not)
    //   way 99 has way_nodes rows but no road_segments row: no way at all.
    void insert_ways() {
        // Node ids 10 and 13 are left out; each way below may only name ids from this list.
        const std::vector<std::pair<int64_t, Point>> nodes = {
            {1, {8.52, 47.32}},  {2, {8.54, 47.34}},  {3, {8.56, 47.36}}, {4, {8.58, 47.38}},
            {5, {8.52, 47.38}},  {6, {8.53, 47.39}},  {7, {8.65, 47.36}}, {8, {8.7, 47.36}},
            {9, {8.75, 47.36}},  {11, {8.8, 47.36}},  {12, {8.59, 47.31}}, {14, {8.56, 47.45}},
            {15, {8.66, 47.35}},
        };
        std::string sql;
        // Linear lookup of a node's point; an id missing from the list throws, so a wrong member
        // id fails the setup instead of silently drawing a line.
        auto at = [&](int64_t id) {
            for (const auto& [node, point] : nodes)
                if (node == id) return point;
            throw std::logic_error("no such node");
        };
        // All node rows are written ahead of any way.
        for (const auto& [id, p] : nodes) sql += node_sql(id, p.lat, p.lon);
        // Each way's road_segments line runs through its member nodes' points in order, so way
        // 10's repeated node 1 closes the loop, and the way_nodes rows list the same members.
        auto way = [&](int64_t id, const std::vector<int64_t>& members) {
            std::vector<Point> line;
            for (int64_t node : members) line.push_back(at(node));
            sql += way_sql(id, line) + way_nodes_sql(id, members);
        };
        way(10, {1, 2, 3, 1});
        way(20, {3, 4});
        way(30, {5, 6});
        way(40, {3, 7, 8});
        way(50, {8, 9, 11});
        way(70, {12, 9});
        way(80, {14, 15});
        // Way 60 gets a line but no way_nodes rows, so its node count is 0 and it has no
        // connections.
        sql += way_sql(60, {{8.51, 47.31}, {8.515, 47.315}});
        // Way 99 has no road_segments row; the way queries start from road_segments and the
        // intersection query joins it, so way 99 neither counts as a way nor makes node 1 an
        // intersection.
        sql += way_nodes_sql(99, {1});
        // The whole batch is sent in a single exec call.
        db().exec(sql);
    }

    //   1 <-> 2, 2 -> 3, 3 -> 4 with two rows 4 -> 3: all inside kBox
    //   3 -> 7 leaves the box; 8 <-> 9 lies outside it.
    void insert_edges() {
        // Edges refer to the seeded node ids, so the ways and nodes are inserted first.
        insert_ways();
        // The row 4 -> 3 is inserted twice so that the LEFT JOIN in the one-way query yields extra
        // rows.
        db().exec(edge_sql(1, 2) + edge_sql(2, 1) + edge_sql(2, 3) + edge_sql(3, 4) + edge_sql(4, 3) +
                  edge_sql(4, 3) + edge_sql(3, 7) + edge_sql(8, 9) + edge_sql(9, 8));
    }
};

}  // namespace

// With kBox the counted ways are 10, 20, 30, 40, 60 and 70, with 3, 2, 2, 3, 0 and 2 distinct
// nodes: 12 / 6 = 2. Way 10 lists node 1 twice but counts it once.
TEST_F(NetworkStatistics, WayFigures) {
    insert_ways();
    // 17 distinct nodes over 8 ways; 30, 60 and 80 share no node with another way (way 99 does not count).
    EXPECT_EQ(ways(std::nullopt), "ways=8 segments=8 avg=2.125 unconnected=3");
    // Ways 50 and 80 lie outside; way 70 counts as connected through way 50.
    EXPECT_EQ(ways(kBox), "ways=6 segments=6 avg=2 unconnected=2");
    // AVG over no ways is NULL, and the COALESCE in the statement turns it into 0.
    EXPECT_EQ(ways(kEmptyArea), "ways=0 segments=0 avg=0 unconnected=0");
}

TEST_F(NetworkStatistics, WayFiguresOfAnEmptyNetwork) {
    // An empty database gives the same all-zero figures as an empty area.
    EXPECT_EQ(ways(std::nullopt), "ways=0 segments=0 avg=0 unconnected=0");
    // A single way with no nodes is a way without connections.
    db().exec(way_sql(1, {{8.51, 47.31}, {8.52, 47.32}}));
    // The LEFT JOIN gives the node-less way a node count of 0, and because it has no
    // way_connections row its connection count IS NULL, which counts it as unconnected.
    EXPECT_EQ(ways(std::nullopt), "ways=1 segments=1 avg=0 unconnected=1");
}

// Traced without a box: 1->2 and 2->1 give one bidirectional row each; 2->3 and 3->7 are one-way;
// 3->4 matches two reverse rows, giving 2 rows; each 4->3 matches 3->4, giving 2 more; 8->9 and
// 9->8 give one each. That makes 8 bidirectional rows and 2 one-way rows, 10 in total.
TEST_F(NetworkStatistics, OneWayFigures) {
    insert_edges();
    // 3 -> 4 pairs with both rows 4 -> 3, so it counts twice.
    EXPECT_EQ(oneway(std::nullopt), "oneway=2 both=8 total=10");
    // Edges with an end outside the box count nowhere.
    EXPECT_EQ(oneway(kBox), "oneway=1 both=6 total=7");
    // Inside kBox only 2->3 is one-way; the rows for 1<->2, 3->4 and the two 4->3 add up to 6
    // bidirectional rows.
    EXPECT_EQ(oneway(kEmptyArea), "oneway=0 both=0 total=0");
}

TEST_F(NetworkStatistics, IntersectionNodes) {
    insert_ways();
    // Most ways first, ties by id; node 1 shares only with the non-existent way 99.
    EXPECT_EQ(intersections(std::nullopt), (std::vector<std::string>{"3 ways=3 at 47.36,8.56", "8 ways=2 at 47.36,8.7",
                                                                     "9 ways=2 at 47.36,8.75"}));
    // The node's own point decides, whatever its ways do.
    EXPECT_EQ(intersections(kBox), std::vector<std::string>{"3 ways=3 at 47.36,8.56"});
    // Node 12 lies inside kBox but belongs only to way 70, so the box keeps node 3 alone; the
    // empty area keeps none.
    EXPECT_TRUE(intersections(kEmptyArea).empty());
}

// Expected texts are compared character for character, indentation and blank lines included.
TEST_F(NetworkStatistics, StatementsAreSentAsWritten) {
    insert_edges();
    test_support::SentStatements recorder(db(), {"road_segments", "way_nodes", "nodes", "routing_edges"});
    // Runs one load, expects it to succeed, and returns the statement texts the recorder hands
    // over, so each expectation below covers exactly one load.
    auto sent = [&](const std::function<bool()>& load) {
        EXPECT_TRUE(load());
        return recorder.take();
    };
    using Texts = std::vector<std::string>;

    // With a box, both CTEs filter road_segments with ST_Intersects against the envelope, with the
    // box's numbers written in format's shortest form.
    EXPECT_EQ(sent([&] { return database::load_way_statistics(client(), kBox).has_value(); }), Texts{R"(
            WITH way_stats AS (
                SELECT
                    rs.id as way_id,
                    COUNT(DISTINCT wn.node_id) as node_count
                FROM road_segments rs
                LEFT JOIN way_nodes wn ON rs.id = wn.way_id
                WHERE ST_Intersects(
                    rs.geometry,
                    ST_MakeEnvelope(8.5, 47.3, 8.6, 47.4, 4326)
                )
                GROUP BY rs.id
            ),
            way_connections AS (
                SELECT DISTINCT
                    wn1.way_id as way_id,
                    COUNT(DISTINCT wn2.way_id) as connection_count
                FROM way_nodes wn1
                INNER JOIN way_nodes wn2 ON wn1.node_id = wn2.node_id AND wn1.way_id != wn2.way_id
                INNER JOIN road_segments rs ON wn1.way_id = rs.id
                WHERE ST_Intersects(
                    rs.geometry,
                    ST_MakeEnvelope(8.5, 47.3, 8.6, 47.4, 4326)
                )
                GROUP BY wn1.way_id
            )
            SELECT
                (SELECT COUNT(*) FROM way_stats)::BIGINT as total_ways,
                (SELECT COUNT(*) FROM way_stats)::BIGINT as total_road_segments,
                COALESCE((SELECT AVG(node_count)::DOUBLE PRECISION FROM way_stats), 0.0) as avg_nodes_per_way,
                (SELECT COUNT(*) FROM way_stats ws
                 LEFT JOIN way_connections wc ON ws.way_id = wc.way_id
                 WHERE wc.connection_count IS NULL OR wc.connection_count = 0)::BIGINT as ways_with_no_connections
            )"});

    // Without a box the WHERE clauses are absent and the indentation is four spaces shallower than
    // in the box form.
    EXPECT_EQ(sent([&] { return database::load_way_statistics(client(), std::nullopt).has_value(); }), Texts{R"(
        WITH way_stats AS (
            SELECT
                rs.id as way_id,
                COUNT(DISTINCT wn.node_id) as node_count
            FROM road_segments rs
            LEFT JOIN way_nodes wn ON rs.id = wn.way_id
            GROUP BY rs.id
        ),
        way_connections AS (
            SELECT DISTINCT
                wn1.way_id as way_id,
                COUNT(DISTINCT wn2.way_id) as connection_count
            FROM way_nodes wn1
            INNER JOIN way_nodes wn2 ON wn1.node_id = wn2.node_id AND wn1.way_id != wn2.way_id
            GROUP BY wn1.way_id
        )
        SELECT
            (SELECT COUNT(*) FROM way_stats)::BIGINT as total_ways,
            (SELECT COUNT(*) FROM way_stats)::BIGINT as total_road_segments,
            COALESCE((SELECT AVG(node_count)::DOUBLE PRECISION FROM way_stats), 0.0) as avg_nodes_per_way,
            (SELECT COUNT(*) FROM way_stats ws
             LEFT JOIN way_connections wc ON ws.way_id = wc.way_id
             WHERE wc.connection_count IS NULL OR wc.connection_count = 0)::BIGINT as ways_with_no_connections
        )"});

    // With a box, the lines around the inserted condition keep only their indentation.
    EXPECT_EQ(sent([&] { return database::load_oneway_statistics(client(), kBox).has_value(); }), Texts{R"(
        WITH edge_pairs AS (
            SELECT re.from_node, re.to_node
            FROM routing_edges re
            )"
        R"(
            INNER JOIN nodes n1 ON re.from_node = n1.id
            INNER JOIN nodes n2 ON re.to_node = n2.id
            WHERE ST_Intersects(n1.geometry, ST_MakeEnvelope(8.5, 47.3, 8.6, 47.4, 4326))
              AND ST_Intersects(n2.geometry, ST_MakeEnvelope(8.5, 47.3, 8.6, 47.4, 4326))
            )"
        R"(
        ),
        classified AS (
            SELECT
                e1.from_node,
                e1.to_node,
                CASE WHEN e2.from_node IS NOT NULL THEN false ELSE true END as is_oneway
            FROM edge_pairs e1
            LEFT JOIN edge_pairs e2 ON e1.from_node = e2.to_node AND e1.to_node = e2.from_node
        )
        SELECT
            COUNT(*) FILTER (WHERE is_oneway) as oneway_edges,
            COUNT(*) FILTER (WHERE NOT is_oneway) as bidirectional_edges,
            COUNT(*) as total_edges
        FROM classified
        )"});

    // Without a box, the line after "FROM routing_edges re" holds only twelve spaces, at the place
    // where the box condition would go.
    EXPECT_EQ(sent([&] { return database::load_oneway_statistics(client(), std::nullopt).has_value(); }),
              Texts{"\n        WITH edge_pairs AS (\n            SELECT re.from_node, re.to_node\n"
                    "            FROM routing_edges re\n            \n        ),\n        classified AS (\n"
                    "            SELECT\n                e1.from_node,\n                e1.to_node,\n"
                    "                CASE WHEN e2.from_node IS NOT NULL THEN false ELSE true END as is_oneway\n"
                    "            FROM edge_pairs e1\n"
                    "            LEFT JOIN edge_pairs e2 ON e1.from_node = e2.to_node AND e1.to_node = e2.from_node\n"
                    "        )\n        SELECT\n            COUNT(*) FILTER (WHERE is_oneway) as oneway_edges,\n"
                    "            COUNT(*) FILTER (WHERE NOT is_oneway) as bidirectional_edges,\n"
                    "            COUNT(*) as total_edges\n        FROM classified\n        "});

    // This box shows how corners are written: -8.5 keeps its sign, min_lat 47.0 appears as 47 and
    // 47.3769 appears unchanged.
    const BoundingBox box{.min_lon = -8.5, .min_lat = 47.0, .max_lon = 8.6, .max_lat = 47.3769};
    EXPECT_EQ(sent([&] { return database::load_intersection_nodes(client(), box).has_value(); }), Texts{R"(
            SELECT
                n.id,
                COUNT(DISTINCT wn.way_id) as way_count,
                n.lat,
                n.lon
            FROM nodes n
            INNER JOIN way_nodes wn ON n.id = wn.node_id
            INNER JOIN road_segments rs ON wn.way_id = rs.id
            WHERE ST_Intersects(
                n.geometry,
                ST_MakeEnvelope(-8.5, 47, 8.6, 47.3769, 4326)
            )
            GROUP BY n.id, n.lat, n.lon
            HAVING COUNT(DISTINCT wn.way_id) > 1
            ORDER BY way_count DESC, n.id
            )"});

    // The ORDER BY way_count DESC, n.id here produces the order checked in IntersectionNodes.
    EXPECT_EQ(sent([&] { return database::load_intersection_nodes(client(), std::nullopt).has_value(); }), Texts{R"(
        SELECT
            n.id,
            COUNT(DISTINCT wn.way_id) as way_count,
            n.lat,
            n.lon
        FROM nodes n
        INNER JOIN way_nodes wn ON n.id = wn.node_id
        INNER JOIN road_segments rs ON wn.way_id = rs.id
        GROUP BY n.id, n.lat, n.lon
        HAVING COUNT(DISTINCT wn.way_id) > 1
        ORDER BY way_count DESC, n.id
        )"});
}

TEST_F(NetworkStatistics, FailedStatementsCarryTheQueryContext) {
    // The way and intersection loaders both read way_nodes, so both report that relation as
    // missing; only the one-way loader reaches routing_edges.
    db().exec("DROP TABLE way_nodes; DROP TABLE routing_edges");
    const std::string no_way_nodes = "ERROR: relation \"way_nodes\" does not exist";
    // The chains are the same whether or not a box is given.
    for (const std::optional<BoundingBox>& area : {std::optional<BoundingBox>(kBox), std::optional<BoundingBox>()}) {
        EXPECT_EQ(chain_of(database::load_way_statistics(client(), area)),
                  (Chain{"Failed to query way statistics", no_way_nodes}));
        EXPECT_EQ(chain_of(database::load_oneway_statistics(client(), area)),
                  (Chain{"Failed to query one-way statistics", "ERROR: relation \"routing_edges\" does not exist"}));
        EXPECT_EQ(chain_of(database::load_intersection_nodes(client(), area)),
                  (Chain{"Failed to query intersection nodes", no_way_nodes}));
    }
    // A box corner that is not a number cannot be written as one: the statement fails.
    const BoundingBox nan_box{.min_lon = std::numeric_limits<double>::quiet_NaN(), .min_lat = 47.3, .max_lon = 8.6,
                              .max_lat = 47.4};
    // Only the loader's context, the first entry of the chain, is checked here.
    EXPECT_EQ(chain_of(database::load_way_statistics(client(), nan_box)).at(0), "Failed to query way statistics");
}

namespace {

// A change to the stored nodes and the error that the intersection query then reports alone.
struct RowFault {
    // Becomes the suffix of the generated test name.
    const char* name;
    // Run after insert_ways, so the damaged row or column exists when the load runs.
    const char* sql;
    // The only entry expected in the chain: a failed column read carries no "Failed to query"
    // context.
    const char* error;
};

class IntersectionRowFaults : public NetworkStatistics, public ::testing::WithParamInterface<RowFault> {};

}  // namespace

// Loads without a box, so the rows for nodes 3, 8 and 9 are all read.
TEST_P(IntersectionRowFaults, EndTheLoadWithTheColumnError) {
    insert_ways();
    db().exec(GetParam().sql);
    EXPECT_EQ(chain_of(database::load_intersection_nodes(client(), std::nullopt)), Chain{GetParam().error});
}

// The column indexes follow the SELECT order n.id, way_count, n.lat, n.lon; nodes 8 and 9 are
// intersections, so the damaged values on their rows are actually read.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntersectionRowFaults,
    ::testing::Values(
        RowFault{"NullLat", "UPDATE nodes SET lat = NULL WHERE id = 8", "error retrieving column 2: unexpected NULL value"},
        RowFault{"NullLon", "UPDATE nodes SET lon = NULL WHERE id = 9", "error retrieving column 3: unexpected NULL value"},
        RowFault{"LonAsReal", "ALTER TABLE nodes ALTER COLUMN lon TYPE real",
                 "error retrieving column 3: a column of type real cannot be read as double precision"},
        RowFault{"IdAsInteger", "ALTER TABLE nodes ALTER COLUMN id TYPE integer",
                 "error retrieving column 0: a column of type integer cannot be read as bigint"}),
    [](const ::testing::TestParamInfo<RowFault>& info) { return std::string(info.param.name); });
