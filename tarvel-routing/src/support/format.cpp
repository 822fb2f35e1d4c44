/*
 * Formats text with a small brace syntax: vformat copies the pattern, turns doubled braces into
 * single ones, and for each {} or {:spec} takes the next argument in order, parses the spec into
 * fill, alignment, zero padding, width and precision, then renders the argument by its type and
 * pads it. Floating values print in shortest round-trip digits without an exponent, or fixed when
 * a precision is given. Misused patterns throw std::logic_error. Paths are shown lossily as UTF-8,
 * and long text is quoted only up to a byte limit.
 */
#include "tarvel_routing/support/format.hpp"

#include "tarvel_routing/support/utf8.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace tarvel_routing {

namespace {

template <typename F>
std::string shortest(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Scientific form without a precision gives the shortest digits that read back to the same
    // value; e.g. 1234.5 gives "1.2345e+03", so digits "12345" and exponent 3.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, res.ptr - buf);  // [-]d[.ddd]e(+|-)XX
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    const int exponent = std::stoi(std::string(sci.substr(e + 1)));
    // Value = 0.digits * 10^(exponent + 1): `point` digits stand before the decimal point.
    const int point = exponent + 1;
    // With 0.00123 ("1.23e-03") point is -2, giving "0." then two zeros then "123".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(point));
        out += '.';
        out += digits.substr(static_cast<size_t>(point));
    }
    return out;
}

template <typename F>
std::string fixed(F value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Large enough for the widest double in fixed form with many decimals.
    std::string buf(400 + static_cast<size_t>(decimals), '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    // Trims the buffer to what to_chars wrote.
    buf.resize(static_cast<size_t>(res.ptr - buf.data()));
    return buf;
}

struct Spec {
    char fill = ' ';
    char align = 0;  // 0 = default (right for numbers, left for text)
    bool zero_pad = false;
    size_t width = 0;
    int precision = -1;
};

// Reads [[fill]align][0][width][.precision]; a fill is taken only when the second character is an
// alignment, so "*^9" is fill '*', centred, width 9, and "05" is zero padding with width 5. Any
// leftover character throws.
Spec parse_spec(std::string_view text) {
    Spec spec;
    size_t i = 0;
    auto is_align = [](char c) { return c == '<' || c == '>' || c == '^'; };
    if (text.size() >= 2 && is_align(text[1])) {
        spec.fill = text[0];
        spec.align = text[1];
        i = 2;
    } else if (!text.empty() && is_align(text[0])) {
        spec.align = text[0];
        i = 1;
    }
    if (i < text.size() && text[i] == '0') {
        spec.zero_pad = true;
        ++i;
    }
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') spec.width = spec.width * 10 + static_cast<size_t>(text[i++] - '0');
    if (i < text.size() && text[i] == '.') {
        ++i;
        spec.precision = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') spec.precision = spec.precision * 10 + (text[i++] - '0');
    }
    if (i != text.size()) throw std::logic_error("bad format spec: " + std::string(text));
    return spec;
}

std::string pad(std::string text, const Spec& spec, bool numeric) {
    // Width counts bytes, and text already at least that wide is never cut.
    if (text.size() >= spec.width) return text;
    const size_t missing = spec.width - text.size();
    // Zero padding applies only to numbers without an explicit alignment, and goes after a leading
    // minus: "-42" at width 6 becomes "-00042".
    if (spec.zero_pad && numeric && spec.align == 0) {
        const size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
        text.insert(sign, missing, '0');
        return text;
    }
    char align = spec.align ? spec.align : (numeric ? '>' : '<');
    if (align == '<') return text + std::string(missing, spec.fill);
    if (align == '>') return std::string(missing, spec.fill) + text;
    // Centring puts the odd extra fill on the right: "ab" at width 5 gets one fill left and two
    // right.
    const size_t left = missing / 2;
    return std::string(left, spec.fill) + text + std::string(missing - left, spec.fill);
}

std::string render(const FormatArg& arg, const Spec& spec) {
    struct Visitor {
        const Spec& spec;
        // Integers ignore the precision.
        std::string operator()(int64_t v) const { return pad(std::to_string(v), spec, true); }
        std::string operator()(uint64_t v) const { return pad(std::to_string(v), spec, true); }
        std::string operator()(double v) const {
            return pad(spec.precision >= 0 ? fixed(v, spec.precision) : shortest(v), spec, true);
        }
        std::string operator()(float v) const {
            return pad(spec.precision >= 0 ? fixed(v, spec.precision) : shortest(v), spec, true);
        }
        // Booleans and strings are padded as text, left-aligned by default; precision has no
        // effect on them.
        std::string operator()(bool v) const { return pad(v ? "true" : "false", spec, false); }
        std::string operator()(std::string_view v) const { return pad(std::string(v), spec, false); }
    };
    return std::visit(Visitor{spec}, arg.value());
}

}  // namespace

std::string format_shortest(double value) { return shortest(value); }
std::string format_shortest(float value) { return shortest(value); }
std::string format_fixed(double value, int decimals) { return fixed(value, decimals); }
std::string format_fixed(float value, int decimals) { return fixed(value, decimals); }

std::string vformat(std::string_view pattern, std::span<const FormatArg> args) {
    std::string out;
    size_t next_arg = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A doubled closing brace is checked before anything else, so a lone '}' is copied
        // unchanged.
        if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            out += '}';
            ++i;
            continue;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        // The placeholder ends at the first '}', so a spec cannot contain one.
        const size_t close = pattern.find('}', i);
        if (close == std::string_view::npos) throw std::logic_error("unclosed placeholder in format pattern");
        std::string_view inner = pattern.substr(i + 1, close - i - 1);
        Spec spec;
        if (!inner.empty()) {
            // Only empty or ':'-prefixed placeholders are accepted; "{0}" throws.
            if (inner.front() != ':') throw std::logic_error("positional placeholders are not supported");
            spec = parse_spec(inner.substr(1));
        }
        // Arguments beyond the last placeholder are left unused without error.
        if (next_arg >= args.size()) throw std::logic_error("too few format arguments");
        out += render(args[next_arg++], spec);
        // The loop's increment then steps past the closing brace.
        i = close;
    }
    return out;
}

// The native path is converted with utf8::lossy before display.
std::string path_display(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

std::string quote_at_most(std::string_view text, std::string (*quote)(std::string_view)) {
    if (text.size() <= max_quoted_bytes) return quote(text);
    size_t cut = max_quoted_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // The note gives the kept and the total byte counts.
    return format("{} (cut at {} of {} bytes)", quote(text.substr(0, cut)), cut, text.size());
}

}  // namespace tarvel_routing
