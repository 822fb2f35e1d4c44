// A vehicle file that cannot describe a vehicle, given to runs that would otherwise plan with it:
// the electric run is refused, a car route over the same rows still drives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "primary_road_fixture.hpp"
#include "support/config_dir.hpp"
#include "support/route_fixture.hpp"

using calculate_test::PrimaryRoadTest;
using testing::HasSubstr;

namespace {

constexpr const char* kChargeTargetRefused =
    "Error: Invalid vehicle setting charge_target_pct: 2 (must be above 0 and at most 1)\n";

}  // namespace

// The stop at node 4 would charge the 75 kWh battery to twice its capacity.
TEST_F(PrimaryRoadTest, ChargeTargetAboveTheCapacityIsRefusedWhileTheCarStillDrives) {
    write_vehicle("charge_target_pct: 2\n");
    const auto ev = calculate({"--profile", "ev-default", "--initial-charge", "2", "--min-charge", "1.1"}, "");
    EXPECT_EQ(ev.exit_status, 1);
    EXPECT_EQ(ev.out, "");
    EXPECT_EQ(ev.err, kChargeTargetRefused);

    const auto car = calculate({"--profile", "car-fast"}, "");
    ASSERT_EQ(car.exit_status, 0) << car.err;
    EXPECT_THAT(car.out, HasSubstr("Route node IDs: [1, 2, 3, 4, 6]\n"));
}

class FastVehicleValues : public test_support::DbConfigTest {
protected:
    test_support::RunResult fast(const std::string& profile) const {
        return trassel({"calculate-fast", "-g", (dir().path() / "graph.bin").string(), "--config-dir", config_dir(),
                        "--profile", profile, "--start-lat=47.0", "--start-lon=8.5417", "--end-lat=47.0002",
                        "--end-lon=8.5617"},
                       std::nullopt);
    }
};

// A battery of no known size would be reported as "NaN kWh -> NaN kWh".
TEST_F(FastVehicleValues, BatteryOfNoSizeIsRefusedWhileTheCarStillDrives) {
    test_support::write_route_fixture(dir().path() / "graph.bin");
    dir().write("config/vehicles/tarvel.yaml", "battery_capacity_kwh: .nan\n");
    const auto ev = fast("ev-default");
    EXPECT_EQ(ev.exit_status, 1);
    EXPECT_EQ(ev.out, "");
    EXPECT_EQ(ev.err, "Error: Invalid vehicle setting battery_capacity_kwh: NaN (must be a finite number above 0)\n");

    const auto car = fast("car-fast");
    ASSERT_EQ(car.exit_status, 0) << car.err;
    EXPECT_THAT(car.out, HasSubstr("Total distance: 2.10 km\n"));
}
