/*
 * Runs one trassel invocation: it initialises logging from the environment, parses the arguments
 * and visits the outcome, which either runs the chosen subcommand, prints help or reports a usage
 * error. finish turns a command's result into an exit status after flushing standard output.
 * Overloaded merges the lambdas into one visitor for std::visit.
 */
#include "app.hpp"

#include <iostream>

#include "analyse.hpp"
#include "calculate.hpp"
#include "calculate_fast.hpp"
#include "tarvel_routing/support/log.hpp"

namespace trassel {

using tarvel_routing::Result;

namespace {

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

constexpr int kExitSuccess = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// Reports and results share standard output; output that never arrived is a failure too.
int finish(Result<void> result) {
    std::cout.flush();
    // A command that succeeded but whose output could not be written to standard output still
    // exits with kExitError.
    if (result && !std::cout) result = tarvel_routing::fail("Failed to write to standard output");
    if (result) return kExitSuccess;
    std::cerr << tarvel_routing::format_error_report(result.error());
    std::cerr.flush();
    return kExitError;
}

}  // namespace

Result<void> run_command(const Cli& cli) {
    // The visitor needs one lambda for each alternative of cli.subcommand, or the call does not
    // compile.
    return std::visit(Overloaded{
                          [](const Commands::Calculate& options) { return run_calculate(options); },
                          [](const Commands::CalculateFast& options) { return run_calculate_fast(options); },
                          [](const Commands::Analyse& options) { return run_analyse(options); },
                      },
                      cli.subcommand);
}

int run_trassel(const std::vector<std::string>& args) {
    tarvel_routing::log::init_from_env();
    const ParseOutcome outcome = parse_command_line(args);
    return std::visit(Overloaded{
                          [](const Cli& cli) { return finish(run_command(cli)); },
                          [](const HelpRequest& help) {
                              std::cout << help.text;
                              // Help output goes through finish, so a failed write of the help
                              // text also exits 1.
                              return finish({});
                          },
                          [](const UsageError& usage) {
                              std::cerr << usage.text;
                              std::cerr.flush();
                              // A rejected command line skips finish and the error report and
                              // exits 2 directly.
                              return kExitUsage;
                          },
                      },
                      outcome);
}

}  // namespace trassel
