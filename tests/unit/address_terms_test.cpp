/*
 * Checks how address_terms splits a query at Unicode white space and which single terms it marks
 * as required: ASCII integers that fit in a signed 32-bit value and the street-like words of the
 * cases, but not words such as Straße or Zürich.
 */
#include <gtest/gtest.h>

#include "tarvel_routing/database.hpp"

using tarvel_routing::database::address_terms;

namespace {

// Reduces each term to its text and required flag, so a whole term list compares in one EXPECT_EQ
// and prints readably on failure.
std::vector<std::pair<std::string, bool>> terms_of(std::string_view query) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& term : address_terms(query)) out.emplace_back(term.text, term.required);
    return out;
}

}  // namespace

TEST(AddressTerms, SplitAtUnicodeWhiteSpace) {
    using Terms = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(terms_of("Bahnhofstrasse 12 Zürich"), (Terms{{"Bahnhofstrasse", true}, {"12", true}, {"Zürich", false}}));
    // Tab, no-break space, ideographic space, line separator and NEL separate words; runs collapse.
    EXPECT_EQ(terms_of(" \tA\u00A0B\u3000\u3000C\u2028D\u0085E \n"),
              (Terms{{"A", false}, {"B", false}, {"C", false}, {"D", false}, {"E", false}}));
    // Zero-width space is not white space.
    EXPECT_EQ(terms_of("A\u200BB"), (Terms{{"A\u200BB", false}}));
    // A query that is empty or all white space gives no terms at all, not one empty term.
    EXPECT_TRUE(address_terms("").empty());
    EXPECT_TRUE(address_terms(" \t\u00A0\u2003 ").empty());
    // A byte that is not UTF-8 stays inside its word.
    EXPECT_EQ(terms_of("a\xff b"), (Terms{{"a\xff", false}, {"b", false}}));
}

TEST(AddressTerms, NumbersAndStreetWordsAreRequired) {
    struct Case {
        const char* term;
        bool required;
    } cases[] = {
        {"12", true},           {"+12", true},         {"-7", true},          {"007", true},
        {"2147483647", true},   {"-2147483648", true}, {"2147483648", false}, {"-2147483649", false},
        {"99999999999999999999", false},
        {"+", false},           {"-", false},          {"12,", false},        {"12a", false},
        {"1e3", false},         {"1.5", false},        {"١٢", false},  // Arabic-Indic digits are not ASCII
        {"Hauptweg", true},     {"Broadway", true},    {"STRASSE", true},     {"Schillerplatz", true},
        {"Baker-Street", true}, {"Seegasse", true},    {"Straße", false},     {"Zürich", false},
        {"Hauptstraße", false},
    };
    // Each case is one term, so exactly one must come back; the bounds 2147483647 and -2147483648
    // are required while one past either is not, and a lone sign, a trailing comma, a letter
    // suffix, an exponent, a decimal point or non-ASCII digits make a number optional.
    for (const auto& c : cases) {
        const auto terms = address_terms(c.term);
        ASSERT_EQ(terms.size(), 1u) << c.term;
        EXPECT_EQ(terms[0].required, c.required) << c.term;
    }
}
