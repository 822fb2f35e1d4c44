/*
 * Pins DatabaseConnection::connection_string's quoting. A value that is empty or holds a space,
 * tab, quote or backslash is wrapped in single quotes, with quote and backslash escaped by a
 * backslash. Plain values and the numeric port stay bare, and host, user and dbname follow the
 * same rule as the password.
 */
#include <gtest/gtest.h>

#include "tarvel_routing/config.hpp"

using tarvel_routing::DatabaseConnection;

TEST(ConnectionString, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string password;
        std::string want_password_field;
    } cases[] = {
        {"s3cret", "password=s3cret"},
        {"two words", "password='two words'"},
        {"tab\there", "password='tab\there'"},
        {"it's", "password='it\\'s'"},
        {"back\\slash", "password='back\\\\slash'"},
        {"", "password=''"},
    };
    for (const auto& c : cases) {
        const DatabaseConnection conn{"db1", 5432, "router", c.password, "roads"};
        EXPECT_EQ(conn.connection_string(), "host=db1 port=5432 user=router " + c.want_password_field + " dbname=roads");
    }
}

TEST(ConnectionString, QuotesEveryTextField) {
    const DatabaseConnection conn{"", 0, "a b", "p", "my db"};
    EXPECT_EQ(conn.connection_string(), "host='' port=0 user='a b' password=p dbname='my db'");
}
