#pragma once
// The analyse command: connectivity diagnosis of the road network in the database.

#include "cli.hpp"
#include "tarvel_routing/support/error.hpp"

namespace trassel {

tarvel_routing::Result<void> run_analyse(const Commands::Analyse& options);

}  // namespace trassel
