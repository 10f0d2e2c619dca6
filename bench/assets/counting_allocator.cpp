/*
 * Keeps one process-wide atomic counter that the linker-wrapped malloc and posix_memalign bump
 * before forwarding to the real functions; allocation_count reads it. Relaxed ordering is enough
 * because only the running total is read.
 */
#include "bench/assets/counting_allocator.h"

#include <atomic>
#include <cstddef>

namespace assets_bench {
namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

std::uint64_t allocation_count() { return allocations.load(std::memory_order_relaxed); }

}  // namespace assets_bench

// The linker's --wrap names: __real_X is the original, __wrap_X takes its calls.
extern "C" {
void* __real_malloc(std::size_t size);
int __real_posix_memalign(void** memory, std::size_t alignment, std::size_t size);

void* __wrap_malloc(std::size_t size) {
  assets_bench::allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(size);
}

int __wrap_posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
  assets_bench::allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_posix_memalign(memory, alignment, size);
}
}
