/*
 * Turns a route's summary and figures into the plain-text reports that the two route commands
 * print. Both reports share the summary lines and the elevation block. The calculate report adds
 * the estimated time and the route's node ids, listing at most ten of them. The fast report adds
 * the search's total cost, the number of nodes explored and the timings. cost_unit supplies the
 * label that reports and documents attach to cost values.
 */
#include "route_report.hpp"

#include <cmath>

#include "tarvel_routing/support/format.hpp"

namespace trassel {

using tarvel_routing::format;

namespace {

constexpr size_t kListedNodeIds = 10;

std::string summary_lines(const RouteSummary& summary, const RouteFigures& figures) {
    return format("Profile: {} ({})\n", summary.profile_name, summary.cost_unit) +
           format("Start: ({}, {})\n", summary.start_lat, summary.start_lon) +
           format("End: ({}, {})\n", summary.end_lat, summary.end_lon) +
           format("Route nodes: {}\n", summary.route_nodes) +
           format("Total distance: {:.2} km\n", figures.total_distance_m / 1000.0);
}

std::string elevation_block(const RouteFigures& figures) {
    // Without elevations the block is an empty string, so the report simply leaves it out.
    if (!figures.elevation) return {};
    return "\n--- Elevation Profile ---\n" + format("Total ascent:    {:.0} m\n", figures.total_ascent_m) +
           format("Total descent:   {:.0} m\n", figures.total_descent_m) +
           format("Min elevation:   {:.0} m\n", figures.elevation->min_m) +
           format("Max elevation:   {:.0} m\n", figures.elevation->max_m);
}

std::string node_id_list(std::span<const int64_t> ids) {
    std::string text = "[";
    // The ids are separated by a comma and a space; for example, ids 5 and 7 give "[5, 7]".
    for (size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : ", ") + format("{}", ids[i]);
    return text + "]";
}

}  // namespace

std::string_view cost_unit(const tarvel_routing::RoutingProfile& profile) {
    // A profile that is not EV is read through car(). It reports distance when minimize_distance
    // is set and time otherwise.
    if (profile.is_ev()) return "energy (Wh)";
    return profile.car()->minimize_distance ? "distance (meters)" : "time (seconds)";
}

std::string estimated_time_line(double seconds) {
    // The seconds are rounded to whole minutes before the split. For example, 3725 s gives 62.08,
    // which rounds to 62 and prints as "1h 02min". Likewise, 1790 s gives 30 and prints as "30
    // min".
    const double minutes = std::round(seconds / 60.0);
    // Sums of corrupt costs can leave the integer range; they are shown as minutes as they are.
    if (!(std::fabs(minutes) < 9.0e18)) return format("Estimated time: {} min\n", minutes);
    const int64_t whole = static_cast<int64_t>(minutes);
    const int64_t hours = whole / 60;
    const int64_t rest = whole % 60;
    if (hours == 0) return format("Estimated time: {} min\n", rest);
    return format("Estimated time: {}h {:02}min\n", hours, rest);
}

std::string calculate_report(const RouteSummary& summary, const RouteFigures& figures,
                             std::span<const int64_t> route_node_ids) {
    std::string text = "\n=== Route Calculation Results ===\n" + summary_lines(summary, figures);
    if (figures.estimated_time_s) text += estimated_time_line(*figures.estimated_time_s);
    text += elevation_block(figures);
    // Only routes of more than ten nodes are cut short, and their label says so.
    if (route_node_ids.size() > kListedNodeIds)
        text += format("\nRoute node IDs (first 10): {}\n", node_id_list(route_node_ids.first(kListedNodeIds)));
    else
        text += format("\nRoute node IDs: {}\n", node_id_list(route_node_ids));
    return text;
}

std::string fast_report(const RouteSummary& summary, const RouteFigures& figures, const FastSearchFigures& search,
                        double total_time_ms) {
    // The fast report has no estimated time and no node list. Its total time is passed in
    // separately from the search's own route time.
    return "\n=== Route Calculation Results (Fast) ===\n" + summary_lines(summary, figures) +
           format("Total cost: {:.1} {}\n", search.total_cost, summary.cost_unit) +
           format("Nodes explored: {}\n", search.nodes_explored) +
           format("Route time: {:.1} ms\n", search.route_time_ms) +
           format("Total time: {:.1} ms\n", total_time_ms) + elevation_block(figures);
}

}  // namespace trassel
