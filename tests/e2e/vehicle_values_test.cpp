// Vehicle files and charge levels that cannot describe a vehicle, given to both route commands:
// an electric profile refuses them before any database work, a car route never reads them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/route_fixture.hpp"

using namespace test_support;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// The five-node graph and a configuration directory whose only database refuses connections, so a
// run that reaches the database fails with the connection error.
class VehicleRun {
public:
    // Writes the graph file, a database.yaml whose master is the refusing database, a route
    // between two points and an empty vehicle file, so each test starts from a vehicle with no
    // settings of its own.
    VehicleRun() {
        write_route_fixture(dir_.path() / "graph.bin");
        dir_.write("config/database.yaml",
                   "master:\n  host: 127.0.0.1\n  port: 1\n  user: u\n  password: p\n  database: d\n");
        dir_.write("config/navigation.yaml",
                   "route:\n  start: {latitude: 47.0, longitude: 8.5417}\n"
                   "  end: {latitude: 47.0002, longitude: 8.5617}\n");
        write_vehicle("");
    }

    // The file name is always the same, so each call replaces the previous vehicle; the first test
    // relies on this to try each broken entry on its own.
    void write_vehicle(const std::string& yaml) const { dir_.write("config/vehicles/tarvel.yaml", yaml); }
    std::filesystem::path write_document(const std::string& content) const {
        return dir_.write("route.geojson", content);
    }
    // Rewrites navigation.yaml with the same route plus a profile line, for runs that pass no
    // --profile.
    void write_configured_profile(const std::string& profile) const {
        dir_.write("config/navigation.yaml",
                   "route:\n  start: {latitude: 47.0, longitude: 8.5417}\n"
                   "  end: {latitude: 47.0002, longitude: 8.5617}\n  profile: " +
                       profile + "\n");
    }

    // `command` ("calculate" or "calculate-fast") with this directory, the graph for calculate-fast.
    RunResult run(const std::string& command, const std::vector<std::string>& args) const {
        // Example: run("calculate", {"--profile", "ev-default"}) runs calculate --config-dir
        // <dir>/config --profile ev-default; calculate-fast also gets -g <dir>/graph.bin before
        // the caller's arguments.
        std::vector<std::string> full{command, "--config-dir", (dir_.path() / "config").string()};
        if (command == "calculate-fast") full.insert(full.end(), {"-g", (dir_.path() / "graph.bin").string()});
        full.insert(full.end(), args.begin(), args.end());
        RunOptions options;
        // TRASSEL_LOG is unset and colours are off, so standard error holds only the error text
        // that the tests compare exactly.
        options.env = {{"TRASSEL_LOG", std::nullopt}, {"NO_COLOR", "1"}};
        return run_trassel(full, options);
    }

private:
    TempDir dir_;
};

// A run that reached the refusing database prints this first; tests compare only this beginning
// and not the cause that follows it.
constexpr const char* kConnectionRefused = "Error: Failed to connect to database at 127.0.0.1:1\n\nCaused by:\n";

// The figures the issue reported, each paired with the message that now refuses it.
const struct {
    // One vehicle file's text, which may hold several settings separated by line breaks.
    const char* vehicle;
    // The expected message without the "Error: " prefix and the final line break, which the test
    // adds. The 77 kWh entries check that a valid capacity neither hides a bad value nor is left
    // out of the message; min_charge_kwh: 100 cites 75 kWh because that file sets no capacity.
    const char* error;
} kBrokenVehicles[] = {
    {"charge_target_pct: 2", "Invalid vehicle setting charge_target_pct: 2 (must be above 0 and at most 1)"},
    {"charge_target_pct: -0.5\nbattery_capacity_kwh: 77",
     "Invalid vehicle setting charge_target_pct: -0.5 (must be above 0 and at most 1)"},
    {"battery_capacity_kwh: .nan",
     "Invalid vehicle setting battery_capacity_kwh: NaN (must be a finite number above 0)"},
    {"battery_capacity_kwh: .inf",
     "Invalid vehicle setting battery_capacity_kwh: inf (must be a finite number above 0)"},
    {"battery_capacity_kwh: 0", "Invalid vehicle setting battery_capacity_kwh: 0 (must be a finite number above 0)"},
    {"max_charge_power_kw: 0", "Invalid vehicle setting max_charge_power_kw: 0 (must be a finite number above 0)"},
    {"max_charge_power_kw: -100",
     "Invalid vehicle setting max_charge_power_kw: -100 (must be a finite number above 0)"},
    {"vehicle_mass_kg: .nan", "Invalid vehicle setting vehicle_mass_kg: NaN (must be a finite number above 0)"},
    {"aero_factor: .nan", "Invalid vehicle setting aero_factor: NaN (must be a finite number, 0 or more)"},
    {"base_consumption_wh_per_km: .nan",
     "Invalid vehicle setting base_consumption_wh_per_km: NaN (must be a finite number, 0 or more)"},
    {"speed_table: {motorway: .inf}",
     "Invalid vehicle setting speed_table.motorway: inf (must be a finite number above 0)"},
    {"initial_charge_kwh: 90\nbattery_capacity_kwh: 77",
     "Invalid vehicle setting initial_charge_kwh: 90 (must be at most the battery capacity, 77 kWh)"},
    {"min_charge_kwh: 100",
     "Invalid vehicle setting min_charge_kwh: 100 (must be at most the battery capacity, 75 kWh)"},
};

}  // namespace

// Each electric run would reach the database first: for stations, to resolve an address, or (in
// calculate) right after loading the configuration.
TEST(VehicleValues, ElectricRunRefusesTheVehicleBeforeAnyDatabaseWork) {
    // The fixture is const, and its write methods are const too, so the loop can still rewrite the
    // vehicle file.
    const VehicleRun fixture;
    // Four runs cover both commands and each way of reaching the database: a plain station search,
    // an address to resolve, and calculate with and without charge options.
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"calculate-fast", {"--profile", "ev-default"}},
        {"calculate-fast", {"--profile", "ev-efficient", "--start-address", "Bahnhofstrasse 1"}},
        {"calculate", {"--profile", "ev-efficient"}},
        {"calculate", {"--profile", "ev-default", "--initial-charge=30", "--min-charge=5"}},
    };
    // Each broken file replaces the one before, so every run sees exactly one bad entry.
    for (const auto& [vehicle, error] : kBrokenVehicles) {
        fixture.write_vehicle(vehicle);
        for (const auto& [command, args] : runs) {
            // args[1] is the profile name, giving traces such as "calculate-fast ev-default with
            // charge_target_pct: 2".
            SCOPED_TRACE(command + " " + args[1] + " with " + vehicle);
            const auto run = fixture.run(command, args);
            EXPECT_EQ(run.exit_status, 1);
            // An empty standard output and exactly one error line show that the refusal came
            // before any routing or connection attempt, which would print the connection error
            // instead.
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, std::string("Error: ") + error + "\n");
        }
    }
}

TEST(VehicleValues, CalculateTakesTheElectricProfileFromTheRouteConfiguration) {
    const VehicleRun fixture;
    // No --profile is passed, so the electric profile can only come from navigation.yaml.
    fixture.write_configured_profile("ev-default");
    fixture.write_vehicle("charge_target_pct: 80");
    const auto run = fixture.run("calculate", {});
    EXPECT_EQ(run.exit_status, 1);
    // 80 is refused because the target is a fraction: above 0 and at most 1.
    EXPECT_EQ(run.err, "Error: Invalid vehicle setting charge_target_pct: 80 (must be above 0 and at most 1)\n");
}

// A document from an earlier run stays as it was.
TEST(VehicleValues, ElectricRunRefusesChargeLevelsThatAreNoBatteryLevel) {
    const VehicleRun fixture;
    const std::string earlier_document = "{\"an\": \"earlier route\"}\n";
    // A document from an earlier run sits at the -o path, so the test can see whether a refused
    // run leaves it untouched.
    const std::string document_path = fixture.write_document(earlier_document).string();
    const struct {
        const char* option;
        // The vehicle file is empty here, so the capacity in these messages is the 75 kWh shown;
        // 75.5 is just above it.
        const char* error;
    } cases[] = {
        {"--initial-charge=nan", "Invalid --initial-charge: NaN (must be a finite number, 0 or more)"},
        {"--initial-charge=inf", "Invalid --initial-charge: inf (must be a finite number, 0 or more)"},
        {"--initial-charge=-1", "Invalid --initial-charge: -1 (must be a finite number, 0 or more)"},
        {"--min-charge=-0.5", "Invalid --min-charge: -0.5 (must be a finite number, 0 or more)"},
        {"--min-charge=-inf", "Invalid --min-charge: -inf (must be a finite number, 0 or more)"},
        {"--initial-charge=75.5", "Invalid --initial-charge: 75.5 (must be at most the battery capacity, 75 kWh)"},
        {"--min-charge=100", "Invalid --min-charge: 100 (must be at most the battery capacity, 75 kWh)"},
    };
    for (const char* command : {"calculate-fast", "calculate"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.option);
            // Output goes to the document, so any run that got past validation would overwrite it.
            const auto run = fixture.run(command, {"--profile", "ev-default", c.option, "-o", document_path});
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, std::string("Error: ") + c.error + "\n");
            // This is checked after every case, so no earlier case may have written the document
            // either.
            EXPECT_EQ(read_file(document_path), earlier_document);
        }
    }
}

// The same vehicle file and charge levels with a car profile: calculate-fast routes without the
// database, calculate goes on to connect.
TEST(VehicleValues, CarRouteReadsNoneOfThem) {
    const VehicleRun fixture;
    // Three values that electric runs refuse, all placed in one file.
    fixture.write_vehicle("charge_target_pct: 2\nbattery_capacity_kwh: .nan\nspeed_table: {motorway: .inf}\n");
    // EV-default differs from an electric profile name only in case, and is expected to behave
    // like the car profiles.
    for (const char* profile : {"car-fast", "car-short", "EV-default"}) {
        SCOPED_TRACE(profile);
        // Charge options that an electric run refuses are passed as well; calculate-fast still
        // exits 0 with a result, so neither the file nor the options were checked.
        const auto fast =
            fixture.run("calculate-fast", {"--profile", profile, "--initial-charge=nan", "--min-charge=-1"});
        EXPECT_EQ(fast.exit_status, 0);
        EXPECT_THAT(fast.out, HasSubstr("\n=== Route Calculation Results (Fast) ===\n"));
        EXPECT_THAT(fast.out, HasSubstr("Total distance: "));

        // calculate fails only at the connection, which shows it skipped vehicle validation before
        // that point.
        const auto database_run = fixture.run("calculate", {"--profile", profile, "--initial-charge=inf"});
        EXPECT_EQ(database_run.exit_status, 1);
        EXPECT_THAT(database_run.err, StartsWith(kConnectionRefused));
    }
}

TEST(VehicleValues, UnusualValuesStayAccepted) {
    const VehicleRun fixture;
    // Boundary and odd values that must pass: a target of exactly 1, regen of 1, zero base
    // consumption, an infinite road-class factor, and a minimum charge above the initial charge.
    fixture.write_vehicle("charge_target_pct: 1\nregen_efficiency: 1\nbase_consumption_wh_per_km: 0\n"
                          "road_class_factors: {track: .inf}\ninitial_charge_kwh: 5\nmin_charge_kwh: 20\n");
    for (const char* command : {"calculate-fast", "calculate"}) {
        // Charge options at their limits: an initial charge of 0, and each option equal to the 75
        // kWh default capacity.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--profile", "ev-default"},
              {"--profile", "ev-default", "--initial-charge=75"},
              {"--profile", "ev-default", "--initial-charge=0", "--min-charge=75"}}) {
            // Traces end in the last argument, for example "calculate --min-charge=75".
            SCOPED_TRACE(std::string(command) + " " + args.back());
            const auto run = fixture.run(command, args);
            // Accepted runs go on to the refusing database, so here the connection error is the
            // sign that validation passed.
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_THAT(run.err, StartsWith(kConnectionRefused));
        }
    }
}
