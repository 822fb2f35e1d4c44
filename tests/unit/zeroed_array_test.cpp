// Zero-filled arrays and the per-generation slots built on them.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tarvel_routing/support/zeroed_array.hpp"

using namespace tarvel_routing;

namespace {

// The stamp field is where the tests below write the current generation when they write a slot
// through raw.
struct Slot {
    double value;
    uint32_t stamp;
};

// At 1u << 20 = 1048576 slots, both index 0 and the last index 1048575 are checked; clear must
// zero the slot written at 12345 and the one at the end. Moving leaves the source with size 0, and
// a zero-length array can still be cleared.
TEST(ZeroedArray, StartsAndClearsToZero) {
    ZeroedArray<Slot> slots(1u << 20);
    ASSERT_EQ(slots.size(), 1u << 20);
    EXPECT_EQ(slots[0].value, 0.0);
    EXPECT_EQ(slots[(1u << 20) - 1].stamp, 0u);
    slots[12345] = {2.5, 7};
    slots[(1u << 20) - 1] = {1.0, 9};
    slots.clear();
    EXPECT_EQ(slots[12345].value, 0.0);
    EXPECT_EQ(slots[12345].stamp, 0u);
    EXPECT_EQ(slots[(1u << 20) - 1].stamp, 0u);

    ZeroedArray<Slot> moved = std::move(slots);
    EXPECT_EQ(moved.size(), 1u << 20);
    EXPECT_EQ(slots.size(), 0u);  // NOLINT: the moved-from state is specified
    ZeroedArray<Slot> empty(0);
    EXPECT_EQ(empty.size(), 0u);
    empty.clear();
}

// Writes slot 0 in the current generation.
void touch(StampedArray<Slot>& slots) { slots.raw(0) = {1.0, slots.stamp()}; }

// A slot counts as current only after it was written in the current generation; each new begin
// forgets earlier writes, whether the size stays at 100 or changes to 50.
TEST(StampedArray, OnlyTheCurrentGenerationCounts) {
    StampedArray<Slot> slots;
    slots.begin(100);
    EXPECT_FALSE(slots.is_current(0)) << "a slot never written";
    touch(slots);
    EXPECT_TRUE(slots.is_current(0));
    slots.begin(100);
    EXPECT_FALSE(slots.is_current(0)) << "written by the previous generation";
    touch(slots);
    slots.begin(50);
    EXPECT_EQ(slots.size(), 50u);
    EXPECT_FALSE(slots.is_current(0)) << "after a change of size";
}

// The first begin gives stamp 1, and skipping max - 2 generations makes the next begin yield max.
// The begin after that must yield 1 rather than 0, and it must treat both slot 0 (stamp 1 from the
// first round) and slot 5 (stamp max) as stale.
TEST(StampedArray, WrapAroundForgetsEveryEarlierGeneration) {
    StampedArray<Slot> slots;
    slots.begin(10);
    touch(slots);  // stamped 1, the stamp that follows the wrap-around
    slots.skip_generations(std::numeric_limits<uint32_t>::max() - 2);
    slots.begin(10);
    EXPECT_EQ(slots.stamp(), std::numeric_limits<uint32_t>::max());
    slots.raw(5) = {2.0, slots.stamp()};
    slots.begin(10);
    EXPECT_EQ(slots.stamp(), 1u) << "0 is never a current stamp";
    EXPECT_FALSE(slots.is_current(0)) << "a slot from the first round of stamps";
    EXPECT_FALSE(slots.is_current(5)) << "a slot from just before the wrap-around";
    touch(slots);
    EXPECT_TRUE(slots.is_current(0));
}

}  // namespace
