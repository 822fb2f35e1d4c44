#pragma once

#include <string_view>

namespace trassel {

// Log target of the command flows' events.
inline constexpr std::string_view kLogTarget = "trassel";

}  // namespace trassel
