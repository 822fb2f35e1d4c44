// Loading the road network: routable nodes, directed routing edges and the routable nodes near a
// point, whole or limited to a bounding box.

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::database {

namespace {

constexpr const char* kTarget = "tarvel_routing::database";

// A node is routable when an edge starts or ends at it, wherever that edge leads.
constexpr const char* kBoundedNodes = R"(
            SELECT n.id, n.lat, n.lon
            FROM nodes n
            WHERE n.geometry && ST_MakeEnvelope({}, {}, {}, {}, 4326)
              AND (
                EXISTS (SELECT 1 FROM routing_edges re WHERE re.from_node = n.id)
                OR EXISTS (SELECT 1 FROM routing_edges re WHERE re.to_node = n.id)
              )
            ORDER BY n.id
            )";

constexpr const char* kAllNodes = R"(
        SELECT n.id, n.lat, n.lon
        FROM nodes n
        WHERE EXISTS (SELECT 1 FROM routing_edges re WHERE re.from_node = n.id)
           OR EXISTS (SELECT 1 FROM routing_edges re WHERE re.to_node = n.id)
        ORDER BY n.id
        )";

// Only edges with both ends inside the box; the rim nodes of edges leaving it come without them.
constexpr const char* kBoundedEdges = R"(
            WITH bbox_nodes AS (
                SELECT id FROM nodes
                WHERE geometry && ST_MakeEnvelope({}, {}, {}, {}, 4326)
            )
            SELECT re.from_node, re.to_node, re.way_id, re.distance_m,
                   re.highway_type, re.speed_limit_kmh, re.is_toll, re.surface, re.country_code,
                   re.from_elevation_m, re.to_elevation_m
            FROM routing_edges re
            WHERE re.from_node IN (SELECT id FROM bbox_nodes)
              AND re.to_node IN (SELECT id FROM bbox_nodes)
            )";

constexpr const char* kAllEdges = R"(
        SELECT from_node, to_node, way_id, distance_m,
               highway_type, speed_limit_kmh, is_toll, surface, country_code,
               from_elevation_m, to_elevation_m
        FROM routing_edges
        )";

// Placeholders: longitude, latitude, box condition (may be empty), longitude, latitude, radius.
constexpr const char* kNodesNear = R"(
        SELECT DISTINCT
            n.id,
            n.lat,
            n.lon,
            ST_Distance(
                ST_MakePoint({}, {})::geography,
                n.geometry::geography
            ) as distance_m
        FROM nodes n
        WHERE EXISTS (
            SELECT 1 FROM routing_edges re
            WHERE re.from_node = n.id OR re.to_node = n.id
        )
        {}
        AND ST_DWithin(
            n.geometry::geography,
            ST_MakePoint({}, {})::geography,
            {}
        )
        ORDER BY distance_m
        LIMIT 20
        )";

// Only numbers computed here are written into statements; format("{}") gives the shortest
// round-trip digits without exponent.
Result<std::string> with_box(const char* statement, const BoundingBox& box) {
    TRASSEL_TRY(require_finite(box));
    return format(statement, box.min_lon, box.min_lat, box.max_lon, box.max_lat);
}

// Columns 0 to 2 of a node row: id, lat, lon.
Result<NodeData> read_node(const Row& row) {
    NodeData node;
    node.id = TRASSEL_TRY(row.get<int64_t>(0));
    node.lat = TRASSEL_TRY(row.get<double>(1));
    node.lon = TRASSEL_TRY(row.get<double>(2));
    return node;
}

// The rows of a node statement that are nodes; the others are left out, and their edges end at no
// loaded node.
Result<std::vector<NodeData>> load_node_rows(const Client& client, std::string_view statement,
                                             std::string_view context) {
    std::vector<NodeData> nodes;
    TRASSEL_TRY(stream_records(client, statement, context, read_node, [&](const NodeData& node) {
        if (is_node(node)) nodes.push_back(node);
    }));
    return nodes;
}

// Texts are few and repeat on every row: each distinct one is kept once, interned straight from
// the row.
Result<std::optional<InternedText>> read_text(const Row& row, int column) {
    const std::optional<std::string_view> text = TRASSEL_TRY(row.get<std::optional<std::string_view>>(column));
    if (!text) return std::nullopt;
    return InternedText(*text);
}

// Values that say nothing of the road read as absent, as NULL does, so that no command computes
// with them: an elevation that is not a finite number, a negative posted limit (0 keeps its
// meaning).
std::optional<float> known_elevation(std::optional<float> metres) {
    return metres && std::isfinite(*metres) ? metres : std::nullopt;
}

std::optional<int16_t> known_speed_limit(std::optional<int16_t> kmh) {
    return kmh && *kmh >= 0 ? kmh : std::nullopt;
}

Result<EdgeData> read_edge(const Row& row) {
    EdgeData edge;
    edge.from_node = TRASSEL_TRY(row.get<int64_t>(0));
    edge.to_node = TRASSEL_TRY(row.get<int64_t>(1));
    edge.way_id = TRASSEL_TRY(row.get<std::optional<int64_t>>(2));
    edge.distance_m = TRASSEL_TRY(row.get<float>(3));
    edge.highway_type = TRASSEL_TRY(read_text(row, 4));
    edge.speed_limit_kmh = known_speed_limit(TRASSEL_TRY(row.get<std::optional<int16_t>>(5)));
    edge.is_toll = TRASSEL_TRY(row.get<std::optional<bool>>(6)).value_or(false);
    edge.surface = TRASSEL_TRY(read_text(row, 7));
    edge.country_code = TRASSEL_TRY(read_text(row, 8));
    edge.from_elevation_m = known_elevation(TRASSEL_TRY(row.get<std::optional<float>>(9)));
    edge.to_elevation_m = known_elevation(TRASSEL_TRY(row.get<std::optional<float>>(10)));
    return edge;
}

}  // namespace

Result<std::vector<NodeData>> load_nodes(const Client& client, const std::optional<BoundingBox>& bbox) {
    log::info(kTarget, "Loading nodes from database...");
    std::string statement;
    if (bbox) {
        log::info(kTarget, format("Using bounding box: ({}, {}) to ({}, {})", bbox->min_lon, bbox->min_lat,
                                  bbox->max_lon, bbox->max_lat));
        statement = TRASSEL_TRY_CONTEXT("Failed to query nodes", with_box(kBoundedNodes, *bbox));
    } else {
        log::info(kTarget, "Loading all nodes (no bounding box)");
        statement = kAllNodes;
    }
    std::vector<NodeData> nodes = TRASSEL_TRY(load_node_rows(client, statement, "Failed to query nodes"));
    log::info(kTarget, format("Loaded {} nodes", nodes.size()));
    return nodes;
}

Result<std::vector<EdgeData>> load_edges(const Client& client, const std::optional<BoundingBox>& bbox) {
    std::vector<EdgeData> edges;
    TRASSEL_TRY(stream_edges(client, bbox, [&](const EdgeData& edge) { edges.push_back(edge); }));
    return edges;
}

Result<void> stream_edges(const Client& client, const std::optional<BoundingBox>& bbox,
                          const std::function<void(const EdgeData&)>& take) {
    log::info(kTarget, "Loading edges from routing_edges table...");
    const std::string statement =
        bbox ? TRASSEL_TRY_CONTEXT("Failed to query routing edges", with_box(kBoundedEdges, *bbox))
             : std::string(kAllEdges);
    size_t count = 0;
    TRASSEL_TRY(stream_records(client, statement, "Failed to query routing edges", read_edge,
                               [&](const EdgeData& edge) {
                                   take(edge);
                                   ++count;
                               }));
    log::info(kTarget, format("Loaded {} edges", count));
    return {};
}

Result<std::vector<NodeData>> find_routable_nodes_near(const Client& client, double lat, double lon,
                                                       double radius_m, const std::optional<BoundingBox>& bbox) {
    constexpr const char* context = "Failed to query routable nodes near point";
    TRASSEL_TRY_CONTEXT(context, require_finite("latitude", lat));
    TRASSEL_TRY_CONTEXT(context, require_finite("longitude", lon));
    TRASSEL_TRY_CONTEXT(context, require_finite("radius", radius_m));
    const std::string box_condition =
        bbox ? TRASSEL_TRY_CONTEXT(
                   context, with_box("AND ST_Intersects(n.geometry, ST_MakeEnvelope({}, {}, {}, {}, 4326))", *bbox))
             : "";
    const std::string statement = format(kNodesNear, lon, lat, box_condition, lon, lat, radius_m);
    return load_node_rows(client, statement, context);
}

}  // namespace tarvel_routing::database
