/*
 * Tests database::connect and the client it returns against the harness's PostgreSQL server. Every
 * password method is tried over the Unix socket and over TCP. A failed connection must name the
 * address it tried and leave every password out of the error text. Server notices must arrive as
 * log records of the libpq target. A session the server ends must produce exactly one stderr line,
 * whether later queries fail or the client is simply released.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/captured_output.hpp"
#include "support/db_harness.hpp"
#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;
using test_support::PgAuth;
using test_support::PgTransport;

namespace {

class Connection : public test_support::DbTest {};

// Joins the error's whole chain, one message per line, so a failed assertion shows every cause.
std::string chain_text(const Error& error) {
    std::string out;
    for (const auto& message : error.chain()) out += message + "\n";
    return out;
}

// A TCP port on 127.0.0.1 on which nothing listens.
uint16_t closed_port() {
    // Binding port 0 lets the kernel pick a free port, getsockname reads it back, and closing the
    // socket without calling listen leaves nothing listening on that port.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

// Six combinations; each must log in as the harness role for its method, use UTF8 without SSL, and
// show no server address only over the Unix socket, where inet_server_addr is NULL.
TEST_F(Connection, EachPasswordMethodOverSocketAndTcp) {
    for (PgAuth auth : {PgAuth::Scram, PgAuth::Md5, PgAuth::Cleartext}) {
        for (PgTransport transport : {PgTransport::UnixSocket, PgTransport::Tcp}) {
            const DatabaseConnection connection = db().connection(auth, transport);
            SCOPED_TRACE(connection.user + " via " + connection.host);
            auto client = database::connect(connection);
            ASSERT_TRUE(client) << chain_text(client.error());
            const auto row = client->query_one(
                "SELECT current_user::text, current_setting('client_encoding'), "
                "(SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()), inet_server_addr() IS NULL");
            ASSERT_TRUE(row) << chain_text(row.error());
            EXPECT_EQ(row->get<std::string>(0).value(), server().role(auth));
            EXPECT_EQ(row->get<std::string>(1).value(), "UTF8");
            EXPECT_FALSE(row->get<bool>(2).value());
            EXPECT_EQ(row->get<bool>(3).value(), transport == PgTransport::UnixSocket);
        }
    }
}

TEST_F(Connection, WrongPasswordNamesHostAndPortAndHidesThePassword) {
    // The wrong password holds a space, a quote, a backslash and an equals sign, and none of it
    // may show in the error text.
    const std::string wrong = "wr ong'\\=pw";
    for (PgAuth auth : {PgAuth::Scram, PgAuth::Md5, PgAuth::Cleartext}) {
        DatabaseConnection connection = db().connection(auth, PgTransport::Tcp);
        connection.password = wrong;
        const auto client = database::connect(connection);
        ASSERT_FALSE(client);
        const Error& error = client.error();
        EXPECT_EQ(error.message(), format("Failed to connect to database at 127.0.0.1:{}", server().port));
        // The top message names only host and port; the server's refusal is its single cause.
        ASSERT_EQ(error.causes().size(), 1u);
        EXPECT_NE(error.causes()[0].find(format("password authentication failed for user \"{}\"", connection.user)),
                  std::string::npos)
            << error.causes()[0];
        // Both the chain and the formatted report are searched, for the wrong password and for the
        // role's real one.
        const std::string text = chain_text(error) + format_error_report(error);
        EXPECT_EQ(text.find(wrong), std::string::npos);
        EXPECT_EQ(text.find(server().password(auth)), std::string::npos);
    }
    DatabaseConnection connection = db().connection();
    // The explicit length of 7 keeps the embedded NUL in the string; the default connection goes
    // over the socket directory, which the message then names.
    connection.password = std::string("pw\0rest", 7);
    const auto client = database::connect(connection);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().chain(),
              (std::vector<std::string>{format("Failed to connect to database at {}:{}", server().socket_dir, server().port),
                                        "connection settings contain a NUL character"}));
}

TEST_F(Connection, RefusedPortAndUnknownDatabase) {
    DatabaseConnection connection = db().connection(PgAuth::Scram, PgTransport::Tcp);
    // Nothing listens on this port, so the cause carries the operating system's refusal.
    connection.port = closed_port();
    auto client = database::connect(connection);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message(), format("Failed to connect to database at 127.0.0.1:{}", connection.port));
    ASSERT_EQ(client.error().causes().size(), 1u);
    EXPECT_NE(client.error().causes()[0].find("Connection refused"), std::string::npos) << client.error().causes()[0];
    EXPECT_EQ(chain_text(client.error()).find(connection.password), std::string::npos);

    // Over the socket the failure for a missing database names the socket directory and port, not
    // 127.0.0.1.
    connection = db().connection(PgAuth::Md5, PgTransport::UnixSocket);
    connection.database = "no_such_database";
    client = database::connect(connection);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message(),
              format("Failed to connect to database at {}:{}", server().socket_dir, server().port));
    EXPECT_NE(chain_text(client.error()).find("\"no_such_database\" does not exist"), std::string::npos);
}

TEST_F(Connection, ServerNoticesGoThroughTheLogger) {
    // Stderr stays captured for the client's whole life, so the final check also covers its
    // release.
    testing::internal::CaptureStderr();
    std::string lines;
    {
        auto client = database::connect(db().connection());
        ASSERT_TRUE(client) << chain_text(client.error());
        // They are the client's records: the database module's own target admits none of them.
        {
            test_support::CapturedLog module_only("tarvel_routing::database=debug");
            ASSERT_TRUE(client->query("DO $$ BEGIN RAISE NOTICE 'quiet'; END $$"));
            EXPECT_EQ(module_only.text(), "");
        }
        // At info both records pass, the notice as INFO and the warning as WARN, each still
        // prefixed with the server's own severity word.
        test_support::CapturedLog log("info");
        ASSERT_TRUE(client->query("DO $$ BEGIN RAISE NOTICE 'hello %', 1; RAISE WARNING 'careful'; END $$"));
        lines = log.text();
    }
    // A client that is released normally prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lines,
              " INFO libpq: NOTICE: hello 1\n"
              " WARN libpq: WARNING: careful\n");
}

namespace {

// Ends the sessions of the scram role in this test's database and waits until they are gone.
void terminate_sessions(const test_support::TestDatabase& db) {
    // The 10000 ms timeout makes pg_terminate_backend wait for each session to end; the statement
    // runs from the postgres database, so its own session does not match the datname filter.
    test_support::pg_admin_exec(db.server(), "postgres",
                                format("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                                       "WHERE datname = {} AND usename = 'trassel_scram'",
                                       test_support::sql_literal(db.name())));
}

void expect_one_connection_error_line(const std::string& err) {
    // Exactly one newline-terminated line with this prefix and some text after it.
    ASSERT_TRUE(err.starts_with("Database connection error: ")) << err;
    EXPECT_GT(err.size(), std::string("Database connection error: \n").size());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with("\n"));
}

}  // namespace

TEST_F(Connection, BrokenConnectionReportsOnceAndLaterQueriesFail) {
    db().exec("INSERT INTO addresses (lat, lon, city) VALUES (47.3769, 8.5417, 'Zürich')");
    auto client = database::connect(db().connection());
    ASSERT_TRUE(client) << chain_text(client.error());
    // A first lookup shows that the session works before the server ends it.
    ASSERT_TRUE(database::resolve_address(*client, "Zürich"));

    testing::internal::CaptureStderr();
    terminate_sessions(db());
    const auto first = database::resolve_address(*client, "Zürich");
    const auto second = client->query("SELECT 1");
    // Assigning an error releases the client while stderr is still captured, so a second report at
    // release would show up in err.
    client = std::unexpected(Error("released"));
    const std::string err = testing::internal::GetCapturedStderr();

    // The break surfaces as the lookup's own error, and the query after it fails too, yet the
    // whole sequence prints only one line.
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "Failed to resolve address: 'Zürich'");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "no connection to the server");
    expect_one_connection_error_line(err);
}

TEST_F(Connection, BreakWithoutFurtherQueriesIsReportedOnRelease) {
    auto client = database::connect(db().connection());
    ASSERT_TRUE(client) << chain_text(client.error());
    testing::internal::CaptureStderr();
    terminate_sessions(db());
    // No query follows the break, so the release itself is the only place where it can be noticed.
    client = std::unexpected(Error("released"));
    expect_one_connection_error_line(testing::internal::GetCapturedStderr());
}
