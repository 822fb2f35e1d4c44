/*
 * Maps a command's target name to an entry of the database configuration: each of the three known
 * names selects its own optional entry, and an unconfigured entry or an unknown name yields an
 * error that quotes the name.
 */
#include "database_target.hpp"

#include "tarvel_routing/support/format.hpp"

namespace trassel {

using tarvel_routing::DatabaseConnection;
using tarvel_routing::fail;
using tarvel_routing::format;
using tarvel_routing::Result;

namespace {

// The pointer refers into the caller's configuration, so it is valid only while that configuration
// lives.
Result<const DatabaseConnection*> configured(const std::optional<DatabaseConnection>& entry, const std::string& name) {
    if (!entry) return fail(format("'{}' database not configured", name));
    return &*entry;
}

}  // namespace

Result<const DatabaseConnection*> get_database_connection(const tarvel_routing::DatabaseConfig& config,
                                                          const std::string& target) {
    if (target == "master") return configured(config.master, target);
    if (target == "production") return configured(config.production, target);
    if (target == "local") return configured(config.local, target);
    return fail(format("Invalid target '{}'. Use 'master', 'production', or 'local'", target));
}

}  // namespace trassel
