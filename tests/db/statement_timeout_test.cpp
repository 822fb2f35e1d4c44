// A statement that waits on the server is bounded by the user's PGOPTIONS timeouts; the tool sets
// none of its own, and a timed-out statement ends like any failed query.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <stdexcept>
#include <string>

#include "support/config_dir.hpp"
#include "support/process.hpp"

using namespace test_support;

namespace {

// A second session that holds `table` locked in an open transaction while it lives.
class HeldTableLock {
public:
    HeldTableLock(const PgServer& server, const std::string& database, const std::string& table)
        : connection_(PQconnectdb((server.admin_connection(database).connection_string() + " sslmode=disable").c_str())) {
        if (PQstatus(connection_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(connection_));
        // Should the run ignore the timeouts, the server ends this session after a while, the run
        // then succeeds, and the test fails instead of hanging.
        PGresult* result = PQexec(connection_, ("SET idle_in_transaction_session_timeout = '30s'; BEGIN; LOCK TABLE " +
                                                table + " IN ACCESS EXCLUSIVE MODE")
                                                   .c_str());
        const bool locked = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!locked) throw std::runtime_error(PQerrorMessage(connection_));
    }
    ~HeldTableLock() { PQfinish(connection_); }
    HeldTableLock(const HeldTableLock&) = delete;
    HeldTableLock& operator=(const HeldTableLock&) = delete;

private:
    PGconn* connection_;
};

class StatementTimeout : public DbConfigTest {};

}  // namespace

TEST_F(StatementTimeout, WaitOnALockedTableEndsWithTheQueryError) {
    const struct {
        const char* pgoptions;
        const char* server_message;
    } cases[] = {
        {"-c lock_timeout=300ms", "canceling statement due to lock timeout"},
        {"-c statement_timeout=300ms", "canceling statement due to statement timeout"},
    };
    const HeldTableLock lock(server(), db().name(), "nodes");
    for (const auto& c : cases) {
        RunOptions options;
        options.env = {{"PGOPTIONS", c.pgoptions}};
        const RunResult run = run_trassel({"analyse", "--config-dir", config_dir()}, options);
        EXPECT_EQ(run.exit_status, 1) << c.pgoptions;
        EXPECT_EQ(run.err, std::string("Error: Failed to query nodes\n\nCaused by:\n    ERROR: ") + c.server_message + "\n");
        EXPECT_EQ(run.out, "") << c.pgoptions;
    }
}
