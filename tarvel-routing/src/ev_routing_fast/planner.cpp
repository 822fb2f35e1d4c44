// The leg-by-leg planner: route to each waypoint of the charge plan, charge what the next stretch
// needs, and repair a leg that would fall below the reserve.

#include <cmath>

#include "planning.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"

namespace tarvel_routing::ev_routing_fast {

namespace {

using detail::kLogTarget;

constexpr size_t kReplacementAttempts = 5;

// A routed path with its battery simulation and the level it starts from. arrival_kwh reads the
// last per-node level, so the simulation must list at least one level.
struct Leg {
    std::vector<uint32_t> nodes;
    BatterySim sim;
    double start_kwh = 0.0;

    double arrival_kwh() const { return sim.battery_kwh.back(); }
    // Converts the simulated totals from metres and watt-hours, e.g. 12500 m gives 12.5 km.
    double km() const { return sim.total_distance_m / 1000.0; }
    double kwh() const { return sim.total_energy_wh / 1000.0; }
};

// Turns internal node indices into OSM ids through the graph. It copies the leg's distance and
// energy totals and its start and end battery levels; the stop, if any, is the charge taken where
// the leg ends.
ev_routing::RouteLeg make_route_leg(const MappedGraph& graph, const Leg& leg, std::optional<ev_routing::ChargeStop> stop) {
    ev_routing::RouteLeg route_leg;
    route_leg.osm_node_ids.reserve(leg.nodes.size());
    for (const uint32_t node : leg.nodes) route_leg.osm_node_ids.push_back(graph.osm_id(node));
    route_leg.charge_stop = std::move(stop);
    route_leg.distance_m = leg.sim.total_distance_m;
    route_leg.energy_wh = leg.sim.total_energy_wh;
    route_leg.battery_start_kwh = leg.start_kwh;
    route_leg.battery_end_kwh = leg.arrival_kwh();
    return route_leg;
}

// Sums distance and energy over all legs, but charge time and stop count only over legs that carry
// a stop. For example, legs of 10000 m and 5000 m, the first with a 20-minute stop, give 15000 m,
// 20 min and 1 stop. With no legs, the final charge is 0.
EvRouteFastResult with_totals(std::vector<ev_routing::RouteLeg> legs, std::vector<std::vector<uint32_t>> leg_paths) {
    EvRouteFastResult result;
    result.legs = std::move(legs);
    result.leg_paths = std::move(leg_paths);
    for (const auto& leg : result.legs) {
        result.total_distance_m += leg.distance_m;
        result.total_energy_wh += leg.energy_wh;
        if (leg.charge_stop) {
            result.total_charge_time_min += leg.charge_stop->charge_time_min;
            ++result.charge_stops;
        }
    }
    result.final_charge_kwh = result.legs.empty() ? 0.0 : result.legs.back().battery_end_kwh;
    return result;
}

// A charger found when a leg fails: the station, its snapped road node, and the detour from the
// current node with its simulation, which is feasible when built.
struct Replacement {
    const charging::ChargingStation* station = nullptr;
    NodeDistance snap;
    std::vector<uint32_t> nodes;
    BatterySim sim;
};

// How a leg came to be emitted: as planned (feasible or given up on), or made feasible by a top-up.
enum class LegKind { Planned, Fixed };

// Walks the plan's waypoints front to back, keeping the current node and the battery level there.
// Each leg is appended to legs_ and leg_paths_ in the same order.
class LegPlanner {
public:
    // The battery starts at the parameters' initial charge, whatever node `start` is.
    LegPlanner(detail::Planning& planning, std::vector<uint32_t> main_route, uint32_t destination,
               std::vector<Waypoint> plan, uint32_t start)
        : planning_(planning),
          params_(planning.params),
          main_route_(std::move(main_route)),
          destination_(destination),
          plan_(std::move(plan)),
          current_(start),
          battery_(planning.params.initial_charge_kwh) {}

    // Each pass either emits a leg and drops the front waypoint, or takes a replacement that moves
    // current_ and rewrites plan_. Replacements are counted by repairs_. Once that count passes
    // max_charge_stops, every failing leg is emitted as is, so the loop ends.
    EvRouteFastResult run() {
        while (!plan_.empty()) {
            const uint32_t target = plan_.front().node;
            auto route = planning_.route(current_, target);
            if (!route) {
                log::warn(kLogTarget, format("Cannot route {} -> {}: {}", current_, target, route.error().message()));
                // Stops early and returns only the legs emitted so far, with their totals, and no
                // error.
                break;
            }
            Leg leg{std::move(route->nodes), {}, battery_};
            leg.sim = planning_.simulate(leg.nodes, battery_);
            if (leg.sim.feasible) {
                emit(std::move(leg), LegKind::Planned);
                continue;
            }
            // Measured at the last node only, e.g. reserve 10 and arrival 6.5 give 3.5 kWh. A
            // deeper dip in mid-leg is caught when the top-up re-simulates.
            const double short_kwh = params_.min_charge_kwh - leg.arrival_kwh();
            log::warn(kLogTarget, format("  Leg {} -> {}: infeasible (battery {:.1} -> {:.1} kWh, short {:.1} kWh)",
                                         current_, target, battery_, leg.arrival_kwh(), short_kwh));
            // A top-up is tried before any replacement and does not count as a repair.
            if (top_up_previous_stop(leg, short_kwh)) continue;
            ++repairs_;
            // Beyond the limit no charger search is run; the failing leg is emitted infeasible.
            if (repairs_ > params_.max_charge_stops) {
                log::warn(kLogTarget, "    All fixes failed; emitting infeasible leg");
                emit(std::move(leg), LegKind::Planned);
                continue;
            }
            // After a replacement the loop routes from the new charger to the rewritten plan's
            // first waypoint.
            if (auto replacement = find_replacement(leg)) {
                take_replacement(std::move(*replacement));
                continue;
            }
            log::warn(kLogTarget, "    All fixes failed; emitting infeasible leg");
            emit(std::move(leg), LegKind::Planned);
        }
        return with_totals(std::move(legs_), std::move(leg_paths_));
    }

private:
    // Charges the missing energy more at the previous stop when the battery can hold it. Either the
    // leg is then feasible and emitted, or every change is undone.
    bool top_up_previous_stop(Leg& leg, double short_kwh) {
        // Only a leg that ended at a charge stop can be raised. The first leg, or one after a
        // waypoint without charging, cannot.
        if (legs_.empty() || !legs_.back().charge_stop) return false;
        ev_routing::ChargeStop& stop = *legs_.back().charge_stop;
        // Written as a negated comparison, so any NaN operand also refuses the top-up. For
        // example, capacity 75, after-level 60 and short 10 pass, since 15 ≥ 10.
        if (!(params_.battery_capacity_kwh - stop.battery_after_kwh >= short_kwh)) return false;

        // Snapshot of the stop and battery, restored if the raised leg still fails.
        const ev_routing::ChargeStop before = stop;
        const double battery_before = battery_;
        // Charged at the stop's own power: 10 kWh at 50 kW adds 12 minutes.
        const double extra_min = short_kwh / static_cast<double>(stop.power_kw) * 60.0;
        // `stop` refers into the already emitted last leg, so these edits change that leg's
        // recorded stop in place.
        stop.battery_after_kwh += short_kwh;
        stop.energy_added_kwh += short_kwh;
        stop.charge_time_min += extra_min;
        // battery_ is the level after the previous stop, which is where this leg starts.
        battery_ += short_kwh;

        // Nodes are copied so that `leg` stays intact if this attempt is undone.
        Leg raised{leg.nodes, planning_.simulate(leg.nodes, battery_), battery_};
        if (!raised.sim.feasible) {
            log::warn(kLogTarget, "    Fix: still infeasible after top-up; will try earlier stop");
            stop = before;
            battery_ = battery_before;
            return false;
        }
        log::info(kLogTarget, format("    Fix: charge {:.1} kWh more at {} (was {:.1}, now {:.1}, +{:.0} min)",
                                     short_kwh, stop.station_name, before.battery_after_kwh, stop.battery_after_kwh,
                                     extra_min));
        // emit then applies the charge decision at this leg's own target, as for a planned leg.
        emit(std::move(raised), LegKind::Fixed);
        return true;
    }

    // A charger that the battery reaches from the current node, found from the failing leg.
    std::optional<Replacement> find_replacement(const Leg& leg) {
        // Chargers already used as stops and the waypoint's own planned charger are excluded, so
        // the replacement is a different station.
        std::vector<int64_t> excluded = stop_station_ids();
        if (const auto& station = plan_.front().station) excluded.push_back(station->id);

        for (size_t attempt = 0; attempt < kReplacementAttempts; ++attempt) {
            const auto point = detail::find_best_charge_point(planning_, leg.nodes, leg.sim, excluded);
            if (!point) return std::nullopt;
            const charging::ChargingStation& station = *point->station;
            // Excluded at once, so whether this candidate works or not, the next attempt asks for
            // another one.
            excluded.push_back(station.id);
            const auto snapped = planning_.snap(station);
            // Candidates that cannot be snapped or routed to are skipped but still use up one of
            // the attempts.
            if (!snapped) continue;
            auto detour = planning_.route(current_, snapped->node);
            if (!detour) continue;
            // The detour is driven from the current battery level and must keep the reserve on its
            // own.
            BatterySim sim = planning_.simulate(detour->nodes, battery_);
            if (sim.feasible) return Replacement{&station, *snapped, std::move(detour->nodes), std::move(sim)};
            log::warn(kLogTarget, format("    Candidate {} (#{}) not reachable, trying earlier...",
                                         charging::station_label(station), station.id));
        }
        return std::nullopt;
    }

    // Drives to the replacement charger, charges to the target and plans the rest of the main
    // route from the position nearest to the charger.
    void take_replacement(Replacement replacement) {
        const charging::ChargingStation& station = *replacement.station;
        const double arrival = replacement.sim.battery_kwh.back();
        // Charges up to the target, or stays at the arrival level if it is already above. For
        // example, target 60 and arrival 40 give level 60 and 20 added; arrival 65 gives level 65
        // and 0 added.
        const double level = std::fmax(params_.charge_target_kwh, arrival);
        const double added = std::fmax(level - arrival, 0.0);
        // The station's power, limited by the run's maximum, with a default used by that helper.
        const double power =
            ev_routing::charging_power_kw(station, ev_routing::kDefaultChargingPowerKw, params_.max_charge_power_kw);
        const double minutes = ev_routing::charging_minutes(added, power);
        const std::string_view label = charging::station_label(station);
        log::info(kLogTarget,
                  format("    Replaced with {} (#{}, snap {:.0}m), {:.1} km, battery {:.1} -> {:.1}, charge to {:.1} "
                         "(+{:.1}, {:.0} min)",
                         label, station.id, replacement.snap.distance_m, replacement.sim.total_distance_m / 1000.0,
                         battery_, arrival, level, added, minutes));

        ev_routing::ChargeStop stop{
            .station_name = std::string(label),
            .station_id = station.id,
            .energy_added_kwh = added,
            .charge_time_min = minutes,
            .battery_after_kwh = level,
            .power_kw = static_cast<float>(power),
        };
        // Appended without advancing: the front waypoint is not reached, so it stays in plan_
        // until it is rewritten below.
        append_leg(Leg{std::move(replacement.nodes), std::move(replacement.sim), battery_}, std::move(stop));
        // The detour ends at the charger's snapped node, so the next leg starts there at the
        // charged level.
        current_ = replacement.snap.node;
        battery_ = level;

        const size_t rejoin = rejoin_position(planning_.graph, main_route_, current_);
        const auto tail = std::span<const uint32_t>(main_route_).subspan(rejoin);
        // The tail is simulated from the rejoin node. The stretch from the charger to the next
        // target is routed afresh by the next pass of run.
        const BatterySim tail_sim = planning_.simulate(tail, battery_);
        if (tail_sim.feasible) {
            log::info(kLogTarget,
                      format("    Remainder on original spine from rejoin[{}] feasible ({:.1} km), no more charge stops",
                             rejoin, tail_sim.total_distance_m / 1000.0));
            // Only the destination remains, with no station. If the direct route from the charger
            // turns out infeasible, run repairs it again.
            plan_.assign(1, Waypoint{std::nullopt, 0.0, destination_});
            return;
        }
        // The placement starts the tail from the run's initial charge, not from the level just charged.
        plan_ = detail::build_charge_plan(planning_, tail, destination_, stop_station_ids());
        log::info(kLogTarget, format("    Replanned downstream charge stops on spine tail (from idx {}, {} waypoints)",
                                     rejoin, plan_.size()));
    }

    // The charge decision at a planned charger reached with `arrival`.
    ChargeDecision decide_charge(const charging::ChargingStation& station, double arrival) {
        // The energy needed after charging is the routed energy from this charger to the next
        // waypoints. When that is unavailable, the plan's own estimate is used.
        const uint32_t charger = plan_.front().node;
        const double need = detail::routed_energy_kwh_to_plan_next(planning_, charger, plan_)
                                .value_or(plan_.front().energy_to_next_kwh);
        return smart_charge_stop_for_charger_waypoint(params_, station, need, arrival);
    }

    // Appends the leg to the plan's first waypoint, with the charge decided there. A fixed leg is one
    // that a top-up at the previous stop made feasible; its log lines say so.
    void emit(Leg leg, LegKind kind) {
        // Applies the charge decision at the front waypoint if it is a charger; otherwise the
        // battery carries over unchanged.
        const double arrival = leg.arrival_kwh();
        std::optional<ev_routing::ChargeStop> stop;
        if (const auto& station = plan_.front().station) {
            ChargeDecision decision = decide_charge(*station, arrival);
            log_charger_leg(leg, arrival, kind, *station, decision.stop);
            // The battery leaving this waypoint is the decided post-charge level, not the arrival
            // level.
            battery_ = decision.battery_kwh;
            stop = std::move(decision.stop);
        } else {
            log_final_leg(leg, arrival, kind);
            battery_ = arrival;
        }
        // The logging above must run before this, because advance pops the waypoint that
        // decide_charge reads.
        advance(std::move(leg), std::move(stop));
    }

    // A fixed leg whose charge decision is not to stop writes no line.
    static void log_charger_leg(const Leg& leg, double arrival, LegKind kind,
                                const charging::ChargingStation& station,
                                const std::optional<ev_routing::ChargeStop>& stop) {
        if (kind == LegKind::Fixed) {
            if (stop)
                log::info(kLogTarget, format("  Leg (fixed): {:.1} km, {:.1} kWh, battery {:.1} -> {:.1}, charge to "
                                             "{:.1} at {}",
                                             leg.km(), leg.kwh(), leg.start_kwh, arrival, stop->battery_after_kwh,
                                             charging::station_label(station)));
        } else if (stop) {
            log::info(kLogTarget, format("  Leg: {:.1} km, {:.1} kWh, battery {:.1} -> {:.1}, charge to {:.1} "
                                         "(+{:.1}, {:.0} min) at {}",
                                         leg.km(), leg.kwh(), leg.start_kwh, arrival, stop->battery_after_kwh,
                                         stop->energy_added_kwh, stop->charge_time_min, stop->station_name));
        } else {
            log::info(kLogTarget, format("  Leg: {:.1} km, {:.1} kWh, battery {:.1} -> {:.1} (no charge) at {}",
                                         leg.km(), leg.kwh(), leg.start_kwh, arrival, charging::station_label(station)));
        }
    }

    static void log_final_leg(const Leg& leg, double arrival, LegKind kind) {
        if (kind == LegKind::Fixed)
            log::info(kLogTarget, format("  Leg (fixed, final): {:.1} km, battery {:.1} -> {:.1}", leg.km(),
                                         leg.start_kwh, arrival));
        else
            log::info(kLogTarget, format("  Leg (final): {:.1} km, {:.1} kWh, battery {:.1} -> {:.1}", leg.km(),
                                         leg.kwh(), leg.start_kwh, arrival));
    }

    // Appends the leg that reached the plan's first waypoint and moves on to the next.
    void advance(Leg leg, std::optional<ev_routing::ChargeStop> stop) {
        // Read before the erase below, since the front waypoint is the node this leg reached.
        current_ = plan_.front().node;
        append_leg(std::move(leg), std::move(stop));
        plan_.erase(plan_.begin());
    }

    // Keeps legs_ and leg_paths_ index-aligned: entry i of each describes the same leg.
    void append_leg(Leg leg, std::optional<ev_routing::ChargeStop> stop) {
        legs_.push_back(make_route_leg(planning_.graph, leg, std::move(stop)));
        leg_paths_.push_back(std::move(leg.nodes));
    }

    // The station of every stop emitted so far, in leg order; a station used twice appears twice.
    std::vector<int64_t> stop_station_ids() const {
        std::vector<int64_t> ids;
        for (const auto& leg : legs_)
            if (leg.charge_stop) ids.push_back(leg.charge_stop->station_id);
        return ids;
    }

    detail::Planning& planning_;
    const EvParams& params_;
    // The full original route, kept for finding where a replacement charger rejoins it.
    const std::vector<uint32_t> main_route_;
    const uint32_t destination_;
    std::vector<Waypoint> plan_;  // the first waypoint is the next target
    uint32_t current_;
    // The level at current_, after any charging there.
    double battery_;
    std::vector<ev_routing::RouteLeg> legs_;
    std::vector<std::vector<uint32_t>> leg_paths_;
    size_t repairs_ = 0;  // never reset: bounds the replacement stages of one call
};

}  // namespace

namespace detail {

// A failure of the first full-route search is returned as an error. Later routing failures only
// end the plan early with the legs found so far.
std::expected<EvRouteFastResult, RouteFindError> plan_ev_route(Planning& planning, uint32_t start,
                                                               uint32_t destination) {
    const EvParams& params = planning.params;
    log::info(kLogTarget, format("EV routing: start={}, end={}, battery={:.1}/{:.1} kWh, min={:.1} kWh", start,
                                 destination, params.initial_charge_kwh, params.battery_capacity_kwh,
                                 params.min_charge_kwh));
    auto route = planning.route(start, destination);
    if (!route) return std::unexpected(route.error());
    log::info(kLogTarget, format("  Full route: {} nodes, cost={:.1}, explored={}", route->nodes.size(),
                                 route->total_cost, route->nodes_explored));

    // The whole route is first tried on the initial charge; if it keeps the reserve, one leg with
    // no stop is returned.
    BatterySim sim = planning.simulate(route->nodes, params.initial_charge_kwh);
    log::info(kLogTarget, format("  Battery: {:.1} km, {:.1} kWh used, final={:.1} kWh, feasible={}",
                                 sim.total_distance_m / 1000.0, sim.total_energy_wh / 1000.0, sim.battery_kwh.back(),
                                 sim.feasible));
    if (sim.feasible) {
        Leg leg{std::move(route->nodes), std::move(sim), params.initial_charge_kwh};
        std::vector<ev_routing::RouteLeg> legs;
        legs.push_back(make_route_leg(planning.graph, leg, std::nullopt));
        std::vector<std::vector<uint32_t>> leg_paths;
        leg_paths.push_back(std::move(leg.nodes));
        return with_totals(std::move(legs), std::move(leg_paths));
    }
    // The first plan excludes no stations; the destination is counted among its waypoints.
    std::vector<Waypoint> plan = build_charge_plan(planning, route->nodes, destination, {});
    log::info(kLogTarget, format("  Plan: {} waypoints (including destination)", plan.size()));
    return LegPlanner(planning, std::move(route->nodes), destination, std::move(plan), start).run();
}

}  // namespace detail

// Builds a Planning with its own searcher for each call, so its kept route and station snaps last
// only for this plan.
std::expected<EvRouteFastResult, RouteFindError> plan_ev_route(const MappedGraph& graph, uint32_t start,
                                                               uint32_t destination, const RoutingProfile& profile,
                                                               const EvProfile& ev, const EvParams& params,
                                                               std::span<const charging::ChargingStation> stations,
                                                               size_t max_steps) {
    detail::Planning planning(graph, ev, profile, params, stations, max_steps);
    return detail::plan_ev_route(planning, start, destination);
}

}  // namespace tarvel_routing::ev_routing_fast
