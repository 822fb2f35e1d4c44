// Numbers written into statement texts.

#include <cmath>

#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

namespace tarvel_routing::database {

// Rejects NaN and both infinities, naming the value in the message, so that no such number reaches
// a statement text.
Result<void> require_finite(std::string_view name, double value) {
    if (!std::isfinite(value)) return fail(format("{} is not a finite number: {}", name, value));
    return {};
}

// Checks the corners in a fixed order and stops at the first non-finite one; it does not compare
// minimum with maximum.
Result<void> require_finite(const BoundingBox& box) {
    TRASSEL_TRY(require_finite("bounding box min_lon", box.min_lon));
    TRASSEL_TRY(require_finite("bounding box min_lat", box.min_lat));
    TRASSEL_TRY(require_finite("bounding box max_lon", box.max_lon));
    return require_finite("bounding box max_lat", box.max_lat);
}

}  // namespace tarvel_routing::database
