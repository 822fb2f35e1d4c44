/*
 * Filters charging stations down to those offering at least one of the vehicle's plug types. A
 * station's plug_types text is split on commas, and each piece is trimmed of Unicode white space,
 * ASCII lower-cased and dropped if it ends up empty. Each vehicle plug is normalised the same way
 * before the comparison, so "Type 2" in the vehicle list matches " type 2" in a station.
 * filter_by_plug_types passes every station through when the vehicle names no plugs; otherwise it
 * keeps the matches in their original order and logs the counts.
 */
#include "tarvel_routing/charging.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/log.hpp"
#include "tarvel_routing/support/utf8.hpp"

#include <algorithm>

namespace tarvel_routing::charging {

namespace {

// The Unicode White_Space property.
bool is_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Keeps the span from the first non-space code point to the end of the last one. For "\xC2\xA0CCS
// ", U+00A0 at 0 is space, 'C' at 2 sets first=2, 'S' at 4 sets end=5, and the result is "CCS".
std::string_view trim_white_space(std::string_view text) {
    size_t first = text.size();
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        size_t len = utf8::decode(text, i, cp);
        // A byte that is not UTF-8 is kept as text.
        const bool space = len != 0 && is_white_space(cp);
        // A zero length would never advance i, so an undecodable byte is stepped over as one unit.
        if (len == 0) len = 1;
        if (!space) {
            first = std::min(first, i);
            end = i + len;
        }
        i += len;
    }
    // With no non-space byte, first stays at size() and end at 0, so empty or all-space text gives
    // an empty view.
    return first < end ? text.substr(first, end - first) : std::string_view();
}

// Only ASCII letters are folded; multi-byte UTF-8 passes unchanged, so "É" and "é" stay distinct.
std::string normalised_plug(std::string_view name) {
    std::string out(trim_white_space(name));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "CCS, ,Type2," splits into "ccs", "", "type2" and "", and keeps ["ccs", "type2"]. Duplicates are
// kept, and an empty list yields no plugs.
std::vector<std::string> station_plugs(std::string_view list) {
    std::vector<std::string> plugs;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        std::string plug = normalised_plug(list.substr(start, comma == std::string_view::npos ? list.size() - start
                                                                                               : comma - start));
        if (!plug.empty()) plugs.push_back(std::move(plug));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return plugs;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

// False when plug_types is absent, holds only blank entries, or the vehicle names no plugs. The
// station's list is re-split on every call.
bool station_has_compatible_plug(const ChargingStation& station, const std::vector<std::string>& vehicle_plugs) {
    if (!station.plug_types) return false;
    const std::vector<std::string> offered = station_plugs(*station.plug_types);
    if (offered.empty() || vehicle_plugs.empty()) return false;
    for (const auto& wanted : vehicle_plugs) {
        if (std::ranges::find(offered, normalised_plug(wanted)) != offered.end()) return true;
    }
    return false;
}

std::vector<ChargingStation> filter_by_plug_types(std::vector<ChargingStation> stations,
                                                  const std::vector<std::string>& vehicle_plugs) {
    // An empty vehicle list means no restriction, and nothing is logged.
    if (vehicle_plugs.empty()) return stations;
    const size_t before = stations.size();
    std::vector<ChargingStation> kept;
    for (auto& station : stations)
        if (station_has_compatible_plug(station, vehicle_plugs)) kept.push_back(std::move(station));
    // The vehicle's plug names are logged as given, not normalised.
    log::info(kLogTarget, format("Plug filter: {} -> {} stations (vehicle supports: {})", before, kept.size(),
                                 joined(vehicle_plugs)));
    return kept;
}

}  // namespace tarvel_routing::charging
