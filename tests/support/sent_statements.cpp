/*
 * Creates a log table and a SECURITY DEFINER function that adds the current statement to it, then
 * renames each named table to name_stored and puts a same-named view over it, so code under test
 * reads through the view unchanged; take returns the log in arrival order and empties it.
 */
#include "support/sent_statements.hpp"

namespace test_support {

SentStatements::SentStatements(const TestDatabase& database, std::initializer_list<std::string_view> tables)
    : database_(database) {
    // The recording runs with the owner's rights, so the reading role needs no write access.
    std::string sql = R"(
        CREATE TABLE sent_statements (seq bigserial, statement text);
        CREATE FUNCTION note_statement() RETURNS boolean LANGUAGE plpgsql VOLATILE SECURITY DEFINER AS $$
        BEGIN
            INSERT INTO sent_statements (statement) SELECT current_query()
            WHERE NOT EXISTS (SELECT 1 FROM sent_statements WHERE statement = current_query());
            RETURN true;
        END $$;
    )";
    for (const std::string_view table : tables) {
        const std::string name(table);
        sql += "ALTER TABLE " + name + " RENAME TO " + name + "_stored;\n";
        // The filter is evaluated per row, so note_statement runs for every row read; its NOT
        // EXISTS keeps one entry per distinct text, and a statement that reads no row is never
        // noted.
        sql += "CREATE VIEW " + name + " AS SELECT * FROM " + name + "_stored WHERE note_statement();\n";
    }
    database_.exec(sql);
}

std::vector<std::string> SentStatements::take() const {
    std::vector<std::string> texts = database_.query_column("SELECT statement FROM sent_statements ORDER BY seq");
    database_.exec("DELETE FROM sent_statements");
    return texts;
}

}  // namespace test_support
