#include <gtest/gtest.h>

#include "ev_fixture.hpp"
#include "ev_routing_fast/planning.hpp"
#include "support/captured_output.hpp"
#include "tarvel_routing/support/format.hpp"

using namespace tarvel_routing;

namespace {

// The leg after a charger drives the route that the charge decision searched; it must look as if
// the search ran again: the same route, and the same router log lines.
TEST(EvRouteReuse, TheLegAfterAChargerRepeatsTheDecisionsSearchOrItsLogLines) {
    ev_fixture::Road road(11);
    const MappedGraph graph = road.open();
    const EvProfile ev = ev_fixture::one_kwh_per_km();
    const RoutingProfile profile(ev);
    const EvParams params = ev_fixture::battery(60, 60, 5, 50);
    const std::vector<ev_routing_fast::Waypoint> plan{{road.station_at(0, 1), 10.0, 0}, {{}, 0.0, 10}};

    const auto unlimited = router::find_route(graph, 0, 10, profile, ev_fixture::kMaxSteps);
    ASSERT_TRUE(unlimited.has_value());
    // One step short of finishing, the search has already met and returns its route after a log line.
    const size_t short_budget = unlimited->nodes_explored - 1;
    const auto cut = router::find_route(graph, 0, 10, profile, short_budget);
    ASSERT_TRUE(cut.has_value());
    ASSERT_EQ(cut->nodes_explored, short_budget);

    struct Case {
        size_t max_steps;
        const RouteSearchResult& expected;
        size_t searches;
        std::vector<std::string> router_lines;
    } cases[] = {
        {ev_fixture::kMaxSteps, *unlimited, 1, {}},
        {short_budget, *cut, 2,
         std::vector<std::string>(2, format(" INFO tarvel_routing::router: Route search hit step limit ({} steps)",
                                            short_budget))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_steps);
        test_support::CapturedLog log("tarvel_routing::router=info");
        ev_routing_fast::detail::Planning planning(graph, ev, profile, params, {}, c.max_steps);
        EXPECT_EQ(ev_routing_fast::detail::routed_energy_kwh_to_plan_next(planning, 0, plan), 10.0);
        const auto leg = planning.route(0, 10);
        ASSERT_TRUE(leg.has_value());
        EXPECT_EQ(*leg, c.expected);
        EXPECT_EQ(planning.route_searches, c.searches);
        EXPECT_EQ(log.lines(), c.router_lines);
        // Handed out once: a later search between the same nodes runs again.
        EXPECT_EQ(planning.route(0, 10), leg);
        EXPECT_EQ(planning.route_searches, c.searches + 1);
    }
}

}  // namespace
