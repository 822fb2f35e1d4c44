#pragma once
// Runs of `trassel calculate` against a test database with a configuration directory of its own.

#include <filesystem>
#include <string>
#include <vector>

#include "support/config_dir.hpp"

namespace calculate_test {

class CalculateTest : public test_support::DbConfigTest {
protected:
    // navigation.yaml's `route` block, e.g. "start: {latitude: 47.0, longitude: 8.5}\n  end: ...".
    void write_route_block(const std::string& block) const {
        dir().write("config/navigation.yaml", "route:\n  " + block + "\n");
    }

    void write_vehicle(const std::string& yaml) const { dir().write("config/vehicles/tarvel.yaml", yaml); }

    std::filesystem::path path(const std::string& relative) const { return dir().path() / relative; }

    // `calculate --config-dir <dir>` followed by `args`.
    test_support::RunResult calculate(std::vector<std::string> args, const std::string& log_filter = "info") const {
        args.insert(args.begin(), {"calculate", "--config-dir", config_dir()});
        return trassel(args, log_filter);
    }
};

}  // namespace calculate_test
