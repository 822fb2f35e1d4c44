/*
 * Renders an error as a report: the message after "Error: ", then, only when the chain holds more
 * than one entry, a "Caused by:" section that lists the entries from the second one on.
 */
#include "tarvel_routing/support/error.hpp"

#include "tarvel_routing/support/format.hpp"

namespace tarvel_routing {

namespace {

// Continuation lines of a multi-line cause line up under its first character.
void append_indented(std::string& out, const std::string& prefix, const std::string& text) {
    // Continuation lines are indented by the prefix's width, so a newline in "    0: " text is
    // followed by seven spaces.
    const std::string indent(prefix.size(), ' ');
    out += prefix;
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    out += '\n';
}

}  // namespace

std::string format_error_report(const Error& error) {
    std::string out = "Error: " + error.message() + "\n";
    const auto& chain = error.chain();
    if (chain.size() <= 1) return out;
    out += "\nCaused by:\n";
    // A single cause gets a plain four-space prefix instead of a number.
    if (chain.size() == 2) {
        append_indented(out, "    ", chain[1]);
        return out;
    }
    // Several causes are numbered from 0 in a right-aligned field of five, e.g. chain[1] gets "
    // 0: ".
    for (size_t i = 1; i < chain.size(); ++i) append_indented(out, format("{:>5}: ", i - 1), chain[i]);
    return out;
}

}  // namespace tarvel_routing
