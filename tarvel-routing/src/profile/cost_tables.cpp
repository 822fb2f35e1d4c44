// Per-code lookup arrays, filled through the same text lookups as the text entry points so that
// both forms cannot disagree.

#include "tarvel_routing/profile.hpp"

namespace tarvel_routing {

namespace {

// Fills one entry per class code byte: the coded classes by their text, every byte without a
// class with the entry of "unclassified".
template <typename Entry, typename MakeEntry>
void fill_by_class(std::array<Entry, 256>& entries, MakeEntry make_entry) {
    // Every byte first takes the "unclassified" entry. Codes listed in kRoadClasses then overwrite
    // theirs, and bytes past that list keep the default.
    const Entry unclassified = make_entry(profile_detail::kDefaultClass);
    entries.fill(unclassified);
    for (size_t code = 0; code < road_codes::kRoadClasses.size(); ++code)
        entries[code] = make_entry(road_codes::kRoadClasses[code]);
}

std::array<bool, 256> toll_avoidance_by_code(const TollMap& tolls) {
    std::array<bool, 256> avoid{};
    // Code 0 and codes past kCountries stay false; the others take avoids_toll's answer for their
    // country text.
    for (size_t code = 1; code < road_codes::kCountries.size(); ++code)
        avoid[code] = profile_detail::avoids_toll(tolls, true, road_codes::kCountries[code]);
    return avoid;
}

}  // namespace

CarCostTable::CarCostTable(const CarProfile& profile)
    : avoid_toll_(toll_avoidance_by_code(profile.toll_avoidance)),
      minimize_distance_(profile.minimize_distance),
      max_speed_ms_(profile.max_speed_ms()) {
    // Each class gets its speed from speed_table, falling back to kFallbackSpeedKmh, and a class
    // multiplier defaulting to 1.0.
    fill_by_class(classes_, [&](std::string_view road_class) {
        return ClassEntry{profile_detail::lookup_or(profile.speed_table, road_class, profile_detail::kFallbackSpeedKmh),
                          profile_detail::lookup_or(profile.class_multipliers, road_class, 1.0f)};
    });
}

EvCostTable::EvCostTable(const EvProfile& profile)
    : profile_(profile), avoid_toll_(toll_avoidance_by_code(profile.toll_avoidance)) {
    // The speed falls back as for cars. The factor comes from the profile's class_factor.
    fill_by_class(classes_, [&](std::string_view road_class) {
        return ClassEntry{profile_detail::lookup_or(profile.speed_table, road_class, profile_detail::kFallbackSpeedKmh),
                          profile.class_factor(road_class)};
    });
}

EdgeCostTable::EdgeCostTable(const RoutingProfile& profile)
    : table_(profile.ev() ? std::variant<CarCostTable, EvCostTable>(EvCostTable(*profile.ev()))
                          : std::variant<CarCostTable, EvCostTable>(CarCostTable(*profile.car()))) {
    // The kind is Energy with an EV profile, Distance for a car minimizing distance, and Time
    // otherwise. Only Time sets car_max_speed_ms_.
    if (const EvProfile* ev = profile.ev()) {
        kind_ = Kind::Energy;
        ev_base_share_ = static_cast<double>(ev->base_consumption_wh_per_km) * 0.08;
        ev_time_weight_ = static_cast<double>(ev->time_weight);
        // Converts km/h to m/s by dividing by 3.6; 130 km/h gives about 36.1 m/s.
        ev_top_speed_ms_ = static_cast<double>(ev->max_speed_kmh) / 3.6;
    } else if (profile.car()->minimize_distance) {
        kind_ = Kind::Distance;
    } else {
        kind_ = Kind::Time;
        car_max_speed_ms_ = profile.car()->max_speed_ms();
    }
}

}  // namespace tarvel_routing
