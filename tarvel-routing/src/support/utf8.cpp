/*
 * Decodes and encodes UTF-8 one code point at a time. decode returns the length of one valid
 * sequence, or 0 when it is invalid. is_valid and lossy both walk the bytes by that length. lossy
 * puts U+FFFD in place of each rejected byte and carries on at the next byte.
 */
#include "tarvel_routing/support/utf8.hpp"

#include <cstdint>

namespace tarvel_routing::utf8 {

// Requires i < s.size(); cp is written only on success.
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // The lead byte decides the length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4.
    // Continuation bytes and F8 and above give 0.
    const size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    // The mask keeps the lead byte's payload bits: for length 2 it is 0xFF >> 3 = 0x1F, so C3 A9
    // decodes to (0x03 << 6) | 0x29 = 0xE9.
    uint32_t value = b & (0xFFu >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        value = (value << 6) | (c & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr uint32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, which is below 0x80 for length 2, so it is rejected.
    if (value < min_for_length[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    cp = value;
    return len;
}

void append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

size_t valid_sequence_length(std::string_view s, size_t i) {
    uint32_t cp = 0;
    return decode(s, i, cp);
}

}  // namespace

bool is_valid(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = valid_sequence_length(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = valid_sequence_length(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a truncated E2 82 yields two replacement characters.
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace tarvel_routing::utf8
