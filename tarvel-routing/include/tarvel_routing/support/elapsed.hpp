#pragma once
// Elapsed times for progress lines and reports, in milliseconds from a monotonic clock.

#include <chrono>

namespace tarvel_routing {

using Instant = std::chrono::steady_clock::time_point;

inline Instant now() { return std::chrono::steady_clock::now(); }

// Whole seconds plus the nanoseconds divided by 1e9, times 1000.
inline double elapsed_ms(Instant since) {
    const auto elapsed = std::chrono::steady_clock::now() - since;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

}  // namespace tarvel_routing
