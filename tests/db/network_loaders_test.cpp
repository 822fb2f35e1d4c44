/*
 * Tests the database loaders for nodes, routing edges and routable nodes near a point, with and
 * without a bounding box, against rows inserted through SQL. A small fixed network checks which
 * nodes and edges each box admits and that every column lands in its field. Further cases cover
 * values that say nothing of a road, coordinates off the earth, the ordering and limit of the near
 * search, the exact SQL text sent, the context wrapped around server errors, rejection of
 * non-finite numbers, and per-column read errors. Nodes count only where some edge starts or ends
 * at them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/captured_output.hpp"
#include "support/db_harness.hpp"
#include "support/error_chain.hpp"
#include "support/network_rows.hpp"
#include "support/sent_statements.hpp"
#include "tarvel_routing/charging.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;
using database::BoundingBox;
using database::Client;
using database::EdgeData;
using database::NodeData;
using test_support::Chain;
using test_support::chain_of;
using test_support::edge_sql;
using test_support::node_sql;

namespace {

// Prints an absent optional as '-', so an empty field differs from any stored value.
template <typename T>
std::string text(const std::optional<T>& value) {
    return value ? format("{}", *value) : "-";
}

// Every field, so that a mapping from the wrong column shows.
std::string describe(const EdgeData& e) {
    // One line of every field in declaration order; kAllEdges and the other expectations are
    // written in this form.
    return format("{}->{} way={} d={} class={} speed={} toll={} surface={} country={} elev={}/{}", e.from_node,
                  e.to_node, text(e.way_id), e.distance_m, text(e.highway_type), text(e.speed_limit_kmh), e.is_toll,
                  text(e.surface), text(e.country_code), text(e.from_elevation_m), text(e.to_elevation_m));
}

std::vector<std::string> describe(const std::vector<EdgeData>& edges) {
    std::vector<std::string> out;
    for (const EdgeData& e : edges) out.push_back(describe(e));
    return out;
}

// Node IDs in the order the loader returned them, so the sorting is checked too.
std::vector<int64_t> ids(const std::vector<NodeData>& nodes) {
    std::vector<int64_t> out;
    for (const NodeData& n : nodes) out.push_back(n.id);
    return out;
}

// The area of the small network below.
constexpr BoundingBox kBox{.min_lon = 8.5, .min_lat = 47.3, .max_lon = 8.6, .max_lat = 47.4};

// The client fixture plus one shared network; each test that needs the network calls
// insert_network first.
class NetworkLoaders : public test_support::DbClientTest {
protected:
    // Inside kBox: 1 and 3 on its corners, 6 on its east edge, 2 within, 5 within but without edges.
    // Outside: 4 (east) and 8 (south) with edges into the box, 7 without edges.
    void insert_network() {
        // Nodes are inserted out of ID order so that the loaders' ORDER BY shows; 5 and 7 get no
        // edge and so are never loaded.
        db().exec(node_sql(3, 47.4, 8.6) + node_sql(1, 47.3, 8.5) + node_sql(2, 47.35, 8.55) +
                  node_sql(6, 47.35, 8.6) + node_sql(4, 47.35, 8.7) + node_sql(5, 47.36, 8.56) +
                  node_sql(8, 47.2999, 8.55) + node_sql(7, 47.3, 8.45));
        // 1 only starts edges and 3 only ends them. Stored out of node order.
        db().exec(edge_sql(2, 3) +
                  edge_sql(1, 2, "11, 250.25, 'primary', 80, true, 'asphalt', 'CH', 410.5, 415.25") +
                  edge_sql(6, 4) + edge_sql(8, 2) +
                  edge_sql(2, 1, "-12, 0.1, 'residential', NULL, false, NULL, 'ch', -3.5, NULL"));
    }
};

// The five edges in insertion order; 2->1 keeps its negative way ID, its 0.1 m length and its
// lower-case country code as stored.
const std::vector<std::string> kAllEdges = {
    "2->3 way=- d=1 class=- speed=- toll=false surface=- country=- elev=-/-",
    "1->2 way=11 d=250.25 class=primary speed=80 toll=true surface=asphalt country=CH elev=410.5/415.25",
    "6->4 way=- d=1 class=- speed=- toll=false surface=- country=- elev=-/-",
    "8->2 way=- d=1 class=- speed=- toll=false surface=- country=- elev=-/-",
    "2->1 way=-12 d=0.1 class=residential speed=- toll=false surface=- country=ch elev=-3.5/-",
};

}  // namespace

TEST_F(NetworkLoaders, WholeNetwork) {
    insert_network();
    const auto nodes = database::load_nodes(client(), std::nullopt);
    ASSERT_TRUE(nodes) << nodes.error().message();
    // Nodes 5 and 7 have no edge and drop out; the rest come sorted by ID.
    EXPECT_EQ(ids(*nodes), (std::vector<int64_t>{1, 2, 3, 4, 6, 8}));
    // Index 1 is node 2 after sorting, with its coordinates read unchanged.
    EXPECT_EQ(nodes->at(1).lat, 47.35);
    EXPECT_EQ(nodes->at(1).lon, 8.55);

    // The rows come as the server sends them, not sorted.
    const auto edges = database::load_edges(client(), std::nullopt);
    ASSERT_TRUE(edges) << edges.error().message();
    EXPECT_EQ(describe(*edges), kAllEdges);
}

TEST_F(NetworkLoaders, BoxIncludesItsEdgesAndKeepsRimNodesWithoutTheirEdges) {
    insert_network();
    // Nodes on the box's corners and sides count as inside, so 1, 3 and 6 stay.
    const auto nodes = database::load_nodes(client(), kBox);
    ASSERT_TRUE(nodes) << nodes.error().message();
    // 6 stays although its only edge leads out of the box; 5 has no edge, 8 lies just south.
    EXPECT_EQ(ids(*nodes), (std::vector<int64_t>{1, 2, 3, 6}));

    const auto edges = database::load_edges(client(), kBox);
    ASSERT_TRUE(edges) << edges.error().message();
    const std::vector<std::string> described = describe(*edges);
    // Only edges with both ends in the box remain, so 6->4 and 8->2 are left out; the multiset
    // ignores the order in which the query yields rows.
    EXPECT_EQ(std::multiset<std::string>(described.begin(), described.end()),
              (std::multiset<std::string>{kAllEdges[0], kAllEdges[1], kAllEdges[4]}));
}

// An elevation that is not a finite number and a negative posted limit read as NULL does; a limit
// of 0 keeps its meaning. A length that is not a road's stays as stored: the profiles forbid it,
// and analyse still counts the row's ends.
TEST_F(NetworkLoaders, ValuesThatSayNothingOfTheRoadReadAsAbsent) {
    db().exec(node_sql(1, 47.3, 8.5) + node_sql(2, 47.35, 8.55));
    // After the two ends the columns are way, distance, class, speed, toll, surface, country, from
    // and to elevation. The first row posts -50 km/h with NaN and infinite elevations, the second
    // 0 km/h with -Infinity and 400 m, the third a NaN length, and the fourth a negative length.
    db().exec(edge_sql(1, 2, "NULL, 10, NULL, -50, NULL, NULL, NULL, 'NaN', 'Infinity'") +
              edge_sql(2, 1, "NULL, 10, NULL, 0, NULL, NULL, NULL, '-Infinity', 400") +
              edge_sql(1, 2, "NULL, 'NaN', NULL, 30, NULL, NULL, NULL, 1, 2") +
              edge_sql(2, 1, "NULL, -5000, NULL, NULL, NULL, NULL, NULL, NULL, NULL"));
    const auto edges = database::load_edges(client(), std::nullopt);
    ASSERT_TRUE(edges) << edges.error().message();
    EXPECT_EQ(describe(*edges), (std::vector<std::string>{
                                    "1->2 way=- d=10 class=- speed=- toll=false surface=- country=- elev=-/-",
                                    "2->1 way=- d=10 class=- speed=0 toll=false surface=- country=- elev=-/400",
                                    "1->2 way=- d=NaN class=- speed=30 toll=false surface=- country=- elev=1/2",
                                    "2->1 way=- d=-5000 class=- speed=- toll=false surface=- country=- elev=-/-",
                                }));
    // Two of the four rows pass is_road; the rows with a NaN or a negative length stay in the load
    // for analyse to count.
    EXPECT_EQ(std::count_if(edges->begin(), edges->end(), database::is_road), 2);
}

// A row whose lat or lon is no position on the earth is no node for any loader, whatever its
// geometry says; the bounds themselves are positions.
TEST_F(NetworkLoaders, RowsOutsideTheEarthAreNoNodes) {
    struct Coordinates {
        const char* lat;
        const char* lon;
        bool is_node;
    };
    // The exact bounds of ±90 and ±180 are positions; NaN, either infinity and values just past a
    // bound are not.
    const Coordinates rows[] = {
        {"90", "180", true},          {"-90", "-180", true},          {"'NaN'", "8.55", false},
        {"47.35", "'NaN'", false},    {"'Infinity'", "8.55", false},  {"47.35", "'-Infinity'", false},
        {"90.000001", "8.55", false}, {"-90.000001", "8.55", false},  {"47.35", "-180.5", false},
    };
    std::string sql;
    std::vector<int64_t> nodes;
    // Each row starts as a routable node at 47.35/8.55, inside kBox, with a self-edge; the UPDATE
    // then names only lat and lon, not the geometry.
    for (int64_t id = 0; id < static_cast<int64_t>(std::size(rows)); ++id) {
        const Coordinates& row = rows[id];
        sql += node_sql(id, 47.35, 8.55) + edge_sql(id, id) +
               format("UPDATE nodes SET lat = {}, lon = {} WHERE id = {};\n", row.lat, row.lon, id);
        if (row.is_node) nodes.push_back(id);
    }
    db().exec(sql);

    test_support::CapturedLog log("tarvel_routing::database=info");
    // The whole-network loader and the box loader must drop the same rows.
    EXPECT_EQ(ids(*database::load_nodes(client(), std::nullopt)), nodes);
    EXPECT_EQ(ids(*database::load_nodes(client(), kBox)), nodes);
    // With a 10 m radius the near search still sees every row at the inserted point, so the
    // lat/lon check is the only thing that can drop one.
    std::vector<int64_t> near = ids(*database::find_routable_nodes_near(client(), 47.35, 8.55, 10.0, kBox));
    std::sort(near.begin(), near.end());  // all at one point: the server's order
    EXPECT_EQ(near, nodes);
    // Each of the two load_nodes calls logs one 'Loaded 2 nodes' line; the near search logs none.
    EXPECT_THAT(log.lines(), testing::Contains(" INFO tarvel_routing::database: Loaded 2 nodes").Times(2));
}

TEST_F(NetworkLoaders, EmptyAreaAndLogLines) {
    insert_network();
    // A box at negative longitudes, where no stored node lies.
    const BoundingBox empty{.min_lon = -8.5, .min_lat = 47.0, .max_lon = -8.4, .max_lat = 47.1};
    test_support::CapturedLog log("tarvel_routing::database=info");
    EXPECT_TRUE(database::load_nodes(client(), empty)->empty());
    EXPECT_TRUE(database::load_edges(client(), empty)->empty());
    EXPECT_EQ(database::load_nodes(client(), std::nullopt)->size(), 6u);
    EXPECT_EQ(database::load_edges(client(), kBox)->size(), 3u);
    // Only node 2 lies within 100 m of this point.
    EXPECT_EQ(database::find_routable_nodes_near(client(), 47.35, 8.55, 100.0, kBox)->size(), 1u);
    // A box load logs its corners as min lon, min lat to max lon, max lat, with 47.0 printed as
    // 47. A whole load logs that it has no box, edge loads log no box line, and the near search
    // logs nothing.
    EXPECT_EQ(log.text(),
              " INFO tarvel_routing::database: Loading nodes from database...\n"
              " INFO tarvel_routing::database: Using bounding box: (-8.5, 47) to (-8.4, 47.1)\n"
              " INFO tarvel_routing::database: Loaded 0 nodes\n"
              " INFO tarvel_routing::database: Loading edges from routing_edges table...\n"
              " INFO tarvel_routing::database: Loaded 0 edges\n"
              " INFO tarvel_routing::database: Loading nodes from database...\n"
              " INFO tarvel_routing::database: Loading all nodes (no bounding box)\n"
              " INFO tarvel_routing::database: Loaded 6 nodes\n"
              " INFO tarvel_routing::database: Loading edges from routing_edges table...\n"
              " INFO tarvel_routing::database: Loaded 3 edges\n");
}

TEST_F(NetworkLoaders, NearNodesNearestFirstWithinRadiusAndBox) {
    // Routable nodes 101..125 due north of the point, 0.0001 degrees (about 11 m) apart, stored
    // farthest first; 99 is nearer than all of them but has no edge.
    const double lat = 46.0;
    const double lon = 7.0;
    // Node 100 + k sits k steps of 0.0001° north of the point, about 11 m each.
    auto node_lat = [&](int k) { return lat + k * 0.0001; };
    std::string sql = node_sql(99, lat + 0.00005, lon);
    for (int k = 25; k >= 1; --k) sql += node_sql(100 + k, node_lat(k), lon);
    // The chain 101 → 102 → … → 125 makes every one of 101..125 routable.
    for (int k = 1; k < 25; ++k) sql += edge_sql(100 + k, 101 + k);
    sql += edge_sql(102, 101) + edge_sql(101, 101);  // many edges at 101: still listed once
    db().exec(sql);

    auto near = [&](double radius, std::optional<BoundingBox> box = std::nullopt) {
        const auto found = database::find_routable_nodes_near(client(), lat, lon, radius, box);
        // A failed search throws, so the test stops with the server's message instead of reading
        // an empty value.
        if (!found) throw std::runtime_error(found.error().message());
        return *found;
    };
    std::vector<int64_t> first20;
    for (int k = 1; k <= 20; ++k) first20.push_back(100 + k);
    // All 25 nodes lie within 1000 m, the farthest at about 278 m, but only the 20 nearest come
    // back, nearest first.
    EXPECT_EQ(ids(near(1000.0)), first20);
    // 30 m admits 101 at about 11 m and 102 at about 22 m; 103, at about 33 m, is out.
    EXPECT_EQ(ids(near(30.0)), (std::vector<int64_t>{101, 102}));
    // Node 99, at about 5.6 m, lies outside 5 m and has no edge anyway, so nothing is found.
    EXPECT_TRUE(near(5.0).empty());
    // Within 15 m only 101 qualifies, and its coordinates come back exactly as stored.
    const NodeData nearest = near(15.0).at(0);
    EXPECT_EQ(nearest.lat, node_lat(1));
    EXPECT_EQ(nearest.lon, lon);

    // The box cuts the list; a node on its edge is inside.
    const BoundingBox box{.min_lon = lon, .min_lat = node_lat(2), .max_lon = 7.1, .max_lat = node_lat(4)};
    // The box runs from node_lat(2) to node_lat(4), with its west side on the nodes' longitude, so
    // 102 and 104 on its rim are kept and 101 falls below it.
    EXPECT_EQ(ids(near(1000.0, box)), (std::vector<int64_t>{102, 103, 104}));
}

TEST_F(NetworkLoaders, StatementsAreSentAsWritten) {
    // Records the statements that touch the two tables; each take yields just the statement of one
    // load, so earlier statements are not returned again.
    test_support::SentStatements recorder(db(), {"nodes", "routing_edges"});
    db().exec(node_sql(1, 47.1, -1.0) + edge_sql(1, 1));
    const BoundingBox box{.min_lon = -8.5, .min_lat = 47.0, .max_lon = 0.0001, .max_lat = 47.3769};

    // Runs one load, expects it to succeed, and returns the statements it sent.
    auto sent = [&](const std::function<bool()>& load) {
        EXPECT_TRUE(load());
        return recorder.take();
    };
    using Texts = std::vector<std::string>;

    // Numbers appear as literal text in their shortest form: 47.0 as 47, -1.0 as -1, 0.0001
    // unchanged. Whitespace must match character for character, and the box queries are indented
    // deeper than the whole-network ones.
    EXPECT_EQ(sent([&] { return database::load_nodes(client(), box).has_value(); }), Texts{R"(
            SELECT n.id, n.lat, n.lon
            FROM nodes n
            WHERE n.geometry && ST_MakeEnvelope(-8.5, 47, 0.0001, 47.3769, 4326)
              AND (
                EXISTS (SELECT 1 FROM routing_edges re WHERE re.from_node = n.id)
                OR EXISTS (SELECT 1 FROM routing_edges re WHERE re.to_node = n.id)
              )
            ORDER BY n.id
            )"});

    EXPECT_EQ(sent([&] { return database::load_nodes(client(), std::nullopt).has_value(); }), Texts{R"(
        SELECT n.id, n.lat, n.lon
        FROM nodes n
        WHERE EXISTS (SELECT 1 FROM routing_edges re WHERE re.from_node = n.id)
           OR EXISTS (SELECT 1 FROM routing_edges re WHERE re.to_node = n.id)
        ORDER BY n.id
        )"});

    // The box edge query keeps only edges with both ends in the box, unlike the node query, which
    // keeps any node in the box that some edge touches.
    EXPECT_EQ(sent([&] { return database::load_edges(client(), box).has_value(); }), Texts{R"(
            WITH bbox_nodes AS (
                SELECT id FROM nodes
                WHERE geometry && ST_MakeEnvelope(-8.5, 47, 0.0001, 47.3769, 4326)
            )
            SELECT re.from_node, re.to_node, re.way_id, re.distance_m,
                   re.highway_type, re.speed_limit_kmh, re.is_toll, re.surface, re.country_code,
                   re.from_elevation_m, re.to_elevation_m
            FROM routing_edges re
            WHERE re.from_node IN (SELECT id FROM bbox_nodes)
              AND re.to_node IN (SELECT id FROM bbox_nodes)
            )"});

    EXPECT_EQ(sent([&] { return database::load_edges(client(), std::nullopt).has_value(); }), Texts{R"(
        SELECT from_node, to_node, way_id, distance_m,
               highway_type, speed_limit_kmh, is_toll, surface, country_code,
               from_elevation_m, to_elevation_m
        FROM routing_edges
        )"});

    // ST_MakePoint takes longitude first, so the point reads (-1, 47.1); the radius is in metres
    // on geography, and the list is capped at 20.
    EXPECT_EQ(sent([&] { return database::find_routable_nodes_near(client(), 47.1, -1.0, 30.0, box).has_value(); }),
              Texts{R"(
        SELECT DISTINCT
            n.id,
            n.lat,
            n.lon,
            ST_Distance(
                ST_MakePoint(-1, 47.1)::geography,
                n.geometry::geography
            ) as distance_m
        FROM nodes n
        WHERE EXISTS (
            SELECT 1 FROM routing_edges re
            WHERE re.from_node = n.id OR re.to_node = n.id
        )
        AND ST_Intersects(n.geometry, ST_MakeEnvelope(-8.5, 47, 0.0001, 47.3769, 4326))
        AND ST_DWithin(
            n.geometry::geography,
            ST_MakePoint(-1, 47.1)::geography,
            30
        )
        ORDER BY distance_m
        LIMIT 20
        )"});

    // Without a box its line keeps only the indentation.
    EXPECT_EQ(sent([&] {
                  return database::find_routable_nodes_near(client(), 47.1, -1.0, 0.5, std::nullopt).has_value();
              }),
              Texts{"\n        SELECT DISTINCT\n            n.id,\n            n.lat,\n            n.lon,\n"
                    "            ST_Distance(\n                ST_MakePoint(-1, 47.1)::geography,\n"
                    "                n.geometry::geography\n            ) as distance_m\n        FROM nodes n\n"
                    "        WHERE EXISTS (\n            SELECT 1 FROM routing_edges re\n"
                    "            WHERE re.from_node = n.id OR re.to_node = n.id\n        )\n        \n"
                    "        AND ST_DWithin(\n            n.geometry::geography,\n"
                    "            ST_MakePoint(-1, 47.1)::geography,\n            0.5\n        )\n"
                    "        ORDER BY distance_m\n        LIMIT 20\n        "});
}

TEST_F(NetworkLoaders, FailedStatementsCarryTheLoaderContext) {
    // Dropping routing_edges breaks every loader, the node loaders too, because their statements
    // look for edges.
    db().exec("DROP TABLE routing_edges");
    const std::string cause = "ERROR: relation \"routing_edges\" does not exist";
    // Each loader puts its own message above the server's error, the same with and without a box.
    const Chain nodes = {"Failed to query nodes", cause};
    const Chain edges = {"Failed to query routing edges", cause};
    const Chain near = {"Failed to query routable nodes near point", cause};
    EXPECT_EQ(chain_of(database::load_nodes(client(), kBox)), nodes);
    EXPECT_EQ(chain_of(database::load_nodes(client(), std::nullopt)), nodes);
    EXPECT_EQ(chain_of(database::load_edges(client(), kBox)), edges);
    EXPECT_EQ(chain_of(database::load_edges(client(), std::nullopt)), edges);
    EXPECT_EQ(chain_of(database::find_routable_nodes_near(client(), 47.0, 8.0, 30.0, kBox)), near);
    EXPECT_EQ(chain_of(database::find_routable_nodes_near(client(), 47.0, 8.0, 30.0, std::nullopt)), near);
}

TEST_F(NetworkLoaders, NumbersThatAreNotFiniteFailBeforeTheStatementIsSent) {
    insert_network();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const BoundingBox nan_corner{.min_lon = nan, .min_lat = 47.3, .max_lon = 8.6, .max_lat = 47.4};
    const BoundingBox infinite_corner{.min_lon = 8.5, .min_lat = 47.3, .max_lon = 8.6, .max_lat = inf};
    // Every check names the field and prints the value as NaN, inf or -inf. The cases also cover
    // the statistics, intersection and charging-station loaders.
    const Chain cases[][2] = {
        {chain_of(database::load_nodes(client(), nan_corner)),
         {"Failed to query nodes", "bounding box min_lon is not a finite number: NaN"}},
        {chain_of(database::load_edges(client(), infinite_corner)),
         {"Failed to query routing edges", "bounding box max_lat is not a finite number: inf"}},
        {chain_of(database::find_routable_nodes_near(client(), nan, 8.5, 30.0, kBox)),
         {"Failed to query routable nodes near point", "latitude is not a finite number: NaN"}},
        {chain_of(database::find_routable_nodes_near(client(), 47.3, -inf, 30.0, kBox)),
         {"Failed to query routable nodes near point", "longitude is not a finite number: -inf"}},
        {chain_of(database::find_routable_nodes_near(client(), 47.3, 8.5, inf, std::nullopt)),
         {"Failed to query routable nodes near point", "radius is not a finite number: inf"}},
        {chain_of(database::find_routable_nodes_near(client(), 47.3, 8.5, 30.0, nan_corner)),
         {"Failed to query routable nodes near point", "bounding box min_lon is not a finite number: NaN"}},
        {chain_of(database::load_way_statistics(client(), nan_corner)),
         {"Failed to query way statistics", "bounding box min_lon is not a finite number: NaN"}},
        {chain_of(database::load_oneway_statistics(client(), infinite_corner)),
         {"Failed to query one-way statistics", "bounding box max_lat is not a finite number: inf"}},
        {chain_of(database::load_intersection_nodes(client(), nan_corner)),
         {"Failed to query intersection nodes", "bounding box min_lon is not a finite number: NaN"}},
        {chain_of(charging::load_charging_stations(client(), infinite_corner, 22.0f)),
         {"Failed to query charging stations", "bounding box max_lat is not a finite number: inf"}},
        {chain_of(charging::load_charging_stations(client(), kBox, std::numeric_limits<float>::quiet_NaN())),
         {"Failed to query charging stations", "minimum power is not a finite number: NaN"}},
    };
    // Each pair holds the actual chain first and the expected chain second.
    for (const auto& c : cases) EXPECT_EQ(c[0], c[1]);
}

namespace {

// A change to the stored rows or column types, and the error the loader then reports alone.
struct RowFault {
    const char* name;
    const char* sql;
    const char* loader;  // "nodes", "edges" or "near"
    const char* error;
};

class NetworkLoaderRowFaults : public NetworkLoaders, public ::testing::WithParamInterface<RowFault> {};

}  // namespace

// The chain must hold only the column error, with no loader context above it.
TEST_P(NetworkLoaderRowFaults, EndTheLoadWithTheColumnError) {
    insert_network();
    db().exec(GetParam().sql);
    const std::string loader = GetParam().loader;
    Chain chain;
    if (loader == "nodes")
        chain = chain_of(database::load_nodes(client(), std::nullopt));
    else if (loader == "edges")
        chain = chain_of(database::load_edges(client(), std::nullopt));
    else
        chain = chain_of(database::find_routable_nodes_near(client(), 47.35, 8.55, 100.0, std::nullopt));
    EXPECT_EQ(chain, Chain{GetParam().error});
}

// Column numbers follow each SELECT list: for edges from_node 0, to_node 1, distance 3, speed 5
// and to elevation 10; for nodes id 0, lat 1 and lon 2. The expected types are the ones the reader
// asks for: bigint ids, real lengths and elevations, smallint speeds and double precision
// coordinates.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkLoaderRowFaults,
    ::testing::Values(
        RowFault{"NullFromNode", "UPDATE routing_edges SET from_node = NULL WHERE to_node = 4", "edges",
                 "error retrieving column 0: unexpected NULL value"},
        RowFault{"NullToNode", "UPDATE routing_edges SET to_node = NULL WHERE from_node = 8", "edges",
                 "error retrieving column 1: unexpected NULL value"},
        RowFault{"NullDistance", "UPDATE routing_edges SET distance_m = NULL WHERE from_node = 8", "edges",
                 "error retrieving column 3: unexpected NULL value"},
        RowFault{"SpeedAsInteger", "ALTER TABLE routing_edges ALTER COLUMN speed_limit_kmh TYPE integer", "edges",
                 "error retrieving column 5: a column of type integer cannot be read as smallint"},
        RowFault{"DistanceAsDouble", "ALTER TABLE routing_edges ALTER COLUMN distance_m TYPE double precision",
                 "edges", "error retrieving column 3: a column of type double precision cannot be read as real"},
        // A column of another type fails even where every value is NULL.
        RowFault{"ElevationAsNumeric", "ALTER TABLE routing_edges ALTER COLUMN to_elevation_m TYPE numeric", "edges",
                 "error retrieving column 10: a column of type numeric cannot be read as real"},
        RowFault{"NullLat", "UPDATE nodes SET lat = NULL WHERE id = 6", "nodes",
                 "error retrieving column 1: unexpected NULL value"},
        RowFault{"IdAsInteger", "ALTER TABLE nodes ALTER COLUMN id TYPE integer", "nodes",
                 "error retrieving column 0: a column of type integer cannot be read as bigint"},
        RowFault{"NearNullLon", "UPDATE nodes SET lon = NULL WHERE id = 2", "near",
                 "error retrieving column 2: unexpected NULL value"},
        RowFault{"NearLatAsReal", "ALTER TABLE nodes ALTER COLUMN lat TYPE real", "near",
                 "error retrieving column 1: a column of type real cannot be read as double precision"}),
    [](const ::testing::TestParamInfo<RowFault>& info) { return std::string(info.param.name); });
