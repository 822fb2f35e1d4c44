// Great-circle distance and grid cell numbers.

#include "tarvel_routing/support/geo.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvel_routing;

// One degree of longitude on the equator is 6371000 × π / 180 m, which is 111194.92664455874.
TEST(Haversine, KnownDistances) {
    EXPECT_EQ(spatial::haversine_m(47.0, 8.0, 47.0, 8.0), 0.0);
    EXPECT_EQ(spatial::haversine_m(0.0, 0.0, 0.0, 1.0), 111194.92664455874);
}

// Rounds toward minus infinity: −0.5 gives −1 and −2147483647.5 lands exactly on the int32
// minimum; NaN gives 0 and values beyond the int32 range clamp to its ends.
TEST(FloorToI32, RoundsDownAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const struct {
        double value;
        int32_t want;
    } cases[] = {
        {2.7, 2}, {-0.5, -1}, {-3.0, -3}, {0.0, 0}, {nan, 0}, {inf, kMax}, {-inf, kMin}, {1e12, kMax}, {-1e12, kMin},
        {2147483646.5, 2147483646}, {-2147483647.5, kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(spatial::floor_to_i32(c.value), c.want) << c.value;
}
