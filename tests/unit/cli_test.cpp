/*
 * Checks parse_command_line, which turns an argument vector into a ParseOutcome holding one of
 * three things: a Cli with its chosen subcommand struct, a UsageError with its message text, or a
 * HelpRequest with rendered help. The vectors start with the subcommand or a top-level option.
 * Three helpers in the anonymous namespace each pull out one alternative. When a different
 * alternative comes back, they record a non-fatal failure naming the arguments and return a
 * default value so the test keeps running. The tests compare parsed structs with expected ones
 * built from defaults, match the first line of error messages, and check full or partial help
 * texts.
 */
#include "cli.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace trassel;
using testing::HasSubstr;

namespace {

using Args = std::vector<std::string>;

// Wraps each argument in brackets followed by a space, so empty strings and surrounding blanks
// stay visible in failure messages; for {"a", ""} it gives "[a] [] ".
std::string describe(const Args& args) {
    std::string text;
    for (const auto& a : args) text += "[" + a + "] ";
    return text;
}

// Parses args and returns the subcommand struct of type Command. If no Cli comes back, the failure
// shows the usage error text or the word help; if another subcommand was chosen, it says so. In
// both cases a value-initialized Command is returned, so later expectations compare against
// defaults instead of crashing.
template <typename Command>
Command parse_as(const Args& args) {
    const ParseOutcome outcome = parse_command_line(args);
    const Cli* cli = std::get_if<Cli>(&outcome);
    if (!cli) {
        ADD_FAILURE() << describe(args) << "did not parse: "
                      << (std::holds_alternative<UsageError>(outcome) ? std::get<UsageError>(outcome).text : "help");
        return {};
    }
    // subcommand is a variant of the command structs and get_if selects by type, so the template
    // argument decides which subcommand the test expects.
    const Command* command = std::get_if<Command>(&cli->subcommand);
    if (!command) ADD_FAILURE() << describe(args) << "chose another subcommand";
    return command ? *command : Command{};
}

// Returns the full text of a UsageError; a successful parse or a help request records a failure
// and yields an empty string.
std::string usage_error_text(const Args& args) {
    const ParseOutcome outcome = parse_command_line(args);
    if (const auto* error = std::get_if<UsageError>(&outcome)) return error->text;
    ADD_FAILURE() << describe(args) << "was not rejected";
    return {};
}

// Same pattern for HelpRequest: a successful parse or a usage error counts as a failure.
std::string help_text(const Args& args) {
    const ParseOutcome outcome = parse_command_line(args);
    if (const auto* help = std::get_if<HelpRequest>(&outcome)) return help->text;
    ADD_FAILURE() << describe(args) << "was not a help request";
    return {};
}

}  // namespace

// Each subcommand given alone must fill every field with its default, while optional fields stay
// empty rather than holding a value.
TEST(CommandLine, SubcommandsWithoutOptionsTakeTheirDefaults) {
    const auto fast = parse_as<Commands::CalculateFast>({"calculate-fast"});
    EXPECT_EQ(fast.graph_file, "routing_graph.bin");
    EXPECT_EQ(fast.config_dir, "config");
    EXPECT_EQ(fast.target, "master");
    EXPECT_EQ(fast.profile, "car-fast");
    EXPECT_EQ(fast.max_steps, 50000000u);
    EXPECT_FALSE(fast.allow_all_tolls);
    EXPECT_FALSE(fast.avoid_tolls.has_value());
    EXPECT_FALSE(fast.start_lat.has_value());
    EXPECT_FALSE(fast.output.has_value());

    // calculate has a numeric default for bbox_margin but no default profile, unlike
    // calculate-fast.
    const auto calculate = parse_as<Commands::Calculate>({"calculate"});
    EXPECT_EQ(calculate.bbox_margin, 0.1);
    EXPECT_FALSE(calculate.profile.has_value());
    EXPECT_FALSE(calculate.allow_tolls.has_value());

    // analyse leaves bbox_margin unset, which its help describes as analysing the entire database.
    const auto analyse = parse_as<Commands::Analyse>({"analyse"});
    EXPECT_EQ(analyse.config_dir, "config");
    EXPECT_EQ(analyse.target, "master");
    EXPECT_FALSE(analyse.bbox_margin.has_value());
}

// Each case is an argument tail after calculate-fast plus a function that applies the expected
// changes to a default-constructed struct. The comparison uses the struct's operator==, so every
// untouched field must keep its default.
TEST(CommandLine, CalculateFastValues) {
    using C = Commands::CalculateFast;
    struct Case {
        // Covers several parsing rules. Repeated --avoid-tolls values are concatenated in order,
        // and commas split them with empty pieces kept, so "AT,,CH" gives three entries and
        // "--avoid-tolls=" gives one empty string. --max-steps accepts a leading plus, zero and
        // the largest uint64_t. -t takes its value separated, attached, or after '='.
        Args args;
        // Receives a default C and sets only the fields the arguments should change.
        std::function<void(C&)> expect;
    } cases[] = {
        {{"--avoid-tolls", "AT,CH", "--avoid-tolls", "it"}, [](C& c) { c.avoid_tolls = {{"AT", "CH", "it"}}; }},
        {{"--avoid-tolls=AT,,CH"}, [](C& c) { c.avoid_tolls = {{"AT", "", "CH"}}; }},
        {{"--avoid-tolls", ",AT,"}, [](C& c) { c.avoid_tolls = {{"", "AT", ""}}; }},
        {{"--avoid-tolls="}, [](C& c) { c.avoid_tolls = {{""}}; }},
        {{"--max-steps", "+7"}, [](C& c) { c.max_steps = 7; }},
        {{"--max-steps=0"}, [](C& c) { c.max_steps = 0; }},
        {{"--max-steps", "18446744073709551615"}, [](C& c) { c.max_steps = std::numeric_limits<uint64_t>::max(); }},
        {{"--start-lon=-3.7"}, [](C& c) { c.start_lon = -3.7; }},
        {{"--start-lat", "1e2", "--end-lat", "200", "--end-lon=-.5E-1"},
         [](C& c) {
             // Exponents and a leading-dot fraction both parse: 1e2 gives 100 and -.5E-1 gives
             // -0.05. No range check applies, so a latitude of 200 is accepted.
             c.start_lat = 100.0;
             c.end_lat = 200.0;
             c.end_lon = -0.05;
         }},
        {{"--start-lat", "+5.", "--start-lon", "inf", "--end-lon=-Infinity"},
         [](C& c) {
             // A trailing dot, a leading plus, and infinity written short or long in any letter
             // case are all accepted.
             c.start_lat = 5.0;
             c.start_lon = std::numeric_limits<double>::infinity();
             c.end_lon = -std::numeric_limits<double>::infinity();
         }},
        {{"--start-lat", "1e400", "--start-lon", "1e-400"},
         [](C& c) {
             // Out-of-range exponents do not fail: 1e400 overflows to infinity and 1e-400
             // underflows to zero.
             c.start_lat = std::numeric_limits<double>::infinity();
             c.start_lon = 0.0;
         }},
        {{"-t", "local"}, [](C& c) { c.target = "local"; }},
        {{"-tlocal"}, [](C& c) { c.target = "local"; }},
        {{"-t=local"}, [](C& c) { c.target = "local"; }},
        {{"--target= Local "}, [](C& c) { c.target = " Local "; }},
        {{"--allow-all-tolls"}, [](C& c) { c.allow_all_tolls = true; }},
        {{"-g", "g.bin", "-o", "out.geojson", "--profile", "EV-default", "--config-dir", "/etc/x", "--initial-charge",
          "50", "--min-charge", "7.5", "--start-address", "Main St 1, Bern", "--end-address", "Zürich HB"},
         [](C& c) {
             // Short and long options mix freely. Values with spaces, commas or non-ASCII letters
             // pass through verbatim, and commas split only the toll lists, not addresses.
             c.graph_file = "g.bin";
             c.output = "out.geojson";
             c.profile = "EV-default";
             c.config_dir = "/etc/x";
             c.initial_charge = 50.0;
             c.min_charge = 7.5;
             c.start_address = "Main St 1, Bern";
             c.end_address = "Zürich HB";
         }},
    };
    // Each case is prefixed with the subcommand so the table can hold only options.
    for (const auto& c : cases) {
        Args args{"calculate-fast"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        C expected;
        c.expect(expected);
        // The loop has no other label, so describe(args) identifies the failing case.
        EXPECT_TRUE(parse_as<C>(args) == expected) << describe(args);
    }
}

// NaN in any letter case and with a sign parses to a NaN value. Since NaN never equals itself,
// these cases use isnan instead of the struct comparison above.
TEST(CommandLine, NanIsANumber) {
    const auto fast = parse_as<Commands::CalculateFast>({"calculate-fast", "--start-lat", "NaN", "--end-lat=-nan"});
    // ASSERT stops the test before either empty optional would be dereferenced.
    ASSERT_TRUE(fast.start_lat && fast.end_lat);
    EXPECT_TRUE(std::isnan(*fast.start_lat));
    EXPECT_TRUE(std::isnan(*fast.end_lat));
}

// Repeated --allow-tolls values are collected in order, and country codes keep the case they were
// typed in.
TEST(CommandLine, CalculateAndAnalyseValues) {
    const auto calculate = parse_as<Commands::Calculate>(
        {"calculate", "--allow-tolls", "AT", "--avoid-tolls", "ch,de", "--allow-tolls=FR", "--profile", "car-short",
         "--bbox-margin", "0.5", "-o", "r.geojson", "--allow-all-tolls"});
    Commands::Calculate expected;
    expected.allow_tolls = {{"AT", "FR"}};
    expected.avoid_tolls = {{"ch", "de"}};
    expected.profile = "car-short";
    expected.bbox_margin = 0.5;
    expected.output = "r.geojson";
    expected.allow_all_tolls = true;
    EXPECT_TRUE(calculate == expected);

    // Attached with '=', a negative bbox margin is read as a value rather than as another option.
    const auto analyse = parse_as<Commands::Analyse>({"analyse", "--bbox-margin=-0.25", "-o", "a.json", "-t", "x"});
    EXPECT_EQ(analyse.bbox_margin, -0.25);
    EXPECT_EQ(analyse.output, "a.json");
    EXPECT_EQ(analyse.target, "x");
}

TEST(CommandLine, RejectedCommandLines) {
    struct Case {
        // The cases encode several rules. A value beginning with '-' given as its own argument is
        // not taken as a value, so "--max-steps -5" reports a missing value while "--max-steps=-5"
        // reports an invalid one. Scalar options and flags may appear once, even when spelled in
        // short and long form. A flag takes no attached value. Options of other subcommands, stray
        // words, "-" and "--" are unexpected. Subcommand names are case-sensitive.
        Args args;
        const char* message;  // the first line of the error
    } cases[] = {
        {{"calculate-fast", "--max-steps=-5"},
         "error: invalid value '-5' for '--max-steps <MAX_STEPS>': not an unsigned integer"},
        {{"calculate-fast", "--max-steps", "-5"},
         "error: a value is required for '--max-steps <MAX_STEPS>' but none was supplied"},
        {{"calculate-fast", "--max-steps", "1.5"},
         "error: invalid value '1.5' for '--max-steps <MAX_STEPS>': not an unsigned integer"},
        {{"calculate-fast", "--max-steps", "18446744073709551616"},
         "error: invalid value '18446744073709551616' for '--max-steps <MAX_STEPS>': number too large for an "
         "unsigned 64-bit integer"},
        {{"calculate-fast", "--max-steps=+"}, "error: invalid value '+' for '--max-steps <MAX_STEPS>': not an unsigned integer"},
        {{"calculate-fast", "--max-steps="}, "error: invalid value '' for '--max-steps <MAX_STEPS>': not an unsigned integer"},
        {{"calculate-fast", "--max-steps", "7 "}, "error: invalid value '7 ' for '--max-steps <MAX_STEPS>': not an unsigned integer"},
        {{"calculate-fast", "--max-steps=-0"}, "error: invalid value '-0' for '--max-steps <MAX_STEPS>': not an unsigned integer"},
        {{"calculate-fast", "--start-lat", "1", "--start-lat", "2"},
         "error: the argument '--start-lat <START_LAT>' cannot be used multiple times"},
        {{"calculate-fast", "-t", "a", "--target=b"}, "error: the argument '--target <TARGET>' cannot be used multiple times"},
        {{"calculate-fast", "--allow-all-tolls", "--allow-all-tolls"},
         "error: the argument '--allow-all-tolls' cannot be used multiple times"},
        {{"calculate-fast", "--allow-all-tolls=true"},
         "error: unexpected value 'true' for '--allow-all-tolls' found; no more were expected"},
        {{"calculate-fast", "--start-lon", "-3.7"},
         "error: a value is required for '--start-lon <START_LON>' but none was supplied"},
        {{"calculate-fast", "--target"}, "error: a value is required for '--target <TARGET>' but none was supplied"},
        {{"calculate-fast", "-t", "--config-dir", "x"},
         "error: a value is required for '--target <TARGET>' but none was supplied"},
        {{"analyse", "--allow-tolls", "AT"}, "error: unexpected argument '--allow-tolls' found"},
        {{"calculate-fast", "--allow-tolls=AT"}, "error: unexpected argument '--allow-tolls=AT' found"},
        {{"calculate-fast", "--bbox-margin", "1"}, "error: unexpected argument '--bbox-margin' found"},
        {{"--version"}, "error: unexpected argument '--version' found"},
        {{"calculate-fast", "--version"}, "error: unexpected argument '--version' found"},
        {{"calculate-fast", "-x"}, "error: unexpected argument '-x' found"},
        {{"calculate-fast", "extra"}, "error: unexpected argument 'extra' found"},
        {{"calculate-fast", "-"}, "error: unexpected argument '-' found"},
        {{"calculate-fast", "--"}, "error: unexpected argument '--' found"},
        {{"bogus"}, "error: unrecognized subcommand 'bogus'"},
        {{"Calculate"}, "error: unrecognized subcommand 'Calculate'"},
        {{"help", "bogus"}, "error: unrecognized subcommand 'bogus'"},
        {{"help", "calculate", "extra"}, "error: unexpected argument 'extra' found"},
        {{"calculate-fast", "--config-dir", "a\xff"}, "error: invalid UTF-8 was detected in argument 'a\xEF\xBF\xBD'"},
    };
    // Cutting at the first newline works for single-line text too, since find then returns npos
    // and substr(0, npos) keeps the whole string.
    for (const auto& c : cases) {
        const std::string text = usage_error_text(c.args);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.message) << describe(c.args);
    }
}

// Every string here must be rejected as a float. They include missing digits, hex, blanks inside
// or around the number, separators, suffixes, nan with a payload, a truncated infinity and a
// non-ASCII digit.
TEST(CommandLine, FloatsFollowPlainDecimalSyntax) {
    for (const char* bad : {"", ".", "1.2.3", "1e", "e5", "1e+", "0x10", " 1", "1 ", "1_0", "nan(1)", "infinit",
                            "1,5", "++1", "1f", "٣"}) {
        // The '=' form lets the empty string and values starting with a blank reach the float
        // parser as the value.
        const std::string text = usage_error_text({"calculate-fast", "--start-lat=" + std::string(bad)});
        EXPECT_THAT(text, HasSubstr("for '--start-lat <START_LAT>': not a decimal number")) << bad;
    }
}

// Full error texts have five parts: the message, a blank line, the usage line of the command where
// parsing stopped, another blank line, and a pointer to --help.
TEST(CommandLine, UsageErrorsEndWithTheUsageOfWhereTheyHappened) {
    EXPECT_EQ(usage_error_text({"--version"}),
              "error: unexpected argument '--version' found\n\n"
              "Usage: trassel <COMMAND>\n\n"
              "For more information, try '--help'.\n");
    // The usage line names analyse because the error arose inside that subcommand.
    EXPECT_EQ(usage_error_text({"analyse", "--bbox-margin", "x"}),
              "error: invalid value 'x' for '--bbox-margin <BBOX_MARGIN>': not a decimal number\n\n"
              "Usage: trassel analyse [OPTIONS]\n\n"
              "For more information, try '--help'.\n");
    // A negative number given as its own argument gets a hint how to write it.
    EXPECT_EQ(usage_error_text({"calculate-fast", "--start-lon", "-3.7"}),
              "error: a value is required for '--start-lon <START_LON>' but none was supplied\n\n"
              "  tip: to pass a value that begins with '-', attach it with '=': '--start-lon=-3.7'\n\n"
              "Usage: trassel calculate-fast [OPTIONS]\n\n"
              "For more information, try '--help'.\n");
    // No tip is given when the argument following the option is another option name, as here.
    EXPECT_THAT(usage_error_text({"calculate-fast", "-t", "--config-dir", "x"}), testing::Not(HasSubstr("tip")));
}

// Top-level help lists the subcommands with descriptions aligned in one column and offers only
// -h/--help as an option.
TEST(CommandLine, TopLevelHelp) {
    const std::string expected =
        "Calculate routes using Postgres Master DB\n"
        "\n"
        "Usage: trassel <COMMAND>\n"
        "\n"
        "Commands:\n"
        "  calculate       Calculate route from config file\n"
        "  calculate-fast  Calculate route using the binary graph file (fast; database only for address search and EV "
        "charging stations)\n"
        "  analyse         Analyze the routing graph to diagnose connectivity issues\n"
        "  help            Print this message or the help of the given subcommand(s)\n"
        "\n"
        "Options:\n"
        "  -h, --help  Print help\n";
    // The help subcommand, -h and --help all give the same text, and -h still wins when an unknown
    // subcommand follows it.
    for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"help"}, Args{"-h", "bogus"}})
        EXPECT_EQ(help_text(args), expected) << describe(args);
    // Without any argument the same help is the usage error.
    EXPECT_EQ(usage_error_text({}), expected);
}

// Subcommand help consists of the description, the usage line, then the options with defaults in
// brackets. Options without a long form of value show no placeholder.
TEST(CommandLine, SubcommandHelp) {
    EXPECT_EQ(help_text({"help", "analyse"}),
              "Analyze the routing graph to diagnose connectivity issues\n"
              "\n"
              "Usage: trassel analyse [OPTIONS]\n"
              "\n"
              "Options:\n"
              "      --config-dir <CONFIG_DIR>    Path to shared config directory [default: config]\n"
              "  -t, --target <TARGET>            Target database: master or local [default: master]\n"
              "      --bbox-margin <BBOX_MARGIN>  Use bounding box around route (degrees) to limit data loading. If "
              "not specified, analyzes entire database\n"
              "  -o, --output <OUTPUT>            Optional output file path for detailed results (JSON format)\n"
              "  -h, --help                       Print help\n");

    // The text from "help calculate-fast" is the reference that the option forms below must
    // reproduce exactly.
    const std::string fast = help_text({"help", "calculate-fast"});
    // The unknown --bogus after -h does not turn the request into an error, and an earlier valid
    // option is allowed.
    for (const Args& args : {Args{"calculate-fast", "--help"}, Args{"calculate-fast", "-h"},
                             Args{"calculate-fast", "--max-steps", "5", "-h", "--bogus"}})
        EXPECT_EQ(help_text(args), fast) << describe(args);
    EXPECT_THAT(fast, HasSubstr("Usage: trassel calculate-fast [OPTIONS]\n"));
    // The regexes allow any run of padding spaces, since the column width depends on the longest
    // option. Brackets and parentheses are escaped because they are regex syntax.
    EXPECT_THAT(fast, testing::ContainsRegex("\n  -g, --graph-file <GRAPH_FILE> +Path to the binary graph file "
                                             "\\[default: routing_graph.bin\\]\n"));
    EXPECT_THAT(fast, testing::ContainsRegex("\n      --max-steps <MAX_STEPS> +Maximum search steps \\(default: 50 "
                                             "million\\) \\[default: 50000000\\]\n"));
    EXPECT_THAT(fast, testing::ContainsRegex("\n      --allow-all-tolls +Allow tolls everywhere\n"));
    EXPECT_THAT(fast, testing::ContainsRegex("\n      --avoid-tolls <AVOID_TOLLS> +Countries where tolls should be "
                                             "avoided \\(comma-separated ISO codes\\)\n"));
    EXPECT_THAT(fast, testing::ContainsRegex("--profile <PROFILE> +Routing profile: car-fast, car-short, "
                                             "ev-default, ev-efficient \\[default: car-fast\\]\n"));
    // Its EV profiles read the charging stations from the database.
    EXPECT_THAT(fast, testing::ContainsRegex("\n  -t, --target <TARGET> +Target database \\(only used for address "
                                             "search and EV charging stations\\) \\[default: master\\]\n"));

    // Help may also be requested as an option after the calculate subcommand.
    const std::string calculate = help_text({"calculate", "--help"});
    EXPECT_THAT(calculate, testing::ContainsRegex("--bbox-margin <BBOX_MARGIN> +Use bounding box around route "
                                                  "\\(degrees\\) to limit data loading \\[default: 0.1\\]\n"));
    // calculate plans EV routes too.
    EXPECT_THAT(calculate, testing::ContainsRegex("--profile <PROFILE> +Routing profile: car-fast, car-short, "
                                                  "ev-default, ev-efficient\n"));
    // Options in their table order.
    const auto config_at = calculate.find("--config-dir");
    // Comparing find positions shows that --config-dir comes before --allow-tolls, which comes
    // before --output in the rendered help.
    const auto allow_at = calculate.find("--allow-tolls");
    const auto output_at = calculate.find("--output");
    EXPECT_LT(config_at, allow_at);
    EXPECT_LT(allow_at, output_at);

    // "help help" starts with the help subcommand's own description.
    EXPECT_THAT(help_text({"help", "help"}), testing::StartsWith("Print this message or the help of the given subcommand(s)\n"));
}
