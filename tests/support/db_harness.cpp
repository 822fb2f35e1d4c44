#include "support/db_harness.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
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
    return "trassel_t_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

}  // namespace

std::optional<PgServer> PgServer::from_env() {
    PgServer server;
    const auto host = env("TRASSEL_TEST_PGHOST");
    const auto port = env("TRASSEL_TEST_PGPORT");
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
    return {transport == PgTransport::Tcp ? tcp_host : socket_dir, port, role(auth), password(auth), database};
}

tarvel_routing::DatabaseConnection PgServer::admin_connection(const std::string& database) const {
    return {socket_dir, port, admin_user, admin_password, database};
}

namespace {

// Runs SQL as the superuser and returns the first column of the last result's rows (NULL as "").
std::vector<std::string> admin_run(const PgServer& server, const std::string& database, const std::string& sql) {
    const std::string conninfo = server.admin_connection(database).connection_string() + " sslmode=disable";
    PGconn* connection = PQconnectdb(conninfo.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("test database: cannot connect as superuser: " + message);
    }
    PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const std::string message = PQresultErrorMessage(result);
    std::vector<std::string> column;
    if (status == PGRES_TUPLES_OK && PQnfields(result) > 0)
        for (int row = 0; row < PQntuples(result); ++row)
            column.emplace_back(PQgetvalue(result, row, 0), PQgetlength(result, row, 0));
    PQclear(result);
    PQfinish(connection);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("test database: statement failed: " + message);
    return column;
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
    pg_admin_exec(server_, "postgres",
                  "CREATE DATABASE \"" + name_ + "\" TEMPLATE \"" + server_.template_database + "\"");
}

TestDatabase::~TestDatabase() {
    try {
        pg_admin_exec(server_, "postgres", "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)");
    } catch (const std::exception&) {
        // The cluster is removed as a whole at the end of the run.
    }
}

void TestDatabase::exec(const std::string& sql) const { pg_admin_exec(server_, name_, sql); }

std::vector<std::string> TestDatabase::query_column(const std::string& sql) const {
    return admin_run(server_, name_, sql);
}

void DbTest::SetUp() {
    auto server = PgServer::from_env();
    if (!server) {
        if (env("TRASSEL_REQUIRE_DB").value_or("") == "1")
            FAIL() << "TRASSEL_REQUIRE_DB=1 but the TRASSEL_TEST_PG* variables of the test cluster are not set";
        GTEST_SKIP() << "no test cluster (TRASSEL_TEST_PG* unset)";
    }
    database_ = std::make_unique<TestDatabase>(std::move(*server));
}

void DbClientTest::TearDown() {
    client_.reset();
    DbTest::TearDown();
}

const tarvel_routing::database::Client& DbClientTest::client() {
    if (!client_) {
        auto connected = tarvel_routing::database::connect(db().connection());
        if (!connected) throw std::runtime_error(connected.error().message());
        client_.emplace(std::move(*connected));
    }
    return *client_;
}

}  // namespace test_support
