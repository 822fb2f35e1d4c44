/*
 * Serializes a Value tree to JSON text and rounds numbers to a fixed count of decimals. A Printer
 * visits the variant each Value holds and appends to one output string, going into arrays, objects
 * and records through write_container, which tracks depth for pretty indentation. Integers print
 * exactly, and doubles print positionally for moderate exponents and in exponent form otherwise.
 * Non-finite doubles print as null, and strings are escaped after being repaired to valid UTF-8.
 * to_string and to_string_pretty each build a fresh Printer per call.
 */
#include "tarvel_routing/support/json.hpp"

#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace tarvel_routing::json {

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

// Members keep insertion order and duplicate keys are not merged, so a key added twice prints
// twice.
Record::Record(std::initializer_list<Member> members) : members_(members) {}

// Returns the record itself so that calls can be chained.
Record& Record::add(std::string key, Value value) {
    members_.emplace_back(std::move(key), std::move(value));
    return *this;
}

namespace {

template <typename Integer>
void write_integer(std::string& out, Integer value) {
    // Twenty characters cover any 64-bit integer in decimal, the minus sign included, so 24 bytes
    // always suffice.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void write_float(std::string& out, double value) {
    // JSON has no NaN or infinity, so both print as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // [-]d[.ddd]e(+|-)dd
    const size_t e = sci.find('e');
    const bool negative_exponent = sci[e + 1] == '-';
    int magnitude = 0;
    std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), magnitude);
    const int exponent = negative_exponent ? -magnitude : magnitude;
    // Exponents from -5 to 15 print positionally. When the positional text has no point, as for a
    // whole value like 123.0, ".0" is added so that it still reads as a float.
    if (exponent >= -5 && exponent <= 15) {
        const std::string positional = format_shortest(value);
        out += positional;
        if (positional.find('.') == std::string::npos) out += ".0";
    } else {
        // Outside that range the mantissa is kept and the exponent is rewritten without padding:
        // 1.5e-7 comes from to_chars as 1.5e-07 and is written 1.5e-7.
        out.append(sci.substr(0, e));
        out += negative_exponent ? "e-" : "e+";
        write_integer(out, magnitude);
    }
}

void write_string(std::string& out, std::string_view text) {
    // The tree may hold bytes from outside; the document stays valid UTF-8 all the same.
    if (!utf8::is_valid(text)) {
        // lossy returns valid UTF-8, so this recursion goes only one level deep.
        write_string(out, utf8::lossy(text));
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

class Printer {
public:
    explicit Printer(bool pretty) : pretty_(pretty) {}

    std::string print(const Value& value) {
        write_value(value);
        // The buffer is moved out, so each Printer serves a single print call.
        return std::move(out_);
    }

private:
    void write_value(const Value& value) {
        std::visit([this](const auto& held) { write(held); }, value.storage());
    }

    void write(std::monostate) { out_ += "null"; }
    void write(bool value) { out_ += value ? "true" : "false"; }
    void write(int64_t value) { write_integer(out_, value); }
    void write(uint64_t value) { write_integer(out_, value); }
    void write(double value) { write_float(out_, value); }
    void write(const std::string& value) { write_string(out_, value); }
    void write(const Array& array) {
        write_container('[', ']', array, [this](const Value& element) { write_value(element); });
    }
    void write(const Object& object) {
        write_container('{', '}', object, [this](const auto& member) { write_member(member.first, member.second); });
    }
    void write(const Record& record) {
        write_container('{', '}', record.members(), [this](const auto& member) { write_member(member.first, member.second); });
    }

    template <typename Items, typename WriteItem>
    void write_container(char open, char close, const Items& items, WriteItem write_item) {
        out_ += open;
        // Empty containers print as [] or {} with no line break, even in pretty mode.
        if (items.empty()) {
            out_ += close;
            return;
        }
        // Depth rises before the items so that their line breaks indent one level deeper. It falls
        // again before the closing break so that the bracket lines up with its opener: pretty
        // [1,2] gives "[\n  1,\n  2\n]".
        ++depth_;
        bool first = true;
        for (const auto& item : items) {
            // The comma comes before the line break so that it ends the previous item's line.
            if (!first) out_ += ',';
            first = false;
            line_break();
            write_item(item);
        }
        --depth_;
        line_break();
        out_ += close;
    }

    void write_member(const std::string& key, const Value& value) {
        write_string(out_, key);
        out_ += pretty_ ? ": " : ":";
        write_value(value);
    }

    void line_break() {
        if (!pretty_) return;
        out_ += '\n';
        // Indentation is two spaces per level of depth.
        out_.append(2 * depth_, ' ');
    }

    bool pretty_;
    size_t depth_ = 0;
    std::string out_;
};

double power_of_ten(int decimals) {
    static constexpr double powers[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // Only 0 to 9 decimals are accepted; anything else throws before any rounding is done.
    if (decimals < 0 || decimals > 9) throw std::out_of_range("round_to: decimals outside [0, 9]");
    return powers[decimals];
}

template <typename Float>
Float round_scaled(Float value, Float scale) {
    const Float scaled = value * scale;
    // A value this large has no fractional digits left in its width: it is its own rounding.
    if (std::isinf(scaled) && std::isfinite(value)) return value;
    // std::round rounds halves away from zero: round_to(1.25, 1) scales to 12.5, rounds to 13 and
    // returns 1.3, as near as a double gets. NaN passes through as NaN.
    return std::round(scaled) / scale;
}

}  // namespace

std::string to_string(const Value& value) { return Printer(false).print(value); }
std::string to_string_pretty(const Value& value) { return Printer(true).print(value); }

double round_to(double value, int decimals) { return round_scaled(value, power_of_ten(decimals)); }

float round_to(float value, int decimals) {
    // Powers of ten up to 1e9 are exact in 32 bits.
    return round_scaled(value, static_cast<float>(power_of_ten(decimals)));
}

}  // namespace tarvel_routing::json
