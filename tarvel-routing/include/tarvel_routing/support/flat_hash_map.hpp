#pragma once
// An open-addressing hash map for the million-entry lookups of a data area: one flat slot array
// with linear probing instead of one heap node per entry. Keys and values must be default
// constructible and cheap to copy. It has no iteration, so nothing can depend on slot order.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvel_routing {

// A bijective 64-bit mix (the splitmix64 finaliser): every output bit depends on every input bit,
// so the low bits alone make a good slot index.
constexpr uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

// The hash of a 64-bit id, such as an OSM node id.
struct NodeIdHash {
    uint64_t operator()(int64_t id) const { return mix64(static_cast<uint64_t>(id)); }
};

// `Hash` returns a well-mixed 64-bit value (see mix64). The table grows before more than
// `MaxLoadPercent` of its slots are in use: the default keeps probe runs short, a higher load
// trades a little lookup time for memory where the table is large and lookups are few.
template <class Key, class Value, class Hash, size_t MaxLoadPercent = 50>
class FlatHashMap {
    static_assert(MaxLoadPercent > 0 && MaxLoadPercent < 100);

public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Room for `count` entries without growing.
    void reserve(size_t count) {
        if (count > max_entries(slots_.size())) rehash(capacity_for(count));
    }

    void clear() {
        for (Slot& slot : slots_) slot.used = false;
        size_ = 0;
    }

    // The value of `key`, inserted default-constructed when absent.
    Value& operator[](const Key& key) {
        if (size_ + 1 > max_entries(slots_.size())) rehash(capacity_for(size_ + 1));
        size_t i = home(key);
        while (slots_[i].used) {
            if (slots_[i].key == key) return slots_[i].value;
            i = (i + 1) & mask();
        }
        slots_[i] = Slot{key, Value{}, true};
        ++size_;
        return slots_[i].value;
    }

    // nullptr when absent.
    const Value* find(const Key& key) const {
        const size_t i = slot_of(key);
        return i == kAbsent ? nullptr : &slots_[i].value;
    }
    Value* find(const Key& key) {
        const size_t i = slot_of(key);
        return i == kAbsent ? nullptr : &slots_[i].value;
    }

    // Starts loading the slot where a lookup or insert of `key` begins: a bulk insert that
    // prefetches a few keys ahead overlaps its cache misses.
    void prefetch(const Key& key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[home(key)]);
    }

    bool contains(const Key& key) const { return slot_of(key) != kAbsent; }

    const Value& at(const Key& key) const {
        const Value* value = find(key);
        if (!value) throw std::out_of_range("FlatHashMap::at: key not present");
        return *value;
    }

    // Removes `key`; returns the number of entries removed (0 or 1).
    size_t erase(const Key& key) {
        size_t hole = slot_of(key);
        if (hole == kAbsent) return 0;
        // Shift later entries of the probe run back so that no lookup stops early at the hole.
        for (size_t j = (hole + 1) & mask(); slots_[j].used; j = (j + 1) & mask()) {
            const size_t ideal = home(slots_[j].key);
            if (((hole - ideal) & mask()) < ((j - ideal) & mask())) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole].used = false;
        --size_;
        return 1;
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };

    static constexpr size_t kAbsent = static_cast<size_t>(-1);
    static constexpr size_t kMinSlots = 16;

    static size_t max_entries(size_t slots) { return slots / 100 * MaxLoadPercent + slots % 100 * MaxLoadPercent / 100; }
    static size_t capacity_for(size_t count) {
        size_t slots = std::bit_ceil(std::max(kMinSlots, count));
        while (max_entries(slots) < count) slots *= 2;
        return slots;
    }

    size_t mask() const { return slots_.size() - 1; }
    size_t home(const Key& key) const { return static_cast<size_t>(Hash{}(key)) & mask(); }

    size_t slot_of(const Key& key) const {
        if (size_ == 0) return kAbsent;
        for (size_t i = home(key); slots_[i].used; i = (i + 1) & mask())
            if (slots_[i].key == key) return i;
        return kAbsent;
    }

    void rehash(size_t slot_count) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slot_count));
        for (const Slot& slot : old) {
            if (!slot.used) continue;
            size_t i = home(slot.key);
            while (slots_[i].used) i = (i + 1) & mask();
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

}  // namespace tarvel_routing
