#include "tarvel_routing/support/interned_text.hpp"

#include <mutex>
#include <unordered_set>

namespace tarvel_routing {

namespace {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct TextPool {
    std::mutex mutex;
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts;  // nodes never move
};

// Never destroyed, so that a text outlives every record that points to it, static ones included.
TextPool& pool() {
    static TextPool* const instance = new TextPool;
    return *instance;
}

}  // namespace

InternedText::InternedText(std::string_view text) {
    TextPool& texts = pool();
    const std::lock_guard lock(texts.mutex);
    auto it = texts.texts.find(text);
    if (it == texts.texts.end()) it = texts.texts.emplace(text).first;
    text_ = &*it;
}

}  // namespace tarvel_routing
