// Figures of the stored road network: ways and their connections, one-way and two-way routing
// edges, and the nodes shared by several ways. The counting happens in the database; only the
// figures (or the intersection rows) come back.

#include <string>
#include <vector>

#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

namespace tarvel_routing::database {

namespace {

// A way belongs to the box when its line crosses the envelope; its connections may lie outside.
// Placeholders: the box corners, twice.
constexpr const char* kBoundedWays = R"(
            WITH way_stats AS (
                SELECT
                    rs.id as way_id,
                    COUNT(DISTINCT wn.node_id) as node_count
                FROM road_segments rs
                LEFT JOIN way_nodes wn ON rs.id = wn.way_id
                WHERE ST_Intersects(
                    rs.geometry,
                    ST_MakeEnvelope({}, {}, {}, {}, 4326)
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
                    ST_MakeEnvelope({}, {}, {}, {}, 4326)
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
            )";

// Same figures as kBoundedWays without the envelope filter, so every stored way counts. total_ways
// and total_road_segments come from the same subquery and are always equal. A way with no
// way_nodes rows still appears, with node_count 0, through the LEFT JOIN. On an empty table the
// average falls back to 0.0 through COALESCE. A way counts as unconnected when it shares no node
// with any other way.
constexpr const char* kAllWays = R"(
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
        )";

// Placeholder: the box condition below, or nothing.
constexpr const char* kOneWay = R"(
        WITH edge_pairs AS (
            SELECT re.from_node, re.to_node
            FROM routing_edges re
            {}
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
        )";

// Both ends inside the box, so an edge leaving it counts neither way. Placeholders: the box
// corners, twice.
constexpr const char* kOneWayBoxCondition = R"(
            INNER JOIN nodes n1 ON re.from_node = n1.id
            INNER JOIN nodes n2 ON re.to_node = n2.id
            WHERE ST_Intersects(n1.geometry, ST_MakeEnvelope({}, {}, {}, {}, 4326))
              AND ST_Intersects(n2.geometry, ST_MakeEnvelope({}, {}, {}, {}, 4326))
            )";

// The node's own point decides; its ways may leave the box. Placeholders: the box corners.
constexpr const char* kBoundedIntersections = R"(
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
                ST_MakeEnvelope({}, {}, {}, {}, 4326)
            )
            GROUP BY n.id, n.lat, n.lon
            HAVING COUNT(DISTINCT wn.way_id) > 1
            ORDER BY way_count DESC, n.id
            )";

// A node is an intersection when it lies on more than one distinct way that also has a
// road_segments row, and a node listed twice for the same way counts that way once. For example, a
// node on ways 5, 5 and 9 gives way_count 2 and is kept, while a node only on way 5 is dropped.
// Rows come busiest first with ties ordered by id, so the order is stable between runs.
constexpr const char* kAllIntersections = R"(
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
        )";

// Fills eight placeholders with two identical runs of min_lon, min_lat, max_lon, max_lat, the
// argument order of ST_MakeEnvelope. kBoundedWays needs one run for each of its two subqueries,
// and kOneWayBoxCondition needs one run for each end of an edge.
Result<std::string> with_box_twice(const char* statement, const BoundingBox& box) {
    // Checked before formatting, so no NaN or infinity is written into the statement text; the
    // error names the first bad corner.
    TRASSEL_TRY(require_finite(box));
    return format(statement, box.min_lon, box.min_lat, box.max_lon, box.max_lat, box.min_lon, box.min_lat,
                  box.max_lon, box.max_lat);
}

// Column order follows the intersection SELECT: way_count is column 1 and the coordinates come
// after it, unlike node rows. COUNT yields bigint, the only type get<int64_t> accepts.
Result<IntersectionNode> read_intersection(const Row& row) {
    IntersectionNode node;
    node.id = TRASSEL_TRY(row.get<int64_t>(0));
    node.way_count = TRASSEL_TRY(row.get<int64_t>(1));
    node.lat = TRASSEL_TRY(row.get<double>(2));
    node.lon = TRASSEL_TRY(row.get<double>(3));
    return node;
}

}  // namespace

// With a box, the envelope in both subqueries decides which ways count; without one, every way
// does.
Result<WayStatistics> load_way_statistics(const Client& client, const std::optional<BoundingBox>& bbox) {
    constexpr const char* context = "Failed to query way statistics";
    const std::string statement =
        bbox ? TRASSEL_TRY_CONTEXT(context, with_box_twice(kBoundedWays, *bbox)) : std::string(kAllWays);
    // The statement is a single SELECT of scalar subqueries, so it yields exactly one row even
    // when no way matches.
    const Row row = TRASSEL_TRY_CONTEXT(context, client.query_one(statement));
    WayStatistics stats;
    stats.total_ways = TRASSEL_TRY(row.get<int64_t>(0));
    stats.total_road_segments = TRASSEL_TRY(row.get<int64_t>(1));
    // AVG is cast to double precision in the SQL because get<double> accepts only that type and
    // would reject numeric.
    stats.avg_nodes_per_way = TRASSEL_TRY(row.get<double>(2));
    stats.ways_with_no_connections = TRASSEL_TRY(row.get<int64_t>(3));
    return stats;
}

// An edge is one-way when no edge in the same set runs in the opposite direction. For example,
// edges A to B, B to A and C to D give 1 one-way, 2 bidirectional and 3 in total.
Result<OneWayStatistics> load_oneway_statistics(const Client& client, const std::optional<BoundingBox>& bbox) {
    constexpr const char* context = "Failed to query one-way statistics";
    // An empty condition leaves edge_pairs as every routing edge. With a box, the reverse edge
    // must also have both ends inside it for an edge to count as two-way.
    const std::string condition =
        bbox ? TRASSEL_TRY_CONTEXT(context, with_box_twice(kOneWayBoxCondition, *bbox)) : std::string();
    const std::string statement = format(kOneWay, condition);
    const Row row = TRASSEL_TRY_CONTEXT(context, client.query_one(statement));
    OneWayStatistics stats;
    stats.oneway_edges = TRASSEL_TRY(row.get<int64_t>(0));
    stats.bidirectional_edges = TRASSEL_TRY(row.get<int64_t>(1));
    stats.total_edges = TRASSEL_TRY(row.get<int64_t>(2));
    return stats;
}

Result<std::vector<IntersectionNode>> load_intersection_nodes(const Client& client,
                                                              const std::optional<BoundingBox>& bbox) {
    constexpr const char* context = "Failed to query intersection nodes";
    // Only the bounded statement carries numbers, so finiteness is checked only then.
    // kBoundedIntersections has a single envelope, so it is formatted with one run of corners
    // rather than through with_box_twice.
    if (bbox) TRASSEL_TRY_CONTEXT(context, require_finite(*bbox));
    const std::string statement =
        bbox ? format(kBoundedIntersections, bbox->min_lon, bbox->min_lat, bbox->max_lon, bbox->max_lat)
             : std::string(kAllIntersections);
    // Each result row is turned into an IntersectionNode by read_intersection.
    return load_records(client, statement, context, read_intersection);
}

}  // namespace tarvel_routing::database
