#include "analyse.hpp"

#include "database_target.hpp"
#include "log_target.hpp"
#include "tarvel_routing/config.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace trassel {

using namespace tarvel_routing;

Result<void> run_analyse(const Commands::Analyse& options) {
    log::info(kLogTarget, format("Loading configuration from {}", options.config_dir));
    const Config config = TRY(Config::load_from_dir(options.config_dir));
    log::info(kLogTarget, format("Connecting to {} database...", options.target));
    TRY(get_database_connection(config.database, options.target));
    return fail("The analyse command is not available yet");
}

}  // namespace trassel
