/*
 * Checks the database Row and Client against a live server. Values of each supported C++ type must
 * read back exactly, a column is readable only when its SQL type matches the requested type, and
 * NULL reads as absent only through optional readers. The tests also cover the row-count rules of
 * query, query_one and query_opt, parameters bound as text, and numbers formatted with format that
 * must read back bit for bit. Each test opens a client from the fixture and reads single rows
 * through one_row.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "support/db_harness.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;
using database::Client;
using database::Row;

namespace {

class RowReader : public test_support::DbTest {
protected:
    // A failed connect throws with the error message instead of returning an unusable client.
    Client client() {
        auto client = database::connect(db().connection());
        if (!client) throw std::runtime_error(client.error().message());
        return std::move(*client);
    }
};

// A failed query_one throws with the statement text in front of the error message.
Row one_row(const Client& client, const std::string& statement) {
    auto row = client.query_one(statement);
    if (!row) throw std::runtime_error(statement + ": " + row.error().message());
    return *row;
}

}  // namespace

TEST_F(RowReader, ReadsEachTypeExactly) {
    const Client c = client();
    const Row row = one_row(c,
                            "SELECT 9223372036854775807::bigint, (-9223372036854775808)::bigint, (-32768)::smallint, "
                            "0.1::float8, '-0'::float8, 'NaN'::float8, 0.1::real, '-Infinity'::real, true, false, "
                            "'Zürich'::text, 'v'::varchar(3), ''::text");
    EXPECT_EQ(row.columns(), 13);
    EXPECT_EQ(row.get<int64_t>(0).value(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(row.get<int64_t>(1).value(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(row.get<int16_t>(2).value(), -32768);
    EXPECT_EQ(row.get<double>(3).value(), 0.1);
    // -0.0 compares equal to 0.0, so the bit patterns are compared to check that the sign is kept.
    EXPECT_EQ(std::bit_cast<uint64_t>(row.get<double>(4).value()), std::bit_cast<uint64_t>(-0.0));
    // NaN never compares equal to itself, so isnan is the check.
    EXPECT_TRUE(std::isnan(row.get<double>(5).value()));
    EXPECT_EQ(row.get<float>(6).value(), 0.1f);
    EXPECT_EQ(row.get<float>(7).value(), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(row.get<bool>(8).value());
    EXPECT_FALSE(row.get<bool>(9).value());
    EXPECT_EQ(row.get<std::string>(10).value(), "Zürich");
    EXPECT_EQ(row.get<std::string>(11).value(), "v");
    // An empty text reads back as a present empty string, not as nullopt.
    EXPECT_EQ(row.get<std::optional<std::string>>(12).value(), std::optional<std::string>(""));
}

TEST_F(RowReader, TypeMustMatchExactly) {
    const Client c = client();
    // bigint, smallint, integer, double, real, boolean, text, varchar, numeric, char(1)
    const Row row = one_row(c,
                            "SELECT 1::bigint, 1::smallint, 1::integer, 1.5::float8, 1.5::real, true, 'x'::text, "
                            "'y'::varchar, 1.5::numeric, 'c'::char(1)");
    // One flag per reader, saying whether it accepts a column.
    struct Readers {
        bool i64, i16, f64, f32, boolean, text;
    };
    // No reader widens or converts a value: integer, numeric and char(1) are refused by all six
    // readers, and only the text reader takes both text and varchar.
    const Readers accepted[] = {
        {true, false, false, false, false, false},  // bigint
        {false, true, false, false, false, false},  // smallint
        {false, false, false, false, false, false},  // integer
        {false, false, true, false, false, false},  // double precision
        {false, false, false, true, false, false},  // real
        {false, false, false, false, true, false},  // boolean
        {false, false, false, false, false, true},  // text
        {false, false, false, false, false, true},  // varchar
        {false, false, false, false, false, false},  // numeric
        {false, false, false, false, false, false},  // char(1)
    };
    for (int column = 0; column < 10; ++column) {
        SCOPED_TRACE(column);
        const Readers& expected = accepted[column];
        EXPECT_EQ(row.get<int64_t>(column).has_value(), expected.i64);
        EXPECT_EQ(row.get<int16_t>(column).has_value(), expected.i16);
        EXPECT_EQ(row.get<double>(column).has_value(), expected.f64);
        EXPECT_EQ(row.get<float>(column).has_value(), expected.f32);
        EXPECT_EQ(row.get<bool>(column).has_value(), expected.boolean);
        EXPECT_EQ(row.get<std::string>(column).has_value(), expected.text);
        // Optional readers check the type the same way.
        EXPECT_EQ(row.get<std::optional<int64_t>>(column).has_value(), expected.i64);
        EXPECT_EQ(row.get<std::optional<float>>(column).has_value(), expected.f32);
    }
    EXPECT_EQ(row.get<int64_t>(2).error().message(),
              "error retrieving column 2: a column of type integer cannot be read as bigint");
    EXPECT_EQ(row.get<float>(3).error().message(),
              "error retrieving column 3: a column of type double precision cannot be read as real");
    // Index 10 is one past the last column; the message gives the row's column count.
    EXPECT_EQ(row.get<bool>(10).error().message(),
              "error retrieving column 10: column index out of range (the row has 10 columns)");
    // A negative index also fails.
    EXPECT_FALSE(row.get<bool>(-1));
}

TEST_F(RowReader, NullIsAbsentOnlyForOptionalReads) {
    const Client c = client();
    const Row row = one_row(c, "SELECT NULL::bigint, NULL::smallint, NULL::float8, NULL::real, NULL::boolean, NULL::text");
    EXPECT_EQ(row.get<std::optional<int64_t>>(0).value(), std::nullopt);
    EXPECT_EQ(row.get<std::optional<int16_t>>(1).value(), std::nullopt);
    EXPECT_EQ(row.get<std::optional<double>>(2).value(), std::nullopt);
    EXPECT_EQ(row.get<std::optional<float>>(3).value(), std::nullopt);
    EXPECT_EQ(row.get<std::optional<bool>>(4).value(), std::nullopt);
    EXPECT_EQ(row.get<std::optional<std::string>>(5).value(), std::nullopt);
    EXPECT_EQ(row.get<int64_t>(0).error().message(), "error retrieving column 0: unexpected NULL value");
    EXPECT_EQ(row.get<int16_t>(1).error().message(), "error retrieving column 1: unexpected NULL value");
    EXPECT_EQ(row.get<double>(2).error().message(), "error retrieving column 2: unexpected NULL value");
    EXPECT_EQ(row.get<float>(3).error().message(), "error retrieving column 3: unexpected NULL value");
    EXPECT_EQ(row.get<bool>(4).error().message(), "error retrieving column 4: unexpected NULL value");
    EXPECT_EQ(row.get<std::string>(5).error().message(), "error retrieving column 5: unexpected NULL value");
    // A NULL of another type is still a type error.
    EXPECT_EQ(row.get<std::optional<float>>(2).error().message(),
              "error retrieving column 2: a column of type double precision cannot be read as real");

    const Row present = one_row(c, "SELECT 7::bigint, 'x'::text");
    EXPECT_EQ(present.get<std::optional<int64_t>>(0).value(), std::optional<int64_t>(7));
    EXPECT_EQ(present.get<std::optional<std::string>>(1).value(), std::optional<std::string>("x"));
}

TEST_F(RowReader, RowCountsOfTheQueryOperations) {
    const Client c = client();
    // Rows come back in the server's order, 3, 2, 1.
    const auto rows = c.query("SELECT g::bigint FROM generate_series(3, 1, -1) g");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    std::vector<int64_t> values;
    for (const Row row : *rows) values.push_back(row.get<int64_t>(0).value());
    EXPECT_EQ(values, (std::vector<int64_t>{3, 2, 1}));
    EXPECT_TRUE(c.query("SELECT 1 WHERE false")->empty());

    const std::string none = "SELECT 1 WHERE false";
    const std::string two = "SELECT 1 FROM generate_series(1, 2)";
    // query_one needs exactly one row; query_opt accepts zero or one and returns nullopt for zero.
    EXPECT_EQ(c.query_one(none).error().message(), "query returned an unexpected number of rows");
    EXPECT_EQ(c.query_one(two).error().message(), "query returned an unexpected number of rows");
    EXPECT_EQ(c.query_opt(two).error().message(), "query returned an unexpected number of rows");
    EXPECT_EQ(c.query_opt(none).value(), std::nullopt);
    EXPECT_TRUE(c.query_opt("SELECT 1").value().has_value());

    EXPECT_EQ(c.query("SELECT * FROM no_such_table").error().message(),
              "ERROR: relation \"no_such_table\" does not exist");
    // One statement per call: a second one is refused rather than run.
    EXPECT_FALSE(c.query("SELECT 1; SELECT 2"));
}

TEST_F(RowReader, ParametersAreBoundAsText) {
    const Client c = client();
    const std::vector<std::string> params = {"O'Brien; DROP TABLE nodes; --", "%", "Zürich \\ \"q\""};
    // The quote, semicolon and comment marker come back unchanged as values, and the count read
    // from nodes shows that the table still exists.
    const auto row = c.query_one("SELECT $1, $2, $3, (SELECT count(*) FROM nodes)", params);
    ASSERT_TRUE(row) << row.error().message();
    EXPECT_EQ(row->get<std::string>(0).value(), params[0]);
    EXPECT_EQ(row->get<std::string>(1).value(), params[1]);
    EXPECT_EQ(row->get<std::string>(2).value(), params[2]);
    EXPECT_EQ(row->get<int64_t>(3).value(), 0);
    // A C-string parameter cannot carry a NUL; it is refused instead of cut short.
    const std::vector<std::string> nul = {std::string("a\0b", 3)};
    // A NUL inside a parameter is an error rather than a value cut short at the NUL.
    EXPECT_EQ(c.query("SELECT $1", nul).error().message(), "statement parameter contains a NUL character");
}

// format writes doubles in the shortest text that reads back as the same value, without an
// exponent: 47.0 becomes "47" and 1e21 is written out in full.
TEST_F(RowReader, NumberTextReadsBackAsTheSameValue) {
    const Client c = client();
    struct DoubleCase {
        double value;
        const char* text;
    } doubles[] = {
        {-8.5, "-8.5"}, {47.0, "47"}, {47.3769, "47.3769"}, {0.0001, "0.0001"}, {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1000000000000000000000"}, {-1e-7, "-0.0000001"},
    };
    for (const auto& d : doubles) {
        EXPECT_EQ(format("{}", d.value), d.text);
        EXPECT_EQ(one_row(c, format("SELECT {}::float8", d.value)).get<double>(0).value(), d.value) << d.text;
    }
    // At the extremes only the value read back is checked, not the text.
    for (double value : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), 2.5e-300})
        EXPECT_EQ(one_row(c, format("SELECT {}::float8", value)).get<double>(0).value(), value);
    // Floats are formatted as floats, so casting the text to real gives back the same float; 0.1f
    // is checked this way too.
    for (float value : {22.0f, 0.1f, 0.65f, -8.5f, std::numeric_limits<float>::max(), 1.0e-40f}) {
        EXPECT_EQ(one_row(c, format("SELECT {}::real", value)).get<float>(0).value(), value) << format("{}", value);
    }
    // A whole float prints without a decimal point.
    EXPECT_EQ(format("{}", 22.0f), "22");
}
