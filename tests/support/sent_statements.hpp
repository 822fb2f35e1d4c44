#pragma once
// Records the exact text of the statements that the server receives, so that a test can compare
// them byte for byte.
//
//   test_support::SentStatements sent(db(), {"nodes", "routing_edges"});
//   database::load_nodes(client, box);
//   EXPECT_EQ(sent.take(), (std::vector<std::string>{"\n    SELECT ..."}));
//
// The named tables are renamed and replaced by views of the same name whose rows record the
// current statement when read. So a statement shows only when it reads at least one row of one of
// them: give each statement a fixture row that it reaches.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/db_harness.hpp"

namespace test_support {

class SentStatements {
public:
    SentStatements(const TestDatabase& database, std::initializer_list<std::string_view> tables);

    // The distinct statement texts recorded since the last call, in the order first received.
    std::vector<std::string> take() const;

private:
    const TestDatabase& database_;
};

}  // namespace test_support
