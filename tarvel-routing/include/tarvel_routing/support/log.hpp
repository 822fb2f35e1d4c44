#pragma once
// Process-wide logger: one line per admitted event on standard output.
//
// Line layout: RFC 3339 UTC timestamp with six fractional digits and "Z", the level right-aligned
// in five characters, the target, ": " and the message. The filter comes from directives such as
// "info", "trassel=info" or "tarvel_routing::graph=debug" (comma-separated); a directive's target
// matches targets it prefixes on "::" boundaries and the most specific directive wins.

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel_routing::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// The environment variable that holds the filter directives.
inline constexpr const char* kFilterVariable = "TRASSEL_LOG";

class Filter {
public:
    // Parses comma-separated directives; unparsable ones are skipped and listed in `invalid`.
    // Without any valid directive only ERROR events pass.
    static Filter parse(std::string_view directives, std::vector<std::string>* invalid = nullptr);

    bool admits(Level level, std::string_view target) const;

private:
    struct Directive {
        std::string target;  // empty: every target
        std::optional<Level> min_level;  // absent: off
    };
    std::vector<Directive> directives_;
};

// Installs the filter and colour choice for the process. Reads the filter variable and NO_COLOR
// and warns on standard error about each directive it cannot parse.
void init_from_env();
void init(Filter filter, bool color);

bool enabled(Level level, std::string_view target);

// Sends log lines to `sink` instead of standard output; nullptr restores standard output.
void set_sink_for_testing(std::ostream* sink);
void event(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { event(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { event(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { event(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { event(Level::Debug, target, message); }

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, bool color);

}  // namespace tarvel_routing::log
