// Typed reading of result columns. Results arrive in binary form, so each value is decoded from its
// exact wire representation after the column's type has been checked by OID.

#include <libpq-fe.h>

#include <bit>
#include <cstring>

#include "tarvel_routing/database.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/utf8.hpp"

namespace tarvel_routing::database {

namespace {

// PostgreSQL built-in type OIDs, compared with PQftype to check a column before its binary value
// is decoded.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kBpcharOid = 1042;
constexpr Oid kVarcharOid = 1043;
constexpr Oid kNumericOid = 1700;

// Used only in error messages; an OID without a name here is shown by its number.
std::string type_name(Oid type) {
    switch (type) {
        case kBoolOid: return "boolean";
        case kInt8Oid: return "bigint";
        case kInt2Oid: return "smallint";
        case kInt4Oid: return "integer";
        case kTextOid: return "text";
        case kFloat4Oid: return "real";
        case kFloat8Oid: return "double precision";
        case kBpcharOid: return "character";
        case kVarcharOid: return "character varying";
        case kNumericOid: return "numeric";
        default: return format("type with OID {}", type);
    }
}

// Folds size bytes, most significant first, into the low end of a 64-bit value: bytes 01 02 give
// 258. size must not exceed 8; callers pass their fixed kSize after the length has been checked.
uint64_t big_endian(const char* bytes, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Each specialization states which column types it accepts, its name for messages, the exact byte
// length of a value (0 for any length) and how to decode those bytes.
template <typename T>
struct Column;

template <>
struct Column<int64_t> {
    static bool accepts(Oid type) { return type == kInt8Oid; }
    static constexpr const char* kName = "bigint";
    static constexpr size_t kSize = 8;
    static Result<int64_t> decode(std::string_view bytes) {
        return static_cast<int64_t>(big_endian(bytes.data(), kSize));
    }
};

template <>
struct Column<int16_t> {
    static bool accepts(Oid type) { return type == kInt2Oid; }
    static constexpr const char* kName = "smallint";
    static constexpr size_t kSize = 2;
    static Result<int16_t> decode(std::string_view bytes) {
        // Narrowing to uint16_t first keeps the two's-complement bit pattern: bytes FF FE give
        // 65534, which reads as -2.
        return static_cast<int16_t>(static_cast<uint16_t>(big_endian(bytes.data(), kSize)));
    }
};

template <>
struct Column<double> {
    static bool accepts(Oid type) { return type == kFloat8Oid; }
    static constexpr const char* kName = "double precision";
    static constexpr size_t kSize = 8;
    static Result<double> decode(std::string_view bytes) {
        // The eight bytes are the IEEE 754 bit pattern in network order, so a bit_cast after
        // reordering restores the value exactly.
        return std::bit_cast<double>(big_endian(bytes.data(), kSize));
    }
};

template <>
struct Column<float> {
    static bool accepts(Oid type) { return type == kFloat4Oid; }
    static constexpr const char* kName = "real";
    static constexpr size_t kSize = 4;
    static Result<float> decode(std::string_view bytes) {
        // Narrowed to 32 bits first because bit_cast needs a source of the same size as float.
        return std::bit_cast<float>(static_cast<uint32_t>(big_endian(bytes.data(), kSize)));
    }
};

template <>
struct Column<bool> {
    static bool accepts(Oid type) { return type == kBoolOid; }
    static constexpr const char* kName = "boolean";
    static constexpr size_t kSize = 1;
    // Any non-zero byte reads as true.
    static Result<bool> decode(std::string_view bytes) { return bytes[0] != 0; }
};

template <>
struct Column<std::string_view> {
    static bool accepts(Oid type) { return type == kTextOid || type == kVarcharOid; }
    static constexpr const char* kName = "text";
    static constexpr size_t kSize = 0;  // any length
    // The view points into the result's own buffer, so it stays valid only while that result is
    // kept. Bytes that are not valid UTF-8 fail the read.
    static Result<std::string_view> decode(std::string_view bytes) {
        if (!utf8::is_valid(bytes)) return fail("value is not valid UTF-8");
        return bytes;
    }
};

template <>
struct Column<std::string> : Column<std::string_view> {
    // Inherits the accepted types, the name and the any-length rule; the text is copied only after
    // the same UTF-8 check.
    static Result<std::string> decode(std::string_view bytes) {
        const std::string_view text = TRASSEL_TRY(Column<std::string_view>::decode(bytes));
        return std::string(text);
    }
};

// Strips std::optional so the same Column decoder serves both forms. kOptional decides whether
// NULL yields an empty value or an error.
template <typename T>
struct Scalar {
    using type = T;
    static constexpr bool kOptional = false;
};
template <typename T>
struct Scalar<std::optional<T>> {
    using type = T;
    static constexpr bool kOptional = true;
};

}  // namespace

// Counts the fields of the whole result, so every row of it reports the same number.
int Row::columns() const { return PQnfields(result_.get()); }

// Checks run in a fixed order: row index, column index, column type, NULL, value length, then
// decoding, and every failure carries the column number. The type is checked before NULL, so a
// NULL in a column of the wrong type still fails.
template <ColumnValue T>
Result<T> Row::get(int column) const {
    using Value = typename Scalar<T>::type;
    using Reader = Column<Value>;
    auto failure = [column](std::string_view reason) {
        return fail(format("error retrieving column {}: {}", column, reason));
    };

    const PGresult* result = result_.get();
    if (index_ < 0 || index_ >= PQntuples(result)) return failure("row index out of range");
    if (column < 0 || column >= PQnfields(result))
        return failure(format("column index out of range (the row has {} columns)", PQnfields(result)));
    const Oid type = PQftype(result, column);
    if (!Reader::accepts(type))
        return failure(format("a column of type {} cannot be read as {}", type_name(type), Reader::kName));
    if (PQgetisnull(result, index_, column)) {
        if constexpr (Scalar<T>::kOptional)
            return T();
        else
            return failure("unexpected NULL value");
    }
    const std::string_view bytes(PQgetvalue(result, index_, column),
                                 static_cast<size_t>(PQgetlength(result, index_, column)));
    // Guards big_endian against short or long values: an 8-byte reader given 4 bytes fails here
    // instead of reading beyond them.
    if (Reader::kSize != 0 && bytes.size() != Reader::kSize)
        return failure(format("unexpected value length {} for {}", bytes.size(), Reader::kName));
    Result<Value> value = Reader::decode(bytes);
    if (!value) return failure(value.error().message());
    // For an optional T, this wraps the decoded value in a filled optional.
    return T(std::move(*value));
}

// The template is defined in this file, so other files can read only these types; a new type needs
// a Column specialization and a line here.
template Result<int64_t> Row::get<int64_t>(int) const;
template Result<int16_t> Row::get<int16_t>(int) const;
template Result<double> Row::get<double>(int) const;
template Result<float> Row::get<float>(int) const;
template Result<bool> Row::get<bool>(int) const;
template Result<std::string> Row::get<std::string>(int) const;
template Result<std::string_view> Row::get<std::string_view>(int) const;
template Result<std::optional<int64_t>> Row::get<std::optional<int64_t>>(int) const;
template Result<std::optional<int16_t>> Row::get<std::optional<int16_t>>(int) const;
template Result<std::optional<double>> Row::get<std::optional<double>>(int) const;
template Result<std::optional<float>> Row::get<std::optional<float>>(int) const;
template Result<std::optional<bool>> Row::get<std::optional<bool>>(int) const;
template Result<std::optional<std::string>> Row::get<std::optional<std::string>>(int) const;
template Result<std::optional<std::string_view>> Row::get<std::optional<std::string_view>>(int) const;

}  // namespace tarvel_routing::database
