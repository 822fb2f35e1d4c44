#pragma once
// The head of the program: logger, command line, one command flow, error report, exit status.

#include <string>
#include <vector>

#include "cli.hpp"
#include "tarvel_routing/support/error.hpp"

namespace trassel {

// Runs the command flow that the command line chose.
tarvel_routing::Result<void> run_command(const Cli& cli);

// Runs trassel with the arguments after the program name and returns the exit status:
// 0 success or help, 1 an error (reported on standard error), 2 a rejected command line.
int run_trassel(const std::vector<std::string>& args);

}  // namespace trassel
