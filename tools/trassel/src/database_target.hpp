#pragma once
// Picks the configured database server that a command's --target names.

#include <string>

#include "tarvel_routing/config.hpp"
#include "tarvel_routing/support/error.hpp"

namespace trassel {

// "master", "production" or "local", compared exactly. The returned pointer is never null and
// points into `config`.
tarvel_routing::Result<const tarvel_routing::DatabaseConnection*> get_database_connection(
    const tarvel_routing::DatabaseConfig& config, const std::string& target);

}  // namespace trassel
