#pragma once
// Collects the log lines written while it lives, under the given filter, without colour.

#include <iostream>
#include <sstream>
#include <string>

#include "tarvel_routing/support/log.hpp"

class LogCapture {
public:
    explicit LogCapture(const char* directives) : previous_(std::cout.rdbuf(buffer_.rdbuf())) {
        tarvel_routing::log::init(tarvel_routing::log::Filter::parse(directives), false);
    }
    ~LogCapture() {
        std::cout.rdbuf(previous_);
        tarvel_routing::log::init(tarvel_routing::log::Filter::parse(""), false);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines with their timestamps cut off: " INFO target: message".
    std::string lines() const {
        std::string out;
        std::istringstream in(buffer_.str());
        for (std::string line; std::getline(in, line);) out += line.substr(line.find(" ") + 1) + "\n";
        return out;
    }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};
