#pragma once
// Error values with a chain of context messages, outermost first.

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace tarvel_routing {

class Error {
public:
    Error() : chain_{std::string()} {}
    explicit Error(std::string message) : chain_{std::move(message)} {}

    // Wraps this error under a new outermost message.
    Error context(std::string message) && {
        chain_.insert(chain_.begin(), std::move(message));
        return std::move(*this);
    }
    Error context(std::string message) const& { return Error(*this).context(std::move(message)); }

    const std::string& message() const { return chain_.front(); }
    // The cause messages below the outermost one, outermost first.
    std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
    const std::vector<std::string>& chain() const { return chain_; }

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Adds a context message to a failed result; a success passes through unchanged.
template <typename T>
Result<T> with_context(Result<T>&& result, std::string message) {
    if (!result) return std::unexpected(std::move(result.error()).context(std::move(message)));
    return std::move(result);
}

// The long report form printed by main: "Error: ", then the causes under "Caused by:".
std::string format_error_report(const Error& error);

}  // namespace tarvel_routing

// Evaluates a Result expression; returns its error from the enclosing function, else yields the value.
#define TRASSEL_TRY(...)                                                                           \
    ({                                                                                             \
        auto&& try_result_ = (__VA_ARGS__);                                                        \
        if (!try_result_) return std::unexpected(std::move(try_result_.error()));                  \
        *std::move(try_result_);                                                                   \
    })

// As TRASSEL_TRY, wrapping a failure in a context message first.
#define TRASSEL_TRY_CONTEXT(message, ...)                                                          \
    ({                                                                                             \
        auto&& try_result_ = (__VA_ARGS__);                                                        \
        if (!try_result_) return std::unexpected(std::move(try_result_.error()).context(message)); \
        *std::move(try_result_);                                                                   \
    })
