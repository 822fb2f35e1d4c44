#pragma once
// Text formatting for console and log texts.
//
// Placeholders: {} writes integers in decimal, strings as they are, and floats as the shortest
// decimal that reads back as the same value, never in exponent form (8.0 as "8"); a float is
// formatted in its own width, so 0.65f is "0.65". {:.N} writes exactly N decimals rounded from the
// stored binary value, ties to even. A width may follow an optional fill/alignment ('<', '>', '^')
// or a '0' for zero padding: {:02}, {:>5}. "{{" and "}}" stand for literal braces.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tarvel_routing {

class FormatArg {
public:
    using Value = std::variant<int64_t, uint64_t, double, float, bool, std::string_view>;

    template <typename T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>) && (!std::is_same_v<T, char>)
    FormatArg(T value) {
        if constexpr (std::is_signed_v<T>)
            value_ = static_cast<int64_t>(value);
        else
            value_ = static_cast<uint64_t>(value);
    }
    FormatArg(bool value) : value_(value) {}
    FormatArg(double value) : value_(value) {}
    FormatArg(float value) : value_(value) {}
    FormatArg(std::string_view value) : value_(value) {}
    FormatArg(const std::string& value) : value_(std::string_view(value)) {}
    FormatArg(const char* value) : value_(std::string_view(value)) {}

    const Value& value() const { return value_; }

private:
    Value value_;
};

// Shortest round-trip digits, positional (no exponent).
std::string format_shortest(double value);
std::string format_shortest(float value);
// Exactly `decimals` decimals from the exact binary value, ties to even.
std::string format_fixed(double value, int decimals);
std::string format_fixed(float value, int decimals);

std::string vformat(std::string_view pattern, std::span<const FormatArg> args);

template <typename... Args>
std::string format(std::string_view pattern, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return vformat(pattern, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return vformat(pattern, list);
    }
}

// Paths in messages: their text form with bytes that are not UTF-8 replaced by U+FFFD.
std::string path_display(const std::filesystem::path& path);

// A message quotes at most this many bytes of a text from outside, so that a whole file read as
// one value does not end up in it.
inline constexpr size_t max_quoted_bytes = 256;

// `quote` applied to UTF-8 `text`; a longer text is cut to max_quoted_bytes (back to a character
// boundary) before quoting, and " (cut at {kept} of {size} bytes)" follows the quote.
std::string quote_at_most(std::string_view text, std::string (*quote)(std::string_view));

}  // namespace tarvel_routing
