#pragma once
// The GeoJSON documents of the two route commands and writing them.

#include <string>

#include "route_figures.hpp"
#include "route_report.hpp"
#include "tarvel_routing/support/error.hpp"
#include "tarvel_routing/support/json.hpp"

namespace trassel {

tarvel_routing::json::Value calculate_route_document(const RouteSummary& summary, const RouteFigures& figures);

tarvel_routing::json::Value fast_route_document(const RouteSummary& summary, const RouteFigures& figures,
                                                const FastSearchFigures& search);

// Writes the pretty-printed document whole to `output`, then prints "Route saved to" with the path
// as given. A failed write is the operating system's error, and nothing is printed.
tarvel_routing::Result<void> save_route_document(const tarvel_routing::json::Value& document, const std::string& output);

}  // namespace trassel
