/*
 * Parses the trassel command line against a table of three subcommands and builds their help and
 * error texts from the same table. Each subcommand is a CommandSpec of options bound to member
 * pointers of its command struct. The member's type decides whether an option is a flag, takes
 * text or a number, or collects a comma list across repeats. parse_command_line validates UTF-8
 * and dispatches to the help command or to the matching spec. parse_command walks the arguments,
 * matches long and short forms, rejects repeats, reads attached or following values and stores
 * them through the member pointer.
 */
#include "cli.hpp"

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <string_view>

#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/utf8.hpp"

namespace trassel {

using tarvel_routing::format;

namespace {

constexpr std::string_view kProgram = "trassel";
constexpr std::string_view kAbout = "Calculate routes using Postgres Master DB";
constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";
constexpr std::string_view kHelpOptionText = "Print help";

// The member an option fills; its type decides how the value is read.
template <typename Cmd>
using Member = std::variant<std::string Cmd::*, std::optional<std::string> Cmd::*, double Cmd::*,
                            std::optional<double> Cmd::*, uint64_t Cmd::*, bool Cmd::*,
                            std::optional<std::vector<std::string>> Cmd::*>;

// One option row; the help rows and the option lookup both follow the order of these rows within a
// spec.
template <typename Cmd>
struct OptionSpec {
    std::string_view id;  // member name; the long form and value name derive from it
    char short_name;      // 0: none
    // The variant alternative chosen here decides how store_value parses the text and whether the
    // option is a flag or repeatable.
    Member<Cmd> member;
    std::string_view help;
};

template <typename Cmd>
struct CommandSpec {
    std::string_view name;
    std::string_view about;
    std::vector<OptionSpec<Cmd>> options;
};

// ---- the grammar -------------------------------------------------------------------------------

const CommandSpec<Commands::Calculate>& calculate_spec() {
    using C = Commands::Calculate;
    // Built once on the first call and kept for the program's lifetime; the row order is both the
    // help order and the search order of find_option.
    static const CommandSpec<C> spec{
        "calculate",
        "Calculate route from config file",
        {
            {"config_dir", 0, &C::config_dir, "Path to shared config directory"},
            {"target", 't', &C::target, "Target database: master or local"},
            {"start_lat", 0, &C::start_lat, "Override start latitude"},
            {"start_lon", 0, &C::start_lon, "Override start longitude"},
            {"end_lat", 0, &C::end_lat, "Override end latitude"},
            {"end_lon", 0, &C::end_lon, "Override end longitude"},
            {"start_address", 0, &C::start_address,
             "Override start point with an address / POI / station search (resolved via `addresses` view)"},
            {"end_address", 0, &C::end_address,
             "Override end point with an address / POI / station search (resolved via `addresses` view)"},
            {"bbox_margin", 0, &C::bbox_margin, "Use bounding box around route (degrees) to limit data loading"},
            {"profile", 0, &C::profile, "Routing profile: car-fast, car-short, ev-default, ev-efficient"},
            {"avoid_tolls", 0, &C::avoid_tolls,
             "Countries where tolls should be avoided (comma-separated ISO codes, overrides config)"},
            {"allow_tolls", 0, &C::allow_tolls,
             "Countries where tolls should be allowed (comma-separated ISO codes, overrides config)"},
            {"allow_all_tolls", 0, &C::allow_all_tolls, "Allow tolls everywhere (ignore config defaults)"},
            {"initial_charge", 0, &C::initial_charge,
             "Initial battery charge in kWh (EV profiles only, default: battery capacity)"},
            {"min_charge", 0, &C::min_charge,
             "Minimum battery reserve in kWh -- never route below this (EV profiles only, default: 10% capacity)"},
            {"output", 'o', &C::output,
             "Output file path for route (GeoJSON format). Includes geometry, elevation profile, and route "
             "metadata"},
        }};
    return spec;
}

const CommandSpec<Commands::CalculateFast>& calculate_fast_spec() {
    using C = Commands::CalculateFast;
    // The max_steps row takes an unsigned 64-bit member, so its help line shows the
    // default-constructed value through default_text.
    static const CommandSpec<C> spec{
        "calculate-fast",
        "Calculate route using the binary graph file (fast; database only for address search and EV charging stations)",
        {
            {"graph_file", 'g', &C::graph_file, "Path to the binary graph file"},
            {"config_dir", 0, &C::config_dir, "Path to shared config directory"},
            {"target", 't', &C::target, "Target database (only used for address search and EV charging stations)"},
            {"start_lat", 0, &C::start_lat, "Start latitude"},
            {"start_lon", 0, &C::start_lon, "Start longitude"},
            {"end_lat", 0, &C::end_lat, "End latitude"},
            {"end_lon", 0, &C::end_lon, "End longitude"},
            {"start_address", 0, &C::start_address, "Override start point with an address search"},
            {"end_address", 0, &C::end_address, "Override end point with an address search"},
            {"profile", 0, &C::profile, "Routing profile: car-fast, car-short, ev-default, ev-efficient"},
            {"avoid_tolls", 0, &C::avoid_tolls, "Countries where tolls should be avoided (comma-separated ISO codes)"},
            {"allow_all_tolls", 0, &C::allow_all_tolls, "Allow tolls everywhere"},
            {"initial_charge", 0, &C::initial_charge,
             "Initial battery charge in kWh (EV profiles only, default: battery capacity)"},
            {"min_charge", 0, &C::min_charge,
             "Minimum battery reserve in kWh -- never route below this (EV profiles only, default: 10% capacity)"},
            {"output", 'o', &C::output, "Output file path for route (GeoJSON format)"},
            {"max_steps", 0, &C::max_steps, "Maximum search steps (default: 50 million)"},
        }};
    return spec;
}

const CommandSpec<Commands::Analyse>& analyse_spec() {
    using C = Commands::Analyse;
    // The same rows drive analyse; bbox_margin stays absent unless given.
    static const CommandSpec<C> spec{
        "analyse",
        "Analyze the routing graph to diagnose connectivity issues",
        {
            {"config_dir", 0, &C::config_dir, "Path to shared config directory"},
            {"target", 't', &C::target, "Target database: master or local"},
            {"bbox_margin", 0, &C::bbox_margin,
             "Use bounding box around route (degrees) to limit data loading. If not specified, analyzes entire "
             "database"},
            {"output", 'o', &C::output, "Optional output file path for detailed results (JSON format)"},
        }};
    return spec;
}

// Calls `f` with each subcommand's spec, in help order.
template <typename F>
void for_each_command(F&& f) {
    // This order is the order of the commands in the top-level help and the order in which
    // parse_command_line tries names.
    f(calculate_spec());
    f(calculate_fast_spec());
    f(analyse_spec());
}

// ---- value reading -----------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII A to Z in `text` is lowered; `lower_word` is compared unchanged, so it must already
// be lowercase. For example, "INF" matches "inf".
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    return text.size() == lower_word.size() &&
           std::equal(text.begin(), text.end(), lower_word.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// Plain decimal syntax: sign, digits with an optional point, optional exponent; or inf/infinity/nan.
bool is_decimal_float_syntax(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string_view rest = text.substr(i);
    // After an optional sign, a special word must be the whole rest: "-Infinity" passes, while
    // "infx" falls through to the digit scan and fails.
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity") || equals_ignoring_case(rest, "nan"))
        return true;
    // Digits on both sides of the point count together, so "5." and ".5" pass and a lone "."
    // fails.
    size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    // An exponent must carry at least one digit: "1e+3" passes and "1e" fails.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    // Any trailing character fails the check, so "1.5x" and "1,5" are rejected.
    return i == text.size();
}

std::expected<double, std::string> read_double(const std::string& text) {
    // Hexadecimal forms that strtod would also read, such as "0x10", fail this syntax check and
    // never reach strtod.
    if (!is_decimal_float_syntax(text)) return std::unexpected("not a decimal number");
    // The syntax is checked above, so strtod consumes the whole text; it rounds correctly and gives
    // infinity or zero for magnitudes out of range.
    return std::strtod(text.c_str(), nullptr);
}

std::expected<uint64_t, std::string> read_u64(std::string_view text) {
    // One leading '+' is allowed; a '-' fails the digit check, as does an empty text or a lone
    // "+".
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit))
        return std::unexpected("not an unsigned integer");
    uint64_t value = 0;
    for (char c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // The check runs before the multiply, so wrap-around never happens: "18446744073709551615"
        // is accepted, while "18446744073709551616" fails at its last digit, because
        // 1844674407370955161 exceeds (UINT64_MAX - 6) / 10.
        if (value > (UINT64_MAX - digit) / 10) return std::unexpected("number too large for an unsigned 64-bit integer");
        value = value * 10 + digit;
    }
    return value;
}

// Splits at every comma; empty pieces stay.
void append_list_values(std::vector<std::string>& values, std::string_view text) {
    // "DE,,AT" appends "DE", "" and "AT"; an empty text appends one empty string.
    while (true) {
        const size_t comma = text.find(',');
        // With no comma found, substr takes the whole rest, and the return below ends the loop.
        values.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return;
        text.remove_prefix(comma + 1);
    }
}

// Stores `text` into the member; the error is the reason the text does not fit the type.
template <typename Cmd>
std::expected<void, std::string> store_value(Cmd& command, const Member<Cmd>& member, const std::string& text) {
    return std::visit(
        [&](auto pointer) -> std::expected<void, std::string> {
            // The visited alternative is a member pointer, so `field` refers to the actual member
            // of `command` being filled.
            auto& field = command.*pointer;
            using Field = std::remove_reference_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, std::string> || std::is_same_v<Field, std::optional<std::string>>) {
                field = text;
            } else if constexpr (std::is_same_v<Field, double> || std::is_same_v<Field, std::optional<double>>) {
                auto value = read_double(text);
                if (!value) return std::unexpected(value.error());
                field = *value;
            } else if constexpr (std::is_same_v<Field, uint64_t>) {
                auto value = read_u64(text);
                if (!value) return std::unexpected(value.error());
                field = *value;
            } else if constexpr (std::is_same_v<Field, bool>) {
                // A flag ignores `text` and only becomes true; parse_command has already rejected
                // any attached value.
                field = true;
            } else {
                // The list is created on first use and then appended to, so the occurrences "A"
                // and "B,C" together give three entries.
                if (!field) field.emplace();
                append_list_values(*field, text);
            }
            return {};
        },
        member);
}

template <typename Cmd>
bool is_flag(const OptionSpec<Cmd>& option) {
    // The flag/value split rests only on the member type: a bool member takes no value.
    return std::holds_alternative<bool Cmd::*>(option.member);
}

template <typename Cmd>
bool is_repeatable(const OptionSpec<Cmd>& option) {
    // Only list members may appear more than once; every other option is rejected on its second
    // occurrence.
    return std::holds_alternative<std::optional<std::vector<std::string>> Cmd::*>(option.member);
}

// The default shown in help: the value a default-constructed command holds, for options that
// always have one.
template <typename Cmd>
std::optional<std::string> default_text(const OptionSpec<Cmd>& option) {
    // One default-constructed command per Cmd type, built on first use; optional, bool and list
    // members show no default.
    static const Cmd defaults{};
    return std::visit(
        [](auto pointer) -> std::optional<std::string> {
            const auto& field = defaults.*pointer;
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, std::string> || std::is_same_v<Field, double> ||
                          std::is_same_v<Field, uint64_t>)
                return format("{}", field);
            else
                return std::nullopt;
        },
        option.member);
}

// ---- names and help ----------------------------------------------------------------------------

std::string long_name(std::string_view id) {
    std::string name = "--";
    // "config_dir" becomes "--config-dir"; find_option compares against this form, so
    // "--config_dir" is not recognised.
    for (char c : id) name += c == '_' ? '-' : c;
    return name;
}

std::string value_name(std::string_view id) {
    std::string name;
    // "config_dir" becomes "CONFIG_DIR", the placeholder shown in help and errors.
    for (char c : id) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return name;
}

// "--target <TARGET>", as errors name an option.
template <typename Cmd>
std::string option_display(const OptionSpec<Cmd>& option) {
    // A flag shows only its long name because it takes no value.
    if (is_flag(option)) return long_name(option.id);
    return format("{} <{}>", long_name(option.id), value_name(option.id));
}

struct HelpRow {
    std::string left;
    std::string right;
};

// Two aligned columns, each row indented by two spaces.
std::string render_rows(const std::vector<HelpRow>& rows) {
    // The widest left cell sets the column: with "ab" and "abcd", the first gets four spaces and
    // the second two before its text.
    size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.left.size());
    std::string out;
    for (const auto& row : rows) {
        out += "  " + row.left;
        out += std::string(width - row.left.size() + 2, ' ');
        out += row.right + "\n";
    }
    return out;
}

std::string top_usage() { return format("Usage: {} <COMMAND>", kProgram); }

template <typename Cmd>
std::string command_usage(const CommandSpec<Cmd>& spec) {
    return format("Usage: {} {} [OPTIONS]", kProgram, spec.name);
}

std::string help_command_usage() { return format("Usage: {} help [COMMAND]", kProgram); }

// The help command is added after the table's commands, so it always comes last.
std::string top_help() {
    std::vector<HelpRow> commands;
    for_each_command([&](const auto& spec) { commands.push_back({std::string(spec.name), std::string(spec.about)}); });
    commands.push_back({"help", std::string(kHelpCommandAbout)});
    return format("{}\n\n{}\n\nCommands:\n{}\nOptions:\n{}", kAbout, top_usage(), render_rows(commands),
                  render_rows({{"-h, --help", std::string(kHelpOptionText)}}));
}

template <typename Cmd>
std::string command_help(const CommandSpec<Cmd>& spec) {
    std::vector<HelpRow> rows;
    for (const auto& option : spec.options) {
        // Four spaces stand in for a missing short form, so long names line up under "-t, ".
        const std::string short_part = option.short_name ? format("-{}, ", std::string(1, option.short_name)) : "    ";
        std::string right(option.help);
        // Only string, double and unsigned options get a "[default: …]" suffix.
        if (const auto value = default_text(option)) right += format(" [default: {}]", *value);
        rows.push_back({short_part + option_display(option), right});
    }
    rows.push_back({"-h, --help", std::string(kHelpOptionText)});
    return format("{}\n\n{}\n\nOptions:\n{}", spec.about, command_usage(spec), render_rows(rows));
}

std::string help_command_help() {
    return format("{}\n\n{}\n\nArguments:\n{}", kHelpCommandAbout, help_command_usage(),
                  render_rows({{"[COMMAND]", "The subcommand whose help to print"}}));
}

UsageError usage_error(std::string_view message, std::string_view usage) {
    // Every usage error ends with the same hint line, after the usage of the level where parsing
    // failed.
    return {format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, usage)};
}

// ---- parsing -----------------------------------------------------------------------------------

// One option occurrence as written: "--name", "--name=value", "-t", "-tvalue" or "-t=value".
struct Occurrence {
    std::string_view name;  // what the user wrote for the option, without any attached value
    bool is_short = false;
    std::optional<std::string> attached;
};

// "--target=local", "-tlocal" and "-t=local" all give the value "local". `name` views into `arg`,
// so the occurrence must not outlive the argument it came from.
Occurrence split_occurrence(const std::string& arg) {
    if (arg.starts_with("--")) {
        const size_t eq = arg.find('=');
        // Without '=', the whole argument is the name and any value must come from the next
        // argument.
        if (eq == std::string::npos) return {arg, false, std::nullopt};
        return {std::string_view(arg).substr(0, eq), false, arg.substr(eq + 1)};
    }
    Occurrence occurrence{std::string_view(arg).substr(0, 2), true, std::nullopt};
    // Everything after the letter, minus one leading '=', is the value, so "-t" followed by
    // anything is never read as a bundle of short flags.
    if (arg.size() > 2) occurrence.attached = arg.substr(arg[2] == '=' ? 3 : 2);
    return occurrence;
}

template <typename Cmd>
const OptionSpec<Cmd>* find_option(const CommandSpec<Cmd>& spec, const Occurrence& occurrence) {
    for (const auto& option : spec.options) {
        // A short form compares only its second character; a long form must equal the generated
        // "--name" exactly.
        const bool match = occurrence.is_short ? (option.short_name && occurrence.name[1] == option.short_name)
                                               : occurrence.name == long_name(option.id);
        if (match) return &option;
    }
    return nullptr;
}

// `args` start with the subcommand's name.
template <typename Cmd>
ParseOutcome parse_command(const CommandSpec<Cmd>& spec, const std::vector<std::string>& args) {
    const std::string usage = command_usage(spec);
    Cmd command{};
    // `seen` runs parallel to spec.options, so an option's index is its position in the table.
    std::vector<bool> seen(spec.options.size(), false);
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") return HelpRequest{command_help(spec)};
        // Positional words are rejected, as are "-" and "--" on their own.
        if (!arg.starts_with('-') || arg == "-" || arg == "--")
            return usage_error(format("unexpected argument '{}' found", arg), usage);
        const Occurrence occurrence = split_occurrence(arg);
        const OptionSpec<Cmd>* option = find_option(spec, occurrence);
        if (!option) return usage_error(format("unexpected argument '{}' found", arg), usage);
        // The matched row lies inside spec.options, so pointer subtraction gives its index into
        // `seen`.
        const size_t index = static_cast<size_t>(option - spec.options.data());
        if (seen[index] && !is_repeatable(*option))
            return usage_error(format("the argument '{}' cannot be used multiple times", option_display(*option)),
                               usage);
        seen[index] = true;

        // A flag leaves this empty; store_value ignores it for flags.
        std::string value;
        if (is_flag(*option)) {
            if (occurrence.attached)
                return usage_error(format("unexpected value '{}' for '{}' found; no more were expected",
                                          *occurrence.attached, option_display(*option)),
                                   usage);
        } else if (occurrence.attached) {
            value = *occurrence.attached;
        } else if (i + 1 < args.size() && !args[i + 1].starts_with('-')) {
            value = args[++i];
        } else {
            std::string message =
                format("a value is required for '{}' but none was supplied", option_display(*option));
            // A negative number written as its own argument is the usual way to get here.
            if (i + 1 < args.size() && is_decimal_float_syntax(args[i + 1]))
                message += format("\n\n  tip: to pass a value that begins with '-', attach it with '=': '{}={}'",
                                  long_name(option->id), args[i + 1]);
            return usage_error(message, usage);
        }
        // A value that fails to parse is reported with the option's display form and the parser's
        // own reason.
        if (auto stored = store_value(command, option->member, value); !stored)
            return usage_error(
                format("invalid value '{}' for '{}': {}", value, option_display(*option), stored.error()), usage);
    }
    // Absent options keep the values of a default-constructed command.
    return Cli{Commands(std::move(command))};
}

// `args` start with "help".
ParseOutcome parse_help_command(const std::vector<std::string>& args) {
    // "help" alone prints the top help as a help request, while an empty command line returns the
    // same text as a usage error.
    if (args.size() == 1) return HelpRequest{top_help()};
    // Only one subcommand name is accepted; the third argument is the one reported.
    if (args.size() > 2) return usage_error(format("unexpected argument '{}' found", args[2]), help_command_usage());
    const std::string& name = args[1];
    // "help help" prints the help command's own page, which the command table does not contain.
    if (name == "help") return HelpRequest{help_command_help()};
    std::optional<std::string> help;
    // Names are compared exactly, so a different case or a short form is an unrecognised
    // subcommand.
    for_each_command([&](const auto& spec) {
        if (spec.name == name) help = command_help(spec);
    });
    if (!help) return usage_error(format("unrecognized subcommand '{}'", name), help_command_usage());
    return HelpRequest{*help};
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
    // An empty command line returns the full top help as an error.
    if (args.empty()) return UsageError{top_help()};
    const std::string& first = args[0];
    // The top-level help flags are answered before the UTF-8 check, which covers every other
    // argument.
    if (first == "-h" || first == "--help") return HelpRequest{top_help()};
    // Every text of the command line travels on as UTF-8 (messages, database parameters, documents).
    for (const auto& arg : args)
        if (!tarvel_routing::utf8::is_valid(arg))
            return usage_error(
                format("invalid UTF-8 was detected in argument '{}'", tarvel_routing::utf8::lossy(arg)), top_usage());
    // The help command is matched before the option check, so "help" can never be taken for an
    // option.
    if (first == "help") return parse_help_command(args);
    // A top-level option other than help is rejected before any subcommand is looked up.
    if (first.starts_with('-')) return usage_error(format("unexpected argument '{}' found", first), top_usage());
    std::optional<ParseOutcome> outcome;
    for_each_command([&](const auto& spec) {
        // Only the first spec whose name matches parses the arguments, and its outcome, help,
        // error or command, is returned unchanged.
        if (!outcome && spec.name == first) outcome = parse_command(spec, args);
    });
    if (!outcome) return usage_error(format("unrecognized subcommand '{}'", first), top_usage());
    return std::move(*outcome);
}

}  // namespace trassel
