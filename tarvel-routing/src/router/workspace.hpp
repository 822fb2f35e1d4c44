#pragma once
// The search workspace and the pieces the three searches share: the array heap, per-node state
// stamped per search, edge admission, the straight-line bound and predecessor walks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "tarvel_routing/router.hpp"
#include "tarvel_routing/support/zeroed_array.hpp"

namespace tarvel_routing::router::detail {

inline constexpr double kUnreached = std::numeric_limits<double>::max();
inline constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
inline constexpr double kDegToRad = 0.017453292519943295;

// A binary heap in an array. `Higher(a, b)` is true when a has strictly higher priority than b.
// Pop moves the root's hole down to a leaf, taking the right child unless the left one has
// strictly higher priority, then puts the last entry there and moves it up. Routes and pop
// counts depend on this exact tie order.
template <typename Entry, typename Higher>
class ArrayHeap {
public:
    bool empty() const { return data_.empty(); }
    const Entry& top() const { return data_.front(); }
    void clear() { data_.clear(); }

    void push(const Entry& entry) {
        data_.push_back(entry);
        sift_up(data_.size() - 1);
    }

    Entry pop() {
        Entry last = data_.back();
        data_.pop_back();
        if (data_.empty()) return last;
        Entry root = data_.front();
        const size_t n = data_.size();
        size_t hole = 0;
        size_t child = 1;
        while (child + 1 < n) {
            // The next level down is read next: asking for it now overlaps the misses of a big heap.
            __builtin_prefetch(data_.data() + std::min(2 * child + 1, n - 1));
            if (!Higher{}(data_[child], data_[child + 1])) ++child;
            data_[hole] = data_[child];
            hole = child;
            child = 2 * hole + 1;
        }
        if (child == n - 1) {
            data_[hole] = data_[child];
            hole = child;
        }
        data_[hole] = last;
        sift_up(hole);
        return root;
    }

private:
    void sift_up(size_t pos) {
        const Entry entry = data_[pos];
        while (pos > 0) {
            const size_t parent = (pos - 1) / 2;
            if (!Higher{}(entry, data_[parent])) break;
            data_[pos] = data_[parent];
            pos = parent;
        }
        data_[pos] = entry;
    }

    std::vector<Entry> data_;
};

enum Side : uint8_t { kForward = 0, kBackward = 1 };

// Flags of a node slot.
inline constexpr uint8_t kSettledForward = 1u << 0;
inline constexpr uint8_t kSettledBackward = 1u << 1;
inline constexpr uint8_t kStartIsland = 1u << 2;
inline constexpr uint8_t kEndIsland = 1u << 3;
inline constexpr uint8_t kBoundForward = 1u << 4;  // to_goal[kForward] holds the heuristic
inline constexpr uint8_t kBoundBackward = 1u << 5;

inline constexpr uint8_t settled_flag(Side side) { return side == kForward ? kSettledForward : kSettledBackward; }

struct NodeSlot {
    double dist[2];
    double to_goal[2];  // the heuristic of each side, computed once per search
    uint32_t prev[2];
    uint32_t stamp;
    uint8_t flags;

    // The heuristic of `side`, from `compute` the first time the search asks.
    template <typename Compute>
    double bound(Side side, Compute&& compute) {
        const uint8_t known = side == kForward ? kBoundForward : kBoundBackward;
        if (!(flags & known)) {
            to_goal[side] = compute();
            flags |= known;
        }
        return to_goal[side];
    }
};

// One slot per node, valid only when stamped by the current search: a new search bumps the stamp
// instead of clearing the slots, and slots never reached cost no memory.
class NodeStates {
public:
    void begin(uint32_t node_count) { slots_.begin(node_count); }

    NodeSlot& at(uint32_t node) {
        NodeSlot& slot = slots_.raw(node);
        if (slot.stamp != slots_.stamp())
            slot = NodeSlot{{kUnreached, kUnreached}, {0.0, 0.0}, {kNone, kNone}, slots_.stamp(), 0};
        return slot;
    }

    uint8_t flags(uint32_t node) const { return slots_.is_current(node) ? slots_.raw(node).flags : 0; }

    bool in_island(uint32_t node) const { return (flags(node) & (kStartIsland | kEndIsland)) != 0; }

    // A cache hint for the slot of `node`, both of its cache lines when it straddles two.
    void prefetch(uint32_t node) const {
        if (node >= slots_.size()) return;
        const char* first = reinterpret_cast<const char*>(&slots_.raw(node));
        __builtin_prefetch(first);
        __builtin_prefetch(first + sizeof(NodeSlot) - 1);
    }
    void skip_generations(uint32_t generations) { slots_.skip_generations(generations); }

private:
    StampedArray<NodeSlot> slots_;
};

// The cost and access code of each reverse entry of one graph under one cost table, kept the
// first time a backward expansion prices the entry's edge. Later searches read them in entry
// order instead of each edge record at random; entries never priced cost no memory. A workspace
// used for one search would only pay for writing them, so keeping starts with its second search
// on the same graph and table.
class ReverseEdgeCosts {
public:
    struct Entry {
        float cost;
        uint8_t access_code;
        bool known;
    };

    // Called as a search starts on `graph` with the cost table of `table_generation`.
    void use_for(const MappedGraph& graph, uint64_t table_generation) {
        if (graph.serial() == graph_serial_ && table_generation == table_generation_) {
            keeping_ = true;
            return;
        }
        entries_ = ZeroedArray<Entry>(graph.reverse_entry_count());
        graph_serial_ = graph.serial();
        table_generation_ = table_generation;
        keeping_ = false;
    }

    bool known(uint32_t index) const { return keeping_ && entries_[index].known; }

    // The entry at `index`, priced from the record of `edge` unless known.
    Entry priced(uint32_t index, const MappedGraph& graph, uint32_t edge, const EdgeCostTable& costs) {
        if (!keeping_) return price(graph, edge, costs);
        Entry& entry = entries_[index];
        if (!entry.known) entry = price(graph, edge, costs);
        return entry;
    }

    void prefetch(uint32_t index) const {
        if (keeping_ && index < entries_.size()) __builtin_prefetch(&entries_[index]);
    }

private:
    static Entry price(const MappedGraph& graph, uint32_t edge, const EdgeCostTable& costs) {
        const CodedEdge coded = graph.coded_edge(edge);
        return {costs.cost(coded), coded.access_code, true};
    }

    ZeroedArray<Entry> entries_;
    uint64_t graph_serial_ = 0;
    uint64_t table_generation_ = 0;
    bool keeping_ = false;
};

// The costs of the edge-based search's states: slot e for the states entered over edge e, slot
// E (the edge count) for a start state that no edge enters.
class EdgeStates {
public:
    void begin(uint32_t edge_count) {
        slots_.begin(static_cast<size_t>(edge_count) + 1);
        reached_ = 0;
    }

    bool reached(uint32_t slot) const { return slots_.is_current(slot); }
    double cost(uint32_t slot) const { return slots_.raw(slot).cost; }
    uint32_t pred(uint32_t slot) const { return slots_.raw(slot).pred; }
    size_t reached_count() const { return reached_; }

    void set(uint32_t slot, double cost, uint32_t pred) {
        Slot& s = slots_.raw(slot);
        if (s.stamp != slots_.stamp()) ++reached_;
        s = {cost, pred, slots_.stamp()};
    }

    void skip_generations(uint32_t generations) { slots_.skip_generations(generations); }

private:
    struct Slot {
        double cost;
        uint32_t pred;
        uint32_t stamp;
    };
    StampedArray<Slot> slots_;
    size_t reached_ = 0;
};

// The triple-based search's states (previous node's OSM id, node) in an open-addressing table
// that keeps its memory between searches.
class TripleStates {
public:
    struct State {
        double cost;
        int64_t prev_osm;
        uint32_t node;
        uint32_t pred;  // state index, kNone for the start
    };

    void begin() {
        for (const size_t b : used_) buckets_[b] = 0;
        used_.clear();
        states_.clear();
        if (buckets_.empty()) buckets_.assign(1024, 0);
    }

    // The index of the state, or kNone.
    uint32_t find(int64_t prev_osm, uint32_t node) const {
        const uint32_t entry = buckets_[bucket_of(prev_osm, node)];
        return entry == 0 ? kNone : entry - 1;
    }

    uint32_t insert(int64_t prev_osm, uint32_t node, double cost, uint32_t pred) {
        if (2 * (states_.size() + 1) > buckets_.size()) grow();
        const size_t b = bucket_of(prev_osm, node);
        states_.push_back({cost, prev_osm, node, pred});
        buckets_[b] = static_cast<uint32_t>(states_.size());
        used_.push_back(b);
        return static_cast<uint32_t>(states_.size() - 1);
    }

    State& operator[](uint32_t index) { return states_[index]; }
    const State& operator[](uint32_t index) const { return states_[index]; }
    size_t size() const { return states_.size(); }

private:
    // The bucket holding the key, or the empty bucket where it would go.
    size_t bucket_of(int64_t prev_osm, uint32_t node) const {
        const size_t mask = buckets_.size() - 1;
        uint64_t h = static_cast<uint64_t>(prev_osm) * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(node) + 0x632BE59BD9B4E019ull);
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
        for (size_t b = h & mask;; b = (b + 1) & mask) {
            const uint32_t entry = buckets_[b];
            if (entry == 0) return b;
            const State& s = states_[entry - 1];
            if (s.node == node && s.prev_osm == prev_osm) return b;
        }
    }

    void grow() {
        buckets_.assign(buckets_.size() * 2, 0);
        used_.clear();
        for (size_t i = 0; i < states_.size(); ++i) {
            const size_t b = bucket_of(states_[i].prev_osm, states_[i].node);
            buckets_[b] = static_cast<uint32_t>(i + 1);
            used_.push_back(b);
        }
    }

    std::vector<State> states_;
    std::vector<uint32_t> buckets_;  // state index + 1; 0 is empty
    std::vector<size_t> used_;
};

// The router's straight-line distance to one fixed point, in metres.
class GoalDistance {
public:
    explicit GoalDistance(NodeLatLon goal)
        : lat_(static_cast<double>(goal.lat)), lon_(static_cast<double>(goal.lon)), cos_lat_(std::cos(lat_ * kDegToRad)) {}

    double from(NodeLatLon point) const {
        const double lat = static_cast<double>(point.lat);
        const double lon = static_cast<double>(point.lon);
        const double half_dlat = std::sin((lat_ - lat) * kDegToRad * 0.5);
        const double half_dlon = std::sin((lon_ - lon) * kDegToRad * 0.5);
        const double a = half_dlat * half_dlat + std::cos(lat * kDegToRad) * cos_lat_ * (half_dlon * half_dlon);
        return 12742000.0 * std::asin(std::sqrt(a));
    }

private:
    double lat_;
    double lon_;
    double cos_lat_;
};

// The heuristic of the search towards one node.
class Heuristic {
public:
    Heuristic(const MappedGraph& graph, const EdgeCostTable& costs, uint32_t goal)
        : graph_(graph), costs_(costs), goal_(graph.node_lat_lon(goal)) {}
    double operator()(uint32_t node) const { return costs_.heuristic(goal_.from(graph_.node_lat_lon(node))); }

private:
    const MappedGraph& graph_;
    const EdgeCostTable& costs_;
    GoalDistance goal_;
};

// The admission rule for an edge of cost c: false when the edge may not be used, else the access
// penalty in `penalty`. `near` tells whether an end of the edge lies in an island; it is asked
// only for restricted-access edges. A negative cost (a corrupt length) is refused like an
// impassable one, so no search can run around a cycle of ever lower costs.
template <typename Near>
bool admit_edge(float c, uint8_t access_code, Near&& near, double& penalty) {
    if (is_impassable(c) || c < 0.0f) return false;
    switch (access_code) {
        case 0:
            penalty = 0.0;
            return true;
        case 1:
        case 2:
        case 3:
            penalty = near() ? 0.0 : 9.0 * static_cast<double>(c);
            return true;
        case 4:
            penalty = 0.0;
            return near();
        default:
            return false;
    }
}

// Follows predecessor links from `from` until `at_end(state)`, visiting each state on the way.
// Fails on a missing link (`link` returns nullopt) or after `limit` links, which only a cycle of
// links can reach.
template <typename State, typename Link, typename AtEnd, typename Visit>
bool walk_links(State from, Link&& link, AtEnd&& at_end, size_t limit, Visit&& visit) {
    State state = from;
    visit(state);
    for (size_t links = 0; !at_end(state); ++links) {
        if (links >= limit) return false;
        const std::optional<State> next = link(state);
        if (!next) return false;
        state = *next;
        visit(state);
    }
    return true;
}

// The last node whose first edge is not above `edge`: the source of the edge in a well-formed file.
inline uint32_t source_of_edge(const MappedGraph& graph, uint32_t edge) {
    uint32_t lo = 0;
    uint32_t hi = graph.node_count() - 1;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        if (graph.first_edge(mid) <= edge)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

double turn_penalty_between(double bearing_in, double bearing_out, uint32_t exits);

// The forbidden third nodes after one (from, via) pair: a run of the sorted triple table.
class TripleRun {
public:
    TripleRun(const std::vector<OsmTriple>& triples, int64_t from, int64_t via);
    bool forbids(int64_t to) const;

private:
    std::vector<OsmTriple>::const_iterator first_;
    std::vector<OsmTriple>::const_iterator last_;
};

// Sines and cosines of one point, reused for every bearing that starts or ends there.
struct BearingPoint {
    explicit BearingPoint(NodeLatLon p)
        : lat(static_cast<double>(p.lat) * kDegToRad),
          lon(static_cast<double>(p.lon)),
          sin_lat(std::sin(lat)),
          cos_lat(std::cos(lat)) {}
    double lat;
    double lon;  // degrees
    double sin_lat;
    double cos_lat;
};

inline double bearing_between(const BearingPoint& from, const BearingPoint& to) {
    const double dlon = (to.lon - from.lon) * kDegToRad;
    const double y = to.cos_lat * std::sin(dlon);
    const double x = from.cos_lat * to.sin_lat - (from.sin_lat * to.cos_lat) * std::cos(dlon);
    return std::fmod(std::atan2(y, x) * 57.29577951308232 + 360.0, 360.0);
}

}  // namespace tarvel_routing::router::detail

namespace tarvel_routing::router {

struct RouteSearcher::Workspace {
    detail::NodeStates nodes;
    detail::ReverseEdgeCosts reverse_costs;
    detail::EdgeStates edges;
    detail::TripleStates triples;
    std::vector<uint32_t> island_stack;
    std::vector<uint32_t> island_members;
    std::vector<uint32_t> path;
    size_t post_meeting_limit = kPostMeetingExpansionLimit;

    struct BidiEntry {
        double f;
        uint32_t node;
    };
    struct BidiHigher {
        bool operator()(const BidiEntry& a, const BidiEntry& b) const { return a.f < b.f; }
    };
    detail::ArrayHeap<BidiEntry, BidiHigher> bidi_heaps[2];

    struct EdgeEntry {
        double f;
        double g;
        uint32_t node;
        uint32_t slot;
    };
    struct EdgeHigher {
        bool operator()(const EdgeEntry& a, const EdgeEntry& b) const { return a.f < b.f; }
    };
    detail::ArrayHeap<EdgeEntry, EdgeHigher> edge_heap;

    struct TripleEntry {
        double f;
        double g;
        int64_t prev_osm;
        uint32_t node;
        uint32_t state;
    };
    // Smaller f first; on equal f the larger node, then the larger previous OSM id.
    struct TripleHigher {
        bool operator()(const TripleEntry& a, const TripleEntry& b) const {
            if (a.f < b.f) return true;
            if (b.f < a.f) return false;
            if (a.node != b.node) return a.node > b.node;
            return a.prev_osm > b.prev_osm;
        }
    };
    detail::ArrayHeap<TripleEntry, TripleHigher> triple_heap;

    // The cost table of the last profile searched with, kept while the profile stays equal; the
    // generation counts the tables built, so that what was priced with one is not taken for another's.
    std::optional<RoutingProfile> table_profile;
    std::optional<EdgeCostTable> table;
    uint64_t table_generation = 0;

    const EdgeCostTable& costs_for(const RoutingProfile& profile) {
        if (!table || !(*table_profile == profile)) {
            table.reset();
            table_profile.reset();
            table_profile.emplace(profile);
            table.emplace(profile);
            ++table_generation;
        }
        return *table;
    }

    // Starts a search on `graph`: fresh node state and both islands flagged.
    void begin_search(const MappedGraph& graph, uint32_t start, uint32_t end);
    // Flags the island of `node` with `flag`; lists its members in island_members when asked.
    void mark_island(const MappedGraph& graph, uint32_t node, uint8_t flag, bool list_members);

    RouteOutcome bidirectional(const MappedGraph& graph, uint32_t start, uint32_t end, const RoutingProfile& profile,
                               size_t max_steps);
    RouteOutcome edge_based(const MappedGraph& graph, uint32_t start, uint32_t end, const RoutingProfile& profile,
                            size_t max_steps, std::optional<int64_t> approach);
    RouteOutcome triple_based(const MappedGraph& graph, uint32_t start, uint32_t end, const RoutingProfile& profile,
                              size_t max_steps, std::optional<int64_t> approach);
};

}  // namespace tarvel_routing::router
