/*
 * Checks FlatHashMap against std::unordered_map under a long random mix of inserts, overwrites,
 * erases and rare clears. It runs once with a hash that piles keys onto a few values and once with
 * mix64, then checks at, erase and reserve on missing and present keys.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include "tarvel_routing/support/flat_hash_map.hpp"

using tarvel_routing::FlatHashMap;

namespace {

// Few distinct slots, so probe runs are long, cross the end of the table and erase has to shift.
struct ClusteringHash {
    // key % 3 keeps the sign, so keys −60…60 give five hashes after unsigned wraparound: 236, 243,
    // 250, 257 and 264.
    uint64_t operator()(int64_t key) const { return static_cast<uint64_t>(key % 3) * 7 + 250; }
};

struct MixHash {
    uint64_t operator()(int64_t key) const { return tarvel_routing::mix64(static_cast<uint64_t>(key)); }
};

template <class Hash>
void check_against_standard_map(unsigned seed) {
    FlatHashMap<int64_t, int, Hash> flat;
    std::unordered_map<int64_t, int> reference;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> key(-60, 60);
    // With only 121 possible keys over 20000 steps, most inserts overwrite; after every step the
    // size and all 121 lookups must match the reference.
    for (int step = 0; step < 20000; ++step) {
        const int64_t k = key(rng);
        switch (rng() % 4) {
            case 0:
            case 1:
                flat[k] = step;
                reference[k] = step;
                break;
            case 2:
                ASSERT_EQ(flat.erase(k), reference.erase(k)) << "step " << step;
                break;
            default:
                // This arm takes a quarter of the steps, and clearing in 1 of 500 of those gives
                // about ten clears per run.
                if (rng() % 500 == 0) {
                    flat.clear();
                    reference.clear();
                }
        }
        ASSERT_EQ(flat.size(), reference.size()) << "step " << step;
        for (int64_t probe = -60; probe <= 60; ++probe) {
            const auto it = reference.find(probe);
            const int* value = flat.find(probe);
            ASSERT_EQ(value != nullptr, it != reference.end()) << "step " << step << " key " << probe;
            if (value) {
                ASSERT_EQ(*value, it->second) << "step " << step << " key " << probe;
            }
        }
    }
}

}  // namespace

TEST(FlatHashMap, BehavesLikeAStandardMapUnderInsertOverwriteEraseAndClear) {
    check_against_standard_map<ClusteringHash>(1);
    check_against_standard_map<MixHash>(2);
}

TEST(FlatHashMap, AtOfAMissingKeyThrowsAndReserveKeepsEntries) {
    FlatHashMap<int64_t, int, MixHash> map;
    EXPECT_THROW((void)map.at(5), std::out_of_range);
    EXPECT_EQ(map.erase(5), 0u);
    map[5] = 50;
    // A reserve far above the content must keep the existing entry and its value.
    map.reserve(100000);
    EXPECT_EQ(map.at(5), 50);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_THROW((void)map.at(6), std::out_of_range);
}
