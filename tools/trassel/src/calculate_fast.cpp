#include "calculate_fast.hpp"

#include "tarvel_routing/config.hpp"

namespace trassel {

using namespace tarvel_routing;

Result<void> run_calculate_fast(const Commands::CalculateFast& options) {
    // No progress line precedes loading the configuration in this command.
    const Config config = TRY(Config::load_from_dir(options.config_dir));
    (void)config;
    return fail("The calculate-fast command is not available yet");
}

}  // namespace trassel
