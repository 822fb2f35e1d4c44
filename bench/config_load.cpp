// Loading the configuration directory: a typical set of files, and a vehicle file whose plug list
// repeats a 1 MB anchored text through aliases (argument: the number of aliases).
//
// The counter peak_rss_mb is the process's peak resident memory after the run; run one benchmark
// per process (--benchmark_filter) to read it for that case alone.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"
#include "tarvel_routing/config.hpp"

namespace {

using tarvel_routing::Config;

constexpr const char* kDatabase = R"(master:
  host: db1
  port: 5432
  user: router
  password: secret
  database: roads
local:
  host: /run/postgresql
  port: 5432
  user: router
  password: secret
  database: roads
)";

constexpr const char* kNavigation = R"(vehicle: tarvel
route:
  start: {latitude: 47.3769, longitude: 8.5417}
  end: {latitude: 46.948, longitude: 7.4474, address: "Bundesplatz 3, Bern"}
  profile: ev-default
  avoid_tolls: {CH: true, AT: false}
)";

constexpr const char* kVehicle = R"(name: Tarvel
vehicle_mass_kg: 2100
battery_capacity_kwh: 77.4
base_consumption_wh_per_km: 165
regen_efficiency: 0.7
motor_efficiency: 0.92
aero_factor: 0.55
time_weight: 0.4
road_class_factors: &factors {motorway: 1.0, trunk: 1.05, primary: 1.1, secondary: 1.2, residential: 1.5}
speed_table: {motorway: 120, trunk: 100, primary: 80, secondary: 70, residential: 40}
initial_charge_kwh: 60
min_charge_kwh: 8
charge_target_pct: 0.8
max_charge_power_kw: 150
plug_types: [CCS, Type 2, CHAdeMO]
forecast_drive_speed_factor: 0.95
forecast_intersection_delay_s: 4
forecast_intersection_min_out_degree: 3
)";

std::string aliased_plugs(int64_t aliases) {
    std::string text = "plug_types:\n  - &big " + std::string(1 << 20, 'x') + "\n";
    for (int64_t i = 0; i < aliases; ++i) text += "  - *big\n";
    return text;
}

double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run_load(benchmark::State& state, const std::string& vehicle) {
    const test_support::TempDir dir;
    dir.write("database.yaml", kDatabase);
    dir.write("navigation.yaml", kNavigation);
    dir.write("vehicles/tarvel.yaml", vehicle);
    bool loaded = false;
    for (auto _ : state) {
        auto config = Config::load_from_dir(dir.path().string());
        loaded = config.has_value();
        benchmark::DoNotOptimize(config);
    }
    state.counters["loaded"] = loaded ? 1 : 0;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_LoadTypicalConfig(benchmark::State& state) { run_load(state, kVehicle); }
BENCHMARK(BM_LoadTypicalConfig)->Unit(benchmark::kMicrosecond);

void BM_LoadAliasedPlugTypes(benchmark::State& state) { run_load(state, aliased_plugs(state.range(0))); }
BENCHMARK(BM_LoadAliasedPlugTypes)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
