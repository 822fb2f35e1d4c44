/*
 * Gives each test its own PostgreSQL database on a cluster described by TRASSEL_TEST_PG*
 * variables. PgServer reads those variables and builds connections from them. TestDatabase creates
 * a database from the template when constructed and drops it when destroyed, doing all its work
 * over fresh superuser connections through the socket directory. DbTest skips when no cluster is
 * set up (or fails under TRASSEL_REQUIRE_DB=1), and DbClientTest connects a client on first use.
 */
#include "support/db_harness.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string unique_database_name() {
    static std::atomic<int> counter{0};
    // The process id plus a per-process counter keeps names apart between parallel test processes
    // and between tests within one process.
    return "trassel_t_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

}  // namespace

std::optional<PgServer> PgServer::from_env() {
    PgServer server;
    const auto host = env("TRASSEL_TEST_PGHOST");
    const auto port = env("TRASSEL_TEST_PGPORT");
    // Host and port are both required; every other setting has a default.
    if (!host || !port) return std::nullopt;
    server.socket_dir = *host;
    server.port = static_cast<uint16_t>(std::stoi(*port));
    server.tcp_host = env("TRASSEL_TEST_PGTCPHOST").value_or("127.0.0.1");
    server.admin_user = env("TRASSEL_TEST_PGUSER").value_or("trassel_admin");
    server.admin_password = env("TRASSEL_TEST_PGPASSWORD").value_or("");
    server.template_database = env("TRASSEL_TEST_PGTEMPLATE").value_or("trassel_template");
    server.scram_password = env("TRASSEL_TEST_PGPASSWORD_SCRAM").value_or("");
    server.md5_password = env("TRASSEL_TEST_PGPASSWORD_MD5").value_or("");
    server.cleartext_password = env("TRASSEL_TEST_PGPASSWORD_PLAIN").value_or("");
    return server;
}

// Each authentication method has a role of its own, and password() returns the matching variable's
// value.
std::string PgServer::role(PgAuth auth) const {
    switch (auth) {
        case PgAuth::Scram: return "trassel_scram";
        case PgAuth::Md5: return "trassel_md5";
        case PgAuth::Cleartext: return "trassel_plain";
    }
    return {};
}

std::string PgServer::password(PgAuth auth) const {
    switch (auth) {
        case PgAuth::Scram: return scram_password;
        case PgAuth::Md5: return md5_password;
        case PgAuth::Cleartext: return cleartext_password;
    }
    return {};
}

tarvel_routing::DatabaseConnection PgServer::connection(const std::string& database, PgAuth auth,
                                                        PgTransport transport) const {
    // The host is the TCP host for Tcp, and otherwise the socket directory.
    return {transport == PgTransport::Tcp ? tcp_host : socket_dir, port, role(auth), password(auth), database};
}

tarvel_routing::DatabaseConnection PgServer::admin_connection(const std::string& database) const {
    // Superuser connections always go through the socket directory.
    return {socket_dir, port, admin_user, admin_password, database};
}

namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using QueryResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

Connection connect_as_superuser(const PgServer& server, const std::string& database) {
    const std::string conninfo = server.admin_connection(database).connection_string() + " sslmode=disable";
    Connection connection(PQconnectdb(conninfo.c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("test database: cannot connect as superuser: ") +
                                 PQerrorMessage(connection.get()));
    // Notices are discarded, for example the one that DROP DATABASE IF EXISTS gives for a missing
    // database.
    PQsetNoticeProcessor(connection.get(), [](void*, const char*) {}, nullptr);
    return connection;
}

void expect_success(const QueryResult& result) {
    const ExecStatusType status = PQresultStatus(result.get());
    // Both plain commands and row results count as success; any other status throws with the
    // server's message.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("test database: statement failed: ") +
                                 PQresultErrorMessage(result.get()));
}

// Runs SQL and returns the first column of the last result's rows (NULL as "").
std::vector<std::string> run_sql(PGconn* connection, const std::string& sql) {
    const QueryResult result(PQexec(connection, sql.c_str()), &PQclear);
    expect_success(result);
    std::vector<std::string> column;
    // A result without rows or columns gives an empty vector.
    if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQnfields(result.get()) > 0)
        for (int row = 0; row < PQntuples(result.get()); ++row)
            column.emplace_back(PQgetvalue(result.get(), row, 0), PQgetlength(result.get(), row, 0));
    return column;
}

// Sends the rows of one COPY ... FROM stdin statement, each line of `rows` one row.
void copy_rows(PGconn* connection, const std::string& statement, const std::string& rows) {
    const QueryResult started(PQexec(connection, statement.c_str()), &PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_IN)
        throw std::runtime_error(std::string("test database: COPY failed: ") + PQresultErrorMessage(started.get()));
    // All rows are sent in one buffer, so their total size must fit an int.
    if (PQputCopyData(connection, rows.data(), static_cast<int>(rows.size())) != 1 ||
        PQputCopyEnd(connection, nullptr) != 1)
        throw std::runtime_error(std::string("test database: COPY failed: ") + PQerrorMessage(connection));
    while (PGresult* finished = PQgetResult(connection)) expect_success(QueryResult(finished, &PQclear));
}

std::vector<std::string> admin_run(const PgServer& server, const std::string& database, const std::string& sql) {
    const Connection connection = connect_as_superuser(server, database);
    return run_sql(connection.get(), sql);
}

}  // namespace

void pg_admin_exec(const PgServer& server, const std::string& database, const std::string& sql) {
    admin_run(server, database, sql);
}

std::string sql_literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

TestDatabase::TestDatabase(PgServer server) : server_(std::move(server)), name_(unique_database_name()) {
    // The names are quoted as identifiers, so they are used exactly as given.
    pg_admin_exec(server_, "postgres",
                  "CREATE DATABASE \"" + name_ + "\" TEMPLATE \"" + server_.template_database + "\"");
}

TestDatabase::~TestDatabase() {
    try {
        // WITH (FORCE) drops the database even while connections to it are still open.
        pg_admin_exec(server_, "postgres", "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)");
    } catch (const std::exception&) {
        // The cluster is removed as a whole at the end of the run.
    }
}

void TestDatabase::exec(const std::string& sql) const { pg_admin_exec(server_, name_, sql); }

std::vector<std::string> TestDatabase::query_column(const std::string& sql) const {
    return admin_run(server_, name_, sql);
}

// Example: "CREATE ...;\nCOPY t FROM stdin;\n1\n2\n\\.\nSELECT 1;" runs the CREATE, copies the
// rows 1 and 2, then runs the SELECT. Statements between COPY blocks go in batches over one
// connection, in script order.
void TestDatabase::exec_script(const std::string& script) const {
    const Connection connection = connect_as_superuser(server_, name_);
    std::istringstream lines(script);
    std::string line;
    std::string statements;
    while (std::getline(lines, line)) {
        if (!(line.starts_with("COPY ") && line.ends_with(" FROM stdin;"))) {
            statements += line + "\n";
            continue;
        }
        if (!statements.empty()) run_sql(connection.get(), statements);
        statements.clear();
        const std::string copy = line;
        std::string rows;
        while (std::getline(lines, line) && line != "\\.") rows += line + "\n";
        copy_rows(connection.get(), copy, rows);
    }
    if (!statements.empty()) run_sql(connection.get(), statements);
}

void DbTest::SetUp() {
    auto server = PgServer::from_env();
    if (!server) {
        // With TRASSEL_REQUIRE_DB=1, a missing cluster fails the test instead of skipping it.
        if (env("TRASSEL_REQUIRE_DB").value_or("") == "1")
            FAIL() << "TRASSEL_REQUIRE_DB=1 but the TRASSEL_TEST_PG* variables of the test cluster are not set";
        GTEST_SKIP() << "no test cluster (TRASSEL_TEST_PG* unset)";
    }
    database_ = std::make_unique<TestDatabase>(std::move(*server));
}

void DbClientTest::TearDown() {
    // The client's connection is closed before the base tear-down runs.
    client_.reset();
    DbTest::TearDown();
}

const tarvel_routing::database::Client& DbClientTest::client() {
    if (!client_) {
        // Connects on first use with the test database's connection; a failure throws with the
        // library's message.
        auto connected = tarvel_routing::database::connect(db().connection());
        if (!connected) throw std::runtime_error(connected.error().message());
        client_.emplace(std::move(*connected));
    }
    return *client_;
}

}  // namespace test_support
