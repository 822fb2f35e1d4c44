/*
 * Builds YAML texts in which strings are single-quoted with inner quotes doubled, so it's becomes
 * 'it''s' and a password holding colons or quotes stays one scalar. The port is written unquoted.
 */
#include "support/config_yaml.hpp"

#include "tarvel_routing/support/format.hpp"

namespace test_support {

using tarvel_routing::format;

std::string yaml_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

std::string master_database_yaml(const tarvel_routing::DatabaseConnection& connection) {
    return format("master:\n  host: {}\n  port: {}\n  user: {}\n  password: {}\n  database: {}\n",
                  yaml_quoted(connection.host), connection.port, yaml_quoted(connection.user),
                  yaml_quoted(connection.password), yaml_quoted(connection.database));
}

}  // namespace test_support
