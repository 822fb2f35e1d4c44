#pragma once

#include <string>
#include <string_view>

namespace tarvel_routing::utf8 {

bool is_valid(std::string_view bytes);
// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD.
std::string lossy(std::string_view bytes);

}  // namespace tarvel_routing::utf8
