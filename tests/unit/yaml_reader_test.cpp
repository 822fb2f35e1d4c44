#include "tarvel_routing/support/yaml_reader.hpp"
#include "tarvel_routing/support/format.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <limits>

namespace yaml = tarvel_routing::yaml;
using tarvel_routing::Result;

// Small records to drive the reader with; the configuration records have their own tests.
namespace sample {

// x is required, so a mapping without it fails with "missing field `x`". label stays empty when
// its key is absent or null.
struct Inner {
    double x = 0.0;
    std::optional<std::string> label;
};

// Only port and inner are required. Every other member keeps its initializer when its key is
// missing, so name stays "default".
struct Outer {
    uint16_t port = 0;
    Inner inner;
    std::string name = "default";
    std::vector<std::string> tags;
    std::map<std::string, bool> flags;
    std::optional<Inner> extra;
};

// The name passed to read_record appears in messages as "expected struct Inner". Each field
// binding writes straight into r.
Result<void> read_value(const yaml::Value& v, Inner& r) {
    return yaml::read_record(v, "struct Inner", {yaml::required_field("x", r.x), yaml::field("label", r.label)});
}

// Keys not bound here are skipped rather than refused, as
// ReadsFieldsWithDefaultsAndSkipsUnknownKeys shows.
Result<void> read_value(const yaml::Value& v, Outer& r) {
    return yaml::read_record(v, "struct Outer",
                             {
                                 yaml::required_field("port", r.port),
                                 yaml::required_field("inner", r.inner),
                                 yaml::field("name", r.name),
                                 yaml::field("tags", r.tags),
                                 yaml::field("flags", r.flags),
                                 yaml::field("extra", r.extra),
                             });
}

}  // namespace sample

namespace {

using Flags = std::map<std::string, bool>;
using Texts = std::vector<std::string>;

// The error message of reading `text` as T, or "ok".
template <typename T>
std::string error_of(std::string_view text) {
    // Returning the whole message lets the tests check the path, the wording and the position in
    // one comparison.
    const auto result = yaml::read_document<T>(text);
    return result ? "ok" : result.error().message();
}

template <typename T>
T value_of(std::string_view text) {
    // On failure the message is recorded as a test failure and a default T is returned, so the
    // test goes on to its remaining checks; T must therefore be default-constructible.
    auto result = yaml::read_document<T>(text);
    EXPECT_TRUE(result.has_value()) << text << ": " << result.error().message();
    return result ? *result : T{};
}

// For depth 3 this gives "[[[]]]": depth nested empty flow sequences.
std::string nested_sequences(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// Reading follows the YAML 1.2 core forms. Examples: a leading + is allowed, as are ".5" and "1.",
// hex and octal with 0x and 0o prefixes, and leading zeros in a decimal float ("047.5" gives
// 47.5). "1e-400" underflows to 0. A 20-digit integer too big for 64 bits still reads as the
// double 1e20. Only the three listed spellings of .inf and .nan count.
TEST(YamlScalars, Floats) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double want;
    } cases[] = {
        {"47", 47.0},          {"-3.25", -3.25},     {"+2.5e3", 2500.0},   {".5", 0.5},          {"1.", 1.0},
        {"1E+2", 100.0},       {"047.5", 47.5},      {"0x10", 16.0},       {"-0o10", -8.0},      {"1e-400", 0.0},
        {".inf", inf},         {".Inf", inf},        {".INF", inf},        {"-.inf", -inf},      {"-.Inf", -inf},
        {"-.INF", -inf},       {"99999999999999999999", 1e20},
    };
    for (const auto& c : cases) EXPECT_EQ(value_of<double>(c.text), c.want) << c.text;
    for (const char* nan : {".nan", ".NaN", ".NAN"}) EXPECT_TRUE(std::isnan(value_of<double>(nan))) << nan;
}

TEST(YamlScalars, FloatsNarrowToNearestF32) {
    EXPECT_EQ(value_of<float>("0.1"), 0.1f);
    EXPECT_EQ(value_of<float>("16777217"), 16777216.0f);
    EXPECT_EQ(value_of<float>("3.4028235e38"), std::numeric_limits<float>::max());
    // Just below halfway to the next power of two still rounds to the largest float.
    EXPECT_EQ(value_of<float>("3.40282356e38"), std::numeric_limits<float>::max());
    EXPECT_EQ(value_of<float>("3.4028236e38"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(value_of<float>("-1e39"), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(value_of<float>(".nan")));
}

// 5432 is written in decimal, hex, octal and binary, each with and without a leading +. Hex digits
// may be in either case ("0xFFffFFff"), but the prefix must be lowercase: "0X10" is refused.
TEST(YamlScalars, UnsignedIntegers) {
    for (const char* text : {"5432", "0x1538", "0o12470", "0b1010100111000", "+5432", "+0x1538"})
        EXPECT_EQ(value_of<uint16_t>(text), 5432) << text;
    EXPECT_EQ(value_of<uint16_t>("0"), 0);
    EXPECT_EQ(value_of<uint16_t>("65535"), 65535);
    EXPECT_EQ(value_of<uint32_t>("4294967295"), 4294967295u);
    EXPECT_EQ(value_of<uint32_t>("0xFFffFFff"), 4294967295u);
}

// Only these three spellings of each value are booleans: "yes" and "tRUE" are refused.
TEST(YamlScalars, Booleans) {
    for (const char* text : {"true", "True", "TRUE"}) EXPECT_TRUE(value_of<bool>(text)) << text;
    for (const char* text : {"false", "False", "FALSE"}) EXPECT_FALSE(value_of<bool>(text)) << text;
}

// A string target takes any scalar's text as written, even one that would read as null, a number
// or a boolean. Quotes and escapes are resolved, '' becomes a single quote, and a literal block
// keeps its final newline.
TEST(YamlScalars, TextTakesAnyScalarAsWritten) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"10.0.0.7", "10.0.0.7"}, {"5", "5"}, {"~", "~"},           {"null", "null"},     {"", ""},
        {"'it''s'", "it's"},      {"\"a\\tb\"", "a\tb"}, {"|\n  block\n", "block\n"}, {"true", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_of<std::string>(c.text), c.want) << c.text;
}

// The unquoted empty value, ~, null, Null and NULL mean absent. Quoting '~' or using another
// casing ("nULL") gives the text itself.
TEST(YamlScalars, OptionalsAreAbsentOnlyForUnquotedNull) {
    for (const char* text : {"", "~", "null", "Null", "NULL"})
        EXPECT_FALSE(value_of<std::optional<std::string>>(text).has_value()) << text;
    EXPECT_EQ(value_of<std::optional<std::string>>("'~'"), "~");
    EXPECT_EQ(value_of<std::optional<std::string>>("nULL"), "nULL");
    EXPECT_EQ(value_of<std::optional<float>>("1.5"), 1.5f);
}

// A message names what the node was taken for (string, boolean, unit value for null, integer,
// floating point, sequence, map) and what the target expected. Quoted digits stay a string, and
// "1e400" is a string because it fits no double. A leading zero makes "05432" a string for an
// integer target even though "047.5" reads as a float. Whole floats such as 5.0 never read as
// integers; 1e3 is shown as `1000.0`. An integer is shown in decimal, so "-0x10" appears as `-16`.
TEST(YamlScalars, InvalidTypeNamesFoundAndExpectedKind) {
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {error_of<double>("\"47\""), "invalid type: string \"47\", expected f64"},
        {error_of<double>("1e400"), "invalid type: string \"1e400\", expected f64"},
        {error_of<double>("+.inf"), "invalid type: string \"+.inf\", expected f64"},
        {error_of<double>(".Nan"), "invalid type: string \".Nan\", expected f64"},
        {error_of<double>("1_000"), "invalid type: string \"1_000\", expected f64"},
        {error_of<double>("true"), "invalid type: boolean `true`, expected f64"},
        {error_of<double>("~"), "invalid type: unit value, expected f64"},
        {error_of<float>(""), "invalid type: unit value, expected f32"},
        {error_of<float>("[1]"), "invalid type: sequence, expected f32"},
        {error_of<float>("{a: 1}"), "invalid type: map, expected f32"},
        {error_of<uint16_t>("05432"), "invalid type: string \"05432\", expected u16"},
        {error_of<uint16_t>("'5432'"), "invalid type: string \"5432\", expected u16"},
        {error_of<uint16_t>("++5"), "invalid type: string \"++5\", expected u16"},
        {error_of<uint16_t>("0X10"), "invalid type: string \"0X10\", expected u16"},
        {error_of<uint16_t>("5.0"), "invalid type: floating point `5.0`, expected u16"},
        {error_of<uint16_t>("1e3"), "invalid type: floating point `1000.0`, expected u16"},
        {error_of<uint16_t>("-.inf"), "invalid type: floating point `-inf`, expected u16"},
        {error_of<uint16_t>(".nan"), "invalid type: floating point `NaN`, expected u16"},
        {error_of<uint32_t>("2.5"), "invalid type: floating point `2.5`, expected u32"},
        {error_of<bool>("yes"), "invalid type: string \"yes\", expected a boolean"},
        {error_of<bool>("tRUE"), "invalid type: string \"tRUE\", expected a boolean"},
        {error_of<bool>("'true'"), "invalid type: string \"true\", expected a boolean"},
        {error_of<bool>("1"), "invalid type: integer `1`, expected a boolean"},
        {error_of<bool>("-0x10"), "invalid type: integer `-16`, expected a boolean"},
        {error_of<bool>("False"), "ok"},
        {error_of<std::string>("[a]"), "invalid type: sequence, expected a string"},
        {error_of<std::string>("{a: b}"), "invalid type: map, expected a string"},
        {error_of<std::optional<float>>("x"), "invalid type: string \"x\", expected f32"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// These texts are integers, so the kind matches and the failure is the range: 65536 is one past
// the u16 maximum, and -1 is below zero. An integer beyond 64 bits is quoted exactly as written,
// prefix included, rather than as a converted number.
TEST(YamlScalars, UnsignedAboveLimitIsInvalidValue) {
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {error_of<uint16_t>("70000"), "invalid value: integer `70000`, expected u16"},
        {error_of<uint16_t>("65536"), "invalid value: integer `65536`, expected u16"},
        {error_of<uint16_t>("0x10000"), "invalid value: integer `65536`, expected u16"},
        {error_of<uint16_t>("-1"), "invalid value: integer `-1`, expected u16"},
        {error_of<uint16_t>("99999999999999999999"), "invalid value: integer `99999999999999999999`, expected u16"},
        {error_of<uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {error_of<uint32_t>("0xfffffffffffffffffff"), "invalid value: integer `0xfffffffffffffffffff`, expected u32"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(YamlScalars, FoundTextIsEscaped) {
    EXPECT_EQ(error_of<double>(R"("q\"b\\s\n\t\r\0\x01\x7fé\u0085")"),
              R"(invalid type: string "q\"b\\s\n\t\r\0\u{1}\u{7f}é\u{85}", expected f64)");
}

TEST(YamlCollections, SequencesAndMaps) {
    EXPECT_EQ(value_of<Texts>("[a, 2, ~, '']"), (std::vector<std::string>{"a", "2", "~", ""}));
    EXPECT_TRUE(value_of<Texts>("").empty());
    EXPECT_EQ(error_of<Texts>("a"), "invalid type: string \"a\", expected a sequence");
    EXPECT_EQ(error_of<Texts>("~"), "invalid type: unit value, expected a sequence");
    EXPECT_EQ(error_of<Texts>("- a\n- [b]\n"),
              "[1]: invalid type: sequence, expected a string at line 2 column 3");

    // A repeated key takes its later value.
    EXPECT_EQ(value_of<Flags>("{DE: true, AT: false, DE: false}"),
              (Flags{{"AT", false}, {"DE", false}}));
    // Map keys are read as text from any scalar, so 5 and ~ become the keys "5" and "~".
    EXPECT_EQ(value_of<Flags>("{5: true, ~: false}"),
              (Flags{{"5", true}, {"~", false}}));
    EXPECT_TRUE(value_of<Flags>("").empty());
    EXPECT_EQ(error_of<Flags>("[]"), "invalid type: sequence, expected a map");
    EXPECT_EQ(error_of<Flags>("DE: yes"),
              "DE: invalid type: string \"yes\", expected a boolean at line 1 column 5");
    // A sequence used as a map key fails with no path, since there is no key text yet to name it
    // by.
    EXPECT_EQ(error_of<Flags>("a: true\n[b]: true"),
              "invalid type: sequence, expected a string at line 2 column 1");
}

// Unknown keys are skipped, even when repeated and even with nested content. Keys are
// case-sensitive, so "Port" is just another unknown key, not a duplicate of port. port reads 0x10
// as 16, and every member the text leaves out keeps its default.
TEST(YamlRecords, ReadsFieldsWithDefaultsAndSkipsUnknownKeys) {
    const auto r = value_of<sample::Outer>(
        "port: 0x10\n"
        "unknown: [1, {a: b}]\n"
        "unknown: again\n"
        "Port: 99\n"
        "inner: {x: 2, label: here}\n"
        "tags: [a, 2]\n");
    EXPECT_EQ(r.port, 16);
    EXPECT_EQ(r.inner.x, 2.0);
    EXPECT_EQ(r.inner.label, "here");
    EXPECT_EQ(r.name, "default");
    EXPECT_EQ(r.tags, (std::vector<std::string>{"a", "2"}));
    EXPECT_TRUE(r.flags.empty());
    EXPECT_FALSE(r.extra.has_value());
}

TEST(YamlRecords, ErrorsCarryPathAndPosition) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        // Value errors point at the value.
        {"port: 1\ninner: {x: \"1\"}", "inner.x: invalid type: string \"1\", expected f64 at line 2 column 12"},
        {"port: 1\ninner:\n  x: 1\ntags: [a, b, [c]]", "tags[2]: invalid type: sequence, expected a string at line 4 column 14"},
        {"port: 1\ninner: {x: 1}\nflags:\n  a: yes", "flags.a: invalid type: string \"yes\", expected a boolean at line 4 column 6"},
        {"port: 70000", "port: invalid value: integer `70000`, expected u16 at line 1 column 7"},
        {"port: 1\ninner: ~", "inner: invalid type: unit value, expected struct Inner at line 2 column 8"},
        {"port: 1\ninner: ''", "inner: invalid type: string \"\", expected struct Inner at line 2 column 8"},
        {"port: 1\ninner: [x]", "inner: invalid type: sequence, expected struct Inner at line 2 column 8"},
        // The root record: no path, and no position at line 1 column 1.
        {"5", "invalid type: integer `5`, expected struct Outer"},
        {"- a", "invalid type: sequence, expected struct Outer"},
        {"~", "invalid type: unit value, expected struct Outer"},
        {"\n\n  7", "invalid type: integer `7`, expected struct Outer at line 3 column 3"},
        // Missing and duplicate keys point at the mapping, or at the empty value standing for it.
        {"inner: {x: 1}", "missing field `port`"},
        {"# comment\ninner: {x: 1}", "missing field `port` at line 2 column 1"},
        {"port: 1\ninner:\n", "inner: missing field `x` at line 2 column 7"},
        {"port: 1\ninner:\n  label: a\n", "inner: missing field `x` at line 3 column 3"},
        {"port: 1\nextra: {}\ninner: {x: 1}", "extra: missing field `x` at line 2 column 8"},
        {"port: 1\nport: 2", "duplicate field `port`"},
        {"port: 1\ninner:\n  x: 1\n  x: 2", "inner: duplicate field `x` at line 3 column 3"},
        {"extra:\nextra: {x: 1}\nport: 1", "duplicate field `extra`"},
        // Duplicates and type errors inside a mapping come before its missing keys.
        {"inner: {x: 1, x: 2}", "inner: duplicate field `x` at line 1 column 8"},
        {"inner: {label: [a]}", "inner.label: invalid type: sequence, expected a string at line 1 column 16"},
        // Keys must be scalars.
        {"[a]: 1", "invalid type: sequence, expected field identifier"},
        {"port: 1\ninner: {? {a: 1} : 2}", "inner: invalid type: map, expected field identifier at line 2 column 11"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<sample::Outer>(c.text), c.want) << c.text;
}

TEST(YamlRecords, OptionalRecordIsAbsentOnlyForNull) {
    // An empty value and ~ both leave the optional record absent; an empty mapping ({}) instead is
    // read as a record and fails on its required x.
    EXPECT_FALSE(value_of<sample::Outer>("port: 1\ninner: {x: 1}\nextra:\n").extra.has_value());
    EXPECT_FALSE(value_of<sample::Outer>("port: 1\ninner: {x: 1}\nextra: ~\n").extra.has_value());
    EXPECT_EQ(value_of<sample::Outer>("port: 1\ninner: {x: 1}\nextra: {x: 3}\n").extra->x, 3.0);
}

TEST(YamlDocuments, EmptyDocumentIsAnEmptyValue) {
    // Blank text, a comment alone, or a bare document start all read as the empty value: an empty
    // map or sequence, or "" for a string. A record read from it fails on its first required
    // field, with no position.
    for (const char* text : {"", "   \n\n", "# only a comment\n", "---\n", "--- # c\n"}) {
        EXPECT_TRUE(value_of<Flags>(text).empty()) << text;
        EXPECT_TRUE(value_of<Texts>(text).empty()) << text;
        EXPECT_EQ(value_of<std::string>(text), "") << text;
    }
    EXPECT_EQ(error_of<sample::Outer>(""), "missing field `port`");
    EXPECT_EQ(error_of<sample::Outer>("# c\n"), "missing field `port`");
}

TEST(YamlDocuments, OnlyOneDocument) {
    // A second document is refused, even an empty one after an explicit "..." end. The first
    // document is read before this check, so its own error comes first, and "..." with nothing
    // after it is fine.
    const std::string second = "deserializing from YAML containing more than one document is not supported";
    EXPECT_EQ(error_of<sample::Outer>("port: 1\ninner: {x: 1}\n---\nport: 2\ninner: {x: 1}\n"), second);
    EXPECT_EQ(error_of<sample::Outer>("port: 1\ninner: {x: 1}\n...\n---\n"), second);
    EXPECT_EQ(error_of<std::string>("a\n--- b\n"), second);
    // The first document is read first; its own error wins.
    EXPECT_EQ(error_of<sample::Outer>("inner: {x: 1}\n---\nport: 2\n"), "missing field `port`");
    EXPECT_EQ(error_of<sample::Outer>("port: 1\ninner: {x: 1}\n...\n"), "ok");
}

// Syntax errors come from the parser with its wording and position, sometimes with the construct
// it was inside. Reading goes in document order: a record problem found before the parser fails is
// reported instead of the syntax error, while problems that would only show up after the failure,
// such as a missing port, give way to it.
TEST(YamlDocuments, SyntaxErrorsAndDocumentOrder) {
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"port: 1\ninner: {x: 1}\n]",
         "did not find expected key at line 3 column 1, while parsing a block mapping at line 1 column 1"},
        {"a: b: c", "mapping values are not allowed in this context at line 1 column 5"},
        {"name: 'abc", "found unexpected end of stream at line 1 column 11, while scanning a quoted scalar at line 1 column 7"},
        // A record problem before the failure is reported instead of it.
        {"port: x\ninner: [\n", "port: invalid type: string \"x\", expected u16 at line 1 column 7"},
        {"port: 1\ninner: [\n", "inner: invalid type: sequence, expected struct Inner at line 2 column 8"},
        // The failure wins over problems that would only be known after it.
        {"inner: {x: 1}\ntags: [a\n", "did not find expected ',' or ']' at line 3 column 1, while parsing a flow sequence at line 2 column 7"},
        {"port: 1\ninner: {x: 1}\nskipped: [a\n", "did not find expected ',' or ']' at line 4 column 1, while parsing a flow sequence at line 3 column 10"},
        {"port: 1\ninner: {x: 1}\n...\n]", "did not find expected <document start> at line 4 column 1"},
        {"port: 1\ninner: {x: 1}\nname: \"\\q\"", "found unknown escape character at line 3 column 8, while parsing a quoted scalar at line 3 column 7"},
        {"port: 1\nname: a\x01", "control characters are not allowed at line 2 column 8"},
        {"\xff", "invalid leading UTF-8 octet at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<sample::Outer>(c.text), c.want) << c.text;
}

TEST(YamlDocuments, NestingIsLimitedTo128Levels) {
    // The root mapping is the first level.
    EXPECT_EQ(error_of<sample::Outer>("port: 1\ninner: {x: 1}\ndeep: " + nested_sequences(127)), "ok");
    std::string path = "deep";
    for (int i = 0; i < 127; ++i) path += "[0]";
    EXPECT_EQ(error_of<sample::Outer>("port: 1\ninner: {x: 1}\ndeep: " + nested_sequences(128)),
              path + ": recursion limit exceeded at line 3 column 134");
    // 100000 unclosed brackets give the same error, because the depth limit is reached before the
    // missing ']' is.
    EXPECT_EQ(error_of<sample::Outer>("port: 1\ninner: {x: 1}\ndeep: " + std::string(100000, '[')),
              path + ": recursion limit exceeded at line 3 column 134");
    // Still in document order.
    EXPECT_EQ(error_of<sample::Outer>("port: x\ndeep: " + nested_sequences(200)),
              "port: invalid type: string \"x\", expected u16 at line 1 column 7");
}

TEST(YamlDocuments, AliasesReadAsTheAnchoredValue) {
    // Anchors may sit under keys that reading skips (defaults, p), and an alias reads as the
    // anchored node converted to the target type, so *p serves as a u16 and *l as a string.
    const auto r = value_of<sample::Outer>("defaults: &d {x: 2, label: &l shared}\np: &p 7\nport: *p\ninner: *d\nname: *l\n");
    EXPECT_EQ(r.port, 7);
    EXPECT_EQ(r.inner.x, 2.0);
    EXPECT_EQ(r.name, "shared");
    EXPECT_EQ(error_of<sample::Outer>("port: *nope"), "port: unknown anchor at line 1 column 7");
    // A node cannot refer to itself.
    EXPECT_EQ(error_of<sample::Outer>("port: 1\ninner: &a {x: 1, label: *a}"),
              "inner.label: unknown anchor at line 2 column 25");
    EXPECT_EQ(error_of<sample::Outer>("a: &a {x: \"1\"}\nport: 1\ninner: *a"),
              "inner.x: invalid type: string \"1\", expected f64 at line 1 column 11");
}

namespace {

// Peak resident memory of this process so far, in bytes.
uint64_t peak_memory_bytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is counted in kilobytes on Linux, hence the factor of 1024; it only ever grows, so
    // the later reading is compared with an earlier one.
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

// A `tags` list whose first element anchors `anchored` and whose further `aliases` elements repeat it.
std::string aliased_tags(std::string_view anchored, int aliases) {
    std::string text = "port: 1\ninner: {x: 1}\ntags:\n  - &big " + std::string(anchored) + "\n";
    for (int i = 0; i < aliases; ++i) text += "  - *big\n";
    return text;
}

// Nine levels of ten aliases each under `key`: a small file whose expansion holds 10^10 scalars.
std::string alias_bomb(std::string_view key) {
    // a0 holds 10 scalars and each level holds ten aliases of the one below, so a level k expands
    // to 10^(k+1) scalars.
    std::string text = "port: 1\ninner: {x: 1}\na0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level <= 9; ++level) {
        const std::string alias = tarvel_routing::format("*a{}", level - 1);
        text += tarvel_routing::format("a{}: &a{} [{}", level, level, alias);
        for (int i = 1; i < 10; ++i) text += tarvel_routing::format(", {}", alias);
        text += "]\n";
    }
    return text + tarvel_routing::format("{}: [*a9, *a9]\n", key);
}

}  // namespace

// The expansion limit scales with the document's size, so it cuts short both a large text replayed
// many times and a small file that multiplies aliases.
TEST(YamlDocuments, AliasExpansionIsBoundedByTheDocumentSize) {
    // Modest reuse reads as before.
    const auto few = value_of<sample::Outer>(aliased_tags("plug", 40));
    EXPECT_EQ(few.tags, Texts(41, "plug"));

    struct Case {
        std::string text;
        std::string want;
    } cases[] = {
        // Sixteen times a 1 MB document is all that aliases may replay.
        {aliased_tags(std::string(1 << 20, 'x'), 4000), "tags[17]: alias expansion limit exceeded at line 21 column 5"},
        // Counted where the aliases stand, also under keys that reading skips.
        {alias_bomb("skipped"), "a5[3]: alias expansion limit exceeded at line 8 column 25"},
        // A record-level problem earlier in the document is still reported first.
        {"port: x\n" + aliased_tags(std::string(1 << 20, 'x'), 4000).substr(8),
         "port: invalid type: string \"x\", expected u16 at line 1 column 7"},
    };
    // Peak memory is sampled before and after the three reads. A rise of under 256 MB shows the
    // expansions stopped early rather than being built and then refused.
    const uint64_t peak_before = peak_memory_bytes();
    for (const auto& c : cases) EXPECT_EQ(error_of<sample::Outer>(c.text), c.want);
    // Unbounded, the first case alone would copy 4 GB.
    EXPECT_LT(peak_memory_bytes(), peak_before + (uint64_t{256} << 20));
}

TEST(YamlScalars, LongFoundTextIsCut) {
    // 255 'a' bytes, the two bytes of é and 1000 'b' bytes make 1257 bytes. Cutting at 256 would
    // split é, so the quoted text stops at 255 bytes. Exactly 256 bytes fit and are not cut.
    const std::string long_text = std::string(255, 'a') + "é" + std::string(1000, 'b');
    const std::string exact(256, 'c');
    // Integers beyond 64 bits are quoted as written: the sign counts, and so does a base prefix.
    const std::string long_number = "-" + std::string(299, '9');
    // 402 bytes, including the 0x prefix.
    const std::string long_hex = "0x" + std::string(400, 'f');
    const std::string exact_number(256, '9');
    const struct {
        std::string got;
        std::string want;
    } cases[] = {
        {error_of<double>('"' + long_text + '"'),
         "invalid type: string \"" + std::string(255, 'a') + "\" (cut at 255 of 1257 bytes), expected f64"},
        {error_of<double>('"' + exact + '"'), "invalid type: string \"" + exact + "\", expected f64"},
        {error_of<uint16_t>(long_number),
         "invalid value: integer `" + long_number.substr(0, 256) + "` (cut at 256 of 300 bytes), expected u16"},
        {error_of<uint32_t>(long_hex),
         "invalid value: integer `" + long_hex.substr(0, 256) + "` (cut at 256 of 402 bytes), expected u32"},
        {error_of<bool>(long_number),
         "invalid type: integer `" + long_number.substr(0, 256) + "` (cut at 256 of 300 bytes), expected a boolean"},
        {error_of<uint16_t>(exact_number), "invalid value: integer `" + exact_number + "`, expected u16"},
        {error_of<sample::Outer>("port: " + long_number + "\n"),
         "port: invalid value: integer `" + long_number.substr(0, 256) +
             "` (cut at 256 of 300 bytes), expected u16 at line 1 column 7"},
    };
    // The same cut applies to strings and integers, and to integers reported as invalid type or
    // invalid value. It still applies when the text is reached as a record field, with the path
    // and position added around it.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
