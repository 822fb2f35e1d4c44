#pragma once
// Access to the throwaway PostgreSQL cluster that scripts/lib/pg-cluster.sh starts.
//
// The cluster's coordinates come from TRASSEL_TEST_PG* variables. Without them a database test
// skips, unless TRASSEL_REQUIRE_DB=1 (scripts/test sets it): then it fails.
//
//   class MyTest : public test_support::DbTest {};
//   TEST_F(MyTest, Loads) {
//       db().exec("INSERT INTO nodes ...");                 // as the superuser, any SQL
//       auto client = tarvel_routing::database::connect(db().connection());
//   }

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database.hpp"

namespace test_support {

// The login roles of the cluster, one per password authentication method.
enum class PgAuth { Scram, Md5, Cleartext };

enum class PgTransport { UnixSocket, Tcp };

struct PgServer {
    std::string socket_dir;
    std::string tcp_host;
    uint16_t port = 0;
    std::string admin_user;
    std::string admin_password;
    std::string template_database;
    std::string scram_password;
    std::string md5_password;
    std::string cleartext_password;

    // nullopt when the variables are not set.
    static std::optional<PgServer> from_env();

    std::string role(PgAuth auth) const;
    std::string password(PgAuth auth) const;
    tarvel_routing::DatabaseConnection connection(const std::string& database, PgAuth auth,
                                                  PgTransport transport = PgTransport::UnixSocket) const;
    tarvel_routing::DatabaseConnection admin_connection(const std::string& database) const;
};

// A fresh database cloned from the cluster's template (schema, no rows); dropped on destruction.
class TestDatabase {
public:
    explicit TestDatabase(PgServer server);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& name() const { return name_; }
    const PgServer& server() const { return server_; }

    // Runs one or more SQL statements as the superuser; throws std::runtime_error on failure.
    void exec(const std::string& sql) const;

    // Runs a query as the superuser and returns its first column as text (NULL as ""); throws on
    // failure.
    std::vector<std::string> query_column(const std::string& sql) const;

    // Runs a script as psql -f would, on one connection: SQL statements, and COPY ... FROM stdin
    // statements each followed by its rows up to a line "\.". Throws on failure.
    void exec_script(const std::string& script) const;

    tarvel_routing::DatabaseConnection connection(PgAuth auth = PgAuth::Scram,
                                                  PgTransport transport = PgTransport::UnixSocket) const {
        return server_.connection(name_, auth, transport);
    }

private:
    PgServer server_;
    std::string name_;
};

// Runs SQL against any database of the cluster as the superuser; throws on failure.
void pg_admin_exec(const PgServer& server, const std::string& database, const std::string& sql);

// Quotes text as an SQL string literal.
std::string sql_literal(std::string_view text);

// Fixture: each test gets its own database.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { database_.reset(); }

    TestDatabase& db() { return *database_; }
    const PgServer& server() { return database_->server(); }

private:
    std::unique_ptr<TestDatabase> database_;
};

// Fixture: a database of its own and one client of it, connected on first use.
class DbClientTest : public DbTest {
protected:
    // The client goes before its database is dropped, so the drop does not read as a broken connection.
    void TearDown() override;

    const tarvel_routing::database::Client& client();

private:
    std::optional<tarvel_routing::database::Client> client_;
};

}  // namespace test_support
