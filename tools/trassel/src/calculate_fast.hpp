#pragma once
// The calculate-fast command: a route over the memory-mapped binary graph file.

#include "cli.hpp"
#include "tarvel_routing/support/error.hpp"

namespace trassel {

tarvel_routing::Result<void> run_calculate_fast(const Commands::CalculateFast& options);

}  // namespace trassel
