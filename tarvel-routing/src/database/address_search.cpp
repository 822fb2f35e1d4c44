// Free-text address search over the `addresses` relation, scored by the server.

#include <cstdint>
#include <vector>

#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::database {

namespace {

// The log target for address resolution.
constexpr const char* kTarget = "tarvel_routing::database";

// The columns a term may match, and the text columns read back for the label, in row order.
constexpr const char* kMatchColumns[] = {"street",   "housenumber", "city",  "postcode", "country",
                                         "name",     "category",    "brand", "operator"};
// The order must match the texts array in read_address_row, because columns 2 to 9 of the row
// follow it after lat and lon.
constexpr const char* kLabelColumns[] = {"name",     "street", "housenumber", "city",
                                         "postcode", "category", "brand",     "operator"};

// Decodes the code point at `i`; a byte that starts no valid sequence counts as one non-space unit.
char32_t decode(std::string_view text, size_t i, size_t& length) {
    // For example, 0xC3 0xA9: the lead byte gives length 2 and payload 0x03, and the continuation
    // adds 0x29, so the code point is (0x03 << 6) | 0x29 = 0xE9.
    const auto b = static_cast<unsigned char>(text[i]);
    length = 1;
    // ASCII bytes decode to themselves with length 1.
    if (b < 0x80) return b;
    // The lead byte forms 110xxxxx, 1110xxxx and 11110xxx give 2, 3 and 4 bytes; continuation
    // bytes and 0xF8 or above give 0.
    const size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // A bad lead byte or a sequence cut off by the end of the text returns U+FFFD with length 1,
    // which is not white space, so the byte stays in its word.
    if (len == 0 || i + len > text.size()) return 0xFFFD;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t cp = b & (0xFFu >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    length = len;
    return cp;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// "  Main  Street 12 " gives ["Main", "Street", "12"]. Bytes are copied raw, undecodable ones
// included. An empty or all-space query gives no words.
std::vector<std::string> split_words(std::string_view query) {
    std::vector<std::string> terms;
    std::string current;
    for (size_t i = 0; i < query.size();) {
        size_t length = 0;
        const char32_t c = decode(query, i, length);
        if (is_white_space(c)) {
            if (!current.empty()) terms.push_back(std::move(current));
            current.clear();
        } else {
            current.append(query.substr(i, length));
        }
        i += length;
    }
    if (!current.empty()) terms.push_back(std::move(current));
    return terms;
}

// A signed 32-bit decimal: optional sign, then at least one ASCII digit, within range.
bool is_number(std::string_view term) {
    // "-2147483648" and "0007" pass; "2147483648", a lone "+" and "12a" fail.
    bool negative = false;
    if (!term.empty() && (term.front() == '+' || term.front() == '-')) {
        negative = term.front() == '-';
        term.remove_prefix(1);
    }
    if (term.empty()) return false;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t value = 0;
    for (char c : term) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // The check after every digit keeps value at or below 2^31 before the next multiply, so
        // int64_t cannot overflow.
        if (value > limit) return false;
    }
    return true;
}

// The street words are ASCII, and no character outside ASCII lower-cases to one of their letters
// (only U+0130 and U+212A lower-case into ASCII, to "i" and "k"), so ASCII folding finds exactly
// what full Unicode lower-casing would.
bool is_street_word(std::string_view term) {
    // Matching is by substring, so "Hauptstrasse" and also "Broadway", which contains "road",
    // count as street words.
    std::string lower(term);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* word : {"strasse", "street", "road", "weg", "platz", "gasse"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Sum of the terms' values: 1.0 on a match, else 0.0 (required) or 0.5 (optional). Term k is
// bound as parameter $k+1 and never written into the text.
std::string score_expression(const std::vector<AddressTerm>& terms) {
    // Two terms, "12" required and "cafe" optional, give (CASE WHEN (street ILIKE ('%' || $1 ||
    // '%') OR ...) THEN 1.0 ELSE 0.0 END + CASE WHEN (... $2 ...) THEN 1.0 ELSE 0.5 END).
    std::string score = "(";
    for (size_t k = 0; k < terms.size(); ++k) {
        if (k > 0) score += "\n         + ";
        score += "CASE WHEN (";
        bool first = true;
        for (const char* column : kMatchColumns) {
            if (!first) score += " OR ";
            first = false;
            score += format("{} ILIKE ('%' || ${} || '%')", column, k + 1);
        }
        score += format(") THEN 1.0 ELSE {} END", terms[k].required ? "0.0" : "0.5");
    }
    score += ")";
    return score;
}

// The score is written out twice because a SELECT alias cannot be used in WHERE. Only the
// threshold is formatted into the text; the terms are bound.
std::string address_statement(const std::vector<AddressTerm>& terms, double threshold) {
    const std::string score = score_expression(terms);
    std::string columns = "lat, lon";
    // COALESCE turns NULL columns into empty text, so read_address_row can read them as plain
    // strings.
    for (const char* column : kLabelColumns) columns += format(", COALESCE({}, '')", column);
    // Only the single best-scoring row comes back; among equal scores the server's order decides.
    return format("SELECT {},\n       {} AS score\nFROM addresses\nWHERE {} >= {}\nORDER BY score DESC\nLIMIT 1",
                  columns, score, score, threshold);
}

struct AddressRow {
    double lat = 0.0;
    double lon = 0.0;
    std::string name, street, housenumber, city, postcode, category, brand, operator_;
};

Result<AddressRow> read_address_row(const Row& row) {
    AddressRow out;
    out.lat = TRASSEL_TRY(row.get<double>(0));
    out.lon = TRASSEL_TRY(row.get<double>(1));
    // This order must match kLabelColumns, and 8 is its element count.
    std::string* texts[] = {&out.name,     &out.street,   &out.housenumber, &out.city,
                            &out.postcode, &out.category, &out.brand,       &out.operator_};
    for (int i = 0; i < 8; ++i) *texts[i] = TRASSEL_TRY(row.get<std::string>(2 + i));
    return out;
}

// Brand "Acme", street "Main St", housenumber "5", city "Springfield" and no postcode give "Acme,
// Main St 5, Springfield". A housenumber without a street is dropped.
std::string build_label(const AddressRow& row) {
    std::vector<std::string> parts;
    if (!row.brand.empty())
        parts.push_back(row.brand);
    else if (!row.name.empty())
        parts.push_back(row.name);
    if (!row.street.empty())
        parts.push_back(row.housenumber.empty() ? row.street : row.street + " " + row.housenumber);
    // The postcode goes before the city, as in "12345 Springfield".
    if (!row.city.empty()) parts.push_back(row.postcode.empty() ? row.city : row.postcode + " " + row.city);

    // With no brand, name, street or city, the label falls back to the operator, then the
    // category, then the coordinates.
    if (parts.empty()) {
        if (!row.operator_.empty()) return row.operator_;
        if (!row.category.empty()) return row.category;
        return format("({}, {})", row.lat, row.lon);
    }
    std::string label;
    for (const std::string& part : parts) {
        if (!label.empty()) label += ", ";
        label += part;
    }
    return label;
}

}  // namespace

// "Main Street 12 cafe" gives Main as optional, Street and 12 as required, and cafe as optional.
std::vector<AddressTerm> address_terms(std::string_view query) {
    std::vector<AddressTerm> terms;
    for (std::string& word : split_words(query)) {
        const bool required = is_number(word) || is_street_word(word);
        terms.push_back({std::move(word), required});
    }
    return terms;
}

Result<ResolvedAddress> resolve_address(const Client& client, std::string_view query) {
    log::info(kTarget, format("Resolving address: '{}'", query));
    const std::vector<AddressTerm> terms = address_terms(query);
    if (terms.empty()) return fail("Empty address query");

    // The threshold is the count of required terms. With "12" required and "cafe" optional it is
    // 1.0, so a row matching both (2.0) or only "12" (1.5) passes, and one matching neither (0.5)
    // does not.
    double threshold = 0.0;
    std::vector<std::string> params;
    for (const AddressTerm& term : terms) {
        if (term.required) threshold += 1.0;
        // Parameters follow the term order, matching $1 to $n in score_expression.
        params.push_back(term.text);
    }

    // query_opt fails on more than one row; LIMIT 1 keeps the result to at most one.
    const std::optional<Row> row = TRASSEL_TRY_CONTEXT(format("Failed to resolve address: '{}'", query),
                                                       client.query_opt(address_statement(terms, threshold), params));
    // No row means no address reached the threshold.
    if (!row) return fail(format("No match found for address: '{}'", query));
    const AddressRow address = TRASSEL_TRY(read_address_row(*row));

    ResolvedAddress resolved{address.lat, address.lon, build_label(address)};
    log::debug(kTarget, format("Resolved '{}' -> ({}, {}) '{}'", query, resolved.lat, resolved.lon, resolved.label));
    return resolved;
}

}  // namespace tarvel_routing::database
