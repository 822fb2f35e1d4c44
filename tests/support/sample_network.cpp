/*
 * Generates a synthetic road corridor for tests and turns it into a graph file, a SQL load script
 * and configuration files. Builder lays a two-carriageway motorway along a fixed latitude first,
 * since its positions and step size are what junctions and rest areas hook onto; then it places
 * grid towns north of it, links neighbouring towns, gives each town a junction and adds rest areas
 * with chargers. Every node gets a modelled elevation, and each edge's country follows its
 * midpoint's longitude against a border halfway along. graph_content, write_sql and write_config
 * only read the finished Network.
 */
#include "support/sample_network.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "support/config_yaml.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/geo.hpp"

namespace test_support::sample {

using tarvel_routing::format;

namespace {

constexpr double kLat0 = 47.0;       // the eastbound carriageway
constexpr double kLon0 = 7.0;        // the western end of the motorway
constexpr double kTownGap = 0.012;   // from the motorway to the southern edge of a town
constexpr double kJunctionLat = 47.006;
constexpr double kBlockLat = 0.0015;  // about 167 m
constexpr double kBlockLon = 0.002;   // about 152 m
constexpr double kMetresPerDegLat = 111195.0;
constexpr int64_t kFirstNodeId = 200000000;
constexpr int64_t kFirstWayId = 50000000;

// Road class codes of the graph file.
enum Highway : uint8_t {
    kMotorway = 0,
    kMotorwayLink = 1,
    kPrimary = 4,
    kSecondary = 6,
    kTertiary = 8,
    kResidential = 11,
    kService = 12,
};
constexpr uint8_t kAustria = 1;
constexpr uint8_t kSwitzerland = 3;
constexpr uint8_t kAccessPrivate = 2;
constexpr uint8_t kAccessClosed = 6;

constexpr std::array kTownNames = {"Westerdorf", "Lindach",   "Hohenried",  "Mittelbach", "Steinfeld", "Aubrugg",
                                   "Kaltenbrunn", "Rosstal",  "Weidenau",   "Felsberg",   "Grünwil",   "Osterhofen"};
constexpr std::array kStreetStems = {"Rosen", "Linden", "Garten", "Schul",  "Ahorn",  "Kirch",  "See",
                                     "Birken", "Mühle", "Wald",   "Sonnen", "Berg",   "Feld",   "Tal",
                                     "Wiesen", "Bach",  "Eichen", "Tannen", "Quell",  "Reben"};
struct Charger {
    float power_kw;
    const char* plugs;
    const char* operator_name;
    const char* network;
};
constexpr std::array kCorridorChargers = {
    Charger{150.0f, "CCS", "Voltbahn", "Voltbahn HPC"},
    Charger{300.0f, "CCS,CHAdeMO", "Alpenstrom", "Alpenstrom Schnell"},
    Charger{50.0f, "CCS,Type 2", "Corridor Charge", "Corridor Charge"},
};

// Places are given to six decimals (about 0.1 m), as a gazetteer would.
double round6(double degrees) { return std::round(degrees * 1e6) / 1e6; }

// At 47° the cosine is about 0.682, so a degree of longitude spans about 75 800 m against 111 195
// m for latitude.
double metres_per_deg_lon(double lat) { return kMetresPerDegLat * std::cos(lat * tarvel_routing::spatial::kDegToRad); }

class Builder {
public:
    // span_deg_ is the corridor length in degrees of longitude; 100 km gives about 1.319°. The
    // border sits at its middle, so the west half is Swiss and the east half Austrian.
    explicit Builder(const Options& options)
        : options_(options),
          span_deg_(options.corridor_km * 1000.0 / metres_per_deg_lon(kLat0)),
          border_lon_(kLon0 + span_deg_ / 2.0) {
        if (options.towns < 2) throw std::invalid_argument("a sample network needs at least two towns");
        if (options.town_blocks < 4) throw std::invalid_argument("a town needs at least four blocks");
        // Town centres span the middle 90% of the corridor; 100 km and 4 towns put them about
        // 0.396° apart, and 8 blocks need 0.016° plus a 0.01° margin, well under that. The
        // four-block minimum keeps mid - 1 and mid + 2 inside the grid for the turn restriction
        // and places.
        const double spacing_deg = span_deg_ * 0.9 / (options.towns - 1);
        if (options.town_blocks * kBlockLon + 0.01 >= spacing_deg)
            throw std::invalid_argument("the towns overlap: lengthen the corridor or use fewer or smaller towns");
    }

    // Rvalue-qualified, so a builder is used once and its network moved out; motorway must run
    // first because junction and rest_areas read east_, west_ and step_deg_.
    Network build() && {
        motorway();
        for (uint32_t i = 0; i < options_.towns; ++i) town(i);
        for (uint32_t i = 0; i + 1 < options_.towns; ++i) connect_towns(towns_[i], towns_[i + 1]);
        for (const Town& t : towns_) junction(t);
        rest_areas();
        return std::move(net_);
    }

private:
    struct Town {
        std::string name;
        std::string postcode;
        std::string country;
        std::vector<std::vector<uint32_t>> grid;  // [row][column], row 0 in the south
    };

    // Altitude in metres: a climb from 420 to 600 m along the corridor, a 900 m Gaussian pass
    // centred halfway with a width of 8% of the span, and sine ripples of up to 180 m; halfway the
    // first two give 420 + 90 + 900 = 1410 m.
    double elevation_m(double lat, double lon) const {
        const double along = (lon - kLon0) / span_deg_;
        const double pass = 900.0 * std::exp(-std::pow((along - 0.5) / 0.08, 2.0));
        const double rolling = 120.0 * std::sin(lon * 9.0) + 60.0 * std::sin(lat * 70.0 + lon * 5.0);
        return 420.0 + 180.0 * along + pass + rolling;
    }

    bool in_austria(double lon) const { return lon >= border_lon_; }

    uint32_t node(double lat, double lon) {
        const auto index = static_cast<uint32_t>(net_.nodes.size());
        // Stored in decimetres and clamped to what uint16_t holds, so 1410 m becomes 14100.
        const double dm = std::clamp(std::round(elevation_m(lat, lon) * 10.0), 0.0, 65535.0);
        // Ids follow the index, so id(index) is kFirstNodeId + index.
        net_.nodes.push_back({kFirstNodeId + index, static_cast<float>(lat), static_cast<float>(lon),
                              static_cast<uint16_t>(dm)});
        return index;
    }

    // Nodes from (lat1, lon1) to (lat2, lon2), about `spacing_m` apart, ends included.
    std::vector<uint32_t> line(uint32_t from, uint32_t to, double spacing_m) {
        const Node a = net_.nodes[from];
        const Node b = net_.nodes[to];
        const double d = tarvel_routing::spatial::haversine_m(a.lat, a.lon, b.lat, b.lon);
        // Reuses both end nodes and adds evenly spaced ones between; 2000 m at 900 m spacing gives
        // 3 steps, 2 new nodes and segments of about 667 m.
        const int steps = std::max(1, static_cast<int>(std::ceil(d / spacing_m)));
        std::vector<uint32_t> nodes{from};
        for (int s = 1; s < steps; ++s) {
            const double f = static_cast<double>(s) / steps;
            nodes.push_back(node(a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f));
        }
        nodes.push_back(to);
        return nodes;
    }

    int64_t road(const std::vector<uint32_t>& nodes, uint8_t highway, uint8_t maxspeed, bool oneway,
                 uint8_t access = 0) {
        // Way ids are sequential; a oneway gets edges only in node order, otherwise both
        // directions, all on the same way id.
        const int64_t way_id = kFirstWayId + static_cast<int64_t>(net_.ways.size());
        net_.ways.push_back({way_id, nodes});
        for (size_t i = 0; i + 1 < nodes.size(); ++i) {
            add_edge(nodes[i], nodes[i + 1], way_id, highway, maxspeed, access);
            if (!oneway) add_edge(nodes[i + 1], nodes[i], way_id, highway, maxspeed, access);
        }
        return way_id;
    }

    void add_edge(uint32_t from, uint32_t to, int64_t way_id, uint8_t highway, uint8_t maxspeed, uint8_t access) {
        const Node& a = net_.nodes[from];
        const Node& b = net_.nodes[to];
        const double length = tarvel_routing::spatial::haversine_m(a.lat, a.lon, b.lat, b.lon);
        // The country is taken at the edge's midpoint longitude.
        const bool austria = in_austria((static_cast<double>(a.lon) + b.lon) / 2.0);
        // Motorway speed ignores the argument: 130 on the Austrian side, 120 on the Swiss; only
        // Austrian motorway edges are tolled. Lengths are rounded to 0.1 m.
        if (highway == kMotorway) maxspeed = austria ? 130 : 120;
        net_.edges.push_back({from, to, way_id, static_cast<float>(std::round(length * 10.0) / 10.0), highway, maxspeed,
                              austria ? kAustria : kSwitzerland, access, highway == kMotorway && austria});
    }

    // Two carriageways about 1 km between nodes; a tunnel of some 8 km carries it under the pass.
    void motorway() {
        // About one position per kilometre, at least 4; a 100 km corridor gives 100 steps of about
        // 1 km.
        const auto count = static_cast<uint32_t>(std::max(4.0, std::round(options_.corridor_km)));
        step_deg_ = span_deg_ / count;
        const uint32_t middle = count / 2;
        east_.assign(count + 1, kNone);
        west_.assign(count + 1, kNone);
        for (uint32_t k = 0; k <= count; ++k) {
            // With 40 or more positions the seven around the middle get no node, so one edge spans
            // the gap; with 100 positions, 47 to 53 are dropped and the edge from 46 to 54 runs
            // about 8 km.
            if (count >= 40 && k + 3 >= middle && k <= middle + 3) continue;  // inside the tunnel
            east_[k] = node(kLat0, kLon0 + k * step_deg_);
            west_[k] = node(kLat0 + 0.0003, kLon0 + k * step_deg_);
        }
        std::vector<uint32_t> eastbound;
        std::vector<uint32_t> westbound;
        for (uint32_t k = 0; k <= count; ++k)
            if (east_[k] != kNone) eastbound.push_back(east_[k]);
        // Listed from the highest position down so westbound edges point west; this carriageway
        // lies 0.0003° north.
        for (uint32_t k = count + 1; k-- > 0;)
            if (west_[k] != kNone) westbound.push_back(west_[k]);
        road(eastbound, kMotorway, 0, true);
        road(westbound, kMotorway, 0, true);
        // Turning places at both ends keep the carriageways connected.
        road({east_[count], west_[count]}, kMotorwayLink, 40, true);
        road({west_[0], east_[0]}, kMotorwayLink, 40, true);
    }

    // The motorway position nearest to `lon` whose neighbours on both sides exist.
    uint32_t open_position(double lon) const {
        // Only positions 1 to size - 2 have neighbours on both sides. Offsets widen step by step,
        // lower side first; beside a tunnel over 47 to 53, a wanted 50 yields 45, the first
        // position whose neighbours both exist.
        const auto last = static_cast<int64_t>(east_.size()) - 2;
        const int64_t wanted = std::clamp<int64_t>(std::llround((lon - kLon0) / step_deg_), 1, last);
        for (int64_t offset = 0; offset <= last; ++offset) {
            for (const int64_t k : {wanted - offset, wanted + offset}) {
                if (k < 1 || k > last) continue;
                const auto u = static_cast<size_t>(k);
                if (east_[u - 1] != kNone && east_[u] != kNone && east_[u + 1] != kNone) return static_cast<uint32_t>(u);
            }
        }
        throw std::logic_error("no motorway position without the tunnel");
    }

    void town(uint32_t i) {
        // Centres run from 5% to 95% of the span, so the first and last towns sit just inside the
        // ends.
        const double along = 0.05 + 0.9 * i / (options_.towns - 1);
        const double centre_lon = kLon0 + span_deg_ * along;
        const uint32_t blocks = options_.town_blocks;
        const uint32_t mid = blocks / 2;
        Town t;
        // Past the twelve names they repeat with the index, so town 13 is "Lindach 13".
        t.name = i < kTownNames.size() ? kTownNames[i] : format("{} {}", kTownNames[i % kTownNames.size()], i);
        // With at most twelve towns the last takes the final name, so three towns are Westerdorf,
        // Lindach and Osterhofen.
        if (i + 1 == options_.towns && options_.towns <= kTownNames.size()) t.name = kTownNames.back();
        t.country = in_austria(centre_lon) ? "AT" : "CH";
        // Town 2 in Austria gets 6020, town 1 in Switzerland 3010.
        t.postcode = format("{}", (t.country == "AT" ? 6000 : 3000) + 10 * i);
        t.grid.assign(blocks + 1, std::vector<uint32_t>(blocks + 1));
        // Row r lies r blocks north of the town's southern edge; columns are centred on
        // centre_lon, column mid at the centre.
        for (uint32_t r = 0; r <= blocks; ++r)
            for (uint32_t c = 0; c <= blocks; ++c)
                t.grid[r][c] = node(kLat0 + kTownGap + static_cast<double>(r) * kBlockLat,
                                    centre_lon + (static_cast<double>(c) - mid) * kBlockLon);

        for (uint32_t r = 0; r <= blocks; ++r) {
            const bool main = r == mid;
            const std::string street = main ? "Hauptstrasse" : street_name(r, "weg");
            // Rows run west to east; the middle row is the main street, and rows 1, 5, 9 and so on
            // are oneway eastbound. Each row node gets a house numbered by its column from 1.
            road(t.grid[r], main ? kSecondary : kResidential, main ? 50 : 30, !main && r % 4 == 1);
            for (uint32_t c = 0; c <= blocks; ++c) house(t, street, c + 1, t.grid[r][c]);
        }
        for (uint32_t c = 0; c <= blocks; ++c) {
            const bool main = c == mid;
            std::vector<uint32_t> column;
            for (uint32_t r = 0; r <= blocks; ++r) column.push_back(t.grid[r][c]);
            // Columns run south to north, and columns 3, 7, 11 and so on are oneway northbound;
            // middle-column nodes get a second address on Bahnhofstrasse numbered by row.
            road(column, main ? kTertiary : kResidential, main ? 50 : 30, !main && c % 4 == 3);
            if (main)
                for (uint32_t r = 0; r <= blocks; ++r) house(t, "Bahnhofstrasse", r + 1, t.grid[r][c]);
        }

        // A private drive and a closed track at the edge of town.
        const uint32_t ne = t.grid[blocks][blocks];
        // Copied, not referenced: the node() calls below push to net_.nodes and may move its
        // elements.
        const Node corner = net_.nodes[ne];
        road({ne, node(corner.lat + 0.001, corner.lon), node(corner.lat + 0.002, corner.lon + 0.001)}, kService, 0,
             false, kAccessPrivate);
        const uint32_t nw = t.grid[blocks][0];
        road({nw, node(net_.nodes[nw].lat + 0.0012, net_.nodes[nw].lon - 0.0008)}, kService, 0, false, kAccessClosed);

        // No left turn from the eastbound main street into the northbound station street.
        if (options_.turn_restrictions)
            net_.no_turns.push_back(
                {id(t.grid[mid][mid - 1]), id(t.grid[mid][mid]), id(t.grid[mid + 1][mid])});

        places(t, mid);
        towns_.push_back(std::move(t));
    }

    void places(const Town& t, uint32_t mid) {
        const Node centre = net_.nodes[t.grid[mid][mid]];
        const Node market = net_.nodes[t.grid[mid][mid + 2]];
        const Node hall = net_.nodes[t.grid[mid + 1][mid - 1]];
        Address station{.lat = round6(centre.lat + 0.0003), .lon = round6(centre.lon), .name = t.name + " Bahnhof",
                        .city = t.name, .postcode = t.postcode, .country = t.country, .category = "railway_station"};
        Address shop{.lat = round6(market.lat - 0.0002), .lon = round6(market.lon), .street = "Hauptstrasse",
                     .housenumber = format("{}", mid + 3), .city = t.name, .postcode = t.postcode,
                     .country = t.country, .category = "supermarket", .brand = "Marktkorb"};
        Address town_hall{.lat = round6(hall.lat + 0.0002), .lon = round6(hall.lon), .name = "Rathaus " + t.name, .city = t.name,
                          .postcode = t.postcode, .country = t.country, .category = "townhall"};
        // The current town joins towns_ only after places returns, so start is set for the first
        // town alone, while end is overwritten each time and ends at the last town's hall.
        if (towns_.empty()) net_.start = {"Marktkorb " + t.name, shop.lat, shop.lon};
        net_.end = {"Rathaus " + t.name, town_hall.lat, town_hall.lon};
        net_.addresses.push_back(std::move(station));
        net_.addresses.push_back(std::move(shop));
        net_.addresses.push_back(std::move(town_hall));

        // Town chargers: 22 kW beside the town hall, a slow one at the station without a known power.
        add_station(hall.lat + 0.0004, hall.lon, 22.0f, "Type 2", "Stadtwerke " + t.name, "", true, false, &t);
        add_station(centre.lat + 0.0005, centre.lon, std::nullopt, "Type 2", "", "Ladenetz", false, false, &t);
    }

    void house(const Town& t, const std::string& street, uint32_t number, uint32_t at) {
        const Node& n = net_.nodes[at];
        net_.addresses.push_back({.lat = round6(n.lat + 0.0001), .lon = round6(n.lon), .street = street,
                                  .housenumber = format("{}", number), .city = t.name, .postcode = t.postcode,
                                  .country = t.country});
    }

    // Twenty stems cycle; from index 20 a number follows, so index 21 gives "Lindenweg 2".
    static std::string street_name(uint32_t index, const char* kind) {
        const std::string stem = kStreetStems[index % kStreetStems.size()];
        const uint32_t round = static_cast<uint32_t>(index / kStreetStems.size());
        return round == 0 ? stem + kind : format("{}{} {}", stem, kind, round + 1);
    }

    void add_station(double lat, double lon, std::optional<float> power_kw, const std::string& plugs,
                     const std::string& operator_name, const std::string& network, bool fast_ac, bool fast_dc,
                     const Town* town) {
        lat = round6(lat);
        lon = round6(lon);
        // Station ids count from 1 in insertion order; each station also becomes a
        // charging_station address, named after its network when one is given and tied to a town
        // only for town chargers.
        const auto station_id = static_cast<int64_t>(net_.stations.size()) + 1;
        net_.stations.push_back({station_id, lat, lon, power_kw, operator_name, network, plugs, fast_ac, fast_dc});
        Address poi{.lat = lat, .lon = lon, .category = "charging_station"};
        if (!operator_name.empty()) poi.operator_name = operator_name;
        if (!network.empty()) poi.name = network;
        if (town) {
            poi.city = town->name;
            poi.postcode = town->postcode;
            poi.country = town->country;
        }
        net_.addresses.push_back(std::move(poi));
    }

    void connect_towns(const Town& west, const Town& east) {
        const uint32_t mid = options_.town_blocks / 2;
        // Joins the east end of one town's main street to the west end of the next town's, with
        // nodes about 900 m apart.
        road(line(west.grid[mid].back(), east.grid[mid].front(), 900.0), kPrimary, 80, false);
    }

    // A feeder road from the south of town to a junction with four ramps.
    void junction(const Town& t) {
        const uint32_t mid = options_.town_blocks / 2;
        // open_position ensures positions k - 1 and k + 1 exist on both carriageways, which the
        // four ramps need.
        const uint32_t k = open_position(net_.nodes[t.grid[0][mid]].lon);
        const uint32_t hub = node(kJunctionLat, kLon0 + k * step_deg_);
        road(line(t.grid[0][mid], hub, 900.0), kPrimary, 80, false);
        // Eastbound traffic runs toward higher positions and westbound toward lower, so each
        // on-ramp joins ahead of the hub and each off-ramp leaves behind it.
        road({hub, east_[k + 1]}, kMotorwayLink, 80, true);
        road({east_[k - 1], hub}, kMotorwayLink, 80, true);
        road({hub, west_[k - 1]}, kMotorwayLink, 80, true);
        road({west_[k + 1], hub}, kMotorwayLink, 80, true);
    }

    // A rest area with a fast charger on each side about every 40 km.
    void rest_areas() {
        // Positions per 40 km at the real step length, at least 2; 1 km steps give 40, so a 100 km
        // corridor gets areas at 20 and 60.
        const auto every = static_cast<uint32_t>(std::max(2.0, std::round(40000.0 / (step_deg_ * metres_per_deg_lon(kLat0)))));
        uint32_t n = 0;
        for (uint32_t k = every / 2; k + 1 < east_.size(); k += every) {
            // Positions in the tunnel are skipped without using up a charger, so charger kinds
            // rotate over the areas actually built.
            if (east_[k] == kNone || east_[k + 1] == kNone) continue;
            const Charger& charger = kCorridorChargers[n++ % kCorridorChargers.size()];
            const double lon = kLon0 + (k + 0.5) * step_deg_;
            const uint32_t south = node(kLat0 - 0.0015, lon);
            // Eastbound a loop south of the carriageway from k to k + 1, westbound a loop north
            // from k + 1 back to k; both sides get the same charger, marked fast DC from 50 kW.
            road({east_[k], south, east_[k + 1]}, kService, 30, true);
            const uint32_t north = node(kLat0 + 0.0018, lon);
            road({west_[k + 1], north, west_[k]}, kService, 30, true);
            for (const double lat : {kLat0 - 0.0017, kLat0 + 0.002})
                add_station(lat, lon, charger.power_kw, charger.plugs, charger.operator_name, charger.network, false,
                            charger.power_kw >= 50.0f, nullptr);
        }
    }

    int64_t id(uint32_t index) const { return net_.nodes[index].id; }

    // Marks motorway positions inside the tunnel.
    static constexpr uint32_t kNone = UINT32_MAX;
    Options options_;
    double span_deg_;
    double border_lon_;
    double step_deg_ = 0.0;
    std::vector<uint32_t> east_;
    std::vector<uint32_t> west_;
    std::vector<Town> towns_;
    Network net_;
};

// COPY text: tab-separated, \N for NULL, backslash escapes for the few special characters.
std::string copy_text(const std::string& text) {
    // Rows split on tabs and newlines, so those become escapes; nullopt becomes \N while an empty
    // string stays an empty field.
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}
std::string copy_text(const std::optional<std::string>& text) { return text ? copy_text(*text) : "\\N"; }

// EWKT, longitude before latitude.
std::string point(double lat, double lon) { return format("SRID=4326;POINT({} {})", lon, lat); }

}  // namespace

Network build_network(const Options& options) { return Builder(options).build(); }

GraphContent graph_content(const Network& network) {
    GraphContent content;
    content.version = 7;
    content.nodes.reserve(network.nodes.size());
    // Nodes keep no elevation here; each edge carries the elevations of its two ends instead.
    for (const Node& n : network.nodes) content.nodes.push_back({n.lat, n.lon, n.id});
    content.edges.reserve(network.edges.size());
    for (const Edge& e : network.edges) {
        GraphEdge edge{.source = e.from, .target = e.to, .highway = e.highway, .maxspeed = e.maxspeed,
                       .flags = static_cast<uint8_t>(kEdgeElevation | edge_access(e.access) | (e.toll ? kEdgeToll : 0)),
                       .country = e.country, .elev_from_dm = network.nodes[e.from].elevation_dm,
                       .elev_to_dm = network.nodes[e.to].elevation_dm};
        const double dm = std::round(static_cast<double>(e.length_m) * 10.0);
        // Decimetres fit uint16_t up to 6553.5 m; a longer edge such as the tunnel span is
        // flagged, and its length field becomes an index into long_lengths, which holds the length
        // in metres.
        if (dm > 65535.0) {
            edge.flags |= kEdgeLongLength;
            edge.length = static_cast<uint16_t>(content.long_lengths.size());
            content.long_lengths.push_back(e.length_m);
        } else {
            edge.length = static_cast<uint16_t>(dm);
        }
        content.edges.push_back(edge);
    }
    content.osm_triples = network.no_turns;
    std::sort(content.osm_triples.begin(), content.osm_triples.end());
    return content;
}

void write_sql(const Network& network, std::ostream& out) {
    // One transaction; each COPY block ends with \. and ANALYZE runs after the commit.
    out << "BEGIN;\n";
    out << "COPY nodes (id, lat, lon, geometry) FROM stdin;\n";
    for (const Node& n : network.nodes)
        out << format("{}\t{}\t{}\t{}\n", n.id, static_cast<double>(n.lat), static_cast<double>(n.lon),
                      point(n.lat, n.lon));
    out << "\\.\n";

    // Indexed by road class code, so a name's position is its code: 0 motorway, 11 residential, 12
    // service.
    static constexpr const char* kHighwayText[] = {"motorway", "motorway_link", "trunk", "trunk_link", "primary",
                                                    "primary_link", "secondary", "secondary_link", "tertiary",
                                                    "tertiary_link", "unclassified", "residential", "service"};
    out << "COPY routing_edges (from_node, to_node, way_id, distance_m, highway_type, speed_limit_kmh, is_toll, "
           "surface, country_code, from_elevation_m, to_elevation_m) FROM stdin;\n";
    for (const Edge& e : network.edges) {
        const Node& a = network.nodes[e.from];
        const Node& b = network.nodes[e.to];
        // Node indexes become node ids; a maxspeed of 0, as on town service roads, becomes NULL;
        // service roads get gravel, others asphalt; elevations go back from decimetres to metres.
        out << format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", a.id, b.id, e.way_id, e.length_m,
                      kHighwayText[e.highway], e.maxspeed == 0 ? std::string("\\N") : format("{}", e.maxspeed),
                      e.toll ? "t" : "f", e.highway == kService ? "gravel" : "asphalt",
                      e.country == kAustria ? "AT" : "CH", static_cast<float>(a.elevation_dm) / 10.0f,
                      static_cast<float>(b.elevation_dm) / 10.0f);
    }
    out << "\\.\n";

    out << "COPY road_segments (id, geometry) FROM stdin;\n";
    for (const Way& w : network.ways) {
        std::string line = "SRID=4326;LINESTRING(";
        for (size_t i = 0; i < w.nodes.size(); ++i) {
            const Node& n = network.nodes[w.nodes[i]];
            line += format("{}{} {}", i == 0 ? "" : ", ", static_cast<double>(n.lon), static_cast<double>(n.lat));
        }
        // The LINESTRING's closing parenthesis is added here.
        out << format("{}\t{})\n", w.id, line);
    }
    out << "\\.\n";

    out << "COPY way_nodes (way_id, node_id, sequence_id) FROM stdin;\n";
    for (const Way& w : network.ways)
        for (size_t i = 0; i < w.nodes.size(); ++i) out << format("{}\t{}\t{}\n", w.id, network.nodes[w.nodes[i]].id, i);
    out << "\\.\n";

    out << "COPY addresses (lat, lon, name, street, housenumber, city, postcode, country, category, brand, operator) "
           "FROM stdin;\n";
    for (const Address& a : network.addresses)
        out << format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", a.lat, a.lon, copy_text(a.name),
                      copy_text(a.street), copy_text(a.housenumber), copy_text(a.city), copy_text(a.postcode),
                      copy_text(a.country), copy_text(a.category), copy_text(a.brand), copy_text(a.operator_name));
    out << "\\.\n";

    out << "COPY charging_stations (id, source, lat, lon, power_kw, operator, network, plug_types, is_fast_ac, "
           "is_fast_dc, geometry) FROM stdin;\n";
    for (const Station& s : network.stations) {
        // Stations hold absent text as empty strings, which become NULL here; the source column is
        // always sample.
        auto optional_text = [](const std::string& text) { return text.empty() ? std::string("\\N") : copy_text(text); };
        out << format("{}\tsample\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", s.id, s.lat, s.lon,
                      s.power_kw ? format("{}", *s.power_kw) : std::string("\\N"), optional_text(s.operator_name),
                      optional_text(s.network), optional_text(s.plug_types), s.fast_ac ? "t" : "f",
                      s.fast_dc ? "t" : "f", point(s.lat, s.lon));
    }
    out << "\\.\n";
    out << "COMMIT;\nANALYZE;\n";
}

void write_config(const std::filesystem::path& dir, const Network& network,
                  const tarvel_routing::DatabaseConnection& database) {
    std::filesystem::create_directories(dir / "vehicles");
    auto write = [](const std::filesystem::path& path, const std::string& text,
                    std::optional<std::filesystem::perms> mode = std::nullopt) {
        // trunc empties an existing file, so the narrowed mode applies before any text is written.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        // Narrowed while still empty, also when an earlier run left the file readable to others.
        if (file && mode) std::filesystem::permissions(path, *mode);
        file << text;
        // A failed open or write shows as a failed flush and throws.
        if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
    };
    // It holds the password.
    write(dir / "database.yaml", master_database_yaml(database),
          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Start and end are the points chosen in places; labels go through yaml_quoted.
    write(dir / "navigation.yaml",
          format("vehicle: tarvel\nroute:\n  start:\n    latitude: {}\n    longitude: {}\n    address: {}\n"
                 "  end:\n    latitude: {}\n    longitude: {}\n    address: {}\n  profile: car-fast\n"
                 "  avoid_tolls:\n    AT: false\n",
                 network.start.lat, network.start.lon, yaml_quoted(network.start.label), network.end.lat,
                 network.end.lon, yaml_quoted(network.end.label)));
    write(dir / "vehicles" / "tarvel.yaml",
          "name: Tarvel demo car\n"
          "vehicle_mass_kg: 2100\n"
          "battery_capacity_kwh: 77\n"
          "base_consumption_wh_per_km: 165\n"
          "regen_efficiency: 0.65\n"
          "motor_efficiency: 0.9\n"
          "aero_factor: 0.6\n"
          "initial_charge_kwh: 70\n"
          "min_charge_kwh: 8\n"
          "charge_target_pct: 0.8\n"
          "max_charge_power_kw: 170\n"
          "plug_types: [CCS, Type 2]\n");
}

}  // namespace test_support::sample
