#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel_routing::utf8 {

bool is_valid(std::string_view bytes);
// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD.
std::string lossy(std::string_view bytes);
// Decodes the sequence that starts at byte `i`: its length, or 0 when the bytes there are not UTF-8.
size_t decode(std::string_view bytes, size_t i, uint32_t& code_point);
// Appends the UTF-8 form of a code point.
void append(std::string& out, uint32_t code_point);

}  // namespace tarvel_routing::utf8
