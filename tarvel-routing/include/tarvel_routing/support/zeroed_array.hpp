#pragma once
// Arrays that cost only the pages a caller touches.
//
// A ZeroedArray is anonymous memory that the kernel fills with zeros on first touch, so creating
// one for millions of elements writes nothing and a search that reaches a few thousand of them
// pays for a few pages. A StampedArray adds the generation stamp that per-search state needs: a
// slot counts only while its stamp equals the current one, and since stamps start at 1, a slot
// that was never written (all zero) is never current.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace tarvel_routing {

namespace zeroed_memory {
// Zero-filled pages for `bytes` bytes (none for 0); throws std::bad_alloc when the system refuses.
void* map(size_t bytes);
void unmap(void* data, size_t bytes);
// Back to all zeros, handing the touched pages back to the system.
void clear(void* data, size_t bytes);
}  // namespace zeroed_memory

template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements start as zero bytes and are never destroyed");

public:
    ZeroedArray() = default;
    explicit ZeroedArray(size_t size) : data_(static_cast<T*>(zeroed_memory::map(size * sizeof(T)))), size_(size) {}
    ZeroedArray(ZeroedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;
    ~ZeroedArray() { release(); }

    size_t size() const { return size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    // Every element back to zero bytes.
    void clear() { zeroed_memory::clear(data_, size_ * sizeof(T)); }

private:
    void release() {
        zeroed_memory::unmap(data_, size_ * sizeof(T));
        data_ = nullptr;
        size_ = 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
};

// Per-index slots valid for one generation. `Slot` has a `uint32_t stamp` member.
template <typename Slot>
class StampedArray {
public:
    // Starts a new generation over `size` slots: no slot is current afterwards.
    void begin(size_t size) {
        // New slots are all zero, and the stamp is never 0 once begun, so none is current.
        if (slots_.size() != size) slots_ = ZeroedArray<Slot>(size);
        if (++stamp_ == 0) {
            slots_.clear();
            stamp_ = 1;
        }
    }

    size_t size() const { return slots_.size(); }
    bool is_current(size_t i) const { return slots_[i].stamp == stamp_; }
    uint32_t stamp() const { return stamp_; }
    // The slot whatever its stamp; the caller checks is_current or stamps it.
    Slot& raw(size_t i) { return slots_[i]; }
    const Slot& raw(size_t i) const { return slots_[i]; }

    // Moves the stamp on as `generations` calls of begin would, without their work; lets a test
    // reach the wrap-around of the stamp.
    void skip_generations(uint32_t generations) { stamp_ += generations; }

private:
    ZeroedArray<Slot> slots_;
    uint32_t stamp_ = 0;
};

}  // namespace tarvel_routing
