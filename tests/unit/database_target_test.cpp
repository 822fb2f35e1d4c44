/*
 * Tests trassel::get_database_connection, which picks one of the three optional servers of a
 * DatabaseConfig by target name. Only the exact names master, production and local are accepted,
 * so another case, a leading space or an empty name gives the "Invalid target" message. A valid
 * name whose server is unset gives "not configured" instead. On success the result holds a pointer
 * to the chosen entry.
 */
#include "database_target.hpp"

#include <gtest/gtest.h>

using namespace tarvel_routing;
using trassel::get_database_connection;

namespace {

DatabaseConnection server(const std::string& host) { return {host, 5432, "u", "secret", "db"}; }

}  // namespace

TEST(DatabaseTarget, PicksTheNamedServerOrSaysWhyNot) {
    DatabaseConfig all;
    all.master = server("m");
    all.production = server("p");
    all.local = server("l");
    const DatabaseConfig none;

    struct Case {
        const DatabaseConfig* config;
        std::string target;
        const char* host;   // expected server, or nullptr
        const char* error;  // expected message, or nullptr
    } cases[] = {
        {&all, "master", "m", nullptr},
        {&all, "production", "p", nullptr},
        {&all, "local", "l", nullptr},
        {&none, "master", nullptr, "'master' database not configured"},
        {&none, "production", nullptr, "'production' database not configured"},
        {&none, "local", nullptr, "'local' database not configured"},
        {&all, "Master", nullptr, "Invalid target 'Master'. Use 'master', 'production', or 'local'"},
        {&all, " local", nullptr, "Invalid target ' local'. Use 'master', 'production', or 'local'"},
        {&all, "", nullptr, "Invalid target ''. Use 'master', 'production', or 'local'"},
    };
    for (const auto& c : cases) {
        const auto result = get_database_connection(*c.config, c.target);
        if (c.host) {
            ASSERT_TRUE(result.has_value()) << c.target;
            EXPECT_EQ((*result)->host, c.host);
        } else {
            ASSERT_FALSE(result.has_value()) << c.target;
            EXPECT_EQ(result.error(), Error(c.error)) << c.target;
        }
    }
}

// Equal addresses show that the result points at the config's own entry rather than a copy, so it
// is valid only while that config lives.
TEST(DatabaseTarget, ReturnsTheConfiguredEntryItself) {
    DatabaseConfig config;
    config.local = server("l");
    EXPECT_EQ(*get_database_connection(config, "local"), &*config.local);
}
