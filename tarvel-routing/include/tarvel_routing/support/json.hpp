#pragma once
// JSON documents: a value tree, its compact and pretty printers, and the roundings the documents use.
//
// Numbers: integers are held exactly (signed or unsigned 64-bit) and written in decimal. A float
// is written with the shortest digits that read back as the same 64-bit value: positionally when
// the exponent of its first significant digit lies in [-5, 15], whole values keeping ".0"
// (3600.0, 0.00001); otherwise as mantissa, "e", sign and exponent (1e+16, 2.5e-7). A 32-bit float
// is widened exactly first (0.1f is 0.10000000149011612). NaN and infinities are written as null.
// Texts escape '"', '\\' and control characters only; other characters, non-ASCII included, are
// written as they are.

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tarvel_routing::json {

class Value;

using Array = std::vector<Value>;

// A generic object: members come out in ascending byte order of their keys, whatever the order
// of insertion; assigning to an existing key replaces its value.
using Object = std::map<std::string, Value, std::less<>>;

// An object written from a record: members come out in the order they were added.
class Record {
public:
    using Member = std::pair<std::string, Value>;

    Record() = default;
    Record(std::initializer_list<Member> members);

    Record& add(std::string key, Value value);
    const std::vector<Member>& members() const { return members_; }

private:
    std::vector<Member> members_;
};

class Value {
public:
    using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Array, Object, Record>;

    Value() = default;  // null
    Value(std::nullptr_t) {}
    Value(bool value) : data_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T value) : data_(static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(value)) {}
    Value(double value) : data_(value) {}
    Value(float value) : data_(static_cast<double>(value)) {}
    Value(std::string value) : data_(std::move(value)) {}
    Value(std::string_view value) : data_(std::string(value)) {}
    Value(const char* value) : data_(std::string(value)) {}
    Value(Array value) : data_(std::move(value)) {}
    Value(Object value) : data_(std::move(value)) {}
    Value(Record value) : data_(std::move(value)) {}

    // Out of line: g++ 12 reports false "may be used uninitialized" warnings when a variant
    // move is inlined at the caller.
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    bool is_null() const { return std::holds_alternative<std::monostate>(data_); }
    // The held alternative of type T, or nullptr when the value holds another kind.
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&data_);
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(&data_);
    }
    const Storage& storage() const { return data_; }

private:
    Storage data_;
};

// Compact text: no white space between tokens.
std::string to_string(const Value& value);
// Pretty text: every member and element on its own line, nesting indented by two spaces, empty
// containers as [] and {}; no line break after the closing bracket.
std::string to_string_pretty(const Value& value);

// round(x * 10^decimals) / 10^decimals, halfway cases away from zero, computed in the value's own
// width; a finite value whose scaled form would overflow is returned unchanged, so a finite value
// never rounds to infinity. `decimals` lies in [0, 9].
double round_to(double value, int decimals);
float round_to(float value, int decimals);

}  // namespace tarvel_routing::json
