/*
 * Floors a double to a 32-bit integer: NaN gives 0, and anything at or beyond either int32 bound
 * clamps to that bound, so the final cast always fits.
 */
#include "tarvel_routing/support/geo.hpp"

#include <limits>

namespace tarvel_routing::spatial {

int32_t floor_to_i32(double value) {
    if (std::isnan(value)) return 0;
    const double f = std::floor(value);
    if (f <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (f >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

}  // namespace tarvel_routing::spatial
