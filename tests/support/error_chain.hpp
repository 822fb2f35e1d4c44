#pragma once
// The messages of a failed result, for comparing a whole error chain in one expectation.

#include <string>
#include <vector>

#include "tarvel_routing/support/error.hpp"

namespace test_support {

using Chain = std::vector<std::string>;

// The error's messages, outermost first; empty on success.
template <typename T>
Chain chain_of(const tarvel_routing::Result<T>& result) {
    return result ? Chain{} : result.error().chain();
}

}  // namespace test_support
