#pragma once
// Runs a piece of a test in a forked child, for what must not touch the test process: other
// standard streams, or mounts of its own. The child cannot fail the test itself, so the body
// reports what it saw as text for the parent to check.

#include <functional>
#include <optional>
#include <string>

namespace test_support {

// The text the body returned in a child process (or a line saying how the child ended otherwise).
std::string in_child(const std::function<std::string()>& body);

// The same in a private mount namespace, where the body may mount (inside a user namespace of its
// own when the tests do not run as root); nullopt when this system lets the test make none.
std::optional<std::string> in_private_mounts(const std::function<std::string()>& body);

}  // namespace test_support
