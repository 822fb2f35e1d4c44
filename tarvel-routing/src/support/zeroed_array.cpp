#include "tarvel_routing/support/zeroed_array.hpp"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace tarvel_routing::zeroed_memory {

void* map(size_t bytes) {
    if (bytes == 0) return nullptr;
    // Private anonymous pages read as zero until written and take no memory until touched.
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    return data;
}

void unmap(void* data, size_t bytes) {
    if (data) ::munmap(data, bytes);
}

void clear(void* data, size_t bytes) {
    if (!data) return;
    // Dropping private anonymous pages makes them read as zero again on the next touch.
    if (::madvise(data, bytes, MADV_DONTNEED) != 0) std::memset(data, 0, bytes);
}

}  // namespace tarvel_routing::zeroed_memory
