#pragma once
// Collects the log lines that a filter admits while alive.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class LogCapture {
public:
    explicit LogCapture(std::string_view directives);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The captured lines after their timestamps: the level right-aligned, " INFO trassel: message".
    std::vector<std::string> lines() const;

private:
    std::ostringstream sink_;
};

}  // namespace test_support
