#pragma once
// Runs of `trassel calculate` against a test database: a configuration directory whose "master"
// entry is the test database, and the runs of the built binary.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db_harness.hpp"
#include "support/process.hpp"

namespace calculate_test {

inline std::string yaml_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

class CalculateTest : public test_support::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        const tarvel_routing::DatabaseConnection connection = db().connection();
        password_ = connection.password;
        dir_.write("config/database.yaml", "master:\n  host: " + yaml_quoted(connection.host) +
                                               "\n  port: " + std::to_string(connection.port) +
                                               "\n  user: " + yaml_quoted(connection.user) +
                                               "\n  password: " + yaml_quoted(connection.password) +
                                               "\n  database: " + yaml_quoted(connection.database) + "\n");
        write_vehicle("");
    }

    // navigation.yaml's `route` block, e.g. "start: {latitude: 47.0, longitude: 8.5}\n  end: ...".
    void write_route(const std::string& route_block) const {
        dir_.write("config/navigation.yaml", "route:\n  " + route_block + "\n");
    }

    void write_vehicle(const std::string& yaml) const { dir_.write("config/vehicles/tarvel.yaml", yaml); }

    std::filesystem::path path(const std::string& relative) const { return dir_.path() / relative; }

    // `calculate --config-dir <dir>` and `args`, with the log lines of `log_filter`, without colours.
    test_support::RunResult calculate(std::vector<std::string> args, const std::string& log_filter = "info") const {
        std::vector<std::string> full{"calculate", "--config-dir", (dir_.path() / "config").string()};
        full.insert(full.end(), args.begin(), args.end());
        test_support::RunOptions options;
        options.env = {{"TRASSEL_LOG", log_filter}, {"NO_COLOR", "1"}};
        test_support::RunResult result = test_support::run_trassel(full, options);
        EXPECT_THAT(result.out, testing::Not(testing::HasSubstr(password_)));
        EXPECT_THAT(result.err, testing::Not(testing::HasSubstr(password_)));
        return result;
    }

private:
    test_support::TempDir dir_;
    std::string password_;
};

// The log lines of a run without their timestamps, and the rest of standard output as it came.
inline std::string without_timestamps(const std::string& out) {
    std::string result;
    size_t begin = 0;
    while (begin < out.size()) {
        size_t end = out.find('\n', begin);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(begin, end - begin);
        // "2026-01-01T00:00:00.000000Z  INFO target: message"
        if (line.size() > 28 && line[4] == '-' && line[10] == 'T' && line[26] == 'Z') line = line.substr(28);
        result += line + (end < out.size() ? "\n" : "");
        begin = end + 1;
    }
    return result;
}

}  // namespace calculate_test
