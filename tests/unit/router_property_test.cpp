// On random small graphs whose edges are at least as long as the great circle between their
// ends, the searches find optimal routes: the bidirectional search agrees with a plain Dijkstra,
// the turn-restricted ones with Dijkstra over (node, incoming edge) states. A reused workspace
// gives the same results, bit for bit, as a fresh one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <queue>
#include <random>
#include <set>

#include "router_test_util.hpp"
#include "tarvel_routing/support/geo.hpp"

using namespace tarvel_routing;
using namespace router_test;

namespace {

// Marks unreached nodes and states; expect_cost reads an infinite reference cost as "no route
// expected".
constexpr double kInf = std::numeric_limits<double>::infinity();

// sources is indexed by edge position after sorting, which dijkstra_on_turns treats as graph edge
// ids.
struct RandomNet {
    Net net;
    std::vector<uint32_t> sources;  // of each written edge
};

// Builds 2 to 24 nodes inside a 0.01° square near 47° N 8° E and n to 4n edges between random
// ends, so self-loops and parallel edges can occur. With restrictions it also adds about m/3
// forbidden turns.
void fill_random_net(RandomNet& r, std::mt19937& rng, bool with_restrictions) {
    std::uniform_int_distribution<uint32_t> node_count_dist(2, 24);
    const uint32_t n = node_count_dist(rng);
    std::uniform_real_distribution<float> offset(0.0f, 0.01f);
    for (uint32_t i = 0; i < n; ++i) r.net.node(47.0f + offset(rng), 8.0f + offset(rng));

    std::uniform_int_distribution<uint32_t> pick(0, n - 1);
    std::uniform_int_distribution<int> highway(0, 15);
    std::uniform_int_distribution<int> maxspeed_choice(0, 5);
    std::uniform_real_distribution<double> slack(0.0, 0.6);
    const uint32_t m = std::uniform_int_distribution<uint32_t>(n, 4 * n)(rng);
    for (uint32_t k = 0; k < m; ++k) {
        const uint32_t a = pick(rng);
        const uint32_t b = pick(rng);
        const auto& na = r.net.spec.nodes[a];
        const auto& nb = r.net.spec.nodes[b];
        const double d = spatial::haversine_m(na.lat, na.lon, nb.lat, nb.lon);
        // The length is never below the great-circle distance: d = 123.44 rounds up to 123.5, then
        // gains 0.2 plus up to 0.6·d of slack.
        const double length = std::ceil(d * 10.0) / 10.0 + 0.2 + d * slack(rng);
        // Draws 0 to 3 give no posted limit (0); 4 and 5 give 80 and 100 km/h.
        const int speed_pick = maxspeed_choice(rng);
        r.net.edge(a, b, length,
                   {.highway = static_cast<uint8_t>(highway(rng)),
                    .maxspeed = static_cast<uint8_t>(speed_pick < 4 ? 0 : 20 * speed_pick)});
    }
    // The stable sort groups edges by source while keeping their draw order within a source.
    // Restriction pairs and sources below use these sorted indices.
    std::stable_sort(r.net.spec.edges.begin(), r.net.spec.edges.end(),
                     [](const auto& x, const auto& y) { return x.source < y.source; });
    for (const auto& e : r.net.spec.edges) r.sources.push_back(e.source);

    if (with_restrictions) {
        // Turns at random nodes: forbidden as edge pairs and as OSM triples.
        const auto& edges = r.net.spec.edges;
        std::uniform_int_distribution<size_t> pick_edge(0, edges.size() - 1);
        // Each try takes an edge and, if its target has any outgoing edge, one exit from there.
        // Even tries become edge-index pairs and odd tries become OSM triples (from, via, to);
        // duplicates are possible.
        for (uint32_t k = 0; k < m / 3; ++k) {
            const size_t in = pick_edge(rng);
            std::vector<uint32_t> exits;
            for (size_t e = 0; e < edges.size(); ++e)
                if (edges[e].source == edges[in].target) exits.push_back(static_cast<uint32_t>(e));
            if (exits.empty()) continue;
            const uint32_t out = exits[std::uniform_int_distribution<size_t>(0, exits.size() - 1)(rng)];
            if (k % 2 == 0)
                r.net.spec.restriction_pairs.push_back({static_cast<uint32_t>(in), out});
            else
                r.net.spec.osm_triples.push_back(
                    {r.net.osm(edges[in].source), r.net.osm(edges[in].target), r.net.osm(edges[out].target)});
        }
    }
}

// Recomputes the cost from the profile's inline formula. A maxspeed of 0 means no posted limit,
// and the EV formula gets the single has_elevation flag for both ends.
float reference_cost(const RoutingProfile& profile, const EdgeView& e) {
    if (const CarProfile* car = profile.car())
        return car->compute_cost_inline(e.highway, e.maxspeed != 0, e.maxspeed, e.toll, e.country, e.length_m);
    return profile.ev()->compute_cost_inline(e.highway, e.maxspeed != 0, e.maxspeed, e.toll, e.country, e.length_m,
                                             e.elev_from_m, e.elev_to_m, e.has_elevation, e.has_elevation);
}

// Dijkstra over nodes.
double dijkstra(const MappedGraph& graph, uint32_t s, uint32_t t, const RoutingProfile& profile) {
    std::vector<double> dist(graph.node_count(), kInf);
    using Item = std::pair<double, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    dist[s] = 0.0;
    queue.push({0.0, s});
    while (!queue.empty()) {
        const auto [d, u] = queue.top();
        queue.pop();
        // Entries left stale by a later, cheaper push are skipped, so each node expands once at
        // its final distance.
        if (d > dist[u]) continue;
        for (const uint32_t e : graph.out_edges(u)) {
            const EdgeView edge = graph.edge(e);
            const double next = d + static_cast<double>(reference_cost(profile, edge));
            if (next < dist[edge.target]) {
                dist[edge.target] = next;
                queue.push({next, edge.target});
            }
        }
    }
    // Stays kInf when t is unreachable, and is 0 when s equals t.
    return dist[t];
}

// Dijkstra over (node, incoming edge) states, with or without turn penalties and pairs.
double dijkstra_on_turns(const MappedGraph& graph, const std::vector<uint32_t>& sources, uint32_t s, uint32_t t,
                         const RoutingProfile& profile, bool edge_based) {
    // Returns early because the start state has no incoming edge, so it is never a node state that
    // could match t.
    if (s == t) return 0.0;
    // A virtual state one past the last edge stands for "at s with no incoming edge"; every other
    // state is the edge used to arrive.
    const uint32_t start = graph.edge_count();
    std::vector<double> dist(graph.edge_count() + 1, kInf);
    const std::set<RestrictionPair> pairs(graph.restriction_pairs().begin(), graph.restriction_pairs().end());
    const std::set<OsmTriple> triples(graph.osm_triples().begin(), graph.osm_triples().end());
    using Item = std::pair<double, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    dist[start] = 0.0;
    queue.push({0.0, start});
    double best = kInf;
    while (!queue.empty()) {
        const auto [d, state] = queue.top();
        queue.pop();
        if (d > dist[state]) continue;
        const uint32_t u = state == start ? s : graph.edge(state).target;
        // t can be reached through several incoming edges, each its own state, so the cheapest
        // arrival is kept and the search goes on.
        if (u == t) best = std::min(best, d);
        for (const uint32_t e : graph.out_edges(u)) {
            const EdgeView edge = graph.edge(e);
            double turn = 0.0;
            // Turn rules apply only after a real incoming edge. Pairs and penalties apply only in
            // edge-based mode; triples, matched by OSM ids of (incoming source, via node, exit
            // target), apply in both modes.
            if (state != start) {
                if (edge_based && pairs.contains({state, e})) continue;
                if (triples.contains({graph.osm_id(sources[state]), graph.osm_id(u), graph.osm_id(edge.target)}))
                    continue;
                if (edge_based) turn = router::turn_penalty(graph, state, u, edge.target);
            }
            // Adds the edge cost first and the turn penalty second; expect_cost allows only a 1e-9
            // relative difference.
            const double next = (d + static_cast<double>(reference_cost(profile, edge))) + turn;
            if (next < dist[e]) {
                dist[e] = next;
                queue.push({next, e});
            }
        }
    }
    return best;
}

// Consecutive route nodes are joined by edges and the route runs from s to t.
void expect_valid_route(const MappedGraph& graph, const RouteSearchResult& route, uint32_t s, uint32_t t) {
    ASSERT_FALSE(route.nodes.empty());
    EXPECT_EQ(route.nodes.front(), s);
    EXPECT_EQ(route.nodes.back(), t);
    for (size_t i = 0; i + 1 < route.nodes.size(); ++i) {
        bool joined = false;
        // Any of several parallel edges may join the two nodes.
        for (const uint32_t e : graph.out_edges(route.nodes[i])) joined |= graph.edge(e).target == route.nodes[i + 1];
        EXPECT_TRUE(joined) << route.nodes[i] << " -> " << route.nodes[i + 1];
    }
}

// An unreachable target must give exactly kNoRoute. Otherwise the allowed error is 1e-9 relative,
// or 1e-9 absolute for costs below 1, and the node path must be valid.
void expect_cost(const RouteOutcome& found, double expected, const MappedGraph& graph, uint32_t s, uint32_t t) {
    if (expected == kInf) {
        EXPECT_EQ(found, std::unexpected(kNoRoute));
        return;
    }
    ASSERT_TRUE(found.has_value()) << found.error().message();
    EXPECT_LE(std::fabs(found->total_cost - expected), 1e-9 * std::max(1.0, expected))
        << found->total_cost << " vs " << expected;
    expect_valid_route(graph, *found, s, t);
}

}  // namespace

// Fixed seed: 150 random graphs, each with 4 random queries and 3 profiles. The trace names the
// round, ends and profile of a failure, and s may equal t.
TEST(RouteSearchProperty, BidirectionalMatchesDijkstra) {
    std::mt19937 rng(20240611);
    const RoutingProfile profiles[] = {car_short(), car_fast(), ev_default()};
    for (int round = 0; round < 150; ++round) {
        RandomNet r;
        fill_random_net(r, rng, false);
        const MappedGraph graph = r.net.open();
        std::uniform_int_distribution<uint32_t> pick(0, graph.node_count() - 1);
        for (int q = 0; q < 4; ++q) {
            const uint32_t s = pick(rng);
            const uint32_t t = pick(rng);
            for (const RoutingProfile& profile : profiles) {
                SCOPED_TRACE(testing::Message() << "round " << round << " " << s << " -> " << t << " " << profile.name());
                expect_cost(router::find_route(graph, s, t, profile, 1000000), dijkstra(graph, s, t, profile), graph, s, t);
            }
        }
    }
}

// The edge-based search is checked against the reference with pairs, triples and turn penalties;
// the triple-based one against the reference with triples only and no penalty.
TEST(RouteSearchProperty, TurnRestrictedSearchesMatchDijkstraOnTurnStates) {
    std::mt19937 rng(777);
    const RoutingProfile profiles[] = {car_short(), car_fast(), ev_default()};
    for (int round = 0; round < 150; ++round) {
        RandomNet r;
        fill_random_net(r, rng, true);
        const MappedGraph graph = r.net.open();
        std::uniform_int_distribution<uint32_t> pick(0, graph.node_count() - 1);
        for (int q = 0; q < 4; ++q) {
            const uint32_t s = pick(rng);
            const uint32_t t = pick(rng);
            for (const RoutingProfile& profile : profiles) {
                SCOPED_TRACE(testing::Message() << "round " << round << " " << s << " -> " << t << " " << profile.name());
                expect_cost(router::find_route_edge_based(graph, s, t, profile, 1000000),
                            dijkstra_on_turns(graph, r.sources, s, t, profile, true), graph, s, t);
                expect_cost(router::find_route_triple_based(graph, s, t, profile, 1000000),
                            dijkstra_on_turns(graph, r.sources, s, t, profile, false), graph, s, t);
            }
        }
    }
}

// The per-thread workspace has served graphs of other sizes and earlier searches; a fresh one has
// not. Both must give identical results, pop counts included.
TEST(RouteSearchProperty, ReusedWorkspaceGivesIdenticalResults) {
    // Odd rounds add turn restrictions, and queries cycle through the profiles. Each free function
    // runs on the reused per-thread workspace and is compared with a new RouteSearcher; EXPECT_EQ
    // compares whole outcomes.
    std::mt19937 rng(99);
    const RoutingProfile profiles[] = {car_short(), car_fast(), ev_default()};
    for (int round = 0; round < 60; ++round) {
        RandomNet r;
        fill_random_net(r, rng, round % 2 == 1);
        const MappedGraph graph = r.net.open();
        std::uniform_int_distribution<uint32_t> pick(0, graph.node_count() - 1);
        for (int q = 0; q < 6; ++q) {
            const uint32_t s = pick(rng);
            const uint32_t t = pick(rng);
            const RoutingProfile& profile = profiles[q % 3];
            router::RouteSearcher fresh;
            EXPECT_EQ(router::find_route(graph, s, t, profile, 1000000),
                      fresh.find_route_with_approach(graph, s, t, profile, 1000000, std::nullopt));
            router::RouteSearcher fresh_bidirectional;
            EXPECT_EQ(router::find_route_bidirectional(graph, s, t, profile, 1000000),
                      fresh_bidirectional.find_route_bidirectional(graph, s, t, profile, 1000000));
            router::RouteSearcher fresh_edge_based;
            EXPECT_EQ(router::find_route_edge_based(graph, s, t, profile, 1000000),
                      fresh_edge_based.find_route_edge_based(graph, s, t, profile, 1000000, std::nullopt));
            router::RouteSearcher fresh_triple_based;
            EXPECT_EQ(router::find_route_triple_based(graph, s, t, profile, 1000000),
                      fresh_triple_based.find_route_triple_based(graph, s, t, profile, 1000000, std::nullopt));
        }
    }
}
