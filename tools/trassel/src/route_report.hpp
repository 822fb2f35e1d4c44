#pragma once
// The console reports of the two route commands.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "route_figures.hpp"
#include "tarvel_routing/profile.hpp"

namespace trassel {

// "energy (Wh)", "distance (meters)" or "time (seconds)".
std::string_view cost_unit(const tarvel_routing::RoutingProfile& profile);

// What both reports and both documents say about the request.
struct RouteSummary {
    std::string profile_name;
    std::string cost_unit;
    double start_lat = 0.0;
    double start_lon = 0.0;
    double end_lat = 0.0;
    double end_lon = 0.0;
    uint64_t route_nodes = 0;
};

// What the search of `calculate-fast` adds to its report.
struct FastSearchFigures {
    double total_cost = 0.0;
    uint64_t nodes_explored = 0;
    double route_time_ms = 0.0;
};

// "Estimated time: ..." line: whole minutes rounded half away from zero, hours from 60 minutes on.
std::string estimated_time_line(double seconds);

std::string calculate_report(const RouteSummary& summary, const RouteFigures& figures,
                             std::span<const int64_t> route_node_ids);

// `total_time_ms` is the time since the command started, taken when the report is printed.
std::string fast_report(const RouteSummary& summary, const RouteFigures& figures, const FastSearchFigures& search,
                        double total_time_ms);

}  // namespace trassel
