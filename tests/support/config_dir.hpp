#pragma once
// Configuration directories for runs of the built binary against a test database.
//
//   class MyTest : public test_support::DbConfigTest {};
//   TEST_F(MyTest, Runs) {
//       db().exec(node_sql(1, 47.0, 8.5));
//       write_route(47.0, 8.5, 47.1, 8.6);
//       const RunResult run = trassel({"analyse", "--config-dir", config_dir()});
//   }

#include <optional>
#include <string>
#include <vector>

#include "support/config_yaml.hpp"
#include "support/db_harness.hpp"
#include "support/process.hpp"
#include "tarvel_routing/config.hpp"

namespace test_support {

// Fixture: a database of its own and, in a temporary directory, a configuration directory whose
// "master" database is it, with an empty vehicle file and a route from (1, 1) to (2, 2).
class DbConfigTest : public DbTest {
protected:
    void SetUp() override;

    const TempDir& dir() const { return dir_; }
    std::string config_dir() const { return (dir_.path() / "config").string(); }

    // Replaces navigation.yaml with one that holds this route.
    void write_route(double start_lat, double start_lon, double end_lat, double end_lon) const;

    // Runs trassel without colours under the log filter `log_filter` (none: the variable unset);
    // fails the test when either stream shows the database password.
    RunResult trassel(const std::vector<std::string>& args,
                      const std::optional<std::string>& log_filter = "trassel=info", RunOptions options = {}) const;

private:
    TempDir dir_;
    std::string password_;
};

}  // namespace test_support
