/*
 * Renders an AnalysisResult in two ways: display_results writes a sectioned console report, with
 * counts grouped by format_number and percentages taken mostly of the node total, and
 * save_results_to_file builds a JSON tree through the to_json overloads, serializes it and passes
 * the text to write_document. The issue list and the recommendations test the same conditions:
 * more than one component, ways with no connections and start and end in different components. The
 * issue list also reports isolated nodes. Serialization runs inside serialize, which turns
 * allocation failures into an error result, so save_results_to_file can add its own context before
 * returning it.
 */
#include "analysis_report.hpp"

#include "document_file.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/json.hpp"
#include "tarvel_routing/support/log.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace trassel::analysis {

using tarvel_routing::format;
using tarvel_routing::Result;
namespace json = tarvel_routing::json;

// Walks the plain decimal string and puts a comma before each digit whose count of remaining
// digits is a multiple of three. For "1234567" (7 digits), 6 digits remain at i=1 and 3 remain at
// i=4, which gives "1,234,567". The i > 0 test keeps a leading comma off six-digit values such as
// "123456", and 0 stays "0".
std::string format_number(uint64_t value) {
    const std::string digits = format("{}", value);
    std::string grouped;
    // digits.size() / 3 is never less than the number of commas needed, so the appends do not
    // reallocate.
    grouped.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

namespace {

// value ÷ total × 100, 0 when there is nothing to divide by.
double percent(double value, double total) { return total == 0.0 ? 0.0 : value / total * 100.0; }

// The integer overload converts both values to double and reuses the zero-total rule, so a report
// on an empty network prints 0.0% instead of dividing by zero.
double percent(uint64_t value, uint64_t total) { return percent(static_cast<double>(value), static_cast<double>(total)); }

// Counts of the database figures are never negative; they share the grouping of the others.
std::string format_count(int64_t value) { return format_number(static_cast<uint64_t>(value)); }

// way_percent is passed in so this issue shows the same figure as the Way Connectivity section.
// Each entry is already indented by two spaces, and entries are printed in the order they are
// checked here.
std::vector<std::string> issues_of(const AnalysisResult& result, double way_percent) {
    std::vector<std::string> issues;
    if (result.components.size() > 1) issues.push_back(format("  Graph has {} disconnected components", result.components.size()));
    if (result.graph_stats.isolated_nodes > 0)
        issues.push_back(format("  {} isolated nodes (degree 0)", format_number(result.graph_stats.isolated_nodes)));
    if (result.way_stats.ways_with_no_connections > 0)
        issues.push_back(format("  {} ways are not connected to other ways ({:.1}%)",
                                format_count(result.way_stats.ways_with_no_connections), way_percent));
    // Without a coordinate analysis, no split between start and end is reported.
    if (result.coordinate_analysis && !result.coordinate_analysis->same_component)
        issues.push_back("  Start and end points are in different components - route calculation will fail");
    return issues;
}

// position is a 0-based index into the size-sorted components. An absent position, or one at or
// past the end of the list, prints "Not found" instead of indexing outside the vector.
void print_point_component(std::ostream& out, std::string_view point, const std::optional<uint64_t>& position,
                           const std::vector<Component>& components) {
    if (position && *position < components.size())
        out << format("  {} point component: Component {} ({} nodes)\n", point, *position,
                      format_number(components[*position].size));
    else
        out << format("  {} point component: Not found in any component\n", point);
}

}  // namespace

void display_results(const AnalysisResult& result, std::ostream& out) {
    const GraphStatistics& graph = result.graph_stats;
    const std::vector<Component>& components = result.components;
    // Every node-related percentage below is a share of graph.total_nodes, the node rows, and is
    // 0.0 when there are none.
    auto node_percent = [&](uint64_t value) { return percent(value, graph.total_nodes); };

    out << "\n=== Graph Analysis Results ===\n\n";
    out << "Graph Statistics:\n";
    out << format("  Total nodes: {}\n", format_number(graph.total_nodes));
    out << format("  Total edges: {}\n", format_number(graph.total_edges));
    out << format("  Average node degree: {:.2}\n", graph.avg_node_degree);
    out << format("  Isolated nodes (degree 0): {} ({:.1}%)\n", format_number(graph.isolated_nodes),
                  node_percent(graph.isolated_nodes));
    out << format("  Dead ends (degree 1): {} ({:.1}%)\n", format_number(graph.dead_ends), node_percent(graph.dead_ends));
    out << format("  Highly connected nodes (degree > 4): {} ({:.1}%)\n", format_number(graph.highly_connected_nodes),
                  node_percent(graph.highly_connected_nodes));

    out << "\nConnected Components:\n";
    out << format("  Total components: {}\n", format_number(components.size()));
    // front() needs a non-empty list, so the largest-component line is left out when there are no
    // components.
    if (!components.empty())
        out << format("  Largest component: {} nodes ({:.1}%)\n", format_number(components.front().size),
                      node_percent(components.front().size));
    // Counts every component with fewer than 10 nodes, including the largest one when it is that
    // small.
    const auto small = std::count_if(components.begin(), components.end(), [](const Component& c) { return c.size < 10; });
    out << format("  Isolated components (< 10 nodes): {}\n", format_number(static_cast<uint64_t>(small)));
    if (components.size() >= 2) {
        out << "\n  Top 5 largest components:\n";
        // Ranks are printed from 1, while the coordinate section prints 0-based positions, so
        // "Component 1" here is "Component 0" there.
        for (size_t rank = 1; rank <= std::min<size_t>(5, components.size()); ++rank) {
            const Component& component = components[rank - 1];
            out << format("    Component {}: {} nodes ({:.1}%)\n", rank, format_number(component.size),
                          node_percent(component.size));
        }
    }

    const auto& ways = result.way_stats;
    // Computed once and shared with issues_of, so both places show the same value. It is 0 when
    // total_ways is 0.
    const double way_percent = percent(static_cast<double>(ways.ways_with_no_connections), static_cast<double>(ways.total_ways));
    out << "\nWay Connectivity:\n";
    out << format("  Total ways/road segments: {}\n", format_count(ways.total_ways));
    out << format("  Average nodes per way: {:.1}\n", ways.avg_nodes_per_way);
    out << format("  Ways with no connections: {} ({:.1}%)\n", format_count(ways.ways_with_no_connections), way_percent);

    const auto& oneway = result.oneway_stats;
    // The one-way shares are of the classified edges (one-way plus bidirectional), not of
    // oneway_stats.total_edges. When both counts are 0, only the section header is printed.
    const double classified = static_cast<double>(oneway.oneway_edges) + static_cast<double>(oneway.bidirectional_edges);
    out << "\nOne-way Roads:\n";
    if (classified != 0.0) {
        out << format("  One-way edges: {} ({:.1}%)\n", format_count(oneway.oneway_edges),
                      percent(static_cast<double>(oneway.oneway_edges), classified));
        out << format("  Bidirectional edges: {} ({:.1}%)\n", format_count(oneway.bidirectional_edges),
                      percent(static_cast<double>(oneway.bidirectional_edges), classified));
    }

    out << "\nIntersections:\n";
    out << format("  Nodes shared by multiple ways: {}\n", format_number(result.intersection_count));

    if (const auto& coordinates = result.coordinate_analysis) {
        out << "\nCoordinate Analysis:\n";
        // These counts are printed without digit grouping.
        out << format("  Start point nodes found: {}\n", coordinates->start_node_count);
        out << format("  End point nodes found: {}\n", coordinates->end_node_count);
        print_point_component(out, "Start", coordinates->start_component_id, components);
        print_point_component(out, "End", coordinates->end_component_id, components);
        out << (coordinates->same_component
                    ? "  Start and end points are in the same component (route should be possible)\n"
                    : "  Start and end points are in DIFFERENT components (route NOT possible)\n");
    }

    out << "\nIssues Found:\n";
    const std::vector<std::string> issues = issues_of(result, way_percent);
    for (const std::string& issue : issues) out << issue << '\n';
    if (issues.empty()) out << "  No major issues detected\n";

    out << "\nRecommendations:\n";
    // Isolated nodes produce an issue but no recommendation of their own.
    if (components.size() >= 2) {
        out << "  - Check for missing road segments that should connect components\n";
        out << "  - Verify OSM data completeness in the area\n";
    }
    if (ways.ways_with_no_connections > 0)
        out << "  - Review ways with no connections - they may be isolated or need additional segments\n";
    if (result.coordinate_analysis && !result.coordinate_analysis->same_component)
        out << "  - Start and end points are disconnected - try different coordinates or check data coverage\n";
}

namespace {

// An absent position becomes a default-constructed json::Value, not a number.
json::Value optional_value(const std::optional<uint64_t>& value) { return value ? json::Value(*value) : json::Value(); }

json::Value to_json(const GraphStatistics& stats) {
    json::Record distribution;
    // Degrees become string keys because JSON object keys are strings. The std::map passes them in
    // ascending numeric order, so "9" comes before "10".
    for (const auto& [degree, count] : stats.degree_distribution) distribution.add(format("{}", degree), count);
    return json::Record{
        {"total_nodes", stats.total_nodes},
        {"total_edges", stats.total_edges},
        {"avg_node_degree", stats.avg_node_degree},
        {"isolated_nodes", stats.isolated_nodes},
        {"dead_ends", stats.dead_ends},
        {"highly_connected_nodes", stats.highly_connected_nodes},
        {"degree_distribution", std::move(distribution)},
    };
}

json::Value to_json(const Component& component) {
    json::Array node_ids(component.node_ids.begin(), component.node_ids.end());
    return json::Record{{"id", component.id}, {"size", component.size}, {"node_ids", std::move(node_ids)}};
}

json::Value to_json(const tarvel_routing::database::WayStatistics& stats) {
    return json::Record{
        {"total_ways", stats.total_ways},
        {"total_road_segments", stats.total_road_segments},
        {"avg_nodes_per_way", stats.avg_nodes_per_way},
        {"ways_with_no_connections", stats.ways_with_no_connections},
    };
}

json::Value to_json(const tarvel_routing::database::OneWayStatistics& stats) {
    return json::Record{
        {"oneway_edges", stats.oneway_edges},
        {"bidirectional_edges", stats.bidirectional_edges},
        {"total_edges", stats.total_edges},
    };
}

// A result with no coordinate analysis gives the same default value under its key.
json::Value to_json(const std::optional<CoordinateAnalysis>& analysis) {
    if (!analysis) return {};
    return json::Record{
        {"start_component_id", optional_value(analysis->start_component_id)},
        {"end_component_id", optional_value(analysis->end_component_id)},
        {"same_component", analysis->same_component},
        {"start_node_count", analysis->start_node_count},
        {"end_node_count", analysis->end_node_count},
    };
}

json::Value to_json(const AnalysisResult& result) {
    json::Array components;
    // Reserving up front avoids repeated growth while copying what can be very large component
    // lists.
    components.reserve(result.components.size());
    for (const Component& component : result.components) components.push_back(to_json(component));
    return json::Record{
        {"graph_stats", to_json(result.graph_stats)},
        {"components", std::move(components)},
        {"way_stats", to_json(result.way_stats)},
        {"oneway_stats", to_json(result.oneway_stats)},
        {"intersection_count", result.intersection_count},
        {"coordinate_analysis", to_json(result.coordinate_analysis)},
    };
}

// The whole document lists every node of the network, so running out of memory is the way
// building it can fail.
Result<std::string> serialize(const AnalysisResult& result) {
    // A std::length_error, raised when a string or container would exceed its maximum size, is
    // reported as the same out-of-memory failure as std::bad_alloc.
    try {
        return json::to_string_pretty(to_json(result));
    } catch (const std::bad_alloc&) {
        return tarvel_routing::fail("out of memory");
    } catch (const std::length_error&) {
        return tarvel_routing::fail("out of memory");
    }
}

}  // namespace

Result<void> save_results_to_file(const AnalysisResult& result, const std::filesystem::path& path) {
    // The JSON text is built in full before the file is touched, so a failed serialization leaves
    // any existing file as it was.
    const std::string text = TRASSEL_TRY_CONTEXT("Failed to serialize analysis results", serialize(result));
    const std::string shown = tarvel_routing::path_display(path);
    // A failed write gets both a create and a write context message naming the shown path. The
    // success line is logged only after the write succeeded.
    if (auto written = write_document(path, text); !written)
        return std::unexpected(std::move(written.error())
                                   .with_context(format("Failed to create output file: {}", shown),
                                                 format("Failed to write to file: {}", shown)));
    tarvel_routing::log::info("trassel", format("Detailed results saved to {}", shown));
    return {};
}

}  // namespace trassel::analysis
