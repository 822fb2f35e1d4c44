// Every search kind gives, bit for bit, the results that the searches gave before their working
// memory and loops were reworked: routes, costs, pop counts, errors and log lines on seeded random
// graphs fold into one digest per case, recorded from the earlier code. Each case runs its
// searches on a fresh workspace, again on the same workspace, and across the wrap-around of the
// search stamps of a workspace that holds slots of earlier searches.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string_view>

#include "path_graph.hpp"
#include "support/captured_output.hpp"
#include "support/graph_writer.hpp"
#include "support/process.hpp"
#include "tarvel_routing/ev_routing_fast.hpp"
#include "tarvel_routing/router.hpp"

using namespace tarvel_routing;

namespace {

// FNV-1a over everything a result shows.
class Digest {
public:
    void add_bytes(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void add(const T& v) {
        static_assert(std::is_arithmetic_v<T>);
        add_bytes(&v, sizeof v);
    }
    void add_text(std::string_view text) {
        add(text.size());
        add_bytes(text.data(), text.size());
    }
    void add(const RouteOutcome& outcome) {
        add(outcome.has_value());
        if (!outcome) {
            add_text(outcome.error().message());
            return;
        }
        add(outcome->nodes.size());
        for (const uint32_t n : outcome->nodes) add(n);
        add(std::bit_cast<uint64_t>(outcome->total_cost));
        add(outcome->nodes_explored);
    }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

// A jittered grid with streets in random directions, classes, speed limits, tolls, elevations,
// access codes and a few long-table lengths; with restrictions, forbidden turns as edge pairs
// and OSM triples.
test_support::GraphContent random_grid(std::mt19937& rng, uint32_t side, bool pairs, bool triples) {
    test_support::GraphContent content;
    std::uniform_real_distribution<float> jitter(-0.0003f, 0.0003f);
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c)
            content.nodes.push_back({46.0f + 0.001f * static_cast<float>(r) + jitter(rng),
                                     7.0f + 0.0014f * static_cast<float>(c) + jitter(rng),
                                     static_cast<int64_t>(9000 + r * side + c)});
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> highway(0, 17);
    std::uniform_int_distribution<int> stretch(1000, 1600);
    std::uniform_int_distribution<int> elevation(4000, 4400);
    const auto add = [&](uint32_t a, uint32_t b) {
        test_support::GraphEdge e;
        e.source = a;
        e.target = b;
        const auto& na = content.nodes[a];
        const auto& nb = content.nodes[b];
        const double dy = (nb.lat - na.lat) * 111195.0;
        const double dx = (nb.lon - na.lon) * 77000.0;
        const double metres = std::sqrt(dx * dx + dy * dy) * stretch(rng) / 1000.0;
        if (percent(rng) < 3) {
            e.flags |= test_support::kEdgeLongLength;
            e.length = static_cast<uint16_t>(content.long_lengths.size());
            content.long_lengths.push_back(static_cast<float>(metres));
        } else {
            e.length = static_cast<uint16_t>(metres * 10.0);
        }
        e.highway = static_cast<uint8_t>(highway(rng));
        e.maxspeed = percent(rng) < 20 ? static_cast<uint8_t>(30 + 10 * (percent(rng) % 9)) : 0;
        if (percent(rng) < 10) {
            e.flags |= test_support::kEdgeToll;
            e.country = static_cast<uint8_t>(1 + percent(rng) % 3);
        }
        if (percent(rng) < 50) {
            e.flags |= test_support::kEdgeElevation;
            e.elev_from_dm = static_cast<uint16_t>(elevation(rng));
            e.elev_to_dm = static_cast<uint16_t>(elevation(rng));
        }
        const int access = percent(rng);
        if (access >= 85) e.flags |= test_support::edge_access(static_cast<uint8_t>(1 + access % 7));
        content.edges.push_back(e);
    };
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c) {
            const uint32_t n = r * side + c;
            for (const uint32_t m : {c + 1 < side ? n + 1 : n, r + 1 < side ? n + side : n}) {
                if (m == n) continue;
                const int way = percent(rng);
                if (way < 80) add(n, m);
                if (way >= 15 && way < 95) add(m, n);
            }
        }
    std::stable_sort(content.edges.begin(), content.edges.end(),
                     [](const auto& x, const auto& y) { return x.source < y.source; });
    std::uniform_int_distribution<size_t> pick_edge(0, content.edges.size() - 1);
    const auto exits_of = [&](uint32_t node) {
        return std::equal_range(content.edges.begin(), content.edges.end(), node, [](const auto& a, const auto& b) {
            if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(a)>>)
                return a < b.source;
            else
                return a.source < b;
        });
    };
    for (size_t k = 0; k < content.edges.size() / 6; ++k) {
        const size_t in = pick_edge(rng);
        const auto& e_in = content.edges[in];
        const auto [first_exit, last_exit] = exits_of(e_in.target);
        if (first_exit == last_exit) continue;
        const size_t out = static_cast<size_t>(first_exit - content.edges.begin()) + pick_edge(rng) % (last_exit - first_exit);
        const auto& e_out = content.edges[out];
        if (pairs && k % 2 == 0) content.restriction_pairs.push_back({static_cast<uint32_t>(in), static_cast<uint32_t>(out)});
        if (triples && (k % 2 == 1 || !pairs))
            content.osm_triples.push_back({content.nodes[e_in.source].osm_id, content.nodes[e_in.target].osm_id,
                                           content.nodes[e_out.target].osm_id});
    }
    // Also turns onto edges that do not leave the via node: they never match.
    for (size_t k = 0; triples && k < 4; ++k)
        content.osm_triples.push_back({content.nodes[pick_edge(rng) % content.nodes.size()].osm_id,
                                       content.nodes[pick_edge(rng) % content.nodes.size()].osm_id, 1});
    std::sort(content.restriction_pairs.begin(), content.restriction_pairs.end());
    content.restriction_pairs.erase(std::unique(content.restriction_pairs.begin(), content.restriction_pairs.end()),
                                    content.restriction_pairs.end());
    std::sort(content.osm_triples.begin(), content.osm_triples.end());
    content.osm_triples.erase(std::unique(content.osm_triples.begin(), content.osm_triples.end()),
                              content.osm_triples.end());
    return content;
}

MappedGraph open_content(const test_support::TempDir& dir, const test_support::GraphContent& content) {
    const auto path = dir.path() / "graph.bin";
    test_support::write_graph_file(path, content);
    auto graph = MappedGraph::open(path);
    EXPECT_TRUE(graph) << graph.error().message();
    return std::move(*graph);
}

std::vector<RoutingProfile> profiles() {
    const RoutingProfile avoiding =
        RoutingProfile(CarProfile::car_fast()).with_toll_overrides(std::vector<std::string>{"AT", "DE"}, std::nullopt, false);
    return {CarProfile::car_fast(), CarProfile::car_short(), EvProfile::from_config(EvConfig{}),
            EvProfile::from_config_efficient(EvConfig{}), avoiding};
}

enum class Kind { Route, Bidirectional, EdgeBased, TripleBased };

struct SearchCase {
    const char* name;
    Kind kind;
    bool pairs;
    bool triples;
    uint32_t seed;
    uint64_t digest;
};

RouteOutcome search(router::RouteSearcher& searcher, Kind kind, const MappedGraph& graph, uint32_t s, uint32_t t,
                    const RoutingProfile& profile, size_t budget, std::optional<int64_t> approach) {
    switch (kind) {
        case Kind::Route:
            return searcher.find_route_with_approach(graph, s, t, profile, budget, approach);
        case Kind::Bidirectional:
            return searcher.find_route_bidirectional(graph, s, t, profile, budget);
        case Kind::EdgeBased:
            return searcher.find_route_edge_based(graph, s, t, profile, budget, approach);
        case Kind::TripleBased:
            return searcher.find_route_triple_based(graph, s, t, profile, budget, approach);
    }
    return std::unexpected(RouteFindError::NoRoute{});
}

// Runs the case's searches on one workspace into the digest: every profile, a mix of start and
// end pairs (the same node, neighbours, far apart), budgets from 0 up, approaches for the
// turn-restricted searches, and a short post-meeting limit for the bidirectional one.
void run_searches(router::RouteSearcher& searcher, const MappedGraph& graph, const SearchCase& c, Digest& digest) {
    std::mt19937 rng(c.seed * 7919u);
    std::uniform_int_distribution<uint32_t> node(0, graph.node_count() - 1);
    const size_t budgets[] = {50000000, 0, 1, 2, 7, 40};
    for (const RoutingProfile& profile : profiles()) {
        for (int q = 0; q < 40; ++q) {
            const uint32_t s = node(rng);
            const uint32_t t = q % 10 == 0 ? s : node(rng);
            const size_t budget = budgets[q % 6 == 0 ? q / 6 % 6 : 0];
            std::optional<int64_t> approach;
            if (q % 3 == 1 && graph.in_degree(s) > 0) approach = graph.osm_id(graph.in_edges(s)[0].source);
            if (q % 7 == 3) approach = 12345;
            searcher.set_post_meeting_limit(q % 5 == 2 ? 3 : router::kPostMeetingExpansionLimit);
            digest.add(search(searcher, c.kind, graph, s, t, profile, budget, approach));
        }
        const uint32_t island_of = node(rng);
        for (const uint32_t member : searcher.private_island_from(graph, island_of)) digest.add(member);
    }
}

// A workspace that holds the slots of an earlier search of the case's kind from one corner of
// `graph` to the other, under the first stamp. Its stamps are one search short of their
// wrap-around, so that the stamp comes round again at the second search of a run, after a first
// that reaches almost nothing (its start is its end).
router::RouteSearcher workspace_with_earlier_slots(const MappedGraph& graph, const SearchCase& c) {
    router::RouteSearcher searcher;
    (void)search(searcher, c.kind, graph, 0, graph.node_count() - 1, CarProfile::car_fast(), 50000000, std::nullopt);
    searcher.skip_search_stamps(std::numeric_limits<uint32_t>::max() - 2);
    return searcher;
}

class SearchGolden : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchGolden, MatchesTheEarlierSearches) {
    const SearchCase& c = GetParam();
    std::mt19937 rng(c.seed);
    const test_support::TempDir dir;
    const MappedGraph graph = open_content(dir, random_grid(rng, 6 + c.seed % 9, c.pairs, c.triples));

    const auto digest_of = [&](router::RouteSearcher& searcher) {
        test_support::CapturedLog log("info");
        Digest digest;
        run_searches(searcher, graph, c, digest);
        digest.add_text(log.text());
        return digest.value();
    };
    router::RouteSearcher searcher;
    EXPECT_EQ(digest_of(searcher), c.digest) << "fresh workspace";
    EXPECT_EQ(digest_of(searcher), c.digest) << "reused workspace";
    router::RouteSearcher wrapping = workspace_with_earlier_slots(graph, c);
    EXPECT_EQ(digest_of(wrapping), c.digest) << "across the stamp wrap-around";
}

// Digests recorded from the searches as they were before the rework.
const SearchCase kSearchCases[] = {
    {"route_plain_1", Kind::Route, false, false, 1, 10653942147047739210ull},
    {"route_plain_2", Kind::Route, false, false, 2, 15739216312874202540ull},
    {"route_plain_3", Kind::Route, false, false, 3, 4956257482683228280ull},
    {"bidirectional_4", Kind::Bidirectional, false, false, 4, 12261927368611842482ull},
    {"bidirectional_5", Kind::Bidirectional, false, false, 5, 13709945847276429991ull},
    {"route_pairs_6", Kind::Route, true, true, 6, 6183471921005167565ull},
    {"route_pairs_7", Kind::Route, true, false, 7, 3831535158144372876ull},
    {"edge_based_8", Kind::EdgeBased, true, true, 8, 17593139567154282245ull},
    {"edge_based_9", Kind::EdgeBased, false, true, 9, 14450819974323660239ull},
    {"route_triples_10", Kind::Route, false, true, 10, 15050136833198570979ull},
    {"triple_based_11", Kind::TripleBased, false, true, 11, 4083302631420736862ull},
    {"triple_based_12", Kind::TripleBased, true, true, 12, 15401146003866231691ull},
};

INSTANTIATE_TEST_SUITE_P(Searches, SearchGolden, testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The search on `kept` gives the route, cost and pop count of the same search on a fresh workspace.
void expect_same_as_on_a_fresh_workspace(router::RouteSearcher& kept, const MappedGraph& graph, uint32_t s,
                                         uint32_t t, const RoutingProfile& profile) {
    const RouteOutcome on_kept = kept.find_route_bidirectional(graph, s, t, profile, 50000000);
    router::RouteSearcher fresh;
    const RouteOutcome on_fresh = fresh.find_route_bidirectional(graph, s, t, profile, 50000000);
    ASSERT_EQ(on_kept.has_value(), on_fresh.has_value());
    if (!on_fresh) {
        EXPECT_EQ(on_kept.error().message(), on_fresh.error().message());
        return;
    }
    EXPECT_EQ(on_kept->nodes, on_fresh->nodes);
    EXPECT_EQ(on_kept->total_cost, on_fresh->total_cost);
    EXPECT_EQ(on_kept->nodes_explored, on_fresh->nodes_explored);
}

// A workspace keeps the edge costs it has priced between searches on one graph and profile. Each
// search of a kept workspace equals that of a fresh one while graphs and profiles alternate,
// including a graph opened where a closed one was mapped.
TEST(SearchWorkspace, KeptCostsNeverServeAnotherGraphOrProfile) {
    const test_support::TempDir dir;
    std::mt19937 rng(77);
    const test_support::GraphContent contents[] = {random_grid(rng, 9, false, false), random_grid(rng, 9, false, false)};
    const std::vector<RoutingProfile> all = profiles();
    router::RouteSearcher kept;
    std::optional<MappedGraph> graph;
    for (int round = 0; round < 8; ++round) {
        graph.reset();
        graph.emplace(open_content(dir, contents[round % 2]));
        std::uniform_int_distribution<uint32_t> node(0, graph->node_count() - 1);
        for (const size_t p : {size_t{0}, size_t{2}, size_t{0}, static_cast<size_t>(round % all.size())}) {
            for (int q = 0; q < 6; ++q) {
                const uint32_t s = node(rng);
                const uint32_t t = node(rng);
                SCOPED_TRACE(testing::Message() << "round " << round << ", profile " << all[p].name() << ", " << s
                                                << " -> " << t);
                expect_same_as_on_a_fresh_workspace(kept, *graph, s, t, all[p]);
            }
        }
    }
}

// Edges that lead out of the graph have no reverse entry, so the reverse adjacency built at open
// holds fewer entries than there are edge records. With those edges first, every edge that a
// backward search prices lies at an index at or above the entry count: kept costs must follow the
// entries, not the edges.
TEST(SearchWorkspace, KeptCostsFollowTheReverseEntriesWhenEdgesLeadOutOfTheGraph) {
    // So many that an index by edge lands pages past the kept costs, not in the slack of their last
    // page, where it would go unnoticed.
    constexpr uint32_t kLeavingEdges = 4096;
    std::mt19937 rng(78);
    test_support::GraphContent content = random_grid(rng, 9, false, false);
    const auto node_count = static_cast<uint32_t>(content.nodes.size());
    content.with_rcsr = false;
    // Loops at node 0, ahead of its other edges, each then pointed past the last node.
    content.edges.insert(content.edges.begin(), kLeavingEdges,
                         test_support::GraphEdge{.source = 0, .target = 0, .length = 100});
    const test_support::GraphLayout layout = test_support::plan_graph_layout(content);
    for (uint32_t i = 0; i < kLeavingEdges; ++i)
        content.patches.push_back(test_support::Patch::u32(layout.edge_record(i), node_count + i));
    const test_support::TempDir dir;
    const MappedGraph graph = open_content(dir, content);
    ASSERT_EQ(graph.reverse_entry_count(), graph.edge_count() - kLeavingEdges);

    const std::vector<RoutingProfile> all = profiles();
    std::uniform_int_distribution<uint32_t> node(0, node_count - 1);
    router::RouteSearcher kept;
    for (const size_t p : {0, 2, 2, 0, 4}) {
        for (int q = 0; q < 8; ++q) {
            const uint32_t s = node(rng);
            const uint32_t t = node(rng);
            SCOPED_TRACE(testing::Message() << "profile " << all[p].name() << ", " << s << " -> " << t);
            expect_same_as_on_a_fresh_workspace(kept, graph, s, t, all[p]);
        }
    }
}

uint32_t facility_node_count(uint32_t seed) { return 20 + seed % 60; }

// The shortest-path facility of `calculate` on random weighted graphs: ids far apart, costs from
// negative to infinite and NaN, searches with step limits, graphs that change between searches.
uint64_t facility_digest(uint32_t seed, trassel::PathSearch& workspace) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_real_distribution<float> offset(0.0f, 0.05f);
    trassel::PathGraph graph;
    Digest digest;
    const uint32_t n = facility_node_count(seed);
    const auto id_of = [](uint32_t i) { return static_cast<int64_t>(i) * 7919 - 50000; };
    std::uniform_int_distribution<uint32_t> pick(0, n - 1);
    const auto add_edges = [&](uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) {
            const int kind = percent(rng);
            const float cost = kind < 3    ? -5.0f
                               : kind < 5  ? std::numeric_limits<float>::infinity()
                               : kind < 6  ? std::numeric_limits<float>::quiet_NaN()
                               : kind < 10 ? 0.0f
                                           : static_cast<float>(percent(rng) + 1) * 13.5f;
            graph.add_edge(id_of(pick(rng)), id_of(pick(rng)), cost);
        }
    };
    for (uint32_t i = 0; i < n; ++i) graph.add_node(id_of(i), 47.0f + offset(rng), 8.0f + offset(rng));
    add_edges(3 * n);
    for (int round = 0; round < 3; ++round) {
        for (int q = 0; q < 60; ++q) {
            const int64_t start = q % 17 == 5 ? 424242 : id_of(pick(rng));
            const int64_t end = q % 9 == 0 ? start : id_of(pick(rng));
            const uint64_t limit = q % 4 == 0 ? static_cast<uint64_t>(q % 13) : 10000000;
            const auto route = graph.find_path(start, end, limit, workspace);
            digest.add(route.has_value());
            if (!route) {
                digest.add_text(route.error().debug_text());
                continue;
            }
            digest.add(route->size());
            for (const int64_t id : *route) digest.add(id);
        }
        add_edges(n);
        graph.add_node(id_of(n + static_cast<uint32_t>(round)), 47.01f, 8.01f);
    }
    return digest.value();
}

// A workspace that holds the labels of an earlier search along a line of as many nodes as the first
// graph of facility_digest(seed), under the first stamp. Its stamps are at the last one before
// their wrap-around, so that the stamp comes round again at the digest's first search (its first
// query, from a node to itself, searches nothing).
trassel::PathSearch facility_workspace_with_earlier_labels(uint32_t seed) {
    const uint32_t n = facility_node_count(seed);
    trassel::PathGraph line;
    for (uint32_t i = 0; i < n; ++i) line.add_node(i, 47.0f, 8.0f + 0.001f * static_cast<float>(i));
    for (uint32_t i = 0; i + 1 < n; ++i) line.add_edge(i, i + 1, 1.0f);
    trassel::PathSearch workspace;
    (void)line.find_path(0, n - 1, 10000000, workspace);
    workspace.skip_search_stamps(std::numeric_limits<uint32_t>::max() - 1);
    return workspace;
}

TEST(FacilityGolden, MatchesTheEarlierSearches) {
    // Digests recorded from the facility before the rework, by seed.
    const std::pair<uint32_t, uint64_t> cases[] = {
        {1, 8353031159228582062ull}, {2, 14272893621672468271ull}, {3, 4613433586249494050ull},
        {4, 7389455470952235292ull}, {5, 11550729009265285409ull}, {6, 7575260552169492977ull}};
    for (const auto& [seed, expected] : cases) {
        trassel::PathSearch fresh;
        EXPECT_EQ(facility_digest(seed, fresh), expected) << "seed " << seed << ", fresh workspace";
        EXPECT_EQ(facility_digest(seed, fresh), expected) << "seed " << seed << ", reused workspace";
        trassel::PathSearch wrapping = facility_workspace_with_earlier_labels(seed);
        EXPECT_EQ(facility_digest(seed, wrapping), expected) << "seed " << seed << ", across the stamp wrap-around";
    }
}

// Charge plans on a road grid of 1 km streets with stations at random places: legs, stops,
// energies and battery levels of several plans, one planner call each.
uint64_t ev_plans_digest(uint32_t seed) {
    constexpr uint32_t kSide = 36;
    std::mt19937 rng(seed);
    test_support::GraphContent content;
    content.cell_size_deg = 0.05f;
    for (uint32_t r = 0; r < kSide; ++r)
        for (uint32_t c = 0; c < kSide; ++c)
            content.nodes.push_back({0.009f * static_cast<float>(r), 0.009f * static_cast<float>(c),
                                     static_cast<int64_t>(70000 + r * kSide + c)});
    std::uniform_int_distribution<int> percent(0, 99);
    const auto street = [&](uint32_t a, uint32_t b, bool main) {
        const uint8_t highway = main ? 4 : 11;
        const auto length = static_cast<uint16_t>(10000 + percent(rng) * 20);
        const uint8_t flags = percent(rng) < 40 ? test_support::kEdgeElevation : 0;
        const auto elevation = static_cast<uint16_t>(2000 + percent(rng) * 10);
        content.edges.push_back({.source = a, .target = b, .length = length, .highway = highway, .flags = flags,
                                 .elev_from_dm = 2000, .elev_to_dm = elevation});
        content.edges.push_back({.source = b, .target = a, .length = length, .highway = highway, .flags = flags,
                                 .elev_from_dm = elevation, .elev_to_dm = 2000});
    };
    for (uint32_t r = 0; r < kSide; ++r)
        for (uint32_t c = 0; c < kSide; ++c) {
            const uint32_t n = r * kSide + c;
            if (c + 1 < kSide && percent(rng) < 92) street(n, n + 1, r % 6 == 0);
            if (r + 1 < kSide && percent(rng) < 92) street(n, n + kSide, c % 6 == 0);
        }
    const test_support::TempDir dir;
    const MappedGraph graph = open_content(dir, content);

    std::vector<charging::ChargingStation> stations;
    std::uniform_real_distribution<double> place(0.0, 0.009 * (kSide - 1));
    for (int k = 0; k < 40; ++k) {
        charging::ChargingStation station;
        station.id = 500 + k;
        station.lat = place(rng);
        station.lon = place(rng);
        if (percent(rng) < 80) station.power_kw = static_cast<float>(11 + percent(rng) * 3);
        station.operator_ = "Operator " + std::to_string(k % 5);
        stations.push_back(station);
    }
    const EvProfile ev = EvProfile::from_config(EvConfig{});
    const RoutingProfile profile{ev};
    const EvParams params{.max_charge_power_kw = 120.0,
                          .battery_capacity_kwh = 14.0,
                          .initial_charge_kwh = 12.0,
                          .min_charge_kwh = 2.0,
                          .charge_target_kwh = 11.0,
                          .max_charge_stops = 8};
    Digest digest;
    test_support::CapturedLog log("info");
    std::uniform_int_distribution<uint32_t> node(0, kSide * kSide - 1);
    for (int plan = 0; plan < 6; ++plan) {
        const auto result =
            ev_routing_fast::plan_ev_route(graph, node(rng), node(rng), profile, ev, params, stations, 50000000);
        digest.add(result.has_value());
        if (!result) {
            digest.add_text(result.error().message());
            continue;
        }
        for (const auto& leg : result->legs) {
            for (const int64_t id : leg.osm_node_ids) digest.add(id);
            digest.add(leg.distance_m);
            digest.add(leg.energy_wh);
            digest.add(leg.battery_start_kwh);
            digest.add(leg.battery_end_kwh);
            digest.add(leg.charge_stop.has_value());
            if (leg.charge_stop) {
                digest.add(leg.charge_stop->station_id);
                digest.add(leg.charge_stop->energy_added_kwh);
                digest.add(leg.charge_stop->charge_time_min);
                digest.add(leg.charge_stop->battery_after_kwh);
                digest.add(leg.charge_stop->power_kw);
            }
        }
    }
    digest.add_text(log.text());
    return digest.value();
}

TEST(EvPlanGolden, MatchesTheEarlierPlans) {
    // Digests recorded from the planner before the rework, by seed.
    const std::pair<uint32_t, uint64_t> cases[] = {{1, 10719380811332846044ull}, {2, 9027506080347533923ull}, {3, 2717792848260605132ull}};
    for (const auto& [seed, expected] : cases) EXPECT_EQ(ev_plans_digest(seed), expected) << "seed " << seed;
}

}  // namespace
