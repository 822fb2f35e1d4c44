/*
 * Runs database::resolve_address against a live `addresses` table through the DbClientTest
 * fixture. Rows are built as Address values and stored by insert. resolve returns the full result,
 * and chosen reduces it to the winning row's latitude or the error message, so latitude serves as
 * each row's name. Some tests change the relation itself (dropping it, retyping its columns or
 * putting a view in its place) to pin down the error chains and how columns are read.
 */
#include <gtest/gtest.h>

#include "support/captured_output.hpp"
#include "support/db_harness.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;
using database::Client;
using test_support::sql_literal;

namespace {

// One `addresses` row; a null pointer stores NULL.
struct Address {
    double lat = 0.0;
    double lon = 0.0;
    const char* name = nullptr;
    const char* street = nullptr;
    const char* housenumber = nullptr;
    const char* city = nullptr;
    const char* postcode = nullptr;
    const char* country = nullptr;
    const char* category = nullptr;
    const char* brand = nullptr;
    const char* operator_ = nullptr;
};

// Only a null pointer becomes NULL; an empty string is stored as empty text, which the Labels
// cases treat like a missing column.
std::string value(const char* text) { return text ? sql_literal(text) : "NULL"; }

class AddressSearch : public test_support::DbClientTest {
protected:
    // One INSERT per row, joined into a single batch for one exec; the column list must stay in
    // step with the format arguments.
    void insert(const std::vector<Address>& rows) {
        std::string sql;
        for (const Address& a : rows)
            sql += format(
                "INSERT INTO addresses (lat, lon, name, street, housenumber, city, postcode, country, category, "
                "brand, operator) VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {});\n",
                a.lat, a.lon, value(a.name), value(a.street), value(a.housenumber), value(a.city), value(a.postcode),
                value(a.country), value(a.category), value(a.brand), value(a.operator_));
        db().exec(sql);
    }

    Result<database::ResolvedAddress> resolve(std::string_view query) {
        return database::resolve_address(client(), query);
    }

    // The latitude of the chosen row, or the error message.
    std::string chosen(std::string_view query) {
        const auto resolved = resolve(query);
        // Formatting with {} drops a zero fraction, so a row at lat 1 reads as "1".
        return resolved ? format("{}", resolved->lat) : resolved.error().message();
    }
};

}  // namespace

// The best score at or above the threshold wins: 3.0 first, then 2.5 once that row is gone, and
// 1.5 on its own stays below 2, so nothing is chosen.
TEST_F(AddressSearch, RequiredTermsSetTheThreshold) {
    // Street and number are required (threshold 2), the city is optional.
    Address both{.lat = 2, .street = "Bahnhofstrasse", .housenumber = "12", .city = "Bern"};  // 2.5
    Address city{.lat = 3, .name = "Kiosk", .city = "Zürich"};                                // 1.5
    Address all{.lat = 1, .street = "Bahnhofstrasse", .housenumber = "12", .city = "Zürich"};  // 3.0
    insert({both, city, all});
    EXPECT_EQ(chosen("Bahnhofstrasse 12 Zürich"), "1");
    db().exec("DELETE FROM addresses WHERE lat = 1");
    EXPECT_EQ(chosen("Bahnhofstrasse 12 Zürich"), "2");
    db().exec("DELETE FROM addresses WHERE lat = 2");
    EXPECT_EQ(chosen("Bahnhofstrasse 12 Zürich"), "No match found for address: 'Bahnhofstrasse 12 Zürich'");
}

// With no required term the threshold is zero, so any stored row qualifies and only an empty table
// fails.
TEST_F(AddressSearch, OptionalWordsAlwaysReachAThresholdOfZero) {
    EXPECT_EQ(chosen("Sonne Café"), "No match found for address: 'Sonne Café'");
    insert({{.lat = 5, .name = "Elsewhere"}});
    EXPECT_EQ(chosen("Sonne Café"), "5");
    // One required term that matches nothing and two optional ones: 0.0 + 0.5 + 0.5 reaches 1.
    EXPECT_EQ(chosen("Hauptweg Sonne Café"), "5");
    // "12," is no number, so only the street word is required.
    insert({{.lat = 6, .street = "Bahnhofstrasse", .housenumber = "14"}});
    // Row 6 wins though its number is 14, because the street alone meets the threshold of one.
    EXPECT_EQ(chosen("Bahnhofstrasse 12,"), "6");
    // Here 12 is required too, and row 6 reaches only one of two.
    EXPECT_EQ(chosen("Bahnhofstrasse 12"), "No match found for address: 'Bahnhofstrasse 12'");
}

TEST_F(AddressSearch, MatchingIsCaseInsensitiveOverUnicode) {
    insert({{.lat = 1, .name = "Other"}, {.lat = 2, .street = "Zürichstrasse", .city = "Zürich"}});
    EXPECT_EQ(chosen("ZÜRICHSTRASSE"), "2");
    EXPECT_EQ(chosen("zürichstrasse"), "2");
    // Optional term: the match lifts the row above the other one.
    EXPECT_EQ(chosen("zürich"), "2");
    // A fragment from inside the word still matches.
    EXPECT_EQ(chosen("ÜRI"), "2");
    // Every one of the nine columns is searched.
    const char* columns[] = {"street", "housenumber", "city", "postcode", "country",
                             "name",   "category",    "brand", "operator"};
    // Each pass stores the text in one column only, so it fails unless that column is searched;
    // the column name streamed into the check labels a failure.
    for (const char* column : columns) {
        db().exec("DELETE FROM addresses");
        db().exec(format("INSERT INTO addresses (lat, lon, {}) VALUES (7, 8, 'Am Zielweg 5')", column));
        EXPECT_EQ(chosen("zielWEG"), "7") << column;
    }
}

TEST_F(AddressSearch, TermsAreBoundNotWrittenIntoTheStatement) {
    insert({{.lat = 2, .name = "O'Brien"}, {.lat = 1, .name = "O'Brien; drop table x"}});
    // The quote and semicolon reach the search as text: the row whose name holds the whole query
    // wins.
    EXPECT_EQ(chosen("O'Brien; drop table x"), "1");
    // The count below shows that the table survived this query.
    EXPECT_TRUE(resolve("x'); DROP TABLE addresses; --"));
    // Pattern characters keep their meaning inside the term.
    insert({{.lat = 3, .street = "Bahnhofstrasse"}});
    EXPECT_EQ(chosen("B_hnhof%strasse"), "3");
    auto count = client().query_one("SELECT count(*) FROM addresses");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->get<int64_t>(0).value(), 3);
}

// Each row is stored alone and found through a query that matches none of its columns. The cases
// show brand before street, the number after its street, postcode before city, brand over name and
// operator, operator or category when there is no name or brand, empty text treated as missing,
// and the coordinates in shortest form when nothing else is left.
TEST_F(AddressSearch, Labels) {
    struct Case {
        Address row;
        const char* label;
    } cases[] = {
        {{.name = "", .street = "Bahnhofstrasse", .housenumber = "12", .city = "Zürich", .postcode = "8001",
          .brand = "Coop"},
         "Coop, Bahnhofstrasse 12, 8001 Zürich"},
        {{.name = "Kiosk", .city = "Bern"}, "Kiosk, Bern"},
        {{.name = "Kiosk", .street = "Hauptweg", .housenumber = "", .city = "Bern", .postcode = ""},
         "Kiosk, Hauptweg, Bern"},
        {{.name = "Ignored", .brand = "Shell", .operator_ = "Shell AG"}, "Shell"},
        // A house number or a postcode alone is never shown.
        {{.name = "", .street = "", .housenumber = "12", .city = "", .postcode = "8001", .brand = "",
          .operator_ = "SBB"},
         "SBB"},
        {{.housenumber = "12", .category = "fuel"}, "fuel"},
        {{.lat = 47.3769, .lon = 8.5417, .housenumber = "12", .postcode = "8001"}, "(47.3769, 8.5417)"},
        {{.lat = 47.0, .lon = -8.5, .name = "", .category = "", .operator_ = ""}, "(47, -8.5)"},
    };
    for (const auto& c : cases) {
        db().exec("DELETE FROM addresses");
        insert({c.row});
        const auto resolved = resolve("x");
        ASSERT_TRUE(resolved) << resolved.error().message();
        EXPECT_EQ(resolved->label, c.label);
        EXPECT_EQ(resolved->lat, c.row.lat);
        EXPECT_EQ(resolved->lon, c.row.lon);
    }
}

TEST_F(AddressSearch, FailuresAndEmptyQueries) {
    insert({{.lat = 1, .city = "Zürich"}});
    // With the relation gone, any query that reaches the server fails.
    db().exec("DROP TABLE addresses");
    // No statement runs for an empty query, so the missing relation does not show.
    for (const char* empty : {"", "  \t ", "\u00A0\u3000"})
        EXPECT_EQ(chosen(empty), "Empty address query");

    const auto missing = resolve("Zürich");
    ASSERT_FALSE(missing);
    // The resolver's context comes first and the server's message second.
    EXPECT_EQ(missing.error().chain(), (std::vector<std::string>{"Failed to resolve address: 'Zürich'",
                                                                 "ERROR: relation \"addresses\" does not exist"}));

    db().exec("CREATE TABLE addresses (lat double precision, lon real, name text, street text, housenumber text, "
              "city text, postcode text, country text, category text, brand text, operator text)");
    db().exec("INSERT INTO addresses (lat, lon, city) VALUES (1, 2, 'Zürich')");
    // lon, the statement's column 1, is declared real, and the resolver refuses to read it as
    // double precision rather than widening it.
    EXPECT_EQ(chosen("Zürich"), "error retrieving column 1: a column of type real cannot be read as double precision");
    db().exec("ALTER TABLE addresses ALTER lon TYPE double precision; UPDATE addresses SET lat = NULL");
    // Once lon is fixed, the NULL latitude fails at column 0.
    EXPECT_EQ(chosen("Zürich"), "error retrieving column 0: unexpected NULL value");
}

// A view with varchar columns stands in for the table, and the label is built from name and street
// just as with text columns.
TEST_F(AddressSearch, WorksOnAViewWithVarcharColumns) {
    db().exec(
        "DROP TABLE addresses; "
        "CREATE TABLE places (y double precision, x double precision, title varchar(40), road varchar(40)); "
        "INSERT INTO places VALUES (46.9, 7.4, 'Bundeshaus', 'Bundesplatz'); "
        "CREATE VIEW addresses AS SELECT y AS lat, x AS lon, title AS name, road AS street, "
        "NULL::varchar AS housenumber, NULL::varchar AS city, NULL::varchar AS postcode, NULL::varchar AS country, "
        "NULL::varchar AS category, NULL::varchar AS brand, NULL::varchar AS operator FROM places; "
        "GRANT SELECT ON addresses TO PUBLIC");
    const auto resolved = resolve("bundesplatz");
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_EQ(resolved->label, "Bundeshaus, Bundesplatz");
}

TEST_F(AddressSearch, LogsTheQueryAndTheResult) {
    insert({{.lat = 47.3769, .lon = 8.5417, .city = "Zürich", .brand = "Coop"}});
    std::string info_lines;
    {
        // At info level the query line appears, with its double space kept, but not the debug
        // line.
        test_support::CapturedLog log("info");
        ASSERT_TRUE(resolve("Coop  Zürich"));
        info_lines = log.text();
    }
    EXPECT_EQ(info_lines, " INFO tarvel_routing::database: Resolving address: 'Coop  Zürich'\n");
    // Raising the database target to debug adds the result line with the coordinates and the
    // label.
    test_support::CapturedLog log("tarvel_routing::database=debug");
    ASSERT_TRUE(resolve("Coop"));
    EXPECT_EQ(log.text(),
              " INFO tarvel_routing::database: Resolving address: 'Coop'\n"
              "DEBUG tarvel_routing::database: Resolved 'Coop' -> (47.3769, 8.5417) 'Coop, Zürich'\n");
}
