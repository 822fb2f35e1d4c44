/*
 * Reads one YAML document into a read-only node tree, then reads typed values out of it, with
 * error messages that carry the key path and the source position. Document's constructor runs a
 * Builder over libyaml's event stream. The nodes belong to the Document, and an alias reuses its
 * anchor's node instead of copying it, under a replay budget and a nesting limit. A parse failure
 * does not throw: it becomes Stop nodes at the places reading would go next, or a trailing error
 * that finish reports. Each Value refers to a node plus its parent and its key or index. The
 * read_value overloads, for_each_element, for_each_entry and read_record classify plain scalars by
 * the core schema and fail with "invalid type" or "invalid value" messages.
 */
#include "tarvel_routing/support/yaml_reader.hpp"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "tarvel_routing/support/format.hpp"

namespace tarvel_routing::yaml {

// Nodes live in Document::nodes_ and are referred to by plain pointers. An alias adds the same
// pointer to another children list, so one node may sit under several parents, and children hold
// const pointers.
struct Node {
    // Stop marks where the parse ended early; its text is the error to report on reaching it.
    enum class Kind { Scalar, Sequence, Mapping, Stop };

    Kind kind = Kind::Scalar;
    size_t line = 1;  // both counted from 1
    size_t column = 1;
    std::string text;
    // Only plain (unquoted) scalars are classified as null, booleans or numbers. Any quoted scalar
    // reads as text, so a quoted "true" is a string.
    bool plain = false;
    // Mapping children alternate key, value.
    std::vector<const Node*> children;
    // Size of the node with every alias inside it expanded: what reading it may copy.
    uint64_t expanded_size = 1;
};

namespace {

// Opening a container when this many are already open stops the parse with "recursion limit
// exceeded".
constexpr size_t max_depth = 128;

// Aliases may replay at most this many times the document's size (and 1 MiB in any case), so
// that a small file cannot expand into gigabytes of copies.
constexpr uint64_t alias_replay_factor = 16;
// A 100000-byte document may replay 1600000 bytes. Anything under 65536 bytes gets the floor of
// 1048576.
constexpr uint64_t alias_replay_floor = uint64_t{1} << 20;

std::string with_position(std::string_view path, std::string_view message, size_t line, size_t column) {
    std::string out;
    if (!path.empty()) {
        out += path;
        out += ": ";
    }
    out += message;
    if (line != 1 || column != 1) out += format(" at line {} column {}", line, column);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Scalars by the core schema

struct Scalar {
    // Text is the default kind. It is returned for quoted scalars, for collections and for any
    // plain text that matches no other pattern.
    enum class Kind { Null, Bool, Integer, Float, Text };
    Kind kind = Kind::Text;
    bool boolean = false;
    bool negative = false;
    // Integers: the value when it fits 64 bits, else the digits as written (prefix included).
    std::optional<uint64_t> magnitude;
    // Points into the classified Node's text, sign excluded, so a Scalar must not outlive that
    // node.
    std::string_view written;
    // The radix comes from the prefix: 16 for 0x, 8 for 0o, 2 for 0b, and 10 when there is no
    // prefix.
    int base = 10;
    double real = 0.0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything that is not a digit in base: '9' in base 8 gives 9, which is not below
// 8, so -1.
int digit_value(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

bool all_digits(std::string_view digits, int base) {
    // Empty digits are rejected, so a bare prefix such as "0x", or a sign alone, is not an
    // integer.
    if (digits.empty()) return false;
    for (char c : digits)
        if (digit_value(c, base) < 0) return false;
    return true;
}

// Valid digits in the given base; nullopt when the value does not fit 64 bits.
std::optional<uint64_t> to_uint64(std::string_view digits, int base) {
    uint64_t value = 0;
    for (char c : digits) {
        const auto d = static_cast<uint64_t>(digit_value(c, base));
        const auto b = static_cast<uint64_t>(base);
        // Checks that value * b + d stays within 64 bits without computing it. In base 10, value
        // 1844674407370955161 with d = 6 exceeds (max - 6) / 10 = 1844674407370955160, so the
        // result is nullopt.
        if (value > (std::numeric_limits<uint64_t>::max() - d) / b) return std::nullopt;
        value = value * b + d;
    }
    return value;
}

// [-+]? then 0x.., 0o.., 0b.., or decimal digits without a leading zero.
std::optional<Scalar> parse_integer(std::string_view text) {
    Scalar s;
    s.kind = Scalar::Kind::Integer;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        s.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::string_view digits = text;
    if (text.starts_with("0x")) s.base = 16;
    else if (text.starts_with("0o")) s.base = 8;
    else if (text.starts_with("0b")) s.base = 2;
    else if (text.size() > 1 && text[0] == '0') return std::nullopt;
    if (s.base != 10) digits.remove_prefix(2);
    if (!all_digits(digits, s.base)) return std::nullopt;
    s.written = text;
    // magnitude is empty when the digits exceed 64 bits, and the kind stays Integer.
    s.magnitude = to_uint64(digits, s.base);
    // "-0" and "-0x0" read as plain zero, not as negative zero.
    if (s.magnitude == 0u) s.negative = false;
    return s;
}

// Digits only after the sign, with a leading zero: text by the core schema.
bool is_zero_led_digits(std::string_view text) {
    // Called only after parse_integer has failed. It catches "0123" or "-07" and so keeps
    // parse_float from reading them as 123.0 or -7.0.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    if (text.size() < 2 || text[0] != '0') return false;
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

// [-+]? ( . digits | digits ( . digits* )? ) ( [eE] [-+]? digits )?
bool is_decimal_float(std::string_view text) {
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        return i > start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    } else {
        if (!digits()) return false;
        if (i < text.size() && text[i] == '.') {
            ++i;
            digits();
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

// Whether a decimal float's leading significant digit stands at or above the units place, i.e.
// whether a value out of range overflowed rather than underflowed.
bool is_large(std::string_view text) {
    // For "123.4e-5" the leading digit sits at exponent 2 and falls to -3, so the value is small
    // and it underflowed. For "0.001e400" the leading digit starts at -3 and rises to 397, so the
    // value is large. An all-zero mantissa counts as small.
    if (text[0] == '-' || text[0] == '+') text.remove_prefix(1);
    const size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return false;
    // Exponent of the leading digit: positive when it stands left of the point.
    int64_t lead = first < point ? static_cast<int64_t>(point - first - 1) : -static_cast<int64_t>(first - point);
    if (e != std::string_view::npos) {
        std::string_view exponent = text.substr(e + 1);
        const bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
        int64_t value = 0;
        // Accumulation is capped at 2^40, so a long string of exponent digits cannot overflow
        // int64. The cap is still far beyond any double's range.
        for (char c : exponent) value = std::min<int64_t>(value * 10 + (c - '0'), int64_t{1} << 40);
        lead += negative ? -value : value;
    }
    return lead >= 0;
}

std::optional<Scalar> parse_float(std::string_view text) {
    Scalar s;
    s.kind = Scalar::Kind::Float;
    // The special spellings of the core schema are matched exactly, in the three letter cases
    // listed.
    if (text == ".inf" || text == ".Inf" || text == ".INF") {
        s.real = std::numeric_limits<double>::infinity();
        return s;
    }
    if (text == "-.inf" || text == "-.Inf" || text == "-.INF") {
        s.real = -std::numeric_limits<double>::infinity();
        return s;
    }
    if (text == ".nan" || text == ".NaN" || text == ".NAN") {
        s.real = std::numeric_limits<double>::quiet_NaN();
        return s;
    }
    if (!is_decimal_float(text)) return std::nullopt;
    // from_chars does not accept a leading '+', so it is dropped; is_decimal_float has already
    // checked the rest.
    if (text[0] == '+') text.remove_prefix(1);
    // Locale-independent; a trailing "." or a leading "." is within what from_chars reads.
    const auto res = std::from_chars(text.data(), text.data() + text.size(), s.real, std::chars_format::general);
    // A partial read means the text is not a float.
    if (res.ptr != text.data() + text.size()) return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not a finite number and so no float at all.
        if (is_large(text)) return std::nullopt;
        // The sign survives underflow: "-1e-400" reads as -0.0.
        s.real = text[0] == '-' ? -0.0 : 0.0;
        return s;
    }
    if (res.ec != std::errc() || !std::isfinite(s.real)) return std::nullopt;
    return s;
}

// Order matters: "0o17" is integer 15, and "017" fails as an integer and is kept as text by the
// zero-led check. "017.5" falls through to float 17.5. An empty plain scalar, as after a key with
// nothing following its colon, is null.
Scalar classify(const Node& node) {
    Scalar s;
    if (node.kind != Node::Kind::Scalar || !node.plain) return s;
    const std::string& t = node.text;
    if (t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL") {
        s.kind = Scalar::Kind::Null;
        return s;
    }
    if (t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE") {
        s.kind = Scalar::Kind::Bool;
        s.boolean = t[0] == 't' || t[0] == 'T';
        return s;
    }
    if (auto integer = parse_integer(t)) return *integer;
    if (is_zero_led_digits(t)) return s;
    if (auto real = parse_float(t)) return *real;
    return s;
}

std::string unicode_escape(unsigned code) {
    char digits[8];
    const auto res = std::to_chars(digits, digits + sizeof digits, code, 16);
    return "\\u{" + std::string(digits, res.ptr) + "}";
}

// Text between double quotes with quotes, backslashes and control characters escaped.
std::string double_quoted(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += unicode_escape(c);
            continue;
        }
        // U+0080..U+009F, the second block of control characters, encoded as C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += unicode_escape(next);
                ++i;
                continue;
            }
        }
        // All other bytes, including the later bytes of multi-byte sequences, are copied
        // unchanged.
        out += static_cast<char>(c);
    }
    out += '"';
    return out;
}

std::string backquoted(std::string_view text) { return format("`{}`", text); }

std::string float_text(double value) {
    std::string text = format("{}", value);
    // A whole number keeps a decimal point so that it does not read as an integer.
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Describes a node's content for type errors: "map", "sequence", "unit value" for null, or the
// kind together with its value, with numbers shown in normalised form.
std::string found_kind(const Node& node) {
    if (node.kind == Node::Kind::Mapping) return "map";
    if (node.kind == Node::Kind::Sequence) return "sequence";
    const Scalar s = classify(node);
    switch (s.kind) {
        case Scalar::Kind::Null: return "unit value";
        case Scalar::Kind::Bool: return format("boolean `{}`", s.boolean ? "true" : "false");
        case Scalar::Kind::Integer:
            // The value is shown in decimal, not as written: "-0x1F" appears as integer `-31`.
            if (s.magnitude) return format("integer `{}{}`", s.negative ? "-" : "", *s.magnitude);
            // Beyond 64 bits the digits are shown as written, and there may be any number of them.
            return "integer " + quote_at_most(format("{}{}", s.negative ? "-" : "", s.written), backquoted);
        case Scalar::Kind::Float: return format("floating point `{}`", float_text(s.real));
        case Scalar::Kind::Text: break;
    }
    return "string " + quote_at_most(node.text, double_quoted);
}

std::string invalid_type(const Node& node, std::string_view expected) {
    return format("invalid type: {}, expected {}", found_kind(node), expected);
}

// This is what a key with no value, or an empty document, yields. The readers of lists, maps and
// records take it as empty.
bool is_empty_value(const Node& node) { return node.kind == Node::Kind::Scalar && node.plain && node.text.empty(); }

// Integers are accepted as doubles too, even those wider than 64 bits.
std::optional<double> as_double(const Node& node) {
    const Scalar s = classify(node);
    if (s.kind == Scalar::Kind::Integer) {
        double magnitude = 0.0;
        if (s.magnitude) {
            magnitude = static_cast<double>(*s.magnitude);
        } else if (s.base == 10) {
            // A decimal wider than 64 bits is parsed again from its written digits; a range error
            // gives nullopt.
            const auto res = std::from_chars(s.written.data(), s.written.data() + s.written.size(), magnitude);
            if (res.ec != std::errc()) return std::nullopt;
        } else {
            // Other bases add up digit by digit after the two-character prefix, and a result that
            // overflows to infinity is rejected.
            for (char c : s.written.substr(2)) magnitude = magnitude * s.base + digit_value(c, s.base);
            if (!std::isfinite(magnitude)) return std::nullopt;
        }
        return s.negative ? -magnitude : magnitude;
    }
    if (s.kind == Scalar::Kind::Float) return s.real;
    return std::nullopt;
}

// Nearest float; beyond the float range the value rounds to infinity as the hardware would.
float narrow(double value) {
    // A static_cast of a finite double outside the float range is undefined behaviour, so such
    // values are mapped here first. Those below the halfway point go to the largest float and the
    // rest to infinity, keeping the sign.
    constexpr double max = std::numeric_limits<float>::max();
    if (std::isfinite(value) && std::fabs(value) > max) {
        // Halfway between the largest float and the next power of two rounds up to infinity.
        constexpr double halfway = 0x1.ffffffp127;
        const double rounded = std::fabs(value) >= halfway ? std::numeric_limits<double>::infinity() : max;
        return static_cast<float>(std::copysign(rounded, value));
    }
    // In-range values, infinities and NaN are cast directly.
    return static_cast<float>(value);
}

template <typename U>
Result<void> read_unsigned(const Value& value, U& out, std::string_view expected) {
    // There are two kinds of failure. A non-integer gets "invalid type". A negative integer, one
    // wider than 64 bits or one above U's maximum gets "invalid value": 70000 read as u16 gives
    // "invalid value: integer `70000`, expected u16".
    const Node* node = TRASSEL_TRY(value.node());
    const Scalar s = classify(*node);
    if (s.kind != Scalar::Kind::Integer) return fail(value.error(invalid_type(*node, expected)));
    if (s.negative || !s.magnitude || *s.magnitude > std::numeric_limits<U>::max())
        return fail(value.error(format("invalid value: {}, expected {}", found_kind(*node), expected)));
    out = static_cast<U>(*s.magnitude);
    return {};
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Values

Result<const Node*> Value::node() const {
    // A Stop node becomes a failure carrying its stored message. Any read that goes through node()
    // therefore reports the parse error at the place where the tree was cut.
    if (node_->kind == Node::Kind::Stop) return fail(node_->text);
    return node_;
}

Result<bool> Value::is_null() const {
    const Node* node = TRASSEL_TRY(this->node());
    // Only a plain null spelling or an empty plain scalar counts; a quoted "null" does not.
    return classify(*node).kind == Scalar::Kind::Null;
}

// Built from the root down through parent_: an index adds [n], and a key adds .key, except
// directly after the root. Root, then routes, then element 2, then name gives routes[2].name, and
// the root's own path is empty.
std::string Value::path() const {
    std::string out = parent_ ? parent_->path() : std::string();
    if (index_) {
        out += format("[{}]", *index_);
    } else if (parent_) {
        if (!out.empty()) out += '.';
        out += key_;
    }
    return out;
}

Error Value::error(std::string_view message) const { return error_at(message, *node_); }

// Used for errors that belong to a different node than this Value's own, such as a mapping-level
// duplicate or missing field.
Error Value::error_at(std::string_view message, const Node& at) const {
    return Error(with_position(path(), message, at.line, at.column));
}

Result<void> read_value(const Value& value, std::string& out) {
    const Node* node = TRASSEL_TRY(value.node());
    // Any scalar is taken verbatim, quoted or plain, so 12 reads as the text "12" and an empty
    // value as ""; a collection is a type error.
    if (node->kind != Node::Kind::Scalar) return fail(value.error(invalid_type(*node, "a string")));
    out = node->text;
    return {};
}

Result<void> read_value(const Value& value, double& out) {
    const Node* node = TRASSEL_TRY(value.node());
    // Integers and floats are both accepted; other kinds get "invalid type".
    const auto number = as_double(*node);
    if (!number) return fail(value.error(invalid_type(*node, "f64")));
    out = *number;
    return {};
}

Result<void> read_value(const Value& value, float& out) {
    const Node* node = TRASSEL_TRY(value.node());
    const auto number = as_double(*node);
    if (!number) return fail(value.error(invalid_type(*node, "f32")));
    // narrow is used rather than a cast, so values beyond the float range become infinity instead
    // of undefined behaviour.
    out = narrow(*number);
    return {};
}

Result<void> read_value(const Value& value, uint16_t& out) { return read_unsigned(value, out, "u16"); }
Result<void> read_value(const Value& value, uint32_t& out) { return read_unsigned(value, out, "u32"); }

Result<void> read_value(const Value& value, bool& out) {
    const Node* node = TRASSEL_TRY(value.node());
    const Scalar s = classify(*node);
    if (s.kind != Scalar::Kind::Bool) return fail(value.error(invalid_type(*node, "a boolean")));
    out = s.boolean;
    return {};
}

Result<void> for_each_element(const Value& value, std::string_view expected,
                              const std::function<Result<void>(const Value&)>& visit) {
    const Node* node = TRASSEL_TRY(value.node());
    // An empty value reads as a list with no elements.
    if (is_empty_value(*node)) return {};
    if (node->kind != Node::Kind::Sequence) return fail(value.error(invalid_type(*node, expected)));
    // Each element's Value carries its index for error paths. The first failing visit ends the
    // loop, and its failure is returned.
    for (size_t i = 0; i < node->children.size(); ++i) TRASSEL_TRY(visit(value.element(node->children[i], i)));
    return {};
}

Result<void> for_each_entry(const Value& value, std::string_view expected,
                            const std::function<Result<void>(const std::string& key, const Value&)>& visit) {
    const Node* node = TRASSEL_TRY(value.node());
    // An empty value reads as a map with no entries.
    if (is_empty_value(*node)) return {};
    if (node->kind != Node::Kind::Mapping) return fail(value.error(invalid_type(*node, expected)));
    const auto& children = node->children;
    // A mapping cut short by a parse failure ends in a Stop node, so every key read here has a value.
    for (size_t i = 0; i < children.size(); i += 2) {
        std::string key;
        // Keys are read as strings, so a non-scalar key fails before its value is visited.
        TRASSEL_TRY(read_value(value.key_of(children[i]), key));
        TRASSEL_TRY(visit(key, value.child(children[i + 1], key)));
    }
    return {};
}

Result<void> read_record(const Value& value, std::string_view description, std::initializer_list<Field> fields) {
    const Node* node = TRASSEL_TRY(value.node());
    // seen tracks fields by their position in the fields list. It catches duplicates and, at the
    // end, missing required fields.
    std::vector<bool> seen(fields.size(), false);
    if (node->kind == Node::Kind::Mapping) {
        const auto& children = node->children;
        for (size_t i = 0; i < children.size(); i += 2) {
            const Value key = value.key_of(children[i]);
            // The key itself may be a Stop node if the parse failed at that point.
            const Node* key_node = TRASSEL_TRY(key.node());
            if (key_node->kind != Node::Kind::Scalar)
                return fail(key.error(invalid_type(*key_node, "field identifier")));
            const Value entry = value.child(children[i + 1], key_node->text);
            size_t index = 0;
            // A linear search by exact key text. index ends at fields.size() when no field
            // matches.
            for (const Field& f : fields) {
                if (f.key == key_node->text) break;
                ++index;
            }
            if (index == fields.size()) {
                // Unknown keys are skipped whatever they hold; only a parse failure there counts.
                TRASSEL_TRY(entry.node());
                continue;
            }
            // A repeated key is reported at the mapping's position, not the key's.
            if (seen[index]) return fail(value.error_at(format("duplicate field `{}`", key_node->text), *node));
            seen[index] = true;
            // std::data exposes the initializer_list's array, so the matched field can be taken by
            // index.
            TRASSEL_TRY(std::data(fields)[index].read(entry));
        }
    } else if (!is_empty_value(*node)) {
        return fail(value.error(invalid_type(*node, description)));
    }
    size_t index = 0;
    for (const Field& f : fields) {
        // Runs for empty values and for mappings alike; the first required field not seen fails
        // the read.
        if (f.required && !seen[index]) return fail(value.error_at(format("missing field `{}`", f.key), *node));
        ++index;
    }
    return {};
}

// -------------------------------------------------------------------------------------------------
// Building the tree from the parser's events

namespace {

struct Position {
    size_t line;
    size_t column;
};

// Line and column of a byte offset, for reader errors that carry no mark of their own.
Position position_of_offset(std::string_view text, size_t offset) {
    Position p{1, 1};
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++p.line;
            p.column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++p.column;
        }
    }
    return p;
}

std::string syntax_error(const yaml_parser_t& parser, std::string_view text) {
    // Memory errors carry no position, so they get a fixed message.
    if (parser.error == YAML_MEMORY_ERROR) return "out of memory while parsing YAML";
    const char* problem = parser.problem ? parser.problem : "invalid YAML";
    // Reader errors come with a byte offset, while the others carry libyaml's 0-based marks, which
    // are shifted below to count from 1.
    if (parser.error == YAML_READER_ERROR) {
        const Position p = position_of_offset(text, parser.problem_offset);
        return format("{} at line {} column {}", problem, p.line, p.column);
    }
    std::string out =
        format("{} at line {} column {}", problem, parser.problem_mark.line + 1, parser.problem_mark.column + 1);
    // libyaml may also name the construct being parsed; its position is appended after the
    // problem's.
    if (parser.context)
        out += format(", {} at line {} column {}", parser.context, parser.context_mark.line + 1,
                      parser.context_mark.column + 1);
    return out;
}

constexpr std::string_view second_document_message =
    "deserializing from YAML containing more than one document is not supported";

}  // namespace

// Turns libyaml events, in order, into the Document's node tree. stack_ holds the containers still
// open, and anchors_ maps anchor names to finished nodes. done_ ends the event loop after the
// stream end, a second document or the first failure.
class Document::Builder {
public:
    // The replay budget is fixed here from the input size and only shrinks as aliases are taken.
    Builder(Document& doc, std::string_view text)
        : doc_(doc), text_(text), replay_budget_(std::max<uint64_t>(text.size() * alias_replay_factor, alias_replay_floor)) {}

    void run() {
        yaml_parser_t parser;
        // A failed initialization ends the tree at once as a Stop root, so reading reports it.
        if (!yaml_parser_initialize(&parser)) {
            stop("out of memory while parsing YAML");
            return;
        }
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text_.data()), text_.size());
        // The input is read as UTF-8 regardless of how it begins.
        yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
        while (!done_) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser, &event)) {
                stop(syntax_error(parser, text_));
                break;
            }
            handle(event);
            // Each event is freed after handling; nodes keep their own copies of scalar text and
            // anchor names.
            yaml_event_delete(&event);
        }
        yaml_parser_delete(&parser);
    }

private:
    struct Open {
        Node* node;
        std::string anchor;
    };

    void handle(const yaml_event_t& event) {
        switch (event.type) {
            case YAML_STREAM_START_EVENT:
            case YAML_NO_EVENT: break;
            case YAML_STREAM_END_EVENT:
                // No document at all: one document whose root is an empty value.
                if (!doc_.root_) doc_.root_ = add_node(Node::Kind::Scalar, 1, 1, true);
                done_ = true;
                break;
            case YAML_DOCUMENT_START_EVENT:
                // A second document start after the first has ended sets a trailing error rather
                // than a Stop node. The first document stays readable, and finish reports the
                // problem.
                if (document_ended_) {
                    doc_.trailing_error_ = std::string(second_document_message);
                    done_ = true;
                }
                break;
            // Once this is set, any later failure goes to trailing_error_ rather than into the
            // tree.
            case YAML_DOCUMENT_END_EVENT: document_ended_ = true; break;
            case YAML_SCALAR_EVENT: {
                Node* node = make(Node::Kind::Scalar, event);
                node->text.assign(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
                node->plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                node->expanded_size += node->text.size();
                attach(node);
                // A scalar is complete as soon as it arrives, so its anchor is registered at once;
                // containers wait for close.
                define_anchor(event.data.scalar.anchor, node);
                break;
            }
            case YAML_SEQUENCE_START_EVENT: open(Node::Kind::Sequence, event, event.data.sequence_start.anchor); break;
            case YAML_MAPPING_START_EVENT: open(Node::Kind::Mapping, event, event.data.mapping_start.anchor); break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: close(); break;
            case YAML_ALIAS_EVENT: {
                const std::string name(reinterpret_cast<const char*>(event.data.alias.anchor));
                const auto it = anchors_.find(name);
                // An alias to an anchor not yet defined, or one still open, is a failure at the
                // alias's position.
                if (it == anchors_.end()) {
                    stop_here("unknown anchor", event);
                    break;
                }
                // With a 1048576 budget and an anchor of expanded size 1000, aliases 1 to 1048
                // pass. That leaves 576, so the 1049th stops the parse.
                if (it->second->expanded_size > replay_budget_) {
                    stop_here("alias expansion limit exceeded", event);
                    break;
                }
                replay_budget_ -= it->second->expanded_size;
                // The alias shares the anchored node; nothing is copied here, and the budget
                // bounds what readers may later walk through.
                attach(it->second);
                break;
            }
        }
    }

    Node* add_node(Node::Kind kind, size_t line, size_t column, bool plain = false) {
        // Each node sits behind its own unique_ptr, so pointers to it stay valid as nodes_ grows.
        doc_.nodes_.push_back(std::make_unique<Node>());
        Node* node = doc_.nodes_.back().get();
        node->kind = kind;
        node->line = line;
        node->column = column;
        node->plain = plain;
        return node;
    }

    Node* make(Node::Kind kind, const yaml_event_t& event) {
        // libyaml marks count from 0; nodes count from 1.
        return add_node(kind, event.start_mark.line + 1, event.start_mark.column + 1);
    }

    void attach(const Node* node) {
        // With no container open, the node is the document's root.
        if (stack_.empty())
            doc_.root_ = node;
        else
            stack_.back().node->children.push_back(node);
    }

    void open(Node::Kind kind, const yaml_event_t& event, const yaml_char_t* anchor) {
        if (stack_.size() >= max_depth) {
            stop_here("recursion limit exceeded", event);
            return;
        }
        Node* node = make(kind, event);
        attach(node);
        // A missing anchor is stored as an empty name, which close treats as none.
        stack_.push_back(Open{node, anchor ? reinterpret_cast<const char*>(anchor) : ""});
    }

    void close() {
        // Guards against an end event with nothing open; stop empties the stack, but run no longer
        // reads events after that.
        if (stack_.empty()) return;
        const Open top = stack_.back();
        stack_.pop_back();
        // Children's sizes are added only now, when all of them are known, and the sum saturates
        // rather than wrapping.
        for (const Node* child : top.node->children)
            top.node->expanded_size = saturating_add(top.node->expanded_size, child->expanded_size);
        // Registered only once complete, so an alias can never point into its own node.
        if (!top.anchor.empty()) anchors_[top.anchor] = top.node;
    }

    void define_anchor(const yaml_char_t* anchor, const Node* node) {
        // A reused anchor name replaces the earlier node for every later alias.
        if (anchor) anchors_[reinterpret_cast<const char*>(anchor)] = node;
    }

    // A record-level failure at the node the event would have produced.
    void stop_here(std::string_view message, const yaml_event_t& event) {
        // The position is that of the failing event, and the path is that of the node it would
        // have produced.
        stop(with_position(insertion_path(), message, event.start_mark.line + 1, event.start_mark.column + 1));
    }

    // Ends the tree here: the next place each open node would read reports `message`.
    void stop(std::string message) {
        done_ = true;
        // If the document has already ended, or its root is complete, no node can carry the error,
        // so it goes to trailing_error_ for finish.
        if (document_ended_ || (stack_.empty() && doc_.root_)) {
            doc_.trailing_error_ = std::move(message);
            return;
        }
        // The innermost open node ends here, then each one around it right after its last child.
        while (true) {
            Node* stop_node = add_node(Node::Kind::Stop, 1, 1);
            stop_node->text = message;
            if (stack_.empty()) {
                if (!doc_.root_) doc_.root_ = stop_node;
                break;
            }
            attach(stop_node);
            stack_.pop_back();
        }
    }

    // The key path of the node that the next event would attach.
    std::string insertion_path() const {
        std::string out;
        for (size_t depth = 0; depth < stack_.size(); ++depth) {
            const Node& container = *stack_[depth].node;
            // Inside the innermost container the new node comes next; further out it is the last child.
            const size_t index = container.children.size() - (depth + 1 < stack_.size() ? 1 : 0);
            if (container.kind == Node::Kind::Sequence) {
                out += format("[{}]", index);
            } else if (index % 2 == 1) {
                const Node& key = *container.children[index - 1];
                if (!out.empty()) out += '.';
                // A non-scalar key shows as "?".
                out += key.kind == Node::Kind::Scalar ? key.text : "?";
            }
        }
        return out;
    }

    static uint64_t saturating_add(uint64_t a, uint64_t b) {
        // Clamps at the maximum instead of wrapping, so deeply nested aliases keep an expanded
        // size above any budget.
        return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
    }

    Document& doc_;
    std::string_view text_;
    uint64_t replay_budget_;  // what aliases may still replay
    std::vector<Open> stack_;
    // Holds only finished nodes, keyed by anchor name, each name holding the latest node defined
    // with it.
    std::map<std::string, const Node*> anchors_;
    bool document_ended_ = false;
    bool done_ = false;
};

// Parsing runs entirely in the constructor. Failures are kept in the tree or in trailing_error_
// rather than thrown.
Document::Document(std::string_view text) { Builder(*this, text).run(); }

Document::~Document() = default;

// Reports the failures that no node carries: a second document, or a failure after the root was
// complete.
Result<void> Document::finish() const {
    if (trailing_error_) return fail(*trailing_error_);
    return {};
}

}  // namespace tarvel_routing::yaml
