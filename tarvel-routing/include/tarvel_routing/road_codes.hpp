#pragma once
// The graph file's road class and country codes and the texts they decode to. The graph reader
// and the profiles' per-code cost tables share these tables, so a code always means one text.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvel_routing::road_codes {

// Class codes 0 to 13; any higher code means the edge has no class.
inline constexpr std::array<std::string_view, 14> kRoadClasses = {
    "motorway",       "motorway_link", "trunk",         "trunk_link",   "primary",
    "primary_link",   "secondary",     "secondary_link", "tertiary",    "tertiary_link",
    "unclassified",   "residential",   "service",       "living_street",
};

// Country codes 1 to 46 (entry 0 is unused); 0 and any higher code mean no country.
inline constexpr std::array<std::string_view, 47> kCountries = {
    "",   "AT", "BE", "CH", "CZ", "DE", "DK", "ES", "FI", "FR", "GB", "HR", "HU", "IE", "IT", "LU",
    "NL", "NO", "PL", "PT", "RO", "SE", "SI", "SK", "BA", "BG", "GR", "LT", "LV", "EE", "RS", "ME",
    "MK", "AL", "XK", "BY", "UA", "MD", "AD", "MC", "LI", "SM", "VA", "MT", "CY", "IS", "TR",
};

inline constexpr uint8_t kNoRoadClass = 14;
inline constexpr uint8_t kNoCountry = 0;

// The decoded texts have static storage.
constexpr std::optional<std::string_view> road_class_name(uint8_t code) {
    if (code >= kRoadClasses.size()) return std::nullopt;
    return kRoadClasses[code];
}

constexpr std::optional<std::string_view> country_name(uint8_t code) {
    if (code == kNoCountry || code >= kCountries.size()) return std::nullopt;
    return kCountries[code];
}

// The code of a text, or none when the file has no code for it.
constexpr std::optional<uint8_t> road_class_code(std::string_view name) {
    for (size_t i = 0; i < kRoadClasses.size(); ++i)
        if (kRoadClasses[i] == name) return static_cast<uint8_t>(i);
    return std::nullopt;
}

constexpr std::optional<uint8_t> country_code(std::string_view name) {
    for (size_t i = 1; i < kCountries.size(); ++i)
        if (kCountries[i] == name) return static_cast<uint8_t>(i);
    return std::nullopt;
}

}  // namespace tarvel_routing::road_codes

namespace tarvel_routing {

// The fields of an edge that its cost, energy and admission read, with class and country as codes:
// what a search decodes per relaxation instead of the whole record.
struct CodedEdge {
    uint32_t target = UINT32_MAX;
    float length_m = 0.0f;
    float elev_from_m = 0.0f;
    float elev_to_m = 0.0f;
    uint8_t highway_code = road_codes::kNoRoadClass;
    uint8_t maxspeed = 0;  // km/h, 0 = none
    uint8_t country_code = road_codes::kNoCountry;
    uint8_t access_code = 0;
    bool toll = false;
    bool has_elevation = false;
};

}  // namespace tarvel_routing
