/*
 * Builds a fixed synthetic road graph for the benchmarks. `grid_side` picks the side, and
 * `build_network` lays out the nodes row-major and links each node to its grid neighbours as the
 * line class and one-way rules allow. `add_turn_restrictions` must then run on that unchanged
 * output, because it binary-searches edges by source. The fixed seed makes each side yield the
 * same graph.
 */
#include "shared/road_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>

#include "tarvel_routing/support/geo.hpp"

namespace road_grid {

using test_support::GraphEdge;

namespace {

// Road class codes of the graph file.
constexpr uint8_t kMotorway = 0;
constexpr uint8_t kPrimary = 4;
constexpr uint8_t kSecondary = 6;
constexpr uint8_t kResidential = 11;

uint8_t line_class(uint32_t line) {
    if (line % 200 == 100) return kMotorway;
    if (line % 50 == 0) return kPrimary;
    if (line % 10 == 0) return kSecondary;
    return kResidential;
}

// One-way residential lines: 1 forward only, 3 backward only.
int line_direction(uint32_t line) {
    if (line_class(line) != kResidential) return 0;
    if (line % 4 == 1) return 1;
    if (line % 4 == 3) return -1;
    return 0;
}

}  // namespace

uint32_t grid_side(uint32_t default_side) {
    const char* text = std::getenv("TRASSEL_BENCH_GRID");
    // strtol yields 0 for text with no digits, which the clamp raises to 10.
    const long side = text ? std::strtol(text, nullptr, 10) : static_cast<long>(default_side);
    return static_cast<uint32_t>(std::clamp(side, 10L, 4000L));
}

Network build_network(uint32_t side) {
    Network net;
    net.side = side;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> jitter(-0.0002f, 0.0002f);
    std::uniform_real_distribution<double> stretch(1.02, 1.3);
    net.spec.nodes.reserve(static_cast<size_t>(side) * side);
    // Row-major push order makes each node's index equal to id(r, c).
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c)
            net.spec.nodes.push_back({47.0f + 0.001f * static_cast<float>(r) + jitter(rng),
                                      8.0f + 0.0013f * static_cast<float>(c) + jitter(rng),
                                      static_cast<int64_t>(100000000 + net.id(r, c))});
    net.spec.cell_size_deg = 0.02f;
    net.spec.edges.reserve(static_cast<size_t>(side) * side * 4);

    const auto add = [&](uint32_t from, uint32_t to, uint32_t line) {
        const auto& a = net.spec.nodes[from];
        const auto& b = net.spec.nodes[to];
        const double d = tarvel_routing::spatial::haversine_m(a.lat, a.lon, b.lat, b.lon);
        GraphEdge e;
        e.source = from;
        e.target = to;
        // Units are tenths of a metre, capped at 65535: 100 m with stretch 1.1 gives 1100. Stretch
        // draws use the shared generator in edge order, so lengths stay reproducible.
        e.length = static_cast<uint16_t>(std::min(65535.0, std::ceil(d * stretch(rng) * 10.0)));
        e.highway = line_class(line);
        e.maxspeed = e.highway == kSecondary ? 60 : 0;
        // A few destination-only streets.
        if (e.highway == kResidential && line % 97 == 7) e.flags = test_support::edge_access(3);
        net.spec.edges.push_back(e);
    };
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t c = 0; c < side; ++c) {
            const uint32_t n = net.id(r, c);
            // Along the row (east/west) and along the column (north/south).
            if (c + 1 < side && line_direction(r) >= 0) add(n, net.id(r, c + 1), r);
            if (c > 0 && line_direction(r) <= 0) add(n, net.id(r, c - 1), r);
            if (r + 1 < side && line_direction(c) >= 0) add(n, net.id(r + 1, c), c);
            if (r > 0 && line_direction(c) <= 0) add(n, net.id(r - 1, c), c);
        }
    return net;
}

void add_turn_restrictions(Network& net) {
    const auto edge_of = [&](uint32_t from, uint32_t to) -> std::optional<uint32_t> {
        // lower_bound finds the first edge of `from`, valid only while edges are sorted by source.
        const auto first = std::lower_bound(net.spec.edges.begin(), net.spec.edges.end(), from,
                                            [](const GraphEdge& e, uint32_t source) { return e.source < source; });
        for (auto it = first; it != net.spec.edges.end() && it->source == from; ++it)
            if (it->target == to) return static_cast<uint32_t>(it - net.spec.edges.begin());
        return std::nullopt;
    };
    // Starting at 10 keeps r - 1 and c - 1 in range.
    for (uint32_t r = 10; r + 1 < net.side; r += 5)
        for (uint32_t c = 10; c + 1 < net.side; c += 5) {
            const uint32_t south = net.id(r - 1, c);
            const uint32_t here = net.id(r, c);
            const uint32_t west = net.id(r, c - 1);
            const auto in = edge_of(south, here);
            const auto out = edge_of(here, west);
            // One-way lines drop edges. Row 25 (25 % 4 == 1) has no westbound edge, and column 15
            // (15 % 4 == 3) no northbound edge, so those crossings are skipped.
            if (!in || !out) continue;
            if (r % 10 == 0 && c % 10 == 0)
                net.spec.restriction_pairs.push_back({*in, *out});
            else
                net.spec.osm_triples.push_back({net.spec.nodes[south].osm_id, net.spec.nodes[here].osm_id,
                                                net.spec.nodes[west].osm_id});
        }
}

}  // namespace road_grid
