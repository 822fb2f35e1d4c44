/*
 * Runs the calculate command. It loads the configuration, applies the command-line point
 * overrides, connects to the chosen database, resolves addresses to coordinates and builds the
 * routing profile. It then loads the nodes and edges of a box around both points, builds a search
 * graph, collects routable candidate nodes near each point and searches candidate pairs for a
 * route. The route is printed and optionally saved, then passed with the same rows and area to EV
 * mode. Every step returns its error early through TRASSEL_TRY. The order matters: addresses must
 * be resolved before data_area computes the box from the coordinates.
 */
#include "calculate.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "calculate_ev.hpp"
#include "calculate_search.hpp"
#include "database_target.hpp"
#include "ev_inputs.hpp"
#include "log_target.hpp"
#include "route_document.hpp"
#include "route_figures.hpp"
#include "route_report.hpp"
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/spatial.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace trassel {

using namespace tarvel_routing;

namespace {

constexpr std::string_view kNoNodes =
    "No nodes found in the specified area. Try increasing --bbox-margin or check if data is imported.";
constexpr std::string_view kNoEdges =
    "No edges found in the specified area. Try increasing --bbox-margin or check if routing_edges is populated (use "
    "vantrel).";

void override_value(std::optional<double> given, double& value) {
    if (given) value = *given;
}

// An address given for a point makes it a point to resolve, whatever coordinates were given.
void override_address(const std::optional<std::string>& address, Coordinate& point) {
    if (!address) return;
    point.address = *address;
    point.latitude = 0.0;
    point.longitude = 0.0;
}

void apply_point_overrides(const Commands::Calculate& options, RouteConfig& route) {
    override_value(options.start_lat, route.start.latitude);
    override_value(options.start_lon, route.start.longitude);
    override_value(options.end_lat, route.end.latitude);
    override_value(options.end_lon, route.end.longitude);
    override_address(options.start_address, route.start);
    override_address(options.end_address, route.end);
}

// Only a point without any coordinate is looked up; a point with an address and a non-zero
// coordinate keeps its coordinates.
Result<void> resolve_point(const database::Client& client, std::string_view which, Coordinate& point) {
    // A point with no address, or with either coordinate non-zero, is left unchanged. A configured
    // address with latitude 0 but a non-zero longitude therefore keeps its coordinates and is not
    // looked up.
    if (!point.address || point.latitude != 0.0 || point.longitude != 0.0) return {};
    const database::ResolvedAddress resolved = TRASSEL_TRY(database::resolve_address(client, *point.address));
    point.latitude = resolved.lat;
    point.longitude = resolved.lon;
    log::info(kLogTarget, format("Resolved {}: \"{}\" -> ({}, {}) '{}'", which, *point.address, resolved.lat,
                                 resolved.lon, resolved.label));
    return {};
}

// The configured toll entries first, then the command-line options over them.
RoutingProfile build_profile(std::string_view name, const Commands::Calculate& options, const Config& config) {
    RoutingProfile profile = RoutingProfile::by_name_with_config(name, config.ev_config);
    // Configured codes are stored in upper case. Two entries whose upper-case forms are equal end
    // up as one, and the later entry wins.
    for (const auto& [code, avoid] : config.route.avoid_tolls) profile.toll_avoidance()[to_unicode_upper(code)] = avoid;
    // The command-line toll options are applied last, so they take precedence over the configured
    // entries.
    return std::move(profile).with_toll_overrides(options.avoid_tolls, options.allow_tolls, options.allow_all_tolls);
}

void log_avoided_tolls(const RoutingProfile& profile) {
    std::string codes;
    for (const auto& [code, avoid] : profile.toll_avoidance()) {
        if (!avoid) continue;
        // Builds a quoted, comma-separated list, e.g. codes A and B give "A", "B", which is logged
        // inside brackets.
        codes += codes.empty() ? "\"" : ", \"";
        codes += code + "\"";
    }
    if (!codes.empty()) log::info(kLogTarget, format("Avoiding tolls in: [{}]", codes));
}

// The box is ordered min longitude, min latitude, max longitude, max latitude, and margin is in
// degrees. For example, start (59.3, 18.0), end (59.4, 18.2) and margin 0.1 give (17.9, 59.2,
// 18.3, 59.5).
database::BoundingBox data_area(const RouteConfig& route, double margin) {
    const Coordinate& start = route.start;
    const Coordinate& end = route.end;
    return {
        std::min(start.longitude, end.longitude) - margin,
        std::min(start.latitude, end.latitude) - margin,
        std::max(start.longitude, end.longitude) + margin,
        std::max(start.latitude, end.latitude) + margin,
    };
}

struct AreaRows {
    std::vector<database::NodeData> nodes;
    std::vector<database::EdgeData> edges;
};

// Both queries run before either emptiness check, so a failing edge query is reported even when
// the area has no nodes.
Result<AreaRows> load_area(const database::Client& client, const database::BoundingBox& area) {
    AreaRows rows;
    rows.nodes = TRASSEL_TRY(database::load_nodes(client, area));
    rows.edges = TRASSEL_TRY(database::load_edges(client, area));
    if (rows.nodes.empty()) return fail(std::string(kNoNodes));
    if (rows.edges.empty()) return fail(std::string(kNoEdges));
    return rows;
}

struct Candidates {
    std::vector<spatial::PositionDistance> start;
    std::vector<spatial::PositionDistance> end;
};

Result<Candidates> find_candidates(std::span<const database::NodeData> nodes, const PathGraph& graph,
                                   const RouteConfig& route) {
    log::info(kLogTarget, "Building spatial grid index...");
    const spatial::SpatialGrid grid = spatial::SpatialGrid::build(nodes, kGridCellDeg);
    // The candidate search only considers node positions that are in this set.
    const std::unordered_set<uint64_t> routable = routable_positions(nodes, graph);
    log::info(kLogTarget,
              format("Spatial grid built. {} of {} nodes are routable", routable.size(), nodes.size()));

    const Coordinate& start = route.start;
    const Coordinate& end = route.end;
    Candidates candidates{
        grid.find_within(nodes, start.latitude, start.longitude, kCandidateRadiusM, routable),
        grid.find_within(nodes, end.latitude, end.longitude, kCandidateRadiusM, routable),
    };
    log::info(kLogTarget, format("Found {} routable nodes near start, {} near end (within {:.0}m)",
                                 candidates.start.size(), candidates.end.size(), kCandidateRadiusM));
    // The start is checked first, so when neither point has a candidate only the start failure is
    // reported.
    if (candidates.start.empty())
        return fail(format("No routable nodes found within {:.0}m of start point ({}, {}). Try increasing the search "
                           "area.",
                           kCandidateRadiusM, start.latitude, start.longitude));
    if (candidates.end.empty())
        return fail(format("No routable nodes found within {:.0}m of end point ({}, {}). Try increasing the search "
                           "area.",
                           kCandidateRadiusM, end.latitude, end.longitude));
    return candidates;
}

// id must be a node of graph. The callers pass the first and last nodes of the found route.
void log_route_end(const PathGraph& graph, std::string_view which, int64_t id) {
    const PathNode node = *graph.node(id);
    log::info(kLogTarget, format("Using {} node: {} at ({}, {})", which, id, node.lat, node.lon));
}

Result<void> report_route(const Commands::Calculate& options, const RouteConfig& route,
                          const RoutingProfile& profile, const PathGraph& graph,
                          std::span<const database::EdgeData> edges, std::span<const int64_t> nodes) {
    // The summary carries the coordinates after overrides and address resolution.
    const RouteSummary summary{profile.name(),        std::string(cost_unit(profile)), route.start.latitude,
                               route.start.longitude, route.end.latitude,              route.end.longitude,
                               nodes.size()};
    const RouteFigures figures = calculate_route_figures(nodes, graph, edges, profile);
    std::cout << calculate_report(summary, figures, nodes);
    // The route document is written only when an output path was given, and only after the report
    // has been printed.
    if (options.output) TRASSEL_TRY(save_route_document(calculate_route_document(summary, figures), *options.output));
    return {};
}

}  // namespace

Result<void> run_calculate(const Commands::Calculate& options) {
    log::info(kLogTarget, format("Loading configuration from {}", options.config_dir));
    Config config = TRASSEL_TRY(Config::load_from_dir(options.config_dir));
    // The command-line profile takes precedence over the configured one.
    const std::string profile_name = options.profile.value_or(config.route.profile);
    // EV inputs are checked before any database work, so bad charge values fail without opening a
    // connection.
    TRASSEL_TRY(check_ev_inputs(profile_name, config.ev_config, options.initial_charge, options.min_charge));
    RouteConfig& route = config.route;
    apply_point_overrides(options, route);

    log::info(kLogTarget, format("Connecting to {} database...", options.target));
    const DatabaseConnection* connection = TRASSEL_TRY(get_database_connection(config.database, options.target));
    const database::Client client = TRASSEL_TRY(database::connect(*connection));
    TRASSEL_TRY(resolve_point(client, "start", route.start));
    TRASSEL_TRY(resolve_point(client, "end", route.end));
    log::info(kLogTarget, format("Route: ({}, {}) -> ({}, {})", route.start.latitude, route.start.longitude,
                                 route.end.latitude, route.end.longitude));

    const RoutingProfile profile = build_profile(profile_name, options, config);
    log::info(kLogTarget, format("Using routing profile: {} (cost unit: {})", profile.name(), cost_unit(profile)));
    log_avoided_tolls(profile);

    const database::BoundingBox area = data_area(route, options.bbox_margin);
    const AreaRows rows = TRASSEL_TRY(load_area(client, area));

    log::info(kLogTarget,
              format("Building search graph from {} nodes and {} edges...", rows.nodes.size(), rows.edges.size()));
    const SearchGraph search = build_search_graph(rows.nodes, rows.edges, profile);
    log::info(kLogTarget, format("Graph built with {} nodes ({} edges skipped due to profile restrictions)",
                                 search.graph.node_count(), search.skipped_edges));

    const Candidates candidates = TRASSEL_TRY(find_candidates(rows.nodes, search.graph, route));
    // An empty result means no candidate pair was connected; the message then blames disconnected
    // areas around the two points.
    const auto found = search_candidate_pairs(search.graph, rows.nodes, candidates.start, candidates.end);
    if (!found)
        return fail(format("No route found after trying up to {:.0}m radius. The start and end areas may be in "
                           "disconnected components of the graph.",
                           kCandidateRadiusM));
    log_route_end(search.graph, "start", found->nodes.front());
    log_route_end(search.graph, "end", found->nodes.back());
    log::info(kLogTarget, format("Route found with {} nodes", found->nodes.size()));

    TRASSEL_TRY(report_route(options, route, profile, search.graph, rows.edges, found->nodes));
    // EV mode gets the full loaded node and edge rows and the same area, not the profile-filtered
    // search graph.
    return run_calculate_ev_mode(
        EvModeInput{
            .route = found->nodes,
            .nodes = rows.nodes,
            .edges = rows.edges,
            .area = area,
            .profile = profile,
            .vehicle = config.ev_config,
            .initial_charge = options.initial_charge,
            .min_charge = options.min_charge,
        },
        client);
}

}  // namespace trassel
