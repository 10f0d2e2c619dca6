#pragma once
// Counts the heap allocations of the benchmark program's own code, so that a
// benchmark can show what allocates.
//
// The program is linked with `--wrap=malloc --wrap=posix_memalign`: every
// call of these from the program's objects and static libraries, including
// the global operator new that every trellis program carries, goes through
// a counting wrapper first. Calls made inside shared libraries are not seen.

#include <cstdint>

namespace assets_bench {

// Allocations counted since the program started (all threads).
std::uint64_t allocation_count();

}  // namespace assets_bench
