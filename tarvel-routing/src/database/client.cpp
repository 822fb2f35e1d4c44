// The one place that talks to the PostgreSQL server (through libpq).

#include <libpq-fe.h>

#include <cstdio>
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

}  // namespace

Result<Client> connect(const DatabaseConnection& connection, std::chrono::seconds connect_timeout) {
    const std::string context = format("Failed to connect to database at {}:{}", connection.host, connection.port);
    const std::string conninfo = connection.connection_string() + kPinnedOptions + liveness_options(connect_timeout);
    // libpq reads a C string: an embedded NUL would cut the settings short.
    if (conninfo.find('\0') != std::string::npos)
        return fail(Error("connection settings contain a NUL character").context(context));

    PGconn* raw = PQconnectdb(conninfo.c_str());
    if (raw == nullptr) return fail(Error("out of memory").context(context));
    if (PQstatus(raw) != CONNECTION_OK) {
        Error error(connection_message(raw));
        PQfinish(raw);
        return fail(std::move(error).context(context));
    }
    PQsetNoticeReceiver(raw, log_notice, nullptr);
    return Client(raw);
}

Client::Client(pg_conn* connection) : connection_(connection) {}

Client::Client(Client&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), broken_reported_(other.broken_reported_) {}

Client& Client::operator=(Client&& other) noexcept {
    if (this != &other) {
        release();
        connection_ = std::exchange(other.connection_, nullptr);
        broken_reported_ = other.broken_reported_;
    }
    return *this;
}

Client::~Client() { release(); }

void Client::release() {
    if (connection_ == nullptr) return;
    // A connection that broke after the last statement is reported now, as it would have been
    // while open. Reading what has arrived does not block; the server's last message and the end of
    // the stream may take one read each.
    for (int read = 0; read < 3 && PQstatus(connection_) == CONNECTION_OK; ++read)
        if (PQconsumeInput(connection_) == 0) break;
    report_if_broken();
    PQfinish(connection_);
    connection_ = nullptr;
}

void Client::report_if_broken() const {
    if (broken_reported_ || PQstatus(connection_) != CONNECTION_BAD) return;
    broken_reported_ = true;
    const std::string line = "Database connection error: " + first_line(connection_message(connection_)) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

Result<Rows> Client::query(std::string_view statement, std::span<const std::string> params) const {
    if (connection_ == nullptr) return fail("no connection");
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

    std::shared_ptr<PGresult> result(
        PQexecParams(connection_, text.c_str(), static_cast<int>(params.size()), types.data(), values.data(),
                     nullptr, nullptr, kBinaryFormat),
        ResultDeleter());
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return Rows(std::move(result));

    std::string message = result_message(result.get(), connection_);
    if (status == PGRES_EMPTY_QUERY) message = "empty statement";
    report_if_broken();
    return fail(std::move(message));
}

Result<Row> Client::query_one(std::string_view statement, std::span<const std::string> params) const {
    const Rows rows = TRY(query(statement, params));
    if (rows.size() != 1) return fail("query returned an unexpected number of rows");
    return rows[0];
}

Result<std::optional<Row>> Client::query_opt(std::string_view statement, std::span<const std::string> params) const {
    const Rows rows = TRY(query(statement, params));
    if (rows.size() > 1) return fail("query returned an unexpected number of rows");
    if (rows.empty()) return std::optional<Row>();
    return std::optional<Row>(rows[0]);
}

size_t Rows::size() const { return result_ ? static_cast<size_t>(PQntuples(result_.get())) : 0; }

}  // namespace tarvel_routing::database
