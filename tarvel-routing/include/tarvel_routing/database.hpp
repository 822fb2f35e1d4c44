#pragma once
// PostgreSQL access: the client of one connection, typed row reading and the queries.
//
// Statements carry only numbers the program computed, written with format("{}", value) (shortest
// round-trip digits, no exponent); user text reaches the server only as bound parameters.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tarvel_routing/config.hpp"
#include "tarvel_routing/database_stats.hpp"
#include "tarvel_routing/database_types.hpp"
#include "tarvel_routing/support/error.hpp"

struct pg_conn;
struct pg_result;

namespace tarvel_routing::database {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename T>
concept ColumnScalar = std::is_same_v<T, int64_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, double> ||
                       std::is_same_v<T, float> || std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                       std::is_same_v<T, std::string_view>;

// A column value: bigint, smallint, double precision, real, boolean or text/varchar; wrapped in
// std::optional when NULL reads as absent. A std::string_view of a text points into the row's
// result and is valid only as long as the row.
template <typename T>
concept ColumnValue = ColumnScalar<T> || (is_optional<T>::value && ColumnScalar<typename T::value_type>);

// One row of a result. A row of Rows keeps its result alive; a row lent by Client::for_each_row is
// valid only during that call.
class Row {
public:
    // Reads the column at 0-based `column`. The column must have exactly the database type that T
    // maps to; a NULL is an error unless T is optional. Errors read
    // "error retrieving column {column}: {reason}".
    template <ColumnValue T>
    Result<T> get(int column) const;

    int columns() const;

private:
    friend class Rows;
    friend class Client;
    Row(std::shared_ptr<const pg_result> result, int index) : result_(std::move(result)), index_(index) {}

    std::shared_ptr<const pg_result> result_;
    int index_ = 0;
};

// All rows of a result, in the order the server sent them.
class Rows {
public:
    size_t size() const;
    bool empty() const { return size() == 0; }
    Row operator[](size_t index) const { return Row(result_, static_cast<int>(index)); }

    class iterator {
    public:
        iterator(const Rows* rows, size_t index) : rows_(rows), index_(index) {}
        Row operator*() const { return (*rows_)[index_]; }
        iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const iterator&) const = default;

    private:
        const Rows* rows_;
        size_t index_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

private:
    friend class Client;
    explicit Rows(std::shared_ptr<pg_result> result) : result_(std::move(result)) {}

    std::shared_ptr<pg_result> result_;
};

// The one open connection of a command. Statements run one at a time; `params` are bound as text
// ($1, $2, ...). A failure returns the server's or client library's error, to which the caller adds
// its own context. When the connection breaks while open, "Database connection error: " and the
// reason go to standard error once; that query and every later one fail.
class Client {
public:
    Client(Client&& other) noexcept;
    Client& operator=(Client&& other) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    Result<Rows> query(std::string_view statement, std::span<const std::string> params = {}) const;
    // Fails unless the statement returns exactly one row.
    Result<Row> query_one(std::string_view statement, std::span<const std::string> params = {}) const;
    // Fails when the statement returns more than one row.
    Result<std::optional<Row>> query_opt(std::string_view statement, std::span<const std::string> params = {}) const;

    // Hands each row to `take` as it arrives, in the server's order, so that the whole result is
    // never held; a row is valid only during its call. Once `take` returns false it gets no more
    // rows, but the rest of the result is still read: the statement's outcome is the one a whole
    // result would have had, and the connection stays ready for the next statement.
    Result<void> for_each_row(std::string_view statement, std::span<const std::string> params,
                              const std::function<bool(const Row&)>& take) const;

private:
    struct ConnectionDeleter {
        void operator()(pg_conn* connection) const;
    };
    using Connection = std::unique_ptr<pg_conn, ConnectionDeleter>;

    friend Result<Client> connect(const DatabaseConnection& connection, std::chrono::seconds connect_timeout);
    explicit Client(Connection connection);
    Result<void> send(std::string_view statement, std::span<const std::string> params) const;
    std::unexpected<Error> failed(const pg_result* result) const;
    void report_if_broken() const;
    void release();

    Connection connection_;
    mutable bool broken_reported_ = false;
};

// Runs a statement and maps each row into a record with `read` as the row arrives; `keep` receives
// the records in row order. A statement that fails returns its error under `context`. A row that
// fails to map ends the loader with that row's error and nothing after it is mapped; everything
// kept so far belongs to a failed load and must be dropped by the caller.
template <typename Read, typename Keep>
Result<void> stream_records(const Client& client, std::string_view statement, std::string_view context, Read read,
                            Keep keep) {
    std::optional<Error> bad_row;
    Result<void> done = client.for_each_row(statement, {}, [&](const Row& row) {
        auto record = read(row);
        if (!record) {
            bad_row = std::move(record.error());
            return false;
        }
        keep(std::move(*record));
        return true;
    });
    if (!done) return std::unexpected(std::move(done.error()).context(std::string(context)));
    if (bad_row) return std::unexpected(std::move(*bad_row));
    return {};
}

// stream_records into a list.
template <typename Read>
auto load_records(const Client& client, std::string_view statement, std::string_view context, Read read)
    -> Result<std::vector<typename std::invoke_result_t<Read, const Row&>::value_type>> {
    std::vector<typename std::invoke_result_t<Read, const Row&>::value_type> records;
    TRASSEL_TRY(stream_records(client, statement, context, read,
                               [&](auto&& record) { records.push_back(std::move(record)); }));
    return records;
}

// A server that accepts and then stays silent fails the connection attempt after this long.
inline constexpr std::chrono::seconds kConnectTimeout{30};

// Opens the connection (no TLS, UTF-8 client encoding, bounded wait for the server, TCP keepalives).
// Failure: "Failed to connect to database at {host}:{port}" over the client library's message.
Result<Client> connect(const DatabaseConnection& connection, std::chrono::seconds connect_timeout = kConnectTimeout);

// Statements take the numbers computed for them as digits, where a NaN or an infinity would read as
// a bare word: such a value fails with "{name} is not a finite number: {value}" before any is sent.
Result<void> require_finite(std::string_view name, double value);
// The corners, named "bounding box min_lon" and so on.
Result<void> require_finite(const BoundingBox& box);

// The routable nodes (an edge starts or ends at them), all or those inside `bbox` (edges of the box
// included), by ascending id; a row that is no node (is_node) is left out. Failure: "Failed to
// query nodes".
Result<std::vector<NodeData>> load_nodes(const Client& client, const std::optional<BoundingBox>& bbox);

// The directed routing edges, all or those with both ends inside `bbox`, in the server's order.
// Failure: "Failed to query routing edges".
Result<std::vector<EdgeData>> load_edges(const Client& client, const std::optional<BoundingBox>& bbox);
// The same edges, each handed to `take` as its row arrives, for a caller that keeps only part of
// a record. After a failure the edges taken so far belong to a failed load.
Result<void> stream_edges(const Client& client, const std::optional<BoundingBox>& bbox,
                          const std::function<void(const EdgeData&)>& take);

// Up to 20 routable nodes within `radius_m` metres (inclusive, on the spheroid) of the point, also
// inside `bbox` when given, nearest first; of these, the rows that are no node are left out.
// Failure: "Failed to query routable nodes near point".
Result<std::vector<NodeData>> find_routable_nodes_near(const Client& client, double lat, double lon,
                                                       double radius_m, const std::optional<BoundingBox>& bbox);

// The way figures of the whole network, or of the ways whose line crosses `bbox`.
// Failure: "Failed to query way statistics".
Result<WayStatistics> load_way_statistics(const Client& client, const std::optional<BoundingBox>& bbox);

// Routing edges with and without a reverse edge, all or those with both ends inside `bbox`.
// Failure: "Failed to query one-way statistics".
Result<OneWayStatistics> load_oneway_statistics(const Client& client, const std::optional<BoundingBox>& bbox);

// The nodes of two or more ways, all or those inside `bbox`, most ways first, then by ascending id.
// Failure: "Failed to query intersection nodes".
Result<std::vector<IntersectionNode>> load_intersection_nodes(const Client& client,
                                                              const std::optional<BoundingBox>& bbox);

// One word of an address query. Numbers (signed 32-bit decimals) and street words are required.
struct AddressTerm {
    std::string text;
    bool required = false;
};

// The words of an address query, split at Unicode white space, in query order.
std::vector<AddressTerm> address_terms(std::string_view query);

struct ResolvedAddress {
    double lat = 0.0;
    double lon = 0.0;
    std::string label;
};

// The best-scoring row of `addresses` for a free-text query.
Result<ResolvedAddress> resolve_address(const Client& client, std::string_view query);

}  // namespace tarvel_routing::database
