#pragma once
// YAML texts of configuration files, for test directories and the sample region.

#include <string>
#include <string_view>

#include "tarvel_routing/config.hpp"

namespace test_support {

// Text as a single-quoted YAML scalar.
std::string yaml_quoted(std::string_view text);

// database.yaml whose "master" entry is `connection`.
std::string master_database_yaml(const tarvel_routing::DatabaseConnection& connection);

}  // namespace test_support
