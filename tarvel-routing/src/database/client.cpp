// The one place that talks to the PostgreSQL server (through libpq).

#include <libpq-fe.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::database {

namespace {

constexpr Oid kTextOid = 25;
constexpr int kBinaryFormat = 1;

// Pinned after the configured pairs; later keys win in libpq.
constexpr const char* kPinnedOptions = " sslmode=disable gssencmode=disable client_encoding=UTF8";

// A server that accepts and never answers ends the attempt after the timeout; keepalives notice a
// peer that vanished while a statement waits.
std::string liveness_options(std::chrono::seconds connect_timeout) {
    return format(" connect_timeout={} keepalives=1 keepalives_idle=60 keepalives_interval=10 keepalives_count=6",
                  connect_timeout.count());
}

std::string trim_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string connection_message(const PGconn* connection) {
    const std::string text = trim_end(PQerrorMessage(connection));
    return text.empty() ? "unknown connection error" : text;
}

// A server report as "SEVERITY: message"; reports raised inside libpq have only their text.
std::string diagnostic_text(const PGresult* result) {
    const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (severity != nullptr && primary != nullptr) return format("{}: {}", severity, primary);
    return trim_end(PQresultErrorMessage(result));
}

std::string result_message(const PGresult* result, const PGconn* connection) {
    if (result != nullptr) {
        std::string text = diagnostic_text(result);
        if (!text.empty()) return text;
    }
    return connection_message(connection);
}

// The first line of a libpq message names the reason; the rest are hints.
std::string first_line(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    text.remove_prefix(start);
    std::string_view line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

// Server notices go through the logger instead of libpq's default print to standard error. They
// are the client library's records, not events of the database module, so they carry its name.
constexpr const char* kClientTarget = "libpq";

void log_notice(void*, const PGresult* notice) {
    const char* severity_field = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    const std::string_view severity = severity_field != nullptr ? severity_field : "";
    log::Level level = log::Level::Info;
    // An error outside a statement (the server ending the session) arrives as a notice too.
    if (severity == "WARNING" || severity == "ERROR" || severity == "FATAL" || severity == "PANIC")
        level = log::Level::Warn;
    if (severity == "DEBUG") level = log::Level::Debug;
    log::event(level, kClientTarget, diagnostic_text(notice));
}

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

bool succeeded(const PGresult* result) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

// Reads the results of the statement just sent until the connection is ready again, handing each
// that carries rows to `rows`. As with a whole result, the outcome is the last result, or none when
// the connection broke before any.
ResultPtr receive(PGconn* connection, const std::function<void(const PGresult*)>& rows) {
    ResultPtr last;
    while (ResultPtr result{PQgetResult(connection)}) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE || (status == PGRES_TUPLES_OK && PQntuples(result.get()) > 0))
            rows(result.get());
        last = std::move(result);
        // A broken connection yields no further result worth waiting for.
        if (PQstatus(connection) == CONNECTION_BAD) break;
    }
    return last;
}

}  // namespace

void Client::ConnectionDeleter::operator()(pg_conn* connection) const { PQfinish(connection); }

Result<Client> connect(const DatabaseConnection& connection, std::chrono::seconds connect_timeout) {
    const std::string context = format("Failed to connect to database at {}:{}", connection.host, connection.port);
    const std::string conninfo = connection.connection_string() + kPinnedOptions + liveness_options(connect_timeout);
    // libpq reads a C string: an embedded NUL would cut the settings short.
    if (conninfo.find('\0') != std::string::npos)
        return fail(Error("connection settings contain a NUL character").context(context));

    Client::Connection opened(PQconnectdb(conninfo.c_str()));
    if (!opened) return fail(Error("out of memory").context(context));
    if (PQstatus(opened.get()) != CONNECTION_OK)
        return fail(Error(connection_message(opened.get())).context(context));
    PQsetNoticeReceiver(opened.get(), log_notice, nullptr);
    return Client(std::move(opened));
}

Client::Client(Connection connection) : connection_(std::move(connection)) {}

Client::Client(Client&& other) noexcept
    : connection_(std::move(other.connection_)), broken_reported_(other.broken_reported_) {}

Client& Client::operator=(Client&& other) noexcept {
    if (this != &other) {
        release();
        connection_ = std::move(other.connection_);
        broken_reported_ = other.broken_reported_;
    }
    return *this;
}

Client::~Client() { release(); }

void Client::release() {
    if (!connection_) return;
    // A connection that broke after the last statement is reported now, as it would have been
    // while open. Reading what has arrived does not block; the server's last message and the end of
    // the stream may take one read each.
    for (int read = 0; read < 3 && PQstatus(connection_.get()) == CONNECTION_OK; ++read)
        if (PQconsumeInput(connection_.get()) == 0) break;
    report_if_broken();
    connection_.reset();
}

void Client::report_if_broken() const {
    if (broken_reported_ || PQstatus(connection_.get()) != CONNECTION_BAD) return;
    broken_reported_ = true;
    const std::string line =
        "Database connection error: " + first_line(connection_message(connection_.get())) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

Result<void> Client::send(std::string_view statement, std::span<const std::string> params) const {
    if (!connection_) return fail("no connection");
    const std::string text(statement);
    if (text.find('\0') != std::string::npos) return fail("statement contains a NUL character");
    if (params.size() > 65535) return fail("too many statement parameters");
    // Text parameters travel as C strings.
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& param : params) {
        if (param.find('\0') != std::string::npos) return fail("statement parameter contains a NUL character");
        values.push_back(param.c_str());
    }
    const std::vector<Oid> types(params.size(), kTextOid);
    if (PQsendQueryParams(connection_.get(), text.c_str(), static_cast<int>(params.size()), types.data(),
                          values.data(), nullptr, nullptr, kBinaryFormat) == 0)
        return failed(nullptr);
    return {};
}

std::unexpected<Error> Client::failed(const pg_result* result) const {
    std::string message = result_message(result, connection_.get());
    if (result != nullptr && PQresultStatus(result) == PGRES_EMPTY_QUERY) message = "empty statement";
    report_if_broken();
    return fail(std::move(message));
}

Result<Rows> Client::query(std::string_view statement, std::span<const std::string> params) const {
    TRASSEL_TRY(send(statement, params));
    std::shared_ptr<PGresult> result = receive(connection_.get(), [](const PGresult*) {});
    if (!succeeded(result.get())) return failed(result.get());
    return Rows(std::move(result));
}

Result<void> Client::for_each_row(std::string_view statement, std::span<const std::string> params,
                                  const std::function<bool(const Row&)>& take) const {
    TRASSEL_TRY(send(statement, params));
    // Without single-row mode the rows still come, in one result.
    PQsetSingleRowMode(connection_.get());
    bool taking = true;
    const ResultPtr outcome = receive(connection_.get(), [&](const PGresult* rows) {
        // The row does not own its result: it is only lent to `take`.
        const std::shared_ptr<const pg_result> lent(std::shared_ptr<const pg_result>(), rows);
        for (int index = 0; taking && index < PQntuples(rows); ++index) taking = take(Row(lent, index));
    });
    if (!succeeded(outcome.get())) return failed(outcome.get());
    return {};
}

Result<Row> Client::query_one(std::string_view statement, std::span<const std::string> params) const {
    const Rows rows = TRASSEL_TRY(query(statement, params));
    if (rows.size() != 1) return fail("query returned an unexpected number of rows");
    return rows[0];
}

Result<std::optional<Row>> Client::query_opt(std::string_view statement, std::span<const std::string> params) const {
    const Rows rows = TRASSEL_TRY(query(statement, params));
    if (rows.size() > 1) return fail("query returned an unexpected number of rows");
    if (rows.empty()) return std::optional<Row>();
    return std::optional<Row>(rows[0]);
}

size_t Rows::size() const { return result_ ? static_cast<size_t>(PQntuples(result_.get())) : 0; }

}  // namespace tarvel_routing::database
