#pragma once
// Great-circle distance on the spherical earth, and the cell numbers of the grids laid over it.
// They belong to the spatial module by name but sit down here, free of the database rows that the
// spatial grid indexes, so that the graph file's searches can use them too.

#include <cmath>
#include <cstdint>

namespace tarvel_routing::spatial {

inline constexpr double kEarthRadiusM = 6371000.0;
inline constexpr double kDegToRad = 0.017453292519943295;

// Haversine distance in metres; the operations run in this order so that every caller gets
// bit-identical distances.
inline double haversine_m(double lat1, double lon1, double lat2, double lon2) {
    const double a = std::sin((lat2 - lat1) * kDegToRad * 0.5);
    const double b = std::cos(lat1 * kDegToRad) * std::cos(lat2 * kDegToRad);
    const double c = std::sin((lon2 - lon1) * kDegToRad * 0.5);
    const double h = a * a + b * (c * c);
    const double angle = std::asin(std::sqrt(h));
    return (angle + angle) * kEarthRadiusM;
}

// floor(value) as a signed 32-bit integer, saturating at the type's limits; NaN gives 0.
int32_t floor_to_i32(double value);

}  // namespace tarvel_routing::spatial
