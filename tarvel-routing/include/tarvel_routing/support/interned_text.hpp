#pragma once
// A text kept once per process. The road network repeats a handful of texts over millions of edge
// rows (road classes, surfaces, country codes); a record holds a pointer to the shared copy
// instead of a string of its own. The copies live until the process ends.

#include <string>
#include <string_view>

namespace tarvel_routing {

class InternedText {
public:
    InternedText() : InternedText(std::string_view()) {}
    InternedText(std::string_view text);  // NOLINT: converts like a string
    InternedText(const std::string& text) : InternedText(std::string_view(text)) {}
    InternedText(const char* text) : InternedText(std::string_view(text)) {}

    std::string_view view() const { return *text_; }
    const std::string& str() const { return *text_; }
    operator std::string_view() const { return *text_; }  // NOLINT: reads like a string

    friend bool operator==(const InternedText& text, std::string_view other) { return text.view() == other; }

private:
    const std::string* text_;
};

}  // namespace tarvel_routing
