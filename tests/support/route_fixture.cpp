/*
 * Builds the fixture graph in memory, adding each road as a pair of opposite directed edges, and
 * writes it with write_graph_file.
 */
#include "support/route_fixture.hpp"

namespace test_support {

namespace {

constexpr uint8_t kMotorway = 0;
constexpr uint8_t kResidential = 11;

}  // namespace

GraphContent route_fixture_graph() {
    GraphContent content;
    content.nodes = {
        {47.0f, 8.5417f, 1001},    // A
        {47.0f, 8.5517f, 1002},    // B
        {47.0f, 8.5617f, 1003},    // C
        {47.005f, 8.5467f, 1004},  // D
        {47.005f, 8.5567f, 1005},  // E
    };
    // Pushes a→b and b→a with the same length in decimetres, swapping the two elevations on the
    // reverse edge; the elevation flag is set only when a's elevation is given.
    auto both_ways = [&](uint32_t a, uint32_t b, uint16_t length_dm, uint8_t highway, std::optional<uint16_t> elev_a,
                         std::optional<uint16_t> elev_b) {
        const uint8_t flags = elev_a ? kEdgeElevation : 0;
        content.edges.push_back({.source = a, .target = b, .length = length_dm, .highway = highway, .flags = flags,
                                 .elev_from_dm = elev_a.value_or(0), .elev_to_dm = elev_b.value_or(0)});
        content.edges.push_back({.source = b, .target = a, .length = length_dm, .highway = highway, .flags = flags,
                                 .elev_from_dm = elev_b.value_or(0), .elev_to_dm = elev_a.value_or(0)});
    };
    // 8000 dm is 800 m, so A-B-C is 1.6 km; the motorway legs of 7500 + 8000 + 7500 dm make 2.3
    // km.
    both_ways(0, 1, 8000, kResidential, std::nullopt, std::nullopt);
    both_ways(1, 2, 8000, kResidential, std::nullopt, std::nullopt);
    // Elevations are decimetres: 4400 is 440.0 m at A.
    both_ways(0, 3, 7500, kMotorway, 4400, 4321);
    both_ways(3, 4, 8000, kMotorway, 4321, 4500);
    both_ways(4, 2, 7500, kMotorway, 4500, 4475);
    return content;
}

void write_route_fixture(const std::filesystem::path& path) { write_graph_file(path, route_fixture_graph()); }

}  // namespace test_support
