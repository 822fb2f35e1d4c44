/*
 * Routes logging into an in-memory sink, filtered by the given directives, while a LogCapture
 * lives, and resets the filter and sink when it is destroyed.
 */
#include "support/log_capture.hpp"

#include "tarvel_routing/support/log.hpp"

namespace test_support {

namespace log = tarvel_routing::log;

LogCapture::LogCapture(std::string_view directives) {
    log::init(log::Filter::parse(directives), false);
    log::set_sink_for_testing(&sink_);
}

LogCapture::~LogCapture() {
    log::set_sink_for_testing(nullptr);
    log::init(log::Filter::parse(""), true);
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> lines;
    std::istringstream in(sink_.str());
    // Drops everything up to the first space of each line. A line with no space stays whole, since
    // npos + 1 wraps to 0.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}

}  // namespace test_support
