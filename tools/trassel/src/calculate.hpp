#pragma once
// The calculate command: a route over a graph built from the database rows of the route's area.

#include "cli.hpp"
#include "tarvel_routing/support/error.hpp"

namespace trassel {

tarvel_routing::Result<void> run_calculate(const Commands::Calculate& options);

}  // namespace trassel
