#pragma once
// The command line of trassel: one record per subcommand, filled from the argument list.
//
// The option table in cli.cpp is the single description of the grammar: parsing, help texts and
// defaults all come from it. Defaults live in the member initialisers below and are what a
// command holds when its option is not given.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trassel {

namespace command_options {

struct Calculate {
    std::string config_dir = "config";
    std::string target = "master";
    std::optional<double> start_lat;
    std::optional<double> start_lon;
    std::optional<double> end_lat;
    std::optional<double> end_lon;
    std::optional<std::string> start_address;
    std::optional<std::string> end_address;
    double bbox_margin = 0.1;
    std::optional<std::string> profile;
    std::optional<std::vector<std::string>> avoid_tolls;
    std::optional<std::vector<std::string>> allow_tolls;
    bool allow_all_tolls = false;
    std::optional<double> initial_charge;
    std::optional<double> min_charge;
    std::optional<std::string> output;

    bool operator==(const Calculate&) const = default;
};

struct CalculateFast {
    std::string graph_file = "routing_graph.bin";
    std::string config_dir = "config";
    std::string target = "master";
    std::optional<double> start_lat;
    std::optional<double> start_lon;
    std::optional<double> end_lat;
    std::optional<double> end_lon;
    std::optional<std::string> start_address;
    std::optional<std::string> end_address;
    std::string profile = "car-fast";
    std::optional<std::vector<std::string>> avoid_tolls;
    bool allow_all_tolls = false;
    std::optional<double> initial_charge;
    std::optional<double> min_charge;
    std::optional<std::string> output;
    uint64_t max_steps = 50000000;

    bool operator==(const CalculateFast&) const = default;
};

struct Analyse {
    std::string config_dir = "config";
    std::string target = "master";
    std::optional<double> bbox_margin;
    std::optional<std::string> output;

    bool operator==(const Analyse&) const = default;
};

}  // namespace command_options

// The chosen subcommand with its options, in the order Calculate, CalculateFast, Analyse.
struct Commands : std::variant<command_options::Calculate, command_options::CalculateFast, command_options::Analyse> {
    using Calculate = command_options::Calculate;
    using CalculateFast = command_options::CalculateFast;
    using Analyse = command_options::Analyse;
    using variant::variant;
};

struct Cli {
    Commands subcommand;
};

// Help asked for explicitly: printed on standard output, exit status 0.
struct HelpRequest {
    std::string text;
};

// A rejected command line, or no argument at all: printed on standard error, exit status 2.
struct UsageError {
    std::string text;
};

using ParseOutcome = std::variant<Cli, HelpRequest, UsageError>;

// `args` are the arguments after the program name.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

}  // namespace trassel
