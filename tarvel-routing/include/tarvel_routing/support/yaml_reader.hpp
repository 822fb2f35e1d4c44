#pragma once
// Typed reading of one YAML document onto records.
//
// The document is parsed into a node tree first (aliases resolved, nesting limited to 128 levels).
// When the parser fails, the tree ends where it failed: reading reports the failure only when it
// gets there, so a record-level problem earlier in the document is reported instead, and a
// document that failed to parse is never accepted.
//
// Scalars follow the YAML core schema: unquoted null/~/empty is a unit value, true/True/TRUE and
// the false forms are booleans, integers take an optional sign and the prefixes 0x, 0o and 0b,
// decimal floats and the .inf/.nan forms are floats; quoted scalars are always text.
//
// Errors name the key path of the offending value ("route.start.latitude: ", "plug_types[2]: ")
// and end with " at line L column C" unless that place is line 1, column 1.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel_routing/support/error.hpp"

namespace tarvel_routing::yaml {

struct Node;

// A node of the document together with the key path that led to it.
class Value {
public:
    Value(const Node* node, const Value* parent, std::string_view key, std::optional<size_t> index)
        : node_(node), parent_(parent), key_(key), index_(index) {}

    // Where the parse stopped inside this document part, the parser's error.
    Result<const Node*> node() const;
    // Unquoted empty value, ~, null, Null or NULL.
    Result<bool> is_null() const;

    std::string path() const;
    // The message with this value's path in front and its position behind.
    Error error(std::string_view message) const;
    Error error_at(std::string_view message, const Node& at) const;

    // The child reached through a key, a list index, or a mapping key itself (which keeps the path).
    Value child(const Node* node, std::string_view key) const { return Value(node, this, key, std::nullopt); }
    Value element(const Node* node, size_t index) const { return Value(node, this, {}, index); }
    Value key_of(const Node* node) const { return Value(node, parent_, key_, index_); }

private:
    const Node* node_;
    const Value* parent_;
    std::string_view key_;
    std::optional<size_t> index_;
};

Result<void> read_value(const Value& value, std::string& out);
Result<void> read_value(const Value& value, double& out);
Result<void> read_value(const Value& value, float& out);
Result<void> read_value(const Value& value, uint16_t& out);
Result<void> read_value(const Value& value, uint32_t& out);
Result<void> read_value(const Value& value, bool& out);
template <typename T>
Result<void> read_value(const Value& value, std::optional<T>& out);
template <typename T>
Result<void> read_value(const Value& value, std::vector<T>& out);
template <typename T>
Result<void> read_value(const Value& value, std::map<std::string, T>& out);

// Visits the elements of a sequence; an empty value is an empty sequence.
Result<void> for_each_element(const Value& value, std::string_view expected,
                              const std::function<Result<void>(const Value&)>& visit);
// Visits the entries of a mapping in document order; keys must be scalars, read as text.
Result<void> for_each_entry(const Value& value, std::string_view expected,
                            const std::function<Result<void>(const std::string& key, const Value&)>& visit);

struct Field {
    std::string_view key;
    bool required;
    std::function<Result<void>(const Value&)> read;
};

template <typename T>
Field field(std::string_view key, T& member) {
    return Field{key, false, [&member](const Value& v) { return read_value(v, member); }};
}
template <typename T>
Field required_field(std::string_view key, T& member) {
    return Field{key, true, [&member](const Value& v) { return read_value(v, member); }};
}

// Reads a mapping (or an empty value) onto the given fields: unknown keys are skipped, a repeated
// field fails, required fields that did not occur fail in declaration order.
Result<void> read_record(const Value& value, std::string_view description, std::initializer_list<Field> fields);

template <typename T>
Result<void> read_value(const Value& value, std::optional<T>& out) {
    if (TRASSEL_TRY(value.is_null())) {
        out.reset();
        return {};
    }
    T inner{};
    TRASSEL_TRY(read_value(value, inner));
    out = std::move(inner);
    return {};
}

template <typename T>
Result<void> read_value(const Value& value, std::vector<T>& out) {
    out.clear();
    return for_each_element(value, "a sequence", [&out](const Value& element) -> Result<void> {
        T item{};
        TRASSEL_TRY(read_value(element, item));
        out.push_back(std::move(item));
        return {};
    });
}

template <typename T>
Result<void> read_value(const Value& value, std::map<std::string, T>& out) {
    out.clear();
    return for_each_entry(value, "a map", [&out](const std::string& key, const Value& entry) -> Result<void> {
        T item{};
        TRASSEL_TRY(read_value(entry, item));
        out.insert_or_assign(key, std::move(item));
        return {};
    });
}

// The parsed tree of the first document of a text, and what followed it.
class Document {
public:
    explicit Document(std::string_view text);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    Value root() const { return Value(root_, nullptr, {}, std::nullopt); }
    // Once the root has been read: fails when the parser failed after it or a second document follows.
    Result<void> finish() const;

private:
    class Builder;
    std::vector<std::unique_ptr<Node>> nodes_;
    const Node* root_ = nullptr;
    std::optional<std::string> trailing_error_;
};

// Reads a whole text as one document onto T, starting from T's defaults.
template <typename T>
Result<T> read_document(std::string_view text) {
    const Document document(text);
    T out{};
    TRASSEL_TRY(read_value(document.root(), out));
    TRASSEL_TRY(document.finish());
    return out;
}

}  // namespace tarvel_routing::yaml
