/*
 * Provides levelled logging filtered by target. A Filter is parsed from comma-separated
 * directives, each being a level, a target or target=level. It admits an event by the most
 * specific directive whose target is the event's target or a "::" ancestor of it. The filter, the
 * colour switch and an optional test sink live in one process-wide State, which init and
 * init_from_env replace. event checks the filter before formatting one line, with a UTC timestamp,
 * the padded level name and the target, optionally coloured with ANSI codes, and writing it to the
 * sink or to standard output.
 */
#include "tarvel_routing/support/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "tarvel_routing/support/format.hpp"

namespace tarvel_routing::log {

namespace {

struct State {
    // Until init runs, only Error events pass, which is what parsing an empty directive string
    // yields.
    Filter filter = Filter::parse("");
    bool color = true;
    std::ostream* sink = nullptr;  // nullptr: standard output
};

State& state() {
    static State instance;
    return instance;
}

// Only spaces and tabs are trimmed; the result is empty when nothing else is present.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string_view text) {
    std::string out(text);
    // ASCII-only lower-casing, so level names match in any letter case: "WARN", "Warn" and "warn"
    // all parse.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct ParsedLevel {
    bool valid = false;
    std::optional<Level> min_level;  // absent: "off"
};

// Unknown names come back with valid false. "off" is valid but carries no level, and admits then
// rejects every event.
ParsedLevel parse_level(std::string_view text) {
    const std::string name = lower(text);
    if (name == "trace") return {true, Level::Trace};
    if (name == "debug") return {true, Level::Debug};
    if (name == "info") return {true, Level::Info};
    if (name == "warn") return {true, Level::Warn};
    if (name == "error") return {true, Level::Error};
    if (name == "off") return {true, std::nullopt};
    return {};
}

// A target may hold only letters, digits, '_', ':' and '-', and it must not be empty, so "=info"
// and "my target" are both invalid.
bool valid_target(std::string_view target) {
    if (target.empty()) return false;
    for (char c : target) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// True when `prefix` is `target` itself or one of its "::"-separated ancestors.
bool target_matches(std::string_view prefix, std::string_view target) {
    // An empty prefix matches every target. "net" matches "net" and "net::http" but not "network",
    // because the remainder must start with "::".
    if (prefix.empty()) return true;
    if (!target.starts_with(prefix)) return false;
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

const char* level_name(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        // Names are padded to five characters so that the text after them lines up.
        case Level::Info: return " INFO";
        case Level::Warn: return " WARN";
        case Level::Error: return "ERROR";
    }
    return "";
}

const char* level_colour(Level level) {
    switch (level) {
        case Level::Trace: return "\x1b[35m";
        case Level::Debug: return "\x1b[34m";
        case Level::Info: return "\x1b[32m";
        case Level::Warn: return "\x1b[33m";
        case Level::Error: return "\x1b[31m";
    }
    return "";
}

std::string timestamp(std::chrono::system_clock::time_point time) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    auto seconds = static_cast<std::time_t>(micros / 1000000);
    long fraction = static_cast<long>(micros % 1000000);
    // Division truncates toward zero, so times before the epoch leave a negative fraction.
    // Borrowing one second keeps the fraction in 0..999999: -1 µs gives second -1 with fraction
    // 999999.
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    std::tm utc{};
    // gmtime_r fills the caller's tm rather than shared static storage.
    gmtime_r(&seconds, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
    return buf;
}

}  // namespace

Filter Filter::parse(std::string_view directives, std::vector<std::string>* invalid) {
    Filter filter;
    size_t start = 0;
    // Using <= lets the segment after the last comma be read. A trailing comma yields an empty
    // segment, which is skipped, and start then moves past the end.
    while (start <= directives.size()) {
        size_t end = directives.find(',', start);
        if (end == std::string_view::npos) end = directives.size();
        const std::string text = trim(directives.substr(start, end - start));
        start = end + 1;
        // Example: "info, net::http=debug, bogus!" yields {"", Info} and {"net::http", Debug}, and
        // "bogus!" is reported as invalid.
        if (text.empty()) continue;
        const size_t eq = text.find('=');
        bool ok = false;
        if (eq == std::string::npos) {
            if (const auto level = parse_level(text); level.valid) {
                // A bare level applies to every target through the empty target, which matches
                // everything.
                filter.directives_.push_back({"", level.min_level});
                ok = true;
            } else if (valid_target(text)) {
                // A bare target enables every level for that target and for all of its "::"
                // descendants.
                filter.directives_.push_back({text, Level::Trace});
                ok = true;
            }
        } else {
            const std::string target = trim(text.substr(0, eq));
            const auto level = parse_level(trim(text.substr(eq + 1)));
            if (level.valid && valid_target(target)) {
                filter.directives_.push_back({target, level.min_level});
                ok = true;
            }
        }
        // Rejected directives are reported trimmed, in input order, and only when the caller asked
        // for them.
        if (!ok && invalid) invalid->push_back(text);
    }
    // When no directive is valid, the filter falls back to passing errors only.
    if (filter.directives_.empty()) filter.directives_.push_back({"", Level::Error});
    return filter;
}

// With the example directives, Debug on "net::http::client" picks "net::http" over "" and passes,
// while Debug on "db" falls back to "" at Info and is dropped.
bool Filter::admits(Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        if (!target_matches(d.target, target)) continue;
        // The longest matching target is the most specific; among equals the later one wins.
        if (!best || d.target.size() >= best->target.size()) best = &d;
    }
    // A winning "off" directive, or no matching directive at all, rejects the event.
    return best && best->min_level && level >= *best->min_level;
}

void init(Filter filter, bool color) {
    state().filter = std::move(filter);
    state().color = color;
}

void init_from_env() {
    const char* directives = std::getenv(kFilterVariable);
    std::vector<std::string> invalid;
    // An unset variable parses like an empty string and so gives the Error-only default.
    Filter filter = Filter::parse(directives ? directives : "", &invalid);
    for (const auto& text : invalid)
        std::cerr << format("warning: ignoring invalid log filter directive '{}' in {}\n", text, kFilterVariable);
    const char* no_color = std::getenv("NO_COLOR");
    // A non-empty NO_COLOR turns colour off; an empty or unset NO_COLOR leaves it on.
    init(std::move(filter), !(no_color && *no_color));
}

bool enabled(Level level, std::string_view target) { return state().filter.admits(level, target); }

// Passing nullptr sends output back to standard output.
void set_sink_for_testing(std::ostream* sink) { state().sink = sink; }

void event(Level level, std::string_view target, std::string_view message) {
    // The filter runs before any formatting, so events that are filtered out cost no string work.
    if (!enabled(level, target)) return;
    std::ostream& out = state().sink ? *state().sink : std::cout;
    out << format_line(std::chrono::system_clock::now(), level, target, message, state().color);
}

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, bool color) {
    // Plain form: timestamp, level, "target:" and then the message, ending in a newline.
    if (!color) return format("{} {} {}: {}\n", timestamp(time), level_name(level), target, message);
    // Coloured form: the timestamp and the target are dimmed, the level appears in its own colour,
    // and each part is reset after itself.
    return format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", timestamp(time), level_colour(level),
                  level_name(level), target, message);
}

}  // namespace tarvel_routing::log
