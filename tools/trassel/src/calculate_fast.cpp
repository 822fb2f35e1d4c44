/*
 * Runs calculate-fast over a memory-mapped graph file. It loads the configuration, checks the EV
 * inputs and opens the graph under a guard, then settles the start and end points from
 * command-line coordinates, configured points or searched addresses. Each point is snapped to a
 * routable node, and the distance is logged. An EV profile then hands off to run_ev_route; any
 * other profile runs a bidirectional A* search, prints a report and can save a route document. Any
 * failing step returns its error at once, so later steps never run without both points and both
 * nodes.
 */
#include "calculate_fast.hpp"

#include <iostream>
#include <optional>

#include "calculate_fast_ev.hpp"
#include "database_target.hpp"
#include "ev_inputs.hpp"
#include "graph_file_guard.hpp"
#include "log_target.hpp"
#include "route_document.hpp"
#include "route_figures.hpp"
#include "route_report.hpp"
#include "snapping.hpp"
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/graph.hpp"
#include "tarvel_routing/profile.hpp"
#include "tarvel_routing/router.hpp"
#include "tarvel_routing/support/elapsed.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/geo.hpp"
#include "tarvel_routing/support/log.hpp"

namespace trassel {

using namespace tarvel_routing;

namespace {

struct GeoPoint {
    double lat = 0.0;
    double lon = 0.0;
};

struct RoutePoints {
    GeoPoint start;
    GeoPoint end;
};

// A graph node index together with the great-circle distance in metres from the requested point to
// that node.
struct SnappedNode {
    uint32_t node = 0;
    double distance_m = 0.0;
};

// A point left at (0, 0) counts as not given: the configured point stands in, unless an address
// will replace it.
GeoPoint command_line_point(std::optional<double> lat, std::optional<double> lon, bool has_address,
                            const Coordinate& configured) {
    // A missing coordinate reads as 0.0. Only the exact pair (0, 0) falls back, so a start
    // latitude of 52 with no longitude gives (52, 0), and that point is kept.
    const GeoPoint given{lat.value_or(0.0), lon.value_or(0.0)};
    // With an address pending, the (0, 0) is returned anyway and resolve_addresses overwrites it
    // later.
    if (given.lat == 0.0 && given.lon == 0.0 && !has_address) return {configured.latitude, configured.longitude};
    return given;
}

// Only addresses given on the command line are searched; the client lives for this step only.
Result<void> resolve_addresses(const Commands::CalculateFast& options, const Config& config, RoutePoints& points) {
    // When neither address is given, no database connection is opened at all, so calculate-fast
    // for a car route needs no database.
    if (!options.start_address && !options.end_address) return {};
    // The connection is picked from the configured databases by the --target value.
    const DatabaseConnection* connection = TRASSEL_TRY(get_database_connection(config.database, options.target));
    const database::Client client = TRASSEL_TRY(database::connect(*connection));
    if (options.start_address) {
        const auto resolved = TRASSEL_TRY(database::resolve_address(client, *options.start_address));
        log::info(kLogTarget, format("Resolved start: \"{}\" -> ({}, {}) '{}'", *options.start_address, resolved.lat,
                                     resolved.lon, resolved.label));
        // Only a point with an address is replaced; the other point keeps the value that
        // command_line_point gave it.
        points.start = {resolved.lat, resolved.lon};
    }
    if (options.end_address) {
        const auto resolved = TRASSEL_TRY(database::resolve_address(client, *options.end_address));
        log::info(kLogTarget, format("Resolved end: \"{}\" -> ({}, {}) '{}'", *options.end_address, resolved.lat,
                                     resolved.lon, resolved.label));
        points.end = {resolved.lat, resolved.lon};
    }
    return {};
}

std::optional<SnappedNode> snap(const MappedGraph& graph, GeoPoint point) {
    // Only nodes the graph reports as routable are offered to the snapping search, so a point
    // never snaps onto an unreachable node.
    const auto routable = [&graph](uint32_t n) { return graph.is_routable(n); };
    const auto node = snap_to_best_node(graph, routable, point.lat, point.lon);
    if (!node) return std::nullopt;
    const NodeLatLon at = graph.node_lat_lon(*node);
    // The reported distance runs from the requested point to the chosen node's own stored
    // position.
    return SnappedNode{*node, spatial::haversine_m(point.lat, point.lon, at.lat, at.lon)};
}

void log_snapped(const MappedGraph& graph, std::string_view which, const SnappedNode& snapped) {
    log::info(kLogTarget, format("  {} node: idx={} (OSM {}), {:.1}m away, degree={}", which, snapped.node,
                                 graph.osm_id(snapped.node), snapped.distance_m, graph.out_degree(snapped.node)));
}

Result<void> run_car_route(const Commands::CalculateFast& options, const MappedGraph& graph,
                           const RoutingProfile& profile, const RoutePoints& points, uint32_t start_node,
                           uint32_t end_node, Instant command_start) {
    // The search stops after max_steps expansions; the command-line default is shown in the option
    // help.
    log::info(kLogTarget, format("Computing route (bidirectional A*, max {} steps)...", options.max_steps));
    const Instant route_start = now();
    // Only the search itself is timed here; snapping and loading are timed separately, and the
    // whole command is timed from command_start.
    const auto route = router::find_route(graph, start_node, end_node, profile, options.max_steps);
    const double route_time_ms = elapsed_ms(route_start);
    // The failure names both nodes by OSM id, which the user can look up, rather than by internal
    // graph index.
    if (!route)
        return fail(format("No route between nodes {} and {}: {}", graph.osm_id(start_node), graph.osm_id(end_node),
                           route.error().message()));
    log::info(kLogTarget, format("Route found in {:.1}ms ({} nodes explored)", route_time_ms, route->nodes_explored));

    // The summary carries the requested coordinates, not the snapped node positions, together with
    // the route's node count.
    const RouteSummary summary{profile.name(),   std::string(cost_unit(profile)), points.start.lat, points.start.lon,
                               points.end.lat,   points.end.lon,                  route->nodes.size()};
    const RouteFigures figures = fast_route_figures(graph, route->nodes);
    const FastSearchFigures search{route->total_cost, route->nodes_explored, route_time_ms};
    // The report goes to standard output, while progress lines go through the log.
    std::cout << fast_report(summary, figures, search, elapsed_ms(command_start));
    // The document is written after the report is printed, so a failed save still leaves the
    // report on screen while the command fails.
    if (options.output)
        TRASSEL_TRY(save_route_document(fast_route_document(summary, figures, search), *options.output));
    return {};
}

}  // namespace

Result<void> run_calculate_fast(const Commands::CalculateFast& options) {
    const Instant command_start = now();
    // No progress line precedes loading the configuration in this command.
    const Config config = TRASSEL_TRY(Config::load_from_dir(options.config_dir));
    // EV inputs are checked before the graph file is opened, so bad charge values fail fast
    // without mapping a possibly large file.
    TRASSEL_TRY(check_ev_inputs(options.profile, config.ev_config, options.initial_charge, options.min_charge));
    log::info(kLogTarget, format("Opening graph file: {}", options.graph_file));
    // The guard is declared before the graph, so it is destroyed after the mapped graph, because
    // locals are destroyed in reverse order.
    const GraphFileGuard truncation_guard(options.graph_file);
    const MappedGraph graph = TRASSEL_TRY(MappedGraph::open(options.graph_file));

    // Defaults are settled first; resolve_addresses then overwrites only the points whose
    // addresses were given.
    RoutePoints points{
        command_line_point(options.start_lat, options.start_lon, options.start_address.has_value(), config.route.start),
        command_line_point(options.end_lat, options.end_lon, options.end_address.has_value(), config.route.end),
    };
    TRASSEL_TRY(resolve_addresses(options, config, points));
    log::info(kLogTarget, format("Route: ({}, {}) -> ({}, {})", points.start.lat, points.start.lon, points.end.lat,
                                 points.end.lon));

    // Only avoid_tolls and allow_all_tolls exist for this command, so the allow list in the middle
    // is passed as absent.
    const RoutingProfile profile = RoutingProfile::by_name_with_config(options.profile, config.ev_config)
                                       .with_toll_overrides(options.avoid_tolls, std::nullopt, options.allow_all_tolls);
    log::info(kLogTarget, format("Using profile: {} ({})", profile.name(), cost_unit(profile)));

    log::info(kLogTarget, "Finding nearest nodes...");
    const Instant lookup_start = now();
    // The start is snapped first; if it fails, the end is never looked up.
    const auto start = snap(graph, points.start);
    if (!start) return fail(format("No routable node near start ({}, {})", points.start.lat, points.start.lon));
    const auto end = snap(graph, points.end);
    if (!end) return fail(format("No routable node near end ({}, {})", points.end.lat, points.end.lon));
    log_snapped(graph, "Start", *start);
    log_snapped(graph, "End", *end);
    log::info(kLogTarget, format("  Nearest-node lookup: {:.1}ms", elapsed_ms(lookup_start)));

    // The EV path gets the requested coordinates along with the snapped node indices; the car path
    // receives them as separate arguments.
    if (profile.is_ev()) {
        const EvTrip trip{points.start.lat, points.start.lon, points.end.lat, points.end.lon, start->node, end->node};
        return run_ev_route(options, config, graph, profile, trip, command_start);
    }
    return run_car_route(options, graph, profile, points, start->node, end->node, command_start);
}

}  // namespace trassel
