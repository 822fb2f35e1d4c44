/*
 * Builds a libpq key=value connection string from the connection's fields, quoting each text value
 * so that spaces, quotes and backslashes cannot split a pair.
 */
#include "tarvel_routing/config.hpp"

#include "tarvel_routing/support/format.hpp"

namespace tarvel_routing {

namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// PostgreSQL's key=value quoting: plain when safe, else single-quoted with ' and \ escaped.
std::string quote_value(const std::string& value) {
    // An empty value counts as unsafe and becomes '', so the key still gets a value.
    bool plain = !value.empty();
    for (char c : value)
        if (is_white_space(c) || c == '\'' || c == '\\') plain = false;
    if (plain) return value;
    // For example, p'w d becomes 'p\'w d'.
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace

std::string DatabaseConnection::connection_string() const {
    // The port is written as formatted, without quoting.
    return format("host={} port={} user={} password={} dbname={}", quote_value(host), port, quote_value(user),
                  quote_value(password), quote_value(database));
}

}  // namespace tarvel_routing
