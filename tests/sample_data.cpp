// trassel-sample-data: writes the synthetic demo region into a directory:
//   routing_graph.bin   the graph file
//   network.sql         rows for every table the tool reads (psql -f)
//   config/             database.yaml (mode 0600: it holds the password), navigation.yaml,
//                       vehicles/tarvel.yaml
// and prints the start and end places on standard output.

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "support/sample_network.hpp"
#include "tarvel_routing/support/format.hpp"

namespace {

// Printed on --help to standard output, and after a bad argument or a missing directory to
// standard error.
constexpr const char* kUsage =
    "usage: trassel-sample-data DIR [--towns N] [--town-blocks N] [--corridor-km KM] [--no-turn-restrictions]\n"
    "                           [--db-host H] [--db-port P] [--db-user U] [--db-password-env VAR] [--db-name D]\n";

template <typename T>
bool parse_number(std::string_view text, T& value) {
    // Succeeds only when from_chars reads the whole text as T, so "12x" or an empty text fails.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace test_support::sample;
    Options options;
    // Defaults used when no --db-* option is given, with an empty password.
    tarvel_routing::DatabaseConnection database{"localhost", 5432, "trassel", "", "trassel_demo"};
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Every option that takes a value reads the next argument; value is empty when there is
        // none, and such an option is then rejected.
        const bool has_value = i + 1 < argc;
        const std::string_view value = has_value ? argv[i + 1] : "";
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--no-turn-restrictions") {
            options.turn_restrictions = false;
            continue;
        } else if (!arg.starts_with("--") && dir.empty()) {
            dir = arg;
            continue;
        } else if (!has_value) {
            ok = false;
        } else if (arg == "--towns") {
            ok = parse_number(value, options.towns);
        } else if (arg == "--town-blocks") {
            ok = parse_number(value, options.town_blocks);
        } else if (arg == "--corridor-km") {
            // Corridors shorter than 4 km are rejected, just as unparsable ones are.
            ok = parse_number(value, options.corridor_km) && options.corridor_km >= 4.0;
        } else if (arg == "--db-host") {
            database.host = value;
        } else if (arg == "--db-port") {
            ok = parse_number(value, database.port);
        } else if (arg == "--db-user") {
            database.user = value;
        } else if (arg == "--db-password-env") {
            // Read from the environment so that the password stays off the process list.
            const char* password = std::getenv(std::string(value).c_str());
            // An unset variable leaves the password empty rather than failing.
            database.password = password ? password : "";
        } else if (arg == "--db-name") {
            database.database = value;
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "trassel-sample-data: bad argument " << arg << "\n" << kUsage;
            return 2;
        }
        // Skips the value just consumed; the flag and directory branches continue before this
        // point, so they consume only their own argument.
        ++i;
    }
    // Without a directory nothing is written. Status 2 marks usage errors, and 1 marks a failure
    // while building or writing.
    if (dir.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    try {
        const Network network = build_network(options);
        const std::filesystem::path out(dir);
        std::filesystem::create_directories(out);
        // layout supplies the graph's byte count printed in the summary.
        const auto layout = test_support::write_graph_file(out / "routing_graph.bin", graph_content(network));
        std::ofstream sql(out / "network.sql", std::ios::binary | std::ios::trunc);
        write_sql(network, sql);
        // Flushing before the check reports a failed write to network.sql now, instead of losing
        // it when the stream closes.
        if (!sql.flush()) throw std::runtime_error("cannot write network.sql");
        write_config(out / "config", network, database);
        std::cout << tarvel_routing::format(
            "Sample region: {} nodes, {} edges, {} ways, {} addresses, {} charging stations ({} bytes of graph)\n"
            "Start: {} ({}, {})\nEnd: {} ({}, {})\n",
            network.nodes.size(), network.edges.size(), network.ways.size(), network.addresses.size(),
            network.stations.size(), layout.written_size, network.start.label, network.start.lat, network.start.lon,
            network.end.label, network.end.lat, network.end.lon);
    } catch (const std::exception& e) {
        std::cerr << "trassel-sample-data: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
