/*
 * Runs the analyse command: it loads the configuration from a directory, connects to the chosen
 * database target, and passes analysis::analyze_graph a set of query callbacks bound to that
 * client. With a margin, it also passes an area and route points taken from the configured route.
 * The result is always displayed and is saved to a file when an output path is given. Each failing
 * step returns its error at once through TRASSEL_TRY.
 */
#include "analyse.hpp"

#include <algorithm>

#include "analysis.hpp"
#include "analysis_report.hpp"
#include "database_target.hpp"
#include "log_target.hpp"
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace trassel {

using namespace tarvel_routing;

namespace {

// The configured start and end as they stand, and the box around them widened by the margin.
struct AnalysisArea {
    // Holds min longitude, min latitude, max longitude, max latitude, in that order.
    analysis::Area box;
    std::optional<analysis::RoutePoints> route_points;
};

// Without a margin, it returns a value-initialised box and no route points. Example: start lon
// 10.0 lat 59.0, end lon 10.5 lat 59.2, margin 0.1 gives a box from 9.9, 58.9 to 10.6, 59.3.
AnalysisArea area_around_route(const RouteConfig& route, std::optional<double> margin) {
    if (!margin) return {};
    const Coordinate& start = route.start;
    const Coordinate& end = route.end;
    const database::BoundingBox box{
        std::min(start.longitude, end.longitude) - *margin,
        std::min(start.latitude, end.latitude) - *margin,
        std::max(start.longitude, end.longitude) + *margin,
        std::max(start.latitude, end.latitude) + *margin,
    };
    // RoutePoints takes latitude before longitude, the reverse of the box order.
    return {box, analysis::RoutePoints{start.latitude, start.longitude, end.latitude, end.longitude}};
}

// Every callback captures the client by reference, so the returned queries are usable only while
// that client lives.
analysis::NetworkQueries queries_on(const database::Client& client) {
    return {
        .load_nodes = [&client](const analysis::Area& area) { return database::load_nodes(client, area); },
        .load_edges = [&client](const analysis::Area& area) -> Result<analysis::EdgeRows> {
            // Every streamed row passes through take, which counts it in loaded but keeps only
            // road rows' ends.
            analysis::EdgeRows rows;
            TRASSEL_TRY(
                database::stream_edges(client, area, [&rows](const database::EdgeData& edge) { rows.take(edge); }));
            return rows;
        },
        .load_way_statistics = [&client](const analysis::Area& area) { return database::load_way_statistics(client, area); },
        .load_oneway_statistics =
            [&client](const analysis::Area& area) { return database::load_oneway_statistics(client, area); },
        .load_intersection_nodes =
            [&client](const analysis::Area& area) { return database::load_intersection_nodes(client, area); },
        .find_routable_nodes_near =
            [&client](double lat, double lon, double radius_m, const analysis::Area& area) {
                return database::find_routable_nodes_near(client, lat, lon, radius_m, area);
            },
    };
}

}  // namespace

Result<void> run_analyse(const Commands::Analyse& options) {
    log::info(kLogTarget, format("Loading configuration from {}", options.config_dir));
    const Config config = TRASSEL_TRY(Config::load_from_dir(options.config_dir));
    log::info(kLogTarget, format("Connecting to {} database...", options.target));
    const DatabaseConnection* connection = TRASSEL_TRY(get_database_connection(config.database, options.target));
    const database::Client client = TRASSEL_TRY(database::connect(*connection));

    // When no route points are given, analyze_graph skips the coordinate analysis.
    const AnalysisArea area = area_around_route(config.route, options.bbox_margin);
    const analysis::AnalysisResult result =
        TRASSEL_TRY(analysis::analyze_graph(queries_on(client), area.box, area.route_points));
    analysis::display_results(result);
    // Saving logs its own "Detailed results saved to" line.
    if (options.output) TRASSEL_TRY(analysis::save_results_to_file(result, *options.output));
    return {};
}

}  // namespace trassel
