#pragma once
// Captures what the code under test prints: log lines through the logger's test sink, and
// standard output through std::cout's buffer.

#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel_routing/support/log.hpp"

namespace test_support {

// Admits the events that `directives` admit, uncoloured, for the object's lifetime.
class CapturedLog {
public:
    explicit CapturedLog(std::string_view directives) {
        tarvel_routing::log::init(tarvel_routing::log::Filter::parse(directives), false);
        tarvel_routing::log::set_sink_for_testing(&out_);
    }
    ~CapturedLog() {
        tarvel_routing::log::set_sink_for_testing(nullptr);
        tarvel_routing::log::init(tarvel_routing::log::Filter::parse(""), true);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Each line without its timestamp and the space after it: " INFO target: message".
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            result.push_back(space == std::string::npos ? line : line.substr(space + 1));
        }
        return result;
    }

    // The same lines joined, each ending in a line break.
    std::string text() const {
        std::string joined;
        for (const auto& line : lines()) joined += line + "\n";
        return joined;
    }

private:
    std::ostringstream out_;
};

// Redirects std::cout for the object's lifetime.
class CapturedStdout {
public:
    CapturedStdout() : previous_(std::cout.rdbuf(out_.rdbuf())) {}
    ~CapturedStdout() { std::cout.rdbuf(previous_); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::streambuf* previous_;
};

}  // namespace test_support
