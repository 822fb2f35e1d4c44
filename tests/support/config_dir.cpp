/*
 * Builds the fixture's configuration directory after the base fixture has made a database, and
 * runs the binary against it. SetUp writes database.yaml for the fixture's connection, an empty
 * vehicle file and a default route; trassel() then checks both output streams for the password
 * that SetUp kept.
 */
#include "support/config_dir.hpp"

#include "tarvel_routing/support/format.hpp"

namespace test_support {

using tarvel_routing::format;

void DbConfigTest::SetUp() {
    DbTest::SetUp();
    // There is no database when the base fixture skipped or failed, so nothing is written.
    if (IsSkipped() || HasFatalFailure()) return;
    const tarvel_routing::DatabaseConnection connection = db().connection();
    password_ = connection.password;
    dir_.write("config/database.yaml", master_database_yaml(connection));
    dir_.write("config/vehicles/tarvel.yaml", "");
    write_route(1.0, 1.0, 2.0, 2.0);
}

void DbConfigTest::write_route(double start_lat, double start_lon, double end_lat, double end_lon) const {
    dir_.write("config/navigation.yaml",
               format("route:\n  start: {{latitude: {}, longitude: {}}}\n  end: {{latitude: {}, longitude: {}}}\n",
                      start_lat, start_lon, end_lat, end_lon));
}

RunResult DbConfigTest::trassel(const std::vector<std::string>& args, const std::optional<std::string>& log_filter,
                                RunOptions options) const {
    // This replaces any environment entries the caller set in options.
    options.env = {{"TRASSEL_LOG", log_filter}, {"NO_COLOR", "1"}};
    const RunResult result = run_trassel(args, options);
    EXPECT_EQ(result.out.find(password_), std::string::npos) << "the password shows on standard output";
    EXPECT_EQ(result.err.find(password_), std::string::npos) << "the password shows on standard error";
    return result;
}

}  // namespace test_support
